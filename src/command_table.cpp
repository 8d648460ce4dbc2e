// The command table: every command the web views can call, with its argument keys and
// types in binding order, its implicit parameters, its result and where it runs. A body
// lives in commands/<feature>.cpp; its signature is declared in commands/<feature>.h.

#include "commands/binding.h"

#include "commands/address_suggestions.h"
#include "commands/downloads.h"
#include "commands/filtering.h"
#include "commands/history.h"
#include "commands/launch.h"
#include "commands/menu.h"
#include "commands/navigation.h"
#include "commands/page.h"
#include "commands/security.h"
#include "commands/split.h"
#include "commands/status_toast.h"
#include "commands/tabs.h"

namespace zuvo::bridge {

using namespace zuvo::commands;

std::span<const CommandSpec> command_table()
{
    static const std::vector<CommandSpec> table = {
        /*  0 */ command<&take_launch_request>("take_launch_request", Runs::Main, kState, "LaunchRequest or null"),
        /*  1 */ command<&get_browser_state>("get_browser_state", Runs::Main, kState, "BrowserSnapshot"),
        /*  2 */
        command<&get_external_browsers>("get_external_browsers", Runs::Main, kAppState, "list of ExternalBrowser"),
        /*  3 */
        command_later<&open_in_external_browser>(
            "open_in_external_browser", Runs::Pool, kAppState, "null", Arg<std::optional<std::string>> { "tabId" },
            Arg<std::string> { "browserId" }, Arg<std::optional<std::string>> { "url" }),
        /*  4 */ command<&clear_browsing_data>("clear_browsing_data", Runs::Main, kAppState, "null"),
        /*  5 */ command<&get_filter_settings>("get_filter_settings", Runs::Main, kState, "FilterSettingsView"),
        /*  6 */
        command<&set_filtering_enabled>("set_filtering_enabled", Runs::Pool, kAppState, "FilterSettingsView",
                                        Arg<bool> { "enabled" }),
        /*  7 */
        command<&set_filter_site_exception>("set_filter_site_exception", Runs::Pool, kAppState, "FilterSettingsView",
                                            Arg<std::string> { "domain" }, Arg<bool> { "enabled" }),
        /*  8 */ command<&update_filter_list>("update_filter_list", Runs::Pool, kAppState, "FilterSettingsView"),
        /*  9 */
        command<&set_tab_dragging>(
            "set_tab_dragging", Runs::Main, kAppState, "null", Arg<bool> { "dragging" },
            Arg<std::optional<std::string>> { "tabId" }, Arg<std::optional<std::string>> { "targetTabId" },
            Arg<std::optional<std::string>> { "dragType" }, Arg<std::optional<bool>> { "cancelled" }),
        /* 10 */ command<&toggle_devtools>("toggle_devtools", Runs::Main, kAppState, "null"),
        /* 11 */ command<&get_split_tabs>("get_split_tabs", Runs::Main, kState, "SplitLayout or null"),
        /* 12 */
        command<&split_tab>("split_tab", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" },
                            Arg<std::string> { "targetTabId" }, Arg<std::string> { "side" }),
        /* 13 */ command<&clear_tab_split>("clear_tab_split", Runs::Main, kAppState, "null"),
        /* 14 */
        command<&resize_tab_split>("resize_tab_split", Runs::Main, kAppState, "null",
                                   Arg<std::uint8_t> { "firstPanePercent" }),
        /* 15 */
        command<&move_tab_to_new_window>("move_tab_to_new_window", Runs::Pool, kAppState,
                                         "text: the new window's label", Arg<std::string> { "tabId" }),
        /* 16 */
        command<&focus_browser_tab>("focus_browser_tab", Runs::Main, kAppState, "null", Arg<bool> { "pointerDown" }),
        /* 17 */ command<&get_history>("get_history", Runs::Main, kState, "list of HistoryEntry"),
        /* 18 */
        command<&sync_tab_position_menu>("sync_tab_position_menu", Runs::Main, kApp, "null",
                                         Arg<std::string> { "position" }),
        /* 19 */
        command<&set_page_context_menu_enabled>("set_page_context_menu_enabled", Runs::Main, kAppState, "null",
                                                Arg<bool> { "enabled" }),
        /* 20 */
        command<&search_history>("search_history", Runs::Main, kState, "list of HistoryEntry",
                                 Arg<std::string> { "query" }),
        /* 21 */
        command<&load_bookmarks>("load_bookmarks", Runs::Main, kAppState, "list of BookmarkNode",
                                 Arg<std::vector<Json>> { "legacyBookmarks", "list of BookmarkNode" }),
        /* 22 */
        command<&save_bookmarks>("save_bookmarks", Runs::Main, kAppState, "null",
                                 Arg<std::vector<Json>> { "bookmarks", "list of BookmarkNode" }),
        /* 23 */ command<&clear_history>("clear_history", Runs::Main, kAppState, "null"),
        /* 24 */
        command<&import_bookmarks_html>("import_bookmarks_html", Runs::Main, kAppState, "list of BookmarkNode",
                                        Arg<std::string> { "path" }),
        /* 25 */
        command<&export_bookmarks_html>("export_bookmarks_html", Runs::Main, kState, "null",
                                        Arg<std::string> { "path" }),
        /* 26 */ command<&get_downloads>("get_downloads", Runs::Main, kState, "list of DownloadEntry"),
        /* 27 */
        command_later<&find_in_page>("find_in_page", Runs::Pool, kAppState, "number: matches in the page",
                                     Arg<std::string> { "tabId" }, Arg<std::string> { "query" },
                                     Arg<bool> { "backwards" }),
        /* 28 */
        command_later<&get_tab_favicon>("get_tab_favicon", Runs::Pool, kAppState,
                                        "text: the page's icon address, empty when none", Arg<std::string> { "tabId" }),
        /* 29 */
        command_later<&get_page_security_info>("get_page_security_info", Runs::Pool, kAppState, "PageSecurityInfo",
                                               Arg<std::string> { "tabId" }),
        /* 30 */
        command_later<&toggle_page_security_popover>("toggle_page_security_popover", Runs::Pool, kApp,
                                                     "flag: shown afterwards", Arg<SecurityPopoverAnchor> { "anchor" },
                                                     Arg<PageSecurityInfo> { "info" }),
        /* 31 */
        command_later<&update_page_security_popover>("update_page_security_popover", Runs::Pool, kApp,
                                                     "flag: shown afterwards", Arg<SecurityPopoverAnchor> { "anchor" },
                                                     Arg<PageSecurityInfo> { "info" }),
        /* 32 */
        command<&cycle_tab>("cycle_tab", Runs::Main, kAppState, "BrowserSnapshot or SnapshotChange",
                            Arg<bool> { "backwards" }, Arg<std::optional<std::vector<std::string>>> { "orderedTabIds" },
                            Arg<std::optional<std::uint64_t>> { "knownRevision" }),
        /* 33 */
        command<&reveal_download>("reveal_download", Runs::Main, kState, "null", Arg<std::string> { "downloadId" }),
        /* 34 */
        command<&control_downloads_popover>("control_downloads_popover", Runs::Pool, kAppState,
                                            "flag: shown afterwards", Arg<std::string> { "action" },
                                            Arg<SecurityPopoverAnchor> { "anchor" }),
        /* 35 */
        command<&control_address_suggestions_popover>(
            "control_address_suggestions_popover", Runs::Main, kApp, "null", Arg<std::string> { "action" },
            Arg<SecurityPopoverAnchor> { "anchor" }, Arg<std::vector<AddressSuggestionRow>> { "rows" },
            Arg<std::uint64_t> { "selectedIndex" }),
        /* 36 */
        command<&select_address_suggestion>("select_address_suggestion", Runs::Main, kAppState, "null",
                                            Arg<std::string> { "url" }),
        /* 37 */
        command<&open_link_in_new_tab>("open_link_in_new_tab", Runs::Pool, kAppState, "null",
                                       Arg<std::string> { "url" }, Arg<std::optional<bool>> { "background" },
                                       Arg<std::optional<bool>> { "otherSplit" }),
        /* 38 */
        command_later<&open_link_in_tab_folder>("open_link_in_tab_folder", Runs::Pool, kAppState, "null",
                                                Arg<std::string> { "url" }, Arg<std::string> { "folderId" }),
        /* 39 */
        command_later<&get_tab_folders>("get_tab_folders", Runs::Pool, kAppState, "list of TabFolderMenuEntry"),
        /* 40 */
        command<&open_link_in_new_window>("open_link_in_new_window", Runs::Pool, kAppState, "null",
                                          Arg<std::string> { "url" }),
        /* 41 */
        command<&sync_page_url>("sync_page_url", Runs::Main, kAppState, "null", Arg<std::string> { "url" },
                                Arg<std::string> { "kind" }),
        /* 42 */
        command<&create_tab>("create_tab", Runs::Pool, kAppState, "BrowserSnapshot",
                             Arg<std::optional<bool>> { "private" }),
        /* 43 */
        command<&select_tab>("select_tab", Runs::Main, kAppState, "BrowserSnapshot or SnapshotChange",
                             Arg<std::string> { "tabId" }, Arg<std::optional<std::uint64_t>> { "knownRevision" }),
        /* 44 */
        command<&reorder_tabs>("reorder_tabs", Runs::Main, kAppState, "BrowserSnapshot",
                               Arg<std::vector<std::string>> { "tabIds" }),
        /* 45 */
        command<&close_tab>("close_tab", Runs::Main, kAppState, "BrowserSnapshot", Arg<std::string> { "tabId" }),
        /* 46 */
        command<&navigate>("navigate", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" },
                           Arg<std::string> { "url" }),
        /* 47 */ command<&go_back>("go_back", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 48 */ command<&go_forward>("go_forward", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 49 */ command<&reload>("reload", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 50 */ command<&stop_loading>("stop_loading", Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 51 */ command<&set_settings_open>("set_settings_open", Runs::Main, kAppState, "null", Arg<bool> { "open" }),
        /* 52 */
        command<&set_view_bounds>("set_view_bounds", Runs::Main, kAppState, "null", Arg<double> { "x" },
                                  Arg<double> { "y" }, Arg<double> { "width" }, Arg<double> { "height" }),
        /* 53 */ command<&reopen_closed_tab>("reopen_closed_tab", Runs::Pool, kAppState, "BrowserSnapshot"),
        /* 54 */
        command<&save_full_page_screenshot>("save_full_page_screenshot", Runs::Pool, kAppState,
                                            "flag: true saved, false cancelled", Arg<std::string> { "tabId" }),
        /* 55 */
        command<&set_status_toast>("set_status_toast", Runs::Main, kAppState, "null", Arg<std::string> { "message" },
                                   Arg<std::optional<std::uint64_t>> { "completed" },
                                   Arg<std::optional<std::uint64_t>> { "total" }, Arg<bool> { "dark" }),
    };
    return table;
}

} // namespace zuvo::bridge
