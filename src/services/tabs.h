#pragma once
// The tabs of one browser window: its snapshot, creating, selecting, cycling, reordering,
// closing and reopening tabs, the page slot the interface leaves for the page views, its
// Settings page and the active page's developer tools. Each change is sent to the browser
// windows, saved in the session and laid out. No caller is checked here: the commands do that.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

Result<Json> get_browser_state(BrowserState& state, const std::string& window);
// Opens or closes the inspector of the window's active page.
Status toggle_devtools(platform::Platform& app, BrowserState& state, const std::string& window);
// The commands that change tabs answer once their own save is done, on the main thread:
// the window's snapshot as JSON, or the first failure. A failed save ends the command there
// (what it changed stays changed, and the window hears of it).
using Answer = std::function<void(Result<Json>)>;

// The switches answer the window's snapshot whole, or, when the interface names the
// numbered snapshot it holds (`known_revision`), only what changed since then.
// Activates the next (or previous) tab in the interface's order, then in the window's.
void cycle_tab(platform::Platform& app, BrowserState& state, const std::string& window, bool backwards,
               const std::optional<std::vector<std::string>>& ordered_tab_ids,
               std::optional<std::uint64_t> known_revision, Answer answer);
// A blank foreground tab at the end of the window's tabs; the window's split ends.
void create_tab(platform::Platform& app, BrowserState& state, const std::string& window, bool is_private,
                Answer answer);
void select_tab(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                std::optional<std::uint64_t> known_revision, Answer answer);
// `tab_ids` must be exactly the window's tabs.
void reorder_tabs(platform::Platform& app, BrowserState& state, const std::string& window,
                  const std::vector<std::string>& tab_ids, Answer answer);
// A window never stays without a tab: closing its last one opens a blank one. Without `tab_id`
// it closes the window's active tab as it is when the call runs, so quick repeated closes each
// take the tab the one before left active.
void close_tab(platform::Platform& app, BrowserState& state, const std::string& window,
               const std::optional<std::string>& tab_id, Answer answer);
Status set_settings_open(platform::Platform& app, BrowserState& state, const std::string& window, bool open);
// The window's page slot in the interface's CSS pixels.
Status set_view_bounds(platform::Platform& app, BrowserState& state, const std::string& window, double x, double y,
                       double width, double height);
// The newest recently closed tab, in the foreground; the entry goes back on failure.
void reopen_closed_tab(platform::Platform& app, BrowserState& state, const std::string& window, Answer answer);

} // namespace zuvo::services
