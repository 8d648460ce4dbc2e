// The command table as the web views rely on it: names, argument keys and types in
// binding order, implicit parameters, result shapes and where each command runs.

#include "commands/binding.h"
#include "commands/command_list.h"
#include "core/files.h"
#include "config/command_names.h"

#include <gtest/gtest.h>

#include <set>

using namespace zuvo::bridge;

namespace {

std::string describe(const CommandSpec& spec)
{
    std::string out = std::string(spec.name) + (spec.runs == Runs::Main ? " main" : " pool");
    out += (spec.implicit & kApp) ? " app" : "";
    out += (spec.implicit & kState) ? " state" : "";
    out += " (";
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
        const auto& a = spec.args[i];
        out += (i ? ", " : "") + std::string(a.key) + ": " + std::string(a.type) + (a.optional ? "?" : "");
    }
    return out + ") -> " + std::string(spec.result);
}

} // namespace

TEST(CommandTable, MatchesTheContract)
{
    const char* expected[] = {
        "take_launch_request main state () -> LaunchRequest or null",
        "get_browser_state main state () -> BrowserSnapshot",
        "get_external_browsers main app state () -> list of ExternalBrowser",
        "open_in_external_browser pool app state (tabId: text?, browserId: text, url: text?) -> null",
        "clear_browsing_data main app state () -> null",
        "get_filter_settings main state () -> FilterSettingsView",
        "set_filtering_enabled pool app state (enabled: flag) -> FilterSettingsView",
        "set_filter_site_exception pool app state (domain: text, enabled: flag) -> FilterSettingsView",
        "update_filter_list pool app state () -> FilterSettingsView",
        "set_tab_dragging main app state (dragging: flag, tabId: text?, targetTabId: text?, dragType: text?, cancelled: flag?) -> null",
        "toggle_devtools main app state () -> null",
        "get_split_tabs main state () -> SplitLayout or null",
        "split_tab main app state (tabId: text, targetTabId: text, side: text) -> null",
        "clear_tab_split main app state () -> null",
        "resize_tab_split main app state (firstPanePercent: percentage) -> null",
        "move_tab_to_new_window pool app state (tabId: text) -> text: the new window's label",
        "focus_browser_tab main app state (pointerDown: flag) -> null",
        "get_history main state () -> list of HistoryEntry",
        "sync_tab_position_menu main app (position: text) -> null",
        "set_page_context_menu_enabled main app state (enabled: flag) -> null",
        "search_history main state (query: text) -> list of HistoryEntry",
        "load_bookmarks main app state (legacyBookmarks: list of BookmarkNode) -> list of BookmarkNode",
        "save_bookmarks main app state (bookmarks: list of BookmarkNode) -> null",
        "clear_history main app state () -> null",
        "import_bookmarks_html main app state (path: text) -> list of BookmarkNode",
        "export_bookmarks_html main state (path: text) -> null",
        "get_downloads main state () -> list of DownloadEntry",
        "find_in_page pool app state (tabId: text, query: text, backwards: flag) -> number: matches in the page",
        "get_tab_favicon pool app state (tabId: text) -> text: the page's icon address, empty when none",
        "get_page_security_info pool app state (tabId: text) -> PageSecurityInfo",
        "toggle_page_security_popover pool app (anchor: SecurityPopoverAnchor, info: PageSecurityInfo) -> flag: shown afterwards",
        "update_page_security_popover pool app (anchor: SecurityPopoverAnchor, info: PageSecurityInfo) -> flag: shown afterwards",
        "cycle_tab main app state (backwards: flag, orderedTabIds: list?, knownRevision: index?) -> BrowserSnapshot or "
        "SnapshotChange",
        "reveal_download main state (downloadId: text) -> null",
        "control_downloads_popover pool app state (action: text, anchor: SecurityPopoverAnchor) -> flag: shown afterwards",
        "control_address_suggestions_popover main app (action: text, anchor: SecurityPopoverAnchor, rows: list, selectedIndex: index) -> null",
        "select_address_suggestion main app state (url: text) -> null",
        "open_link_in_new_tab pool app state (url: text, background: flag?, otherSplit: flag?) -> null",
        "open_link_in_tab_folder pool app state (url: text, folderId: text) -> null",
        "get_tab_folders pool app state () -> list of TabFolderMenuEntry",
        "open_link_in_new_window pool app state (url: text) -> null",
        "sync_page_url main app state (url: text, kind: text) -> null",
        "create_tab pool app state (private: flag?) -> BrowserSnapshot",
        "select_tab main app state (tabId: text, knownRevision: index?) -> BrowserSnapshot or SnapshotChange",
        "reorder_tabs main app state (tabIds: list) -> BrowserSnapshot",
        "close_tab main app state (tabId: text) -> BrowserSnapshot",
        "navigate main app state (tabId: text, url: text) -> null",
        "go_back main app state (tabId: text) -> null",
        "go_forward main app state (tabId: text) -> null",
        "reload main app state (tabId: text) -> null",
        "stop_loading main app state (tabId: text) -> null",
        "set_settings_open main app state (open: flag) -> null",
        "set_view_bounds main app state (x: coordinate, y: coordinate, width: coordinate, height: coordinate) -> null",
        "reopen_closed_tab pool app state () -> BrowserSnapshot",
        "save_full_page_screenshot pool app state (tabId: text) -> flag: true saved, false cancelled",
        "set_status_toast main app state (message: text, completed: index?, total: index?, dark: flag) -> null",
    };
    auto table = command_table();
    ASSERT_EQ(table.size(), 56u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(describe(table[i]), expected[i]) << "#" << i;
        EXPECT_EQ(table[i].name, zuvo::config::kCommandNames[i]) << "#" << i;
    }
}

