#pragma once
// Full-page screenshots: the page is measured, scrolled one view height at a time,
// snapshotted at every step and stitched into one PNG, which the user saves through a save
// panel and which then heads the downloads list.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <string>

namespace zuvo::services {

// How long each exchange with the main thread may take, and the pause that lets the page
// draw after a scroll.
struct CaptureTimings {
    std::chrono::milliseconds script { 10'000 };
    std::chrono::milliseconds opacity { 5'000 };
    std::chrono::milliseconds snapshot { 30'000 };
    std::chrono::milliseconds panel { 300'000 };
    std::chrono::milliseconds pause { 100 };
};
void set_capture_timings(const CaptureTimings& timings); // tests shorten them
CaptureTimings capture_timings();

// The refusal while the same page view is still being captured.
inline constexpr const char* kCaptureBusy = "A full-page screenshot of this tab is already being taken";
inline constexpr const char* kCapturePageLeft = "The page changed while its screenshot was being taken";
// A tab without an address shows the interface's own page (the start page, Settings), not a website.
inline constexpr const char* kNoWebsiteToCapture = "There is no active website tab to capture";

// The whole page of view `page` as PNG bytes, handed to `then` on the worker pool;
// "browser://capture-progress" goes to `window_label` before the first strip and after each.
// Every wait (the page's scripts and snapshots, the pause after a scroll, the view's opacity)
// is a continuation: no thread waits meanwhile. The page's scroll position, its fixed
// elements and the view's opacity are put back whatever happens once the view has been touched.
void capture_full_page_png(platform::Platform& app, const std::string& page, const std::string& window_label,
                           std::function<void(Result<std::string>)> then);

// Captures a tab of the window, asks where to save it, writes the file and adds it to the
// downloads; `then` hears true saved, false cancelled, or the failure. The open save panel
// holds no thread either. `app` and `state` must outlive the capture.
void save_full_page_screenshot_for_tab(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                       const std::string& tab_id, std::function<void(Result<bool>)> then);

// The menu item: captures the active tab of `window_label` on the worker pool and tells
// that window how it went through "browser://capture-status" (a failure also in a dialog).
// `app` and `state` must outlive the task.
void start_menu_capture(platform::Platform& app, BrowserState& state, const std::string& window_label);

} // namespace zuvo::services
