#pragma once
// The browser's keyboard shortcuts, in one table: the application menu binds its accelerators
// from it, and the interface reads it (ui/src/shortcuts/keys.json, written from this table by
// the zuvo_shortcut_list tool, build target update_shortcut_list) for its own key handler and
// the Keyboard Shortcuts page. A unit test keeps the file and the table the same.

#include "core/json.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// Where a key is bound: everywhere, only on a Mac, or only elsewhere (this build).
enum class KeyPlatforms { All, Mac, Other };

struct ShortcutKey {
    // The action it runs: an interface action ("new-tab") or the menu's own ("zoom-in").
    std::string_view action;
    // The application menu item that answers the key.
    std::string_view menu_item;
    // Menu notation: "CmdOrCtrl+Shift+T", "Ctrl+Tab", "Alt+Left", "CmdOrCtrl+Shift+=".
    std::string_view accelerator;
    KeyPlatforms platforms = KeyPlatforms::All;
    // Shown on the Keyboard Shortcuts page (and matched by the interface's key handler when
    // the action is one of the interface's shortcuts).
    bool listed = true;
    // How the page writes it where the usual spelling does not serve.
    std::string_view text = {};
};

std::span<const ShortcutKey> shortcut_keys();

// The keys of `menu_item` bound in this build, in table order: the first is the one the menu
// shows, the others are answered unseen.
std::vector<std::string> menu_accelerators(std::string_view menu_item);

// { "keys": [ { "action", "menuItem", "accelerator", "platforms": "all" | "mac" | "other",
// "listed", "text"? } ] } in table order.
Json shortcut_list_json(std::span<const ShortcutKey> keys = shortcut_keys());
// The file's text: two-space indent and a final newline.
std::string shortcut_list_text(std::span<const ShortcutKey> keys = shortcut_keys());

} // namespace zuvo
