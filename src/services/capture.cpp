#include "services/capture.h"

#include "browser/capture.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "events.h"
#include "services/downloads.h"
#include "windows.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zuvo::services {

using platform::Platform;

namespace {

std::mutex g_timings_mutex;
CaptureTimings g_timings;

// Page views being captured now: a second capture of one would fight the first over its
// scroll position, its fixed elements and its opacity.
Guarded<std::set<std::string>>& pages_in_capture()
{
    static Guarded<std::set<std::string>> pages;
    return pages;
}

class CaptureClaim {
public:
    static Result<std::unique_ptr<CaptureClaim>> take(const std::string& page)
    {
        auto pages = TRY(lock_or(pages_in_capture(), unavailable::tabs));
        if (!pages->insert(page).second)
            return Error { kCaptureBusy };
        return std::unique_ptr<CaptureClaim>(new CaptureClaim(page));
    }
    ~CaptureClaim()
    {
        if (auto pages = pages_in_capture().lock())
            pages->erase(m_page);
    }
    CaptureClaim(const CaptureClaim&) = delete;
    CaptureClaim& operator=(const CaptureClaim&) = delete;

private:
    explicit CaptureClaim(std::string page) : m_page(std::move(page)) { }
    std::string m_page;
};

// A script in the browser's own world of the page: the page's scripts cannot change what
// it sees of window or document. Answers the script's string.
Result<std::string> evaluate_page(Platform& app, const std::string& page, const std::string& script)
{
    auto [sender, receiver] = oneshot<Result<std::string>>();
    auto shared = std::make_shared<OneshotSender<Result<std::string>>>(std::move(sender));
    TRY(app.evaluate_script(
        page, script, [shared](Result<std::string> answer) { shared->send(std::move(answer)); },
        platform::ScriptWorld::Browser));
    shared.reset(); // a callback dropped unrun closes the channel
    auto answer = TRY(receiver.receive_for(capture_timings().script));
    if (!answer)
        return Error { "WebKit could not read the webpage dimensions" };
    const std::string& text = answer.value();
    if (text.empty())
        return Error { "WebKit returned no webpage dimensions" };
    if (auto value = parse_json(text); value && value->is_string())
        return value->get<std::string>();
    return text;
}

// The view's opacity, set on the main thread within the opacity limit; answers the old one.
// A change that misses the limit still happens later, in call order.
Result<double> set_opacity(Platform& app, const std::string& page, double opacity)
{
    auto receiver = blocking_pool().submit([&app, page, opacity] { return app.set_view_opacity(page, opacity); });
    return TRY(receiver.receive_for(capture_timings().opacity));
}

Result<RgbaImage> snapshot_view(Platform& app, const std::string& page)
{
    auto [sender, receiver] = oneshot<Result<platform::Image>>();
    auto shared = std::make_shared<OneshotSender<Result<platform::Image>>>(std::move(sender));
    TRY(app.snapshot(page, [shared](Result<platform::Image> image) { shared->send(std::move(image)); }));
    shared.reset();
    auto answer = TRY(receiver.receive_for(capture_timings().snapshot));
    if (!answer)
        return Error { "WebKit could not capture this part of the webpage" };
    auto image = std::move(answer).value();
    if (image.width <= 0 || image.height <= 0)
        return Error { "WebKit could not capture this part of the webpage" };
    return RgbaImage { std::uint32_t(image.width), std::uint32_t(image.height), std::move(image.rgba) };
}

Status set_sticky_elements_hidden(Platform& app, const std::string& page, const std::string& capture_id, bool hidden)
{
    TRY(evaluate_page(app, page,
                      hidden ? capture::sticky_hide_script(capture_id) : capture::sticky_show_script(capture_id)));
    return {};
}

// The view's own height in CSS pixels: what one snapshot really covers.
double view_css_height(Platform& app, const std::string& page)
{
    auto bounds = app.view_bounds(page);
    auto zoom = app.zoom(page);
    const double height = bounds ? std::max(bounds->height, 1.0) : 1.0;
    const double factor = zoom && *zoom > 0 ? *zoom : 1.0;
    return height / factor;
}

// Steps of the strip loop once the view is transparent; the caller restores the page.
Result<std::string> capture_strips(Platform& app, const std::string& page, const std::string& window_label,
                                   const capture::PageDimensions& dimensions, const std::vector<std::uint32_t>& offsets,
                                   const std::string& capture_id)
{
    const auto total = offsets.size();
    events::capture_progress(app, window_label, 0, total);
    // Each strip is copied into the canvas as it arrives, so only one is ever held.
    std::optional<capture::StripCanvas> canvas;
    for (std::size_t i = 0; i < total; ++i) {
        TRY(evaluate_page(app, page, capture::strip_scroll_script(offsets[i])));
        std::this_thread::sleep_for(capture_timings().pause);
        auto strip = TRY(snapshot_view(app, page));
        if (!canvas)
            canvas = TRY(capture::StripCanvas::create(strip.width, dimensions.width, dimensions.height));
        TRY(canvas->add(offsets[i], strip));
        events::capture_progress(app, window_label, i + 1, total);
        if (offsets[i] == 0)
            TRY(set_sticky_elements_hidden(app, page, capture_id, true));
    }
    if (!canvas)
        return Error { "the webpage produced no screenshot" };
    return canvas->encode();
}

// A file URL's path; other URLs are no place to write to.
Result<std::filesystem::path> chosen_path(const std::string& location)
{
    if (!location.starts_with("file:"))
        return std::filesystem::path(location);
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(location.c_str(), &host, nullptr);
    // Only this machine's files: no host, or "localhost".
    const bool local = path && (!host || std::string_view(host) == "localhost");
    std::filesystem::path result(path ? path : "");
    g_free(path);
    g_free(host);
    if (!local)
        return Error { "URL is not a valid path" };
    return result;
}

Status write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return Error { std::strerror(errno) };
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_errno = errno;
    if (std::fclose(file) != 0 || !written)
        return Error { std::strerror(written ? errno : write_errno) };
    return {};
}

} // namespace

