// The command table: every command the web views can call, with who may call it (and the
// sentence that refuses anyone else), its argument keys and types in binding order, its
// implicit parameters, its result and where it runs. A body lives in
// commands/<feature>.cpp; its signature is declared in commands/<feature>.h.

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

namespace {

// Shared by navigate, go_back, go_forward, reload, stop_loading and claim_keyboard, so all of them
// refuse in the same words. trusted_ui_only sets the flag and keeps just a view of the sentence,
// so the text must outlive the table; a string literal does, a temporary string would leave the
// view dangling. admit_caller copies the words into an Error when it refuses a call. These values
// are constant-initialised, so they are ready even if command_table is first called while other
// globals are still being constructed.
const Callers kNavigation = trusted_ui_only("Navigation is only available from the trusted browser UI");
// Used by get_downloads, reveal_download and control_downloads_popover. The refusal comes after
// binding, so a caller outside the trusted interface sees this sentence only when its arguments
// are well formed. For example, such a caller sending {} to reveal_download gets "invalid args
// `downloadId` for command `reveal_download`: command reveal_download missing required key
// downloadId", while the same caller with a readable downloadId gets the sentence below. In both
// cases the body does not run.
const Callers kDownloads = trusted_ui_only("Downloads are only available to the trusted browser UI");
// Used by get_split_tabs and clear_tab_split. The sentence speaks of windows, but the check passes
// the calling web view's own label to is_trusted_ui_label, not its window's label, so a page view
// is not admitted merely because a trusted window holds it. split_tab and resize_tab_split apply
// the same check with sentences of their own, so "Invalid split target" can mean a refused caller
// even when both tab ids were bound without trouble.
const Callers kSplitLayout = trusted_ui_only("Split layout is only available to browser windows");
// Used by get_filter_settings, set_filtering_enabled and set_filter_site_exception;
// update_filter_list has the same rule under its own sentence. Binding stops at the first failure,
// so the order of the keys decides which error is reported. Sending {} to
// set_filter_site_exception leaves both keys missing, yet the error names just "domain", the first
// one listed, and "enabled" is not looked at.
const Callers kFilterSettings = trusted_ui_only("Filter settings are only available to the trusted browser UI");
// Used by get_history and search_history; clear_history refuses in its own words. A command
// without arguments has nothing to bind, so its payload is not inspected: get_history called with
// raw bytes or with text that is not JSON goes straight to the caller check. The same payload sent
// to search_history fails on "query" first, and this sentence is not reached.
const Callers kHistory = trusted_ui_only("History is only available to the trusted browser UI");
// Used by toggle_page_security_popover and update_page_security_popover, both of which answer by
// continuation. invoke_later_body therefore delivers this refusal by settling the Later at once
// instead of returning it, and the body receives neither the context nor the Later. "anchor" is
// bound before "info", so when both are bad the error concerns the anchor. get_page_security_info
// has a separate sentence, since it is about the information and not the popovers.
const Callers kSecurityPopovers = trusted_ui_only("Security popovers are only available to the trusted browser UI");

} // namespace

