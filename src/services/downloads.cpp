/*
 * Keeps one shared list of downloads and shows it in every browser window and in a popover per
 * window. A page's download gets a free path and an entry at the head of the list, a detached
 * thread then polls its size, and the engine's end report settles its status. Each of these
 * changes sends the whole list out again. The list's lock is released before emit_downloads is
 * called, since that takes it anew. Popover state has no lock and is touched on the main thread
 * alone.
 */
#include "services/downloads.h"

#include "config/labels.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/pools.h"
#include "events.h"
#include "webviews.h"
#include "windows.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <langinfo.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <string_view>
#include <thread>

namespace zuvo::services {

namespace {

constexpr auto kMonitorInterval = std::chrono::milliseconds(250);

// Raised before a monitor's thread exists and lowered as that thread's last step, so a monitor
// that has not begun to run is already counted.
std::atomic<std::size_t> g_running_monitors { 0 };

} // namespace

Json downloads_json(const std::vector<DownloadEntry>& entries)
{
    // An array from the start, so that an empty list is sent as [] and not as null.
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(entry);
    return list;
}

namespace {

// ---- The downloads popover, one per browser window -------------------------------------

constexpr const char* kInvalidPopoverRequest = "Invalid downloads popover request";
constexpr std::size_t kPopoverRows = 8;
constexpr double kPopoverWidth = 380;
constexpr const char* kViewAllButton = "view-all";
// What follows the prefix is the download's id: the button "reveal:7" asks for download "7".
constexpr std::string_view kRevealButtonPrefix = "reveal:";

// What the popover shows of one download, already put into words. Rows are compared with == to
// decide whether the content is built again, so whatever changes a row's look has to be a field
// here.
struct DownloadRow {
    std::string id;
    std::string title;
    std::string detail;
    bool revealable = false;
    bool running = false; // a moving bar under it
    bool operator==(const DownloadRow&) const = default;
};

// What was last built for one window. It outlives a closing of the popover, so showing it again
// with equal rows passes on no new content.
struct PopoverEntry {
    std::optional<std::vector<DownloadRow>> rows; // none before the first build
    platform::Rect anchor; // where it was last shown
};

// Main thread only: the entries live until their window is destroyed.
std::map<std::string, PopoverEntry>& popovers()
{
    static std::map<std::string, PopoverEntry> table;
    return table;
}

std::string popover_key(const std::string& window_label)
{
    return "downloads-" + window_label;
}

// A count as the user's locale writes numbers, its digits grouped ("1,782,569" in English).
// A locale that groups none (the C locale) gets English numbers: the engine, and so the
// interface's Downloads page, writes them there.
std::string locale_number(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    // Copied at once, because a later nl_langinfo call may overwrite the text it points to.
    std::string separator = nl_langinfo(THOUSEP);
    std::string grouping = nl_langinfo(GROUPING);
    if (separator.empty() || grouping.empty()) {
        separator = ",";
        grouping = "\3";
    }
    // Group sizes from the right; the last one given repeats, CHAR_MAX ends the grouping.
    std::string grouped;
    std::size_t left = digits.size();
    std::size_t rule = 0;
    // With groups of three, 1782569 starts with 7 digits left: ",569" goes in and leaves 4, ",782"
    // goes in front of it and leaves 1, and "1" ends the loop without a separator.
    while (left > 0) {
        const auto size = static_cast<unsigned char>(grouping[rule]);
        // Testing size >= left keeps a separator from leading the number: 569 is taken whole
        // instead of becoming ",569".
        if (size == 0 || size == CHAR_MAX || size >= left) {
            grouped.insert(0, digits.substr(0, left));
            break;
        }
        grouped.insert(0, separator + digits.substr(left - size, size));
        left -= size;
        // The index stops at the last size, which then repeats: sizes 3 and 2 turn 12345678 into
        // 1,23,45,678.
        if (rule + 1 < grouping.size())
            ++rule;
    }
    return grouped;
}

DownloadRow download_row(const DownloadEntry& entry)
{
    DownloadRow row { entry.id, entry.filename, {}, false };
    switch (entry.status) {
    case DownloadStatus::Downloading:
        row.detail = "Downloading \u00b7 " + locale_number(entry.bytes_received) + " bytes";
        row.running = true;
        break;
    case DownloadStatus::Completed:
        row.detail = "Complete";
        row.revealable = true;
        break;
    case DownloadStatus::Failed:
        row.detail = "Failed";
        break;
    }
    return row;
}

// Frames in points from the popover's top-left corner; a row is 56 high.
platform::PopoverContent popover_content(const std::vector<DownloadRow>& rows)
{
    using Kind = platform::PopoverElement::Kind;
    // An empty list still gets the height of one row, for the "No recent downloads" line: 168 for
    // none or one, 280 for three, 560 for the full eight.
    const double height = 56.0 * static_cast<double>(std::max<std::size_t>(rows.size(), 1)) + 112;
    platform::PopoverContent content { { kPopoverWidth, height }, {} };
    auto add = [&](Kind kind, std::string id, std::string text, platform::Rect frame) {
        content.elements.push_back({ kind, std::move(id), std::move(text), frame });
    };
    add(Kind::Label, "", "Downloads", { 18, 14, 344, 22 });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Title, detail and bar start at 46, 69 and 93 plus this offset. The second row's title is
        // at 102 and its bar ends at 155, just above the third title at 158.
        const double top = 56.0 * static_cast<double>(i);
        add(Kind::Label, "", rows[i].title, { 18, 46 + top, 344, 22 });
        // The detail takes the row's width where no button stands beside it.
        add(Kind::Label, "", rows[i].detail, { 18, 69 + top, rows[i].revealable ? 224.0 : 344.0, 22 });
        if (rows[i].revealable)
            add(Kind::Button, std::string(kRevealButtonPrefix) + rows[i].id, "Show in Files",
                { 246, 67 + top, 118, 26 });
        if (rows[i].running)
            add(Kind::Progress, "", "Downloading " + rows[i].title, { 18, 93 + top, 344, 6 });
    }
    if (rows.empty())
        add(Kind::Label, "", "No recent downloads", { 18, 58, 344, 22 });
    add(Kind::Button, kViewAllButton, "View All Downloads", { 18, height - 42, 344, 30 });
    return content;
}

// Runs on the main thread; answers whether the window's popover is shown afterwards.
bool control_popover(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& action,
                     const platform::Rect& anchor, std::vector<DownloadRow> rows)
{
    auto& table = popovers();
    const auto key = popover_key(label);
    if (action == "close") {
        if (table.contains(label))
            (void)app.close_popover(key);
        return false;
    }
    // An update must not open a popover that was never shown or that has been closed since.
    if (action == "update" && (!table.contains(label) || !app.is_popover_shown(key)))
        return false;
    // A new entry has no rows set, which differs even from an empty list, so the first showing
    // always builds its content.
    auto& entry = table[label];
    if (action == "toggle" && app.is_popover_shown(key)) {
        (void)app.close_popover(key);
        return false;
    }

    // Stays unset when the rows equal those last built. An update then skips the platform call
    // altogether; "show" and "toggle" still pass on the anchor.
    std::optional<platform::PopoverContent> content;
    if (entry.rows != rows) {
        content = popover_content(rows);
        entry.rows = std::move(rows);
    }
    // "update" refreshes in place: the platform only moves it when the anchor changes.
    if (action != "update")
        entry.anchor = anchor;
    if (action != "update" || content) {
        // Runs after this call has returned, so it owns a copy of the label; app and state are
        // held by reference and must outlive the popover.
        auto on_button = [&app, &state, label](const std::string& id) {
            if (id == kViewAllButton) {
                events::show_all_downloads(app, label);
            } else if (id.starts_with(kRevealButtonPrefix)) {
                auto revealed = reveal_download_file(app, state, id.substr(kRevealButtonPrefix.size()));
                if (!revealed.ok())
                    std::fprintf(stderr, "could not reveal download: %s\n", revealed.message().c_str());
            }
        };
        (void)app.show_popover(key, label, entry.anchor, std::move(content), std::move(on_button));
    }
    // Asked of the platform, because the result of show_popover above is dropped.
    return app.is_popover_shown(key);
}

// Empty when the size cannot be read, for instance while the file does not exist yet. The overload
// with an error code does not throw for that; an exception leaving the monitor's thread would end
// the program.
std::optional<std::uint64_t> current_file_size(const std::filesystem::path& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

} // namespace

Result<std::vector<DownloadEntry>> downloads_list(BrowserState& state)
{
    auto downloads = TRY(lock_or(state.downloads, unavailable::downloads));
    return *downloads;
}

Result<bool> control_downloads_popover(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                       const std::string& action, const SecurityPopoverAnchor& anchor)
{
    const bool known_action = action == "toggle" || action == "show" || action == "update" || action == "close";
    // NaN, infinite values and an area without width or height are refused before a lock is taken.
    // Negative x and y pass.
    const bool sound_anchor = std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.width)
        && std::isfinite(anchor.height) && anchor.width > 0 && anchor.height > 0;
    if (!known_action || !sound_anchor)
        return Error { kInvalidPopoverRequest };
    std::vector<DownloadRow> rows;
    {
        // The lock covers only the making of the rows. Held during the wait below, it could block
        // work on the main thread that needs the list, and then neither side would go on. New
        // entries go to the front, so the first eight are the newest.
        auto downloads = TRY(lock_or(state.downloads, unavailable::downloads));
        for (std::size_t i = 0; i < downloads->size() && i < kPopoverRows; ++i)
            rows.push_back(download_row((*downloads)[i]));
    }
    const std::string label = window_label;
    if (!app.has_view(label))
        return Error { "Browser window is unavailable" };
    // The interface's coordinates already start below the title bar here (inset 0).
    const platform::Rect where { anchor.x, anchor.y, anchor.width, anchor.height };

