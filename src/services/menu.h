#pragma once
// The application menu bar: its fixed tree, the Bookmarks and History menus rebuilt from
// the database, the Tabs Position checks and what each item does.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace zuvo::menu {

// The whole bar, Bookmarks and History still empty.
std::vector<platform::MenuItem> build_application_menu();

// Rebuilds the History menu when the history changes and the Bookmarks menu when the bookmarks
// do. Once, at start-up; later calls do nothing.
void install_menu_updates();

// The menu hook: called on the main thread for every item with an id. Never fails.
void handle_menu_event(platform::Platform& app, BrowserState& state, const std::string& id);

// Rebuilds the Bookmarks and History menus. Holds the database lock only while reading.
Status refresh_browser_menus(platform::Platform& app, BrowserState& state);
// One of the two, for a change that touched only its data: a visit or a retitle rebuilds
// the History menu, a bookmark change the Bookmarks menu.
Status refresh_history_menu(platform::Platform& app, BrowserState& state);
Status refresh_bookmarks_menu(platform::Platform& app, BrowserState& state);
// The Bookmarks menu from a tree the caller has already loaded.
Status show_bookmarks_menu(platform::Platform& app, const std::vector<BookmarkNode>& bookmarks);
// The same in two steps, so that the items of a large tree can be made off the main thread:
// the menu's items for the tree (its bookmarks, then its own items, which stay in place however
// many bookmarks there are: the bookmarks that do not fit go under "More" before them), and
// showing them, on the main thread.
std::vector<platform::MenuItem> bookmarks_menu_items(const std::vector<BookmarkNode>& bookmarks);
Status set_bookmarks_menu_items(platform::Platform& app, std::vector<platform::MenuItem> items);

// One level of the bookmark tree, folders as submenus.
Status append_bookmark_menu_items(std::vector<platform::MenuItem>& submenu, const std::vector<BookmarkNode>& nodes);

// Stores a window's tab position ("left", "right", "top", "bottom") and shows it when that
// window, or no browser window, is focused.
Status remember_tab_position(platform::Platform& app, const std::string& window_label, const std::string& position);
Status set_tab_position_menu_checks(platform::Platform& app, const std::string& position);
// A browser window gained the focus: the Tabs Position checks show its position ("left" when
// it never set one).
void follow_focused_window(platform::Platform& app, const std::string& window_label);
// The stored position of a window, "left" when none.
std::string tab_position_of(const std::string& window_label);
void forget_tab_position(const std::string& window_label);

} // namespace zuvo::menu