void set_capture_timings(const CaptureTimings& timings)
{
    std::lock_guard guard(g_timings_mutex);
    g_timings = timings;
}

CaptureTimings capture_timings()
{
    std::lock_guard guard(g_timings_mutex);
    return g_timings;
}

Result<std::string> capture_full_page_png(Platform& app, const std::string& page, const std::string& window_label)
{
    auto claim = TRY(CaptureClaim::take(page));
    const auto measured = TRY(evaluate_page(app, page, capture::kPageDimensionsScript));
    const auto dimensions = TRY(capture::read_page_dimensions(measured));
    const auto offsets = TRY(capture::plan_strips(dimensions, view_css_height(app, page)));

    if (auto hidden = set_opacity(app, page, 0.0); !hidden) {
        // A change that timed out may still land: make sure the view ends up visible.
        (void)set_opacity(app, page, 1.0);
        return hidden.error();
    }
    const auto capture_id = std::to_string(::getpid());
    auto stitched = capture_strips(app, page, window_label, dimensions, offsets, capture_id);

    // Put everything back whatever happened; each step on its own.
    (void)evaluate_page(app, page, capture::scroll_restore_script(dimensions.scroll_x, dimensions.scroll_y));
    (void)set_sticky_elements_hidden(app, page, capture_id, false);
    // Fully opaque rather than what was read before: a page view is never left see-through.
    (void)set_opacity(app, page, 1.0);
    return stitched;
}

Result<bool> save_full_page_screenshot_for_tab(Platform& app, BrowserState& state, const std::string& window_label,
                                               const std::string& tab_id)
{
    const auto page = TRY(get_page_for_window(app, state, window_label, tab_id));
    std::string title;
    std::string url;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto it = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& tab) { return tab.id == tab_id; });
        if (it != tabs->end()) {
            title = it->title;
            url = it->url;
        }
    }

    const auto png = TRY(capture_full_page_png(app, page, window_label));

    // The panel opens in the downloads folder with a name nothing there uses yet, so that
    // accepting it never replaces an earlier screenshot.
    const auto directory = download_directory(app);
    platform::FileDialogOptions options;
    options.filters = { { "PNG image", { "png" } } };
    options.proposed_name = next_download_path(directory, capture::screenshot_filename(title), {}).filename().string();
    std::error_code exists_error;
    if (std::filesystem::is_directory(directory, exists_error))
        options.directory = directory.string();

    auto [sender, receiver] = oneshot<std::optional<std::string>>();
    auto shared = std::make_shared<OneshotSender<std::optional<std::string>>>(std::move(sender));
    app.show_save_panel(std::move(options),
                        [shared](std::optional<std::string> chosen) { shared->send(std::move(chosen)); });
    shared.reset();
    const auto chosen = TRY(receiver.receive_for(capture_timings().panel));
    if (!chosen)
        return false;
    const auto path = TRY(chosen_path(*chosen));
    TRY(write_file(path, png));

    auto filename = path.filename().string();
    if (!g_utf8_validate(filename.data(), gssize(filename.size()), nullptr))
        filename = "webpage.png";
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    DownloadEntry entry;
    entry.id = "download-" + std::to_string(++state.download_id_counter);
    entry.url = url;
    entry.filename = filename;
    entry.path = path;
    entry.status = DownloadStatus::Completed;
    entry.bytes_received = size_error ? 0 : size;

    Json list;
    {
        auto downloads = TRY(lock_or(state.downloads, unavailable::downloads));
        downloads->insert(downloads->begin(), std::move(entry));
        list = downloads_json(*downloads);
    }
    events::downloads_changed(app, window_label, list);
    return true;
}

void start_menu_capture(Platform& app, BrowserState& state, const std::string& window_label)
{
    const bool started = worker_pool().spawn([&app, &state, window_label] {
        std::optional<std::string> tab_id;
        if (auto tabs = state.tabs.lock()) {
            for (const auto& tab : *tabs) {
                if (tab.active && tab.window_label == window_label) {
                    tab_id = tab.id;
                    break;
                }
            }
        }
        std::string message = "There is no active website tab to capture";
        if (tab_id) {
            auto saved = save_full_page_screenshot_for_tab(app, state, window_label, *tab_id);
            if (saved) {
                events::capture_status(app, window_label,
                                       *saved ? "Full page screenshot saved." : "Screenshot cancelled.");
                return;
            }
            message = saved.message();
        }
        events::capture_status(app, window_label, message);
        app.show_message_dialog({ .title = "Full Page Screenshot", .text = message }, [](bool) {});
    });
    if (!started)
        std::fprintf(stderr, "could not start the full-page screenshot: the worker pool has stopped\n");
}

} // namespace zuvo::services
