/*
 * Holds the table of shortcuts and derives two things from it. menu_accelerators picks the keys
 * that this build binds for one menu item, while shortcut_list_json and shortcut_list_text write
 * out the rows they are given, by default the whole table with the Mac rows included. One action
 * may have several rows, and one accelerator may appear twice for a menu item: an unlisted row
 * binds it on all platforms, and a listed row shows it on a Mac. The order of the rows carries
 * through to both results.
 */
#include "browser/shortcuts.h"

#include <algorithm>
#include <array>

namespace zuvo {

namespace {

using enum KeyPlatforms;

// In the order the Keyboard Shortcuts page lists the keys of one action.
constexpr std::array kKeys {
    ShortcutKey { "new-tab", "shortcut-new-tab", "CmdOrCtrl+T" },
    ShortcutKey { "new-private-tab", "shortcut-new-private-tab", "CmdOrCtrl+Shift+N" },
    ShortcutKey { "close-tab", "shortcut-close-tab", "CmdOrCtrl+W" },
    ShortcutKey { "reopen-closed-tab", "shortcut-reopen-closed-tab", "CmdOrCtrl+Shift+T" },
    // GTK cannot bind Ctrl+Tab as an accelerator: the platform's key handling forwards it.
    ShortcutKey { "next-tab", "shortcut-next-tab", "Ctrl+Tab" },
    ShortcutKey { "next-tab", "shortcut-next-tab", "Ctrl+PageDown", Other },
    ShortcutKey { "next-tab", "shortcut-next-tab-mac", "CmdOrCtrl+Alt+Right", All, false },
    ShortcutKey { "next-tab", "shortcut-next-tab-mac", "CmdOrCtrl+Alt+Right", Mac },
    ShortcutKey { "next-tab", "shortcut-next-tab-safari", "CmdOrCtrl+Shift+]", All, false },
    ShortcutKey { "next-tab", "shortcut-next-tab-safari", "CmdOrCtrl+Shift+]", Mac, true, "⇧+⌘+]" },
    ShortcutKey { "previous-tab", "shortcut-previous-tab", "Ctrl+Shift+Tab" },
    ShortcutKey { "previous-tab", "shortcut-previous-tab", "Ctrl+PageUp", Other },
    ShortcutKey { "previous-tab", "shortcut-previous-tab-mac", "CmdOrCtrl+Alt+Left", All, false },
    ShortcutKey { "previous-tab", "shortcut-previous-tab-mac", "CmdOrCtrl+Alt+Left", Mac },
    ShortcutKey { "previous-tab", "shortcut-previous-tab-safari", "CmdOrCtrl+Shift+[", All, false },
    ShortcutKey { "previous-tab", "shortcut-previous-tab-safari", "CmdOrCtrl+Shift+[", Mac, true, "⇧+⌘+[" },
    ShortcutKey { "focus-address", "shortcut-focus-address", "CmdOrCtrl+L" },
    ShortcutKey { "find", "shortcut-find", "CmdOrCtrl+F" },
    ShortcutKey { "reload", "shortcut-reload", "CmdOrCtrl+R" },
    // Ctrl+[ and Ctrl+] are no habit here; Alt+Left and Alt+Right are.
    ShortcutKey { "go-back", "shortcut-go-back", "CmdOrCtrl+[", Mac },
    ShortcutKey { "go-back", "shortcut-go-back", "Alt+Left", Other },
    ShortcutKey { "go-forward", "shortcut-go-forward", "CmdOrCtrl+]", Mac },
    ShortcutKey { "go-forward", "shortcut-go-forward", "Alt+Right", Other },
    ShortcutKey { "zoom-in", "zoom-in", "CmdOrCtrl+Shift+=" },
    ShortcutKey { "zoom-out", "zoom-out", "CmdOrCtrl+-" },
    ShortcutKey { "zoom-reset", "zoom-reset", "CmdOrCtrl+0" },
    ShortcutKey { "open-settings", "open-settings", "CmdOrCtrl+," },
};

// Rows for the Mac only are never bound by this build; they stay in the table for the written
// list.
bool bound_here(const ShortcutKey& key)
{
    return key.platforms == All || key.platforms == Other;
}

// These names go into the written list, so changing one changes the format that its readers see.
std::string_view platforms_name(KeyPlatforms platforms)
{
    // Without a default case, a compiler can warn when a platform is added and not handled. All
    // leaves the switch for the return below, which also gives the function a value on every path.
    switch (platforms) {
    case Mac:
        return "mac";
    case Other:
        return "other";
    case All:
        break;
    }
    return "all";
}

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const ShortcutKey> shortcut_keys()
{
    return kKeys;
}

// "shortcut-next-tab" gives "Ctrl+Tab", then "Ctrl+PageDown". "shortcut-go-back" gives only
// "Alt+Left", its other row being for the Mac. An item that is not in the table gives an empty
// list.
std::vector<std::string> menu_accelerators(std::string_view menu_item)
{
    std::vector<std::string> out;
    for (const auto& key : kKeys) {
        if (key.menu_item != menu_item || !bound_here(key))
            continue;
        // A key listed on one platform only is bound by its unlisted row as well.
        if (std::find(out.begin(), out.end(), key.accelerator) == out.end())
            out.emplace_back(key.accelerator);
    }
    return out;
}

// Nothing is filtered or merged here: unlisted rows and repeated accelerators are written too, and
// each row's "platforms" and "listed" tell the reader which apply.
Json shortcut_list_json(std::span<const ShortcutKey> keys)
{
    Json list = Json::array();
    for (const auto& key : keys) {
        Json row {
            { "action", std::string(key.action) },
            { "menuItem", std::string(key.menu_item) },
            { "accelerator", std::string(key.accelerator) },
            { "platforms", std::string(platforms_name(key.platforms)) },
            { "listed", key.listed },
        };
        // The key is left out, not written empty, so its presence alone says that the row has a
        // spelling of its own, as "⇧+⌘+]" does.
        if (!key.text.empty())
            row["text"] = std::string(key.text);
        list.push_back(std::move(row));
    }
    return Json { { "keys", std::move(list) } };
}

std::string shortcut_list_text(std::span<const ShortcutKey> keys)
{
    return to_pretty_json(shortcut_list_json(keys)) + "\n";
}

} // namespace zuvo
