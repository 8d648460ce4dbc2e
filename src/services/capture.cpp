#include "services/capture.h"

#include "browser/capture.h"
#include "core/answer.h"
#include "core/guarded.h"
#include "core/main_thread.h"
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

template<typename T>
using Then = std::function<void(Result<T>)>;

// One exchange with the main thread, answered by continuation within `limit`: `start` hands
// the platform a callback; `then` runs once, on the worker pool, with the answer, the
// channel-like failure of the wait, or what kept it from starting.
template<typename T>
void within(std::chrono::milliseconds limit, const std::function<Status(Then<T>)>& start, Then<T> then)
{
    auto sender = when_answered<T>(limit, then);
    if (!sender)
        return then(sender.error());
    auto started = start([sender = *sender](Result<T> answer) { sender.settle(std::move(answer)); });
    if (!started)
        sender->settle(started.error());
}

// A script in the browser's own world of the page: the page's scripts cannot change what
// it sees of window or document. Answers the script's string.
void evaluate_page(Platform& app, const std::string& page, const std::string& script, Then<std::string> then)
{
    within<Result<std::string>>(
        capture_timings().script,
        [&app, page, script](Then<Result<std::string>> answered) {
            return app.evaluate_script(
                page, script, [answered](Result<std::string> answer) { answered(std::move(answer)); },
                platform::ScriptWorld::Browser);
        },
        [then = std::move(then)](Result<Result<std::string>> outcome) {
            if (!outcome)
                return then(outcome.error());
            auto answer = std::move(outcome).value();
            if (!answer)
                return then(Error { "WebKit could not read the webpage dimensions" });
            const std::string& text = answer.value();
            if (text.empty())
                return then(Error { "WebKit returned no webpage dimensions" });
            if (auto value = parse_json(text); value && value->is_string())
                return then(value->get<std::string>());
            then(text);
        });
}

// The view's opacity, set on the main thread within the opacity limit; answers the old one.
// A change that misses the limit still happens later, in call order. The change itself waits
// on the blocking pool, which is there for waits.
void set_opacity(Platform& app, const std::string& page, double opacity, Then<double> then)
{
    within<double>(
        capture_timings().opacity,
        [&app, page, opacity](Then<double> answered) -> Status {
            const auto asked = std::chrono::steady_clock::now();
            const auto limit = capture_timings().opacity;
            // The limit's own timer needs the main loop, which a slow change holds.
            auto change = [&app, page, opacity, answered, asked, limit] {
                auto old = app.set_view_opacity(page, opacity);
                if (std::chrono::steady_clock::now() - asked >= limit)
                    return answered(Error { kChannelTimedOut });
                answered(std::move(old));
            };
            if (!blocking_pool().spawn(std::move(change)))
                return Error { "the blocking pool has stopped" };
            return {};
        },
        std::move(then));
}

void snapshot_view(Platform& app, const std::string& page, Then<RgbaImage> then)
{
    within<Result<platform::Image>>(
        capture_timings().snapshot,
        [&app, page](Then<Result<platform::Image>> answered) {
            return app.snapshot(page, [answered](Result<platform::Image> image) { answered(std::move(image)); });
        },
        [then = std::move(then)](Result<Result<platform::Image>> outcome) {
            if (!outcome)
                return then(outcome.error());
            auto answer = std::move(outcome).value();
            if (!answer)
                return then(Error { "WebKit could not capture this part of the webpage" });
            auto image = std::move(answer).value();
            if (image.width <= 0 || image.height <= 0)
                return then(Error { "WebKit could not capture this part of the webpage" });
            then(RgbaImage { std::uint32_t(image.width), std::uint32_t(image.height), std::move(image.rgba) });
        });
}