TEST(CommandTable, Sums)
{
    std::set<std::string_view> pool;
    std::size_t state = 0, app = 0;
    for (const auto& spec : command_table()) {
        if (spec.runs == Runs::Pool)
            pool.insert(spec.name);
        state += (spec.implicit & kState) ? 1 : 0;
        app += (spec.implicit & kApp) ? 1 : 0;
    }
    const std::set<std::string_view> expected_pool = {
        "open_in_external_browser",
        "set_filtering_enabled",
        "set_filter_site_exception",
        "update_filter_list",
        "move_tab_to_new_window",
        "find_in_page",
        "get_tab_favicon",
        "get_page_security_info",
        "toggle_page_security_popover",
        "update_page_security_popover",
        "control_downloads_popover",
        "open_link_in_new_tab",
        "open_link_in_tab_folder",
        "get_tab_folders",
        "open_link_in_new_window",
        "create_tab",
        "reopen_closed_tab",
        "save_full_page_screenshot",
    };
    EXPECT_EQ(pool, expected_pool);
    EXPECT_EQ(command_table().size() - pool.size(), 38u);
    EXPECT_EQ(state, 52u);
    EXPECT_EQ(app, 47u);
}

TEST(CommandTable, TheInterfacesCommandListIsWrittenFromTheTable)
{
    const auto path = std::string(ZUVO_SOURCE_DIR) + "/ui/src/bridge/commands.json";
    auto checked_in = zuvo::read_file(path);
    ASSERT_TRUE(checked_in.ok()) << checked_in.message();
    EXPECT_TRUE(*checked_in == command_list_text())
        << path << " differs from the command table in src/command_table.cpp; rewrite it with\n"
        << "  cmake --build build --target update_command_list\n"
        << "and commit it with the table.";

    // One entry per command, with every argument as the binding reads it.
    auto list = zuvo::parse_json(*checked_in);
    ASSERT_TRUE(list.ok()) << list.message();
    const auto& commands = (*list)["commands"];
    ASSERT_EQ(commands.size(), command_table().size());
    EXPECT_EQ(commands[3].dump(),
              R"({"name":"open_in_external_browser","args":[)"
              R"({"key":"tabId","type":"text","optional":true},)"
              R"({"key":"browserId","type":"text","optional":false},)"
              R"({"key":"url","type":"text","optional":true}],"runs":"pool","result":"null"})");
}
