#pragma once
// Page views: one child web view per tab, labelled "page-{tab id}", laid over its window's
// page slot.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <string>

namespace zuvo {

// Creates the tab's page view only; the caller adds or activates the TabState.
Status create_page_webview_with_focus(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                      const std::string& url, const ViewBounds& bounds, bool is_private,
                                      const std::string& window_label, bool focus);

// Places every page view: a window's active tab fills its page slot, the others are hidden.
// Takes tabs and view_bounds itself: call with neither held.
Status position_tabs(platform::Platform& app, BrowserState& state);

} // namespace zuvo