    auto [sender, receiver] = oneshot<bool>();
    TRY(run_on_main([&app, &state, label, action, where, rows = std::move(rows), sender = std::move(sender)]() mutable {
        sender.send(control_popover(app, state, label, action, where, std::move(rows)));
    }));
    // The wait holds a blocking-pool thread, not a worker, while the main thread works.
    auto waited
        = TRY(spawn_blocking_and_wait([receiver = std::move(receiver)]() mutable { return receiver.receive(); }));
    return TRY(std::move(waited));
}

void drop_downloads_popover(platform::Platform& app, const std::string& window_label)
{
    (void)run_on_main([&app, window_label] {
        // Erased on the main thread, like all other use of the table. A window without an entry,
        // or one dropped before, costs no platform call.
        if (popovers().erase(window_label) > 0)
            (void)app.drop_popover(popover_key(window_label));
    });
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
    // Held until the last window has been sent its list, so two threads cannot deliver an older
    // list after a newer one.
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
    // The catch below still needs the id for its message, after the original was moved into the
    // thread's closure.
    const std::string name = id;
    ++g_running_monitors;
    try {
        std::thread([&app, &downloads, id = std::move(id), path = std::move(path)] {
            for (;;) {
                std::this_thread::sleep_for(kMonitorInterval);
                bool changed = false;
                {
                    // Released at the end of this block, before emit_downloads. The entry is
                    // searched for again on each round, because a new download inserted at the
                    // front shifts the others.
                    auto list = downloads.lock();
                    if (!list)
                        continue;
                    auto entry
                        = std::find_if(list->begin(), list->end(), [&](const DownloadEntry& e) { return e.id == id; });
                    // finish_page_download sets the status under this same lock, so a late poll
                    // cannot overwrite the final size of an ended download.
                    if (entry == list->end() || entry->status != DownloadStatus::Downloading)
                        break;
                    // The engine's count first: it writes elsewhere until the download ends.
                    auto size = app.download_received_bytes(entry->platform_download_id);
                    if (!size)
                        size = current_file_size(path);
                    if (size && *size != entry->bytes_received) {
                        entry->bytes_received = *size;
                        changed = true;
                    }
                }
                if (changed)
                    emit_downloads(app, downloads);
            }
            // Has to stay last: once the count is down, this thread no longer uses app or
            // downloads, and whoever waits for zero may drop them.
            --g_running_monitors;
        }).detach();
    } catch (const std::system_error&) {
        // The entry still finishes through the download handler; only its progress is not shown.
        --g_running_monitors;
        std::fprintf(stderr, "could not follow download %s: failed to spawn thread\n", name.c_str());
    }
}

