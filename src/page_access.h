#pragma once
// The checks on actions that a page starts (opening links, reading the browser's lists):
// its tab must be on screen in the focused browser window, right after a real click or key
// press, and not too often. Callers from the browser interface pass untested.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <optional>
#include <string>

namespace zuvo {

enum class PageAction { Open, Query };

struct LinkSource {
    bool is_private = false;
    std::string window_label;
};

// The window a link is opened from, and whether its tab is private: the calling window's
// active tab for the interface, the calling page's own tab for a page.
Result<LinkSource> link_source_context(const std::string& caller_label, BrowserState& state);

// Nothing when the action may go ahead, else the sentence for the page.
Status authorize_page_action(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                             PageAction action);

// The window of the tab when its page is on screen. Takes split_layouts,
// settings_open_windows and tabs together: call with none of them held.
Result<std::optional<std::string>> page_tab_visible_owner(BrowserState& state, const std::string& tab_id);

bool browser_window_has_focus(platform::Platform& app, const std::string& window_label);

// The tab in the other pane when the tab is one of the split's two.
std::optional<std::string> split_partner_id(const SplitLayout& split, const std::string& tab_id);

// Feeds every button and key press of our windows, from start-up on, to the gesture tracker.
void install_user_activation_monitor(platform::Platform& app);

} // namespace zuvo
