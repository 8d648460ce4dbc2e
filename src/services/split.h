#pragma once
// A window's split view and the tab drag from its sidebar onto its page: the split itself,
// the drop overlay over the target page, and moving a tab out into a new window. Each
// change is sent to the window and laid out. No caller is checked here: the commands do that.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zuvo::services {

Status split_tab(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                 const std::string& target_tab_id, const std::string& side);
// None when the window has no split or one of its tabs has left the window.
Result<std::optional<SplitLayout>> get_split_tabs(BrowserState& state, const std::string& window);
Status resize_tab_split(platform::Platform& app, BrowserState& state, const std::string& window,
                        std::uint8_t first_pane_percent);
Status clear_tab_split(platform::Platform& app, BrowserState& state, const std::string& window);
// A split ends when one of its tabs leaves its window, closed or moved away; the window is told.
Status end_split_left_by(platform::Platform& app, BrowserState& state, const std::string& window,
                         const std::string& tab_id);

struct TabDrag {
    std::optional<std::string> tab_id; // none for a folder
    std::optional<std::string> target_tab_id; // none: the window's active tab
    std::optional<std::string> drag_type; // "tab" or "folder"
};
// Main thread: shows the drop overlay over the target's page.
Status start_tab_drag(platform::Platform& app, BrowserState& state, const std::string& window, const TabDrag& drag);
// Main thread: hides the overlay and, unless cancelled, reports the zone under the pointer.
// A second end finds nothing to do but the layout.
Status end_tab_drag(platform::Platform& app, BrowserState& state, const std::string& window, bool cancelled);

// Worker pool: `then` hears the new window's label on the main thread once the move is saved.
void move_tab_to_new_window(platform::Platform& app, BrowserState& state, const std::string& window,
                            const std::string& tab_id, std::function<void(Result<std::string>)> then);

} // namespace zuvo::services
