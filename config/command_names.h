#pragma once
// The names of the browser's 57 commands, in the dispatcher's order. The access rules
// grant them by name. Written from the command table in src/command_table.cpp by
// `cmake --build build --target update_command_list`; a unit test fails when it falls behind.

#include "config/shell_commands.h"

#include <array>
#include <string_view>

namespace zuvo::config {

inline constexpr std::array<std::string_view, 57> kCommandNames = {
    "take_launch_request", // 0
    "get_browser_state", // 1
    "get_external_browsers", // 2
    "open_in_external_browser", // 3
    "clear_browsing_data", // 4
    "get_filter_settings", // 5
    "set_filtering_enabled", // 6
    "set_filter_site_exception", // 7
    "update_filter_list", // 8
    "set_tab_dragging", // 9
    "toggle_devtools", // 10
    "get_split_tabs", // 11
    "split_tab", // 12
    "clear_tab_split", // 13
    "resize_tab_split", // 14
    "move_tab_to_new_window", // 15
    "focus_browser_tab", // 16
    "get_history", // 17
    "sync_tab_position_menu", // 18
    "set_page_context_menu_enabled", // 19
    "search_history", // 20
    "load_bookmarks", // 21
    "save_bookmarks", // 22
    "clear_history", // 23
    "import_bookmarks_html", // 24
    "export_bookmarks_html", // 25
    "get_downloads", // 26
    "find_in_page", // 27
    "get_tab_favicon", // 28
    "get_page_security_info", // 29
    "toggle_page_security_popover", // 30
    "update_page_security_popover", // 31
    "cycle_tab", // 32
    "reveal_download", // 33
    "control_downloads_popover", // 34
    "control_address_suggestions_popover", // 35
    "select_address_suggestion", // 36
    "open_link_in_new_tab", // 37
    "open_link_in_tab_folder", // 38
    "get_tab_folders", // 39
    "open_link_in_new_window", // 40
    "sync_page_url", // 41
    "create_tab", // 42
    "select_tab", // 43
    "reorder_tabs", // 44
    "close_tab", // 45
    "navigate", // 46
    "go_back", // 47
    "go_forward", // 48
    "reload", // 49
    "stop_loading", // 50
    "set_settings_open", // 51
    "set_view_bounds", // 52
    "reopen_closed_tab", // 53
    "save_full_page_screenshot", // 54
    "set_status_toast", // 55
    "claim_keyboard", // 56
};

} // namespace zuvo::config