void set_sticky_elements_hidden(Platform& app, const std::string& page, const std::string& capture_id, bool hidden,
                                Then<std::string> then)
{
    evaluate_page(app, page, hidden ? capture::sticky_hide_script(capture_id) : capture::sticky_show_script(capture_id),
                  std::move(then));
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

// One capture, step by step: every wait is a continuation, so an unanswering page or a slow
// main thread holds no thread of either pool. Each step runs on the worker pool.
class CaptureRun : public std::enable_shared_from_this<CaptureRun> {
public:
    CaptureRun(Platform& app, std::string page, std::string window_label, std::unique_ptr<CaptureClaim> claim,
               Then<std::string> then)
        : m_app(app),
          m_page(std::move(page)),
          m_window(std::move(window_label)),
          m_claim(std::move(claim)),
          m_then(std::move(then)),
          m_capture_id(std::to_string(::getpid()))
    {
    }

    void start()
    {
        evaluate_page(m_app, m_page, capture::measure_page_script(m_capture_id),
                      [self = shared_from_this()](auto measured) { self->measured(std::move(measured)); });
    }

private:
    void measured(Result<std::string> measured)
    {
        if (!measured)
            return finish(measured.error());
        auto dimensions = capture::read_page_dimensions(*measured);
        if (!dimensions)
            return finish(dimensions.error());
        m_dimensions = *dimensions;
        auto offsets = capture::plan_strips(m_dimensions, view_css_height(m_app, m_page));
        if (!offsets)
            return finish(offsets.error());
        m_offsets = *offsets;
        set_opacity(m_app, m_page, 0.0, [self = shared_from_this()](Result<double> hidden) {
            if (!hidden) {
                // A change that timed out may still land: make sure the view ends up visible.
                return set_opacity(self->m_app, self->m_page, 1.0,
                                   [self, hidden](Result<double>) { self->finish(hidden.error()); });
            }
            events::capture_progress(self->m_app, self->m_window, 0, self->m_offsets.size());
            self->strip(0);
        });
    }

    // Scrolls to strip `i`, lets the page draw, snapshots it.
    void strip(std::size_t i)
    {
        if (i == m_offsets.size()) {
            if (!m_canvas)
                return restore(Error { "the webpage produced no screenshot" });
            return restore(m_canvas->encode());
        }
        evaluate_page(m_app, m_page, capture::strip_scroll_script(m_offsets[i], m_capture_id),
                      [self = shared_from_this(), i](Result<std::string> scrolled) {
                          if (!scrolled)
                              return self->restore(scrolled.error());
                          // Strips of two documents make no picture of either.
                          if (*scrolled == capture::kPageLeft)
                              return self->restore(Error { kCapturePageLeft });
                          auto paused = run_on_main_after(capture_timings().pause, [self, i] {
                              if (!worker_pool().spawn([self, i] { self->snapshot(i); }))
                                  std::fprintf(stderr, "a full-page screenshot was dropped: the pools have stopped\n");
                          });
                          if (!paused)
                              self->restore(paused.error());
                      });
    }

    void snapshot(std::size_t i)
    {
        snapshot_view(m_app, m_page, [self = shared_from_this(), i](Result<RgbaImage> strip) {
            if (!strip)
                return self->restore(strip.error());
            // Each strip is copied into the canvas as it arrives, so only one is ever held.
            if (!self->m_canvas) {
                auto canvas
                    = capture::StripCanvas::create(strip->width, self->m_dimensions.width, self->m_dimensions.height);
                if (!canvas)
                    return self->restore(canvas.error());
                self->m_canvas.emplace(std::move(canvas).value());
            }
            if (auto added = self->m_canvas->add(self->m_offsets[i], *strip, i + 1 == self->m_offsets.size()); !added)
                return self->restore(added.error());
            events::capture_progress(self->m_app, self->m_window, i + 1, self->m_offsets.size());
            if (self->m_offsets[i] != 0)
                return self->strip(i + 1);
            set_sticky_elements_hidden(self->m_app, self->m_page, self->m_capture_id, true,
                                       [self, i](Result<std::string> hidden) {
                                           if (!hidden)
                                               return self->restore(hidden.error());
                                           self->strip(i + 1);
                                       });
        });
    }

    // Puts everything back whatever happened; each step on its own.
    void restore(Result<std::string> stitched)
    {
        m_stitched = std::move(stitched);
        auto self = shared_from_this();
        evaluate_page(m_app, m_page, capture::scroll_restore_script(m_dimensions.scroll_x, m_dimensions.scroll_y),
                      [self](Result<std::string>) {
                          set_sticky_elements_hidden(
                              self->m_app, self->m_page, self->m_capture_id, false, [self](Result<std::string>) {
                                  // Fully opaque rather than what was read before: a page view is
                                  // never left see-through.
                                  set_opacity(self->m_app, self->m_page, 1.0,
                                              [self](Result<double>) { self->finish(std::move(*self->m_stitched)); });
                              });
                      });
    }

    void finish(Result<std::string> outcome)
    {
        m_claim.reset();
        auto then = std::move(m_then);
        m_then = nullptr;
        if (then)
            then(std::move(outcome));
    }

    Platform& m_app;
    std::string m_page;
    std::string m_window;
    std::unique_ptr<CaptureClaim> m_claim;
    Then<std::string> m_then;
    std::string m_capture_id;
    capture::PageDimensions m_dimensions {};
    std::vector<std::uint32_t> m_offsets;
    std::optional<capture::StripCanvas> m_canvas;
    std::optional<Result<std::string>> m_stitched;
};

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

void capture_full_page_png(Platform& app, const std::string& page, const std::string& window_label,
                           std::function<void(Result<std::string>)> then)
{
    auto claim = CaptureClaim::take(page);
    if (!claim)
        return then(claim.error());
    std::make_shared<CaptureRun>(app, page, window_label, std::move(claim).value(), std::move(then))->start();
}

namespace {

// The chosen file: written, and put at the head of the downloads.
Result<bool> keep_screenshot(Platform& app, BrowserState& state, const std::string& window_label,
                             const std::string& url, const std::string& png, const std::optional<std::string>& chosen)
{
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

} // namespace

void save_full_page_screenshot_for_tab(Platform& app, BrowserState& state, const std::string& window_label,
                                       const std::string& tab_id, std::function<void(Result<bool>)> then)
{
    const auto page = get_page_for_window(app, state, window_label, tab_id);
    if (!page)
        return then(page.error());
    std::string title;
    std::string url;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return then(Error { unavailable::tabs });
        auto it = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& tab) { return tab.id == tab_id; });
        if (it != tabs->end()) {
            title = it->title;
            url = it->url;
        }
    }
    // Its page view behind the interface's page holds nothing the user sees.
    if (url.empty())
        return then(Error { kNoWebsiteToCapture });

    capture_full_page_png(
        app, *page, window_label, [&app, &state, window_label, title, url, then](Result<std::string> png) {
            if (!png)
                return then(png.error());
            // The panel opens in the downloads folder with a name nothing there uses yet, so that
            // accepting it never replaces an earlier screenshot.
            const auto directory = download_directory(app);
            platform::FileDialogOptions options;
            options.filters = { { "PNG image", { "png" } } };
            options.proposed_name
                = next_download_path(directory, capture::screenshot_filename(title), {}).filename().string();
            std::error_code exists_error;
            if (std::filesystem::is_directory(directory, exists_error))
                options.directory = directory.string();
            // While the panel is open nothing waits on a thread for it.
            within<std::optional<std::string>>(
                capture_timings().panel,
                [&app, options = std::move(options)](Then<std::optional<std::string>> answered) mutable -> Status {
                    app.show_save_panel(std::move(options),
                                        [answered](std::optional<std::string> chosen) { answered(std::move(chosen)); });
                    return {};
                },
                [&app, &state, window_label, url, png = std::move(png).value(),
                 then](Result<std::optional<std::string>> chosen) {
                    if (!chosen)
                        return then(chosen.error());
                    then(keep_screenshot(app, state, window_label, url, png, *chosen));
                });
        });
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
        auto failed = [&app, window_label](const std::string& message) {
            events::capture_status(app, window_label, message);
            app.show_message_dialog({ .title = "Full Page Screenshot", .text = message }, [](bool) {});
        };
        if (!tab_id)
            return failed(kNoWebsiteToCapture);
        save_full_page_screenshot_for_tab(
            app, state, window_label, *tab_id, [&app, window_label, failed](Result<bool> saved) {
                if (!saved)
                    return failed(saved.message());
                events::capture_status(app, window_label,
                                       *saved ? "Full page screenshot saved." : "Screenshot cancelled.");
            });
    });
    if (!started)
        std::fprintf(stderr, "could not start the full-page screenshot: the worker pool has stopped\n");
}

} // namespace zuvo::services
