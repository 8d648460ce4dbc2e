// The desktop's pop-up menus as they show on the screen, for the end-to-end tests that
// drive them with the real pointer and keys: where an item is, whether it can be chosen
// and whether it is the selected one, and where the menu lies.

#pragma once

#include <optional>
#include <string>
#include <utility>

struct MenuItemOnScreen {
    // The item's centre, in screen coordinates.
    int x = 0;
    int y = 0;
    bool sensitive = false;
    bool selected = false;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The item with that label in a shown pop-up menu or one of its open submenus.
std::optional<MenuItemOnScreen> menu_item_on_screen(const std::string& label);
// The screen rectangle of the shown pop-up menu whose items include `label`.
std::optional<ScreenRect> menu_on_screen(const std::string& label);
// Whether any pop-up menu shows.
bool any_menu_shown();
// The screen centre of the item `label` of a shown window's menu bar.
std::optional<std::pair<int, int>> menubar_item(const std::string& label);
