/*
 * Finds menu items by id in a nested tree and edits them in place. Both setters go through the one
 * search, check the kind of the item it returns and write through that pointer, so the first match
 * alone decides.
 */
#include "platform/menu_model.h"

namespace zuvo::platform {

MenuItem* find_menu_item(std::vector<MenuItem>& items, const std::string& id)
{
    // Separators and standard items are built without an id, so an empty one would match the first
    // of them.
    if (id.empty())
        return nullptr;
    // Depth-first with a stack of our own: bookmark folders may nest thousands deep.
    std::vector<std::pair<std::vector<MenuItem>*, std::size_t>> stack { { &items, 0 } };
    while (!stack.empty()) {
        auto& [level, next] = stack.back();
        if (next == level->size()) {
            stack.pop_back();
            continue;
        }
        // Advance before descending: the emplace_back below may reallocate the stack, which leaves
        // level and next dangling.
        MenuItem& item = (*level)[next++];
        if (item.id == id)
            return &item;
        if (!item.children.empty())
            stack.emplace_back(&item.children, 0);
    }
    return nullptr;
}

Status replace_submenu_items(std::vector<MenuItem>& menus, const std::string& submenu_id, std::vector<MenuItem> items)
{
    auto* submenu = find_menu_item(menus, submenu_id);
    if (!submenu || submenu->kind != MenuItem::Kind::Submenu)
        return Error { "No submenu has the id " + submenu_id };
    submenu->children = std::move(items);
    return {};
}

Status set_check_state(std::vector<MenuItem>& menus, const std::string& id, bool checked)
{
    auto* item = find_menu_item(menus, id);
    if (!item || item->kind != MenuItem::Kind::Check)
        return Error { "No check item has the id " + id };
    item->checked = checked;
    return {};
}

} // namespace zuvo::platform