// Builds the table on the first call and hands out the same one afterwards; the language makes
// that first construction safe when several threads arrive together. Each entry is only a record:
// calling this binds nothing, checks no caller and runs no command. Whoever dispatches a call has
// to look at invoke_later first, because entries made by command_later have a null invoke, and
// entries made by command have a null invoke_later. Runs is likewise just stored here; neither
// invoke_body nor invoke_later_body switches threads.
std::span<const CommandSpec> command_table()
{
    // Each Arg's position is its parameter's position in the body, and the types are checked at
    // compile time but the keys are not. Swapping "tabId" and "targetTabId" in split_tab would
    // still compile, as both are strings, and would hand the body the two tabs reversed. An Arg of
    // std::optional accepts a missing key or null as empty; any other Arg fails without its key.
    // An entry without a Callers argument keeps kAdmitted, as open_link_in_new_tab does, so
    // leaving it out opens the command to every caller the access rules admit.
    static const std::vector<CommandSpec> table = {
        /*  0 */ command<&take_launch_request>(
            "take_launch_request", trusted_ui_only("Launch arguments are only available to the trusted browser UI"),
            Runs::Main, kState, "LaunchRequest or null"),
        /*  1 */
        command<&get_browser_state>("get_browser_state",
                                    trusted_ui_only("Browser state is only available to the trusted UI"), Runs::Main,
                                    kState, "BrowserSnapshot"),
        /*  2 */
        command<&get_external_browsers>("get_external_browsers", Runs::Main, kAppState, "list of ExternalBrowser"),
        /*  3 */
        command_later<&open_in_external_browser>(
            "open_in_external_browser", Runs::Pool, kAppState, "null", Arg<std::optional<std::string>> { "tabId" },
            Arg<std::string> { "browserId" }, Arg<std::optional<std::string>> { "url" }),
        /*  4 */
        command<&clear_browsing_data>("clear_browsing_data",
                                      trusted_ui_only("Browsing data can only be cleared from the trusted browser UI"),
                                      Runs::Main, kAppState, "null"),
        /*  5 */
        command<&get_filter_settings>("get_filter_settings", kFilterSettings, Runs::Main, kState, "FilterSettingsView"),
        /*  6 */
        command<&set_filtering_enabled>("set_filtering_enabled", kFilterSettings, Runs::Pool, kAppState,
                                        "FilterSettingsView", Arg<bool> { "enabled" }),
        /*  7 */
        command<&set_filter_site_exception>("set_filter_site_exception", kFilterSettings, Runs::Pool, kAppState,
                                            "FilterSettingsView", Arg<std::string> { "domain" },
                                            Arg<bool> { "enabled" }),
        /*  8 */
        command<&update_filter_list>("update_filter_list",
                                     trusted_ui_only("Filter updates are only available to the trusted browser UI"),
                                     Runs::Pool, kAppState, "FilterSettingsView"),
        /*  9 */
        command<&set_tab_dragging>(
            "set_tab_dragging", trusted_ui_only("Tab drag layout is only available to browser windows"), Runs::Main,
            kAppState, "null", Arg<bool> { "dragging" }, Arg<std::optional<std::string>> { "tabId" },
            Arg<std::optional<std::string>> { "targetTabId" }, Arg<std::optional<std::string>> { "dragType" },
            Arg<std::optional<bool>> { "cancelled" }),
        /* 10 */
        command<&toggle_devtools>("toggle_devtools",
                                  trusted_ui_only("Developer tools are only available to browser windows"), Runs::Main,
                                  kAppState, "null"),
        /* 11 */ command<&get_split_tabs>("get_split_tabs", kSplitLayout, Runs::Main, kState, "SplitLayout or null"),
        /* 12 */
        command<&split_tab>("split_tab", trusted_ui_only("Invalid split target"), Runs::Main, kAppState, "null",
                            Arg<std::string> { "tabId" }, Arg<std::string> { "targetTabId" },
                            Arg<std::string> { "side" }),
        /* 13 */ command<&clear_tab_split>("clear_tab_split", kSplitLayout, Runs::Main, kAppState, "null"),
        /* 14 */
        command<&resize_tab_split>("resize_tab_split", trusted_ui_only("Invalid split divider position"), Runs::Main,
                                   kAppState, "null", Arg<std::uint8_t> { "firstPanePercent" }),
        /* 15 */
        command_later<&move_tab_to_new_window>(
            "move_tab_to_new_window", trusted_ui_only("Tabs can only be moved from a browser window"), Runs::Pool,
            kAppState, "text: the new window's label", Arg<std::string> { "tabId" }),
        /* 16 */
        command<&focus_browser_tab>("focus_browser_tab", Runs::Main, kAppState, "null", Arg<bool> { "pointerDown" }),
        /* 17 */ command<&get_history>("get_history", kHistory, Runs::Main, kState, "list of HistoryEntry"),
        /* 18 */
        command<&sync_tab_position_menu>(
            "sync_tab_position_menu", trusted_ui_only("Tab position can only be changed from the trusted browser UI"),
            Runs::Main, kApp, "null", Arg<std::string> { "position" }),
        /* 19 */
        command<&set_page_context_menu_enabled>(
            "set_page_context_menu_enabled",
            trusted_ui_only("Page context-menu settings are only available to the trusted browser UI"), Runs::Main,
            kAppState, "null", Arg<bool> { "enabled" }),
        /* 20 */
        command<&search_history>("search_history", kHistory, Runs::Main, kState, "list of HistoryEntry",
                                 Arg<std::string> { "query" }),
        /* 21 */
        command<&load_bookmarks>(
            "load_bookmarks", trusted_ui_only("Bookmarks are only available to the trusted browser UI"), Runs::Pool,
            kAppState, "list of BookmarkNode", Arg<std::vector<Json>> { "legacyBookmarks", "list of BookmarkNode" }),
        /* 22 */
        command<&save_bookmarks>(
            "save_bookmarks", trusted_ui_only("Bookmarks can only be changed from the trusted browser UI"), Runs::Pool,
            kAppState, "null", Arg<std::vector<Json>> { "bookmarks", "list of BookmarkNode" }),
        /* 23 */
        command<&clear_history>("clear_history",
                                trusted_ui_only("History can only be cleared from the trusted browser UI"), Runs::Main,
                                kAppState, "null"),
        /* 24 */
        command<&import_bookmarks_html>("import_bookmarks_html",
                                        trusted_ui_only("Bookmarks can only be imported from the trusted browser UI"),
                                        Runs::Pool, kAppState, "list of BookmarkNode", Arg<std::string> { "path" }),
        /* 25 */
        command<&export_bookmarks_html>("export_bookmarks_html",
                                        trusted_ui_only("Bookmarks can only be exported from the trusted browser UI"),
                                        Runs::Main, kState, "null", Arg<std::string> { "path" }),
        /* 26 */ command<&get_downloads>("get_downloads", kDownloads, Runs::Main, kState, "list of DownloadEntry"),
        /* 27 */
        command_later<&find_in_page>("find_in_page",
                                     trusted_ui_only("Find is only available to the trusted browser UI"), Runs::Pool,
                                     kAppState, "number: matches in the page", Arg<std::string> { "tabId" },
                                     Arg<std::string> { "query" }, Arg<bool> { "backwards" }),
        /* 28 */
        command_later<&get_tab_favicon>(
            "get_tab_favicon", trusted_ui_only("Favicons are only available to the trusted browser UI"), Runs::Pool,
            kAppState, "text: the page's icon address, empty when none", Arg<std::string> { "tabId" }),
        /* 29 */
        command_later<&get_page_security_info>(
            "get_page_security_info",
            trusted_ui_only("Security information is only available to the trusted browser UI"), Runs::Pool, kAppState,
            "PageSecurityInfo", Arg<std::string> { "tabId" }),
        /* 30 */
        command_later<&toggle_page_security_popover>(
            "toggle_page_security_popover", kSecurityPopovers, Runs::Pool, kApp, "flag: shown afterwards",
            Arg<SecurityPopoverAnchor> { "anchor" }, Arg<PageSecurityInfo> { "info" }),
        /* 31 */
        command_later<&update_page_security_popover>(
            "update_page_security_popover", kSecurityPopovers, Runs::Pool, kApp, "flag: shown afterwards",
            Arg<SecurityPopoverAnchor> { "anchor" }, Arg<PageSecurityInfo> { "info" }),
        /* 32 */
        command_later<&cycle_tab>("cycle_tab", trusted_ui_only("Tabs can only be cycled from the trusted browser UI"),
                                  Runs::Main, kAppState, "BrowserSnapshot or SnapshotChange", Arg<bool> { "backwards" },
                                  Arg<std::optional<std::vector<std::string>>> { "orderedTabIds" },
                                  Arg<std::optional<std::uint64_t>> { "knownRevision" }),
        /* 33 */
        command<&reveal_download>("reveal_download", kDownloads, Runs::Main, kState, "null",
                                  Arg<std::string> { "downloadId" }),
        /* 34 */
        command<&control_downloads_popover>("control_downloads_popover", kDownloads, Runs::Pool, kAppState,
                                            "flag: shown afterwards", Arg<std::string> { "action" },
                                            Arg<SecurityPopoverAnchor> { "anchor" }),
        /* 35 */
        command_later<&control_address_suggestions_popover_when_shown>(
            "control_address_suggestions_popover",
            trusted_ui_only("Address suggestions require the trusted browser UI"), Runs::Main, kApp, "null",
            Arg<std::string> { "action" }, Arg<SecurityPopoverAnchor> { "anchor" },
            Arg<std::vector<AddressSuggestionRow>> { "rows" }, Arg<std::uint64_t> { "selectedIndex" }),
        /* 36 */
        command_later<&select_address_suggestion>("select_address_suggestion", Runs::Main, kAppState, "null",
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
        command_later<&create_tab>("create_tab",
                                   trusted_ui_only("Tabs can only be created from the trusted browser UI"), Runs::Pool,
                                   kAppState, "BrowserSnapshot", Arg<std::optional<bool>> { "private" }),
        /* 43 */
        command_later<&select_tab>("select_tab",
                                   trusted_ui_only("Tabs can only be selected from the trusted browser UI"), Runs::Main,
                                   kAppState, "BrowserSnapshot or SnapshotChange", Arg<std::string> { "tabId" },
                                   Arg<std::optional<std::uint64_t>> { "knownRevision" }),
        /* 44 */
        command_later<&reorder_tabs>(
            "reorder_tabs", trusted_ui_only("Tabs can only be reordered from the trusted browser UI"), Runs::Main,
            kAppState, "BrowserSnapshot", Arg<std::vector<std::string>> { "tabIds" }),
        /* 45 */
        command_later<&close_tab>("close_tab", trusted_ui_only("Tabs can only be closed from the trusted browser UI"),
                                  Runs::Main, kAppState, "BrowserSnapshot",
                                  Arg<std::optional<std::string>> { "tabId" }),
        /* 46 */
        command_later<&navigate>("navigate", kNavigation, Runs::Main, kAppState, "null", Arg<std::string> { "tabId" },
                                 Arg<std::string> { "url" }),
        /* 47 */
        command_later<&go_back>("go_back", kNavigation, Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 48 */
        command_later<&go_forward>("go_forward", kNavigation, Runs::Main, kAppState, "null",
                                   Arg<std::string> { "tabId" }),
        /* 49 */ command<&reload>("reload", kNavigation, Runs::Main, kAppState, "null", Arg<std::string> { "tabId" }),
        /* 50 */
        command_later<&stop_loading>("stop_loading", kNavigation, Runs::Main, kAppState, "null",
                                     Arg<std::string> { "tabId" }),
        /* 51 */
        command<&set_settings_open>("set_settings_open",
                                    trusted_ui_only("Settings are only available to the trusted browser UI"),
                                    Runs::Main, kAppState, "null", Arg<bool> { "open" }),
        /* 52 */
        command<&set_view_bounds>("set_view_bounds",
                                  trusted_ui_only("View bounds are only available to the trusted browser UI"),
                                  Runs::Main, kAppState, "null", Arg<double> { "x" }, Arg<double> { "y" },
                                  Arg<double> { "width" }, Arg<double> { "height" }),
        /* 53 */
        command_later<&reopen_closed_tab>("reopen_closed_tab",
                                          trusted_ui_only("Tabs can only be reopened from the trusted browser UI"),
                                          Runs::Pool, kAppState, "BrowserSnapshot"),
        /* 54 */
        command_later<&save_full_page_screenshot>(
            "save_full_page_screenshot",
            trusted_ui_only("Full-page screenshots are only available from the trusted browser UI"), Runs::Pool,
            kAppState, "flag: true saved, false cancelled", Arg<std::string> { "tabId" }),
        /* 55 */
        command<&set_status_toast>("set_status_toast",
                                   trusted_ui_only("The status line is only available to the trusted browser UI"),
                                   Runs::Main, kAppState, "null", Arg<std::string> { "message" },
                                   Arg<std::optional<std::uint64_t>> { "completed" },
                                   Arg<std::optional<std::uint64_t>> { "total" }, Arg<bool> { "dark" }),
        /* 56 */
        command<&claim_keyboard>("claim_keyboard", kNavigation, Runs::Main, kAppState, "null"),
    };
    // The vector converts to a span that views its elements without copying them. That is sound
    // only because the vector is static: with a plain local the span would point at destroyed
    // entries as soon as the function returned. Being const, the vector never grows or moves its
    // elements, so a pointer or reference to a CommandSpec taken from the span stays valid while
    // the program runs. The views inside an entry, such as its name, keys and result, point at
    // string literals and last just as long.
    return table;
}

} // namespace zuvo::bridge