std::optional<std::string> start_page_download(platform::Platform& app, BrowserState& state,
                                               const platform::DownloadRequest& request)
{
    const auto directory = download_directory(app);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return std::nullopt;
    const auto filename = download_filename(request.url);
    std::string id;
    std::filesystem::path destination;
    {
        // One lock spans choosing the path and adding the entry; otherwise two downloads starting
        // together could both pick the same free name.
        auto downloads = state.downloads.lock();
        if (!downloads)
            return std::nullopt;
        // Paths of every entry count, failed ones too: the same name never goes to two
        // downloads, and nothing that exists on disk is ever handed to the engine (WebKitGTK
        // deletes an existing file at a refused destination).
        std::vector<std::filesystem::path> taken;
        taken.reserve(downloads->size());
        for (const auto& entry : *downloads)
            taken.push_back(entry.path);
        destination = next_download_path(directory, filename, taken);
        id = state.next_download_id();
        DownloadEntry entry;
        entry.id = id;
        entry.url = request.url;
        // The list names the file as it was saved, " (1)" and all.
        entry.filename = destination.filename().string();
        entry.path = destination;
        entry.platform_download_id = request.id;
        // Inserting at the front keeps the list newest first, and it invalidates iterators into
        // the list, so none may be kept past the lock.
        downloads->insert(downloads->begin(), std::move(entry));
    }
    emit_downloads(app, state.downloads);
    // Started only once the entry is in the list, since a monitor that does not find its entry
    // ends.
    monitor_download(app, state.downloads, id, destination);
    return destination.string();
}

