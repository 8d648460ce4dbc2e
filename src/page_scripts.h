#pragma once
// The browser's scripts in every page view, in the order they are injected: at document
// start, main frame only, in the browser's isolated world, before the page's own scripts.

#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// FIXME: the texts of the page scripts come with the injected-scripts work; until then each
// slot is wired in its place with an empty script.
inline constexpr std::string_view PAGE_ERRORS_SCRIPT = "";
inline constexpr std::string_view PAGE_FOCUS_SCRIPT = "";
inline constexpr std::string_view PAGE_CONTEXT_MENU_SCRIPT = "";
inline constexpr std::string_view LINK_HOOK_SCRIPT = "";
inline constexpr std::string_view HISTORY_SYNC_SCRIPT = "";

// Sets the page's switch of the browser's own context menu.
inline std::string context_menu_flag_script(bool enabled)
{
    return std::string("window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = ") + (enabled ? "true" : "false") + ";";
}

// The six scripts in injection order; the context-menu placeholder is never exposed.
inline std::vector<std::string> page_init_scripts(bool context_menu_enabled)
{
    std::string context_menu(PAGE_CONTEXT_MENU_SCRIPT);
    for (auto at = context_menu.find("EXPOSE_MENU_ITEMS"); at != std::string::npos;
         at = context_menu.find("EXPOSE_MENU_ITEMS", at))
        context_menu.replace(at, 17, "false");
    return {
        std::string(PAGE_ERRORS_SCRIPT),
        std::string(PAGE_FOCUS_SCRIPT),
        context_menu_flag_script(context_menu_enabled),
        std::move(context_menu),
        std::string(LINK_HOOK_SCRIPT),
        std::string(HISTORY_SYNC_SCRIPT),
    };
}

} // namespace zuvo
