#pragma once
// Look-ups in the application menu model, shared by both implementations.

#include "platform/platform.h"

namespace zuvo::platform {

// Depth-first; nullptr when no item has the id.
MenuItem* find_menu_item(std::vector<MenuItem>& items, const std::string& id);
Status replace_submenu_items(std::vector<MenuItem>& menus, const std::string& submenu_id, std::vector<MenuItem> items);
Status set_check_state(std::vector<MenuItem>& menus, const std::string& id, bool checked);

} // namespace zuvo::platform
