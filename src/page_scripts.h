#pragma once
// The browser's scripts in every page view, in the order they are injected: at document
// start, main frame only, before the page's own scripts, again in every document. Their
// sources are plain JavaScript in ui/page-scripts/.
//
// Where each runs, and why:
// - The page's own world: the error collector, which must read the page's own rejection
//   reasons, and the page's half of the address sync, which must wrap the page's own
//   history.pushState and replaceState. Neither can reach the bridge; the address sync's
//   half only signals with a DOM event that carries nothing.
// - The browser's isolated world, where the page view's bridge lives and page scripts
//   cannot look: focus, the context-menu switch and menu, the link hook and the address
//   sync's reporting half. The commands they call check their caller again in the core.

#include "page_script_sources.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr std::string_view PAGE_ERRORS_SCRIPT = page_script_sources::PAGE_ERRORS;
inline constexpr std::string_view PAGE_FOCUS_SCRIPT = page_script_sources::PAGE_FOCUS;
inline constexpr std::string_view PAGE_CONTEXT_MENU_SCRIPT = page_script_sources::PAGE_CONTEXT_MENU;
inline constexpr std::string_view LINK_HOOK_SCRIPT = page_script_sources::LINK_HOOK;
// The page's half of HISTORY_SYNC_SCRIPT.
inline constexpr std::string_view HISTORY_SYNC_PAGE_SCRIPT = page_script_sources::HISTORY_SYNC_PAGE;
inline constexpr std::string_view HISTORY_SYNC_SCRIPT = page_script_sources::HISTORY_SYNC;

// Sets the page's switch of the browser's own context menu.
inline std::string context_menu_flag_script(bool enabled)
{
    return std::string("window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = ") + (enabled ? "true" : "false") + ";";
}

// The context menu as injected: it never publishes its labels to the page.
inline std::string page_context_menu_script()
{
    std::string context_menu(PAGE_CONTEXT_MENU_SCRIPT);
    for (auto at = context_menu.find("EXPOSE_MENU_ITEMS"); at != std::string::npos;
         at = context_menu.find("EXPOSE_MENU_ITEMS", at))
        context_menu.replace(at, 17, "false");
    return context_menu;
}

// The six scripts in injection order, each in its world; the address sync comes in two halves.
// Made once for each state of the context-menu switch and shared by every page view.
inline platform::InitScripts page_init_scripts(bool context_menu_enabled)
{
    using platform::ScriptWorld;
    auto make = [](bool enabled) {
        return std::make_shared<const std::vector<platform::InitScript>>(std::vector<platform::InitScript> {
            { std::string(PAGE_ERRORS_SCRIPT), ScriptWorld::Page },
            { std::string(PAGE_FOCUS_SCRIPT), ScriptWorld::Browser },
            { context_menu_flag_script(enabled), ScriptWorld::Browser },
            { page_context_menu_script(), ScriptWorld::Browser },
            { std::string(LINK_HOOK_SCRIPT), ScriptWorld::Browser },
            { std::string(HISTORY_SYNC_PAGE_SCRIPT), ScriptWorld::Page },
            { std::string(HISTORY_SYNC_SCRIPT), ScriptWorld::Browser },
        });
    };
    static const platform::InitScripts enabled = make(true);
    static const platform::InitScripts disabled = make(false);
    return context_menu_enabled ? enabled : disabled;
}

} // namespace zuvo
