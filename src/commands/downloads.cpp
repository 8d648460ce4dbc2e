#include "commands/downloads.h"

#include "config/labels.h"
#include "core/paths.h"
#include "events.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace zuvo::commands {

namespace {

constexpr auto kMonitorInterval = std::chrono::milliseconds(250);
constexpr const char* kUntrustedCaller = "Downloads are only available to the trusted browser UI";

std::atomic<std::size_t> g_running_monitors { 0 };

Json downloads_json(const std::vector<DownloadEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(entry);
    return list;
}

std::optional<std::uint64_t> current_file_size(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

} // namespace

Result<Json> get_downloads(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUntrustedCaller };
    auto downloads = TRY(lock_or(ctx.state.downloads, unavailable::downloads));
    return downloads_json(*downloads);
}

Result<Json> reveal_download(CommandContext& ctx, std::string download_id)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUntrustedCaller };
    TRY(reveal_download_file(ctx.app, ctx.state, download_id));
    return Json(nullptr);
}

Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor)
{
    return bridge::not_available("control_downloads_popover");
}

std::filesystem::path download_directory(platform::Platform&)
{
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg)
        return xdg;
    if (auto data_dir = app_data_dir(); !data_dir.empty())
        return data_dir / "Downloads";
    return std::filesystem::path(g_get_tmp_dir()) / "Downloads";
}

void emit_downloads(platform::Platform& app, Guarded<std::vector<DownloadEntry>>& downloads)
{
    auto list = downloads.lock();
    if (!list)
        return;
    // Every browser window shows the list (its toolbar badge and Downloads page), not only
    // "main".
    const Json payload = downloads_json(*list);
    for (const auto& label : events::browser_window_labels(app))
        events::downloads_changed(app, label, payload);
}

void monitor_download(platform::Platform& app, Guarded<std::vector<DownloadEntry>>& downloads, std::string id,
                      std::filesystem::path path)
{
    const std::string name = id;
    ++g_running_monitors;
    try {
        std::thread([&app, &downloads, id = std::move(id), path = std::move(path)] {
            for (;;) {
                std::this_thread::sleep_for(kMonitorInterval);
                bool changed = false;
                {
                    auto list = downloads.lock();
                    if (!list)
                        continue;
                    auto entry = std::find_if(list->begin(), list->end(),
                                              [&](const DownloadEntry& e) { return e.id == id; });
                    if (entry == list->end() || entry->status != DownloadStatus::Downloading)
                        break;
                    if (auto size = current_file_size(path); size && *size != entry->bytes_received) {
                        entry->bytes_received = *size;
                        changed = true;
                    }
                }
                if (changed)
                    emit_downloads(app, downloads);
            }
            --g_running_monitors;
        }).detach();
    } catch (const std::system_error&) {
        // The entry still finishes through the download handler; only its progress is not shown.
        --g_running_monitors;
        std::fprintf(stderr, "could not follow download %s: failed to spawn thread\n", name.c_str());
    }
}

std::size_t running_download_monitors()
{
    return g_running_monitors.load();
}

Status reveal_download_file(platform::Platform& app, BrowserState& state, const std::string& download_id)
{
    std::filesystem::path path;
    {
        auto downloads = TRY(lock_or(state.downloads, unavailable::downloads));
        auto entry = std::find_if(downloads->begin(), downloads->end(), [&](const DownloadEntry& e) {
            return e.id == download_id && e.status == DownloadStatus::Completed;
        });
        if (entry == downloads->end())
            return Error { "That completed download is unavailable" };
        path = entry->path;
    }
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found)
        return Error { "The downloaded file no longer exists" };
    return app.reveal_file(path.string());
}

} // namespace zuvo::commands
