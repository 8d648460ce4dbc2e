#pragma once
// Page views: one child web view per tab, labelled "page-{tab id}", with its navigation
// policy, load, title, new-window and download handlers; their layout over each window's page
// slot, and the zoom of a window's active page.

#include "browser/tabs.h"
#include "core/subscribers.h"
#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zuvo {

// Layout constants, in logical points.
inline constexpr double kSplitGap = 6;
inline constexpr platform::Point kParkingPosition { 20000, 20000 };

inline constexpr double kZoomStep = 0.1;
inline constexpr double kMaxZoom = 3.0;
inline constexpr double kMinZoom = 0.5;

// ---- What the page views tell the features above them --------------------------------
// On the main thread. The services subscribe once, at start-up.

// A visit, or its newer title: the address and the title the page gave (may be "").
using PageVisitEvent = Subscribers<platform::Platform&, BrowserState&, const std::string&, const std::string&>;
// A finished load of a new http(s) document in a tab that is not private.
PageVisitEvent& page_visited();
// The newest title of a visit recorded before, at most once per kPageUpdateInterval.
PageVisitEvent& visit_retitled();

// Where a page's downloads go: `start` answers the file's path, or nothing to refuse it;
// `finish` hears how it ended. Set once, at start-up; until then pages download nothing.
struct PageDownloads {
    std::function<std::optional<std::string>(platform::Platform&, BrowserState&, const platform::DownloadRequest&)>
        start;
    std::function<void(platform::Platform&, BrowserState&, const platform::DownloadFinished&)> finish;
};
void set_page_downloads(PageDownloads downloads);

// Creates the tab's page view only; the caller adds or activates the TabState. With filtering
// on, the view starts at "about:blank" and loads `url` once its rule list is installed. A
// blank tab's view (`url` "about:blank" or empty) loads nothing until `load_page` gives it an
// address, and never takes the keyboard.
// `state` must outlive the view: its handlers keep it.
Status create_page_webview_with_focus(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                      const std::string& url, const ViewBounds& bounds, bool is_private,
                                      const std::string& window_label, bool focus);

// A tab moved into another window gets its page view there, which loads the page the tab
// showed: its visit was recorded before the move, and that first load records none. Focused.
Status create_moved_page_webview(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                 const std::string& url, const ViewBounds& bounds, bool is_private,
                                 const std::string& window_label);

// Whether pages load behind a rule list, and that list, read once and shared by every page
// view made with it (a compiled list runs to megabytes; a thousand restored tabs must not
// each keep a copy).
struct PageFilter {
    bool enabled = false;
    std::shared_ptr<const std::string> rules;
};
Result<PageFilter> current_page_filter(BrowserState& state);

// A restored tab's page view, which keeps its address and loads it only when a layout
// first puts it on screen, behind the rules in force then: start-up then costs what the shown
// tabs cost, and needs no filter settings to make the views.
Status create_restored_page_webview(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                    const std::string& url, const ViewBounds& bounds, const std::string& window_label,
                                    bool focus);
// True while a page view has loaded nothing yet: a restored tab not shown yet, or a blank tab.
bool page_load_deferred(const std::string& label);

// Any thread. Swaps (or, when disabled, removes) the rule lists of every page view that has
// loaded and reloads each; one still deferred takes the rules in force at its first load.
void update_filter_on_all_pages(platform::Platform& app, bool enabled, std::string rules_json);

// Loads the address in the page view. A view that has loaded nothing yet (a blank tab's)
// first takes the rule list in force, as any page view before its first load.
Status load_page(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& url);

// Opens the address (after the address-input rule) in a new tab at the end of the window's
// tabs; in the foreground unless `background`. Answers the new tab id.
Result<std::string> open_url_in_new_tab(platform::Platform& app, BrowserState& state, const std::string& url,
                                        bool is_private, const std::string& window_label, bool background);

// A page asked for a new window: a foreground tab in the source tab's window, as private as it.
Result<std::string> route_webview_new_window_request(platform::Platform& app, BrowserState& state,
                                                     const std::string& source_tab_id, const std::string& url);

// Where a tab's page view goes: its window's page slot, a pane of a shown split, or parked.
// Pure; `split` is the window's split, `settings_open` whether its Settings page is open.
platform::Rect page_frame(const TabState& tab, const std::vector<TabState>& tabs,
                          const std::optional<SplitLayout>& split, bool settings_open, const ViewBounds& slot);

// Places every page view, or, given `only_tabs`, those tabs' views and the split panes: a
// switch moves the tab it leaves, the tab it reaches and a split, never the thousand others.
// Takes split_layouts, settings_open_windows, tabs and view_bounds itself: call with none held.
Status position_tabs(platform::Platform& app, BrowserState& state, const std::set<std::string>* only_tabs = nullptr);

// The top safe-area inset of a web view: always 0 here, window decorations lie outside the
// content area.
Result<double> titlebar_inset(platform::Platform& app, const std::string& label);

// The zoom a menu item gives: "zoom-in", "zoom-out", anything else resets.
double next_zoom(double zoom, const std::string& menu_id);
// Zooms the window's active tab (menu ids as next_zoom) and saves the session.
Status adjust_active_zoom(platform::Platform& app, BrowserState& state, const std::string& menu_id,
                          const std::string& window_label);

} // namespace zuvo