void finish_page_download(platform::Platform& app, BrowserState& state, const platform::DownloadFinished& finished)
{
    if (auto downloads = state.downloads.lock()) {
        // Matched by the engine's download, not by address: two downloads of one address
        // each finish their own entry.
        auto entry = std::find_if(downloads->begin(), downloads->end(), [&](const DownloadEntry& e) {
            return e.platform_download_id == finished.id && e.status == DownloadStatus::Downloading;
        });
        if (entry != downloads->end()) {
            // A path reported by the engine replaces the planned one, and the name follows it, so
            // the list and "Show in Files" point to the same file.
            if (finished.final_path) {
                entry->path = *finished.final_path;
                entry->filename = entry->path.filename().string();
            }
            entry->status = finished.success ? DownloadStatus::Completed : DownloadStatus::Failed;
            std::error_code error;
            // Read after the path is settled, to count bytes written since the monitor's last
            // poll. If the size cannot be read, the last known count stays.
            auto size = std::filesystem::file_size(entry->path, error);
            if (!error)
                entry->bytes_received = size;
        }
    }
    emit_downloads(app, state.downloads);
}

void install_downloads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        set_page_downloads({ start_page_download, finish_page_download });
        browser_window_closed().subscribe([](platform::Platform& app, BrowserState&, const std::string& window_label) {
            drop_downloads_popover(app, window_label);
        });
    });
}

std::size_t running_download_monitors()
{
    return g_running_monitors.load();
}

Status reveal_download_file(platform::Platform& app, BrowserState& state, const std::string& download_id)
{
    std::filesystem::path path;
    {
        // Only the path is copied out under the lock; the disk and the file manager are used
        // without it.
        auto downloads = TRY(lock_or(state.downloads, unavailable::downloads));
        auto entry = std::find_if(downloads->begin(), downloads->end(), [&](const DownloadEntry& e) {
            return e.id == download_id && e.status == DownloadStatus::Completed;
        });
        if (entry == downloads->end())
            return Error { "That completed download is unavailable" };
        path = entry->path;
    }
    std::error_code error;
    // Does not follow links: a symbolic link at that path counts as present even when its target
    // is gone.
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found)
        return Error { "The downloaded file no longer exists" };
    return app.reveal_file(path.string());
}

} // namespace zuvo::services
