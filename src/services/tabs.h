#pragma once
// The tabs of one browser window: its snapshot, creating, selecting, cycling, reordering,
// closing and reopening tabs, the page slot the interface leaves for the page views, its
// Settings page and the active page's developer tools. Each change is sent to the browser
// windows, saved in the session and laid out. No caller is checked here: the commands do that.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

Result<BrowserSnapshot> get_browser_state(BrowserState& state, const std::string& window);
// Opens or closes the inspector of the window's active page.
Status toggle_devtools(platform::Platform& app, BrowserState& state, const std::string& window);
// The switches answer the window's snapshot as JSON: whole, or, when the interface names the
// numbered snapshot it holds (`known_revision`), only what changed since then.
// Activates the next (or previous) tab in the interface's order, then in the window's.
Result<Json> cycle_tab(platform::Platform& app, BrowserState& state, const std::string& window, bool backwards,
                       const std::optional<std::vector<std::string>>& ordered_tab_ids,
                       std::optional<std::uint64_t> known_revision = std::nullopt);
// A blank foreground tab at the end of the window's tabs; the window's split ends.
Result<BrowserSnapshot> create_tab(platform::Platform& app, BrowserState& state, const std::string& window,
                                   bool is_private);
Result<Json> select_tab(platform::Platform& app, BrowserState& state, const std::string& window,
                        const std::string& tab_id, std::optional<std::uint64_t> known_revision = std::nullopt);
// `tab_ids` must be exactly the window's tabs.
Result<BrowserSnapshot> reorder_tabs(platform::Platform& app, BrowserState& state, const std::string& window,
                                     const std::vector<std::string>& tab_ids);
// A window never stays without a tab: closing its last one opens a blank one.
Result<BrowserSnapshot> close_tab(platform::Platform& app, BrowserState& state, const std::string& window,
                                  const std::string& tab_id);
Status set_settings_open(platform::Platform& app, BrowserState& state, const std::string& window, bool open);
// The window's page slot in the interface's CSS pixels.
Status set_view_bounds(platform::Platform& app, BrowserState& state, const std::string& window, double x, double y,
                       double width, double height);
// The newest recently closed tab, in the foreground; the entry goes back on failure.
Result<BrowserSnapshot> reopen_closed_tab(platform::Platform& app, BrowserState& state, const std::string& window);

} // namespace zuvo::services
