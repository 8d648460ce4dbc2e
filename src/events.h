#pragma once
// The "browser://" events that the core sends to the web views: one helper per event,
// taking its payload in the event's shape and sending it to the event's addressees.
// A failed send is ignored by every sender, so the helpers answer nothing.

#include "browser/records.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {
class Platform;
}

namespace zuvo::events {

inline constexpr std::string_view kTabsChanged = "browser://tabs-changed";
inline constexpr std::string_view kSplitChanged = "browser://split-changed";
inline constexpr std::string_view kSplitResize = "browser://split-resize";
inline constexpr std::string_view kTabDragDrop = "browser://tab-drag-drop";
inline constexpr std::string_view kPagePointerDown = "browser://page-pointer-down";
inline constexpr std::string_view kOpenSettings = "browser://open-settings";
inline constexpr std::string_view kShowHistory = "browser://show-history";
inline constexpr std::string_view kShowDownloads = "browser://show-downloads";
inline constexpr std::string_view kShowAllDownloads = "browser://show-all-downloads";
inline constexpr std::string_view kShowShortcuts = "browser://show-shortcuts";
inline constexpr std::string_view kShortcut = "browser://shortcut";
inline constexpr std::string_view kTabPositionMenu = "browser://tab-position-menu";
inline constexpr std::string_view kHistoryChanged = "browser://history-changed";
inline constexpr std::string_view kBookmarksChanged = "browser://bookmarks-changed";
inline constexpr std::string_view kOpenUrlFromMenu = "browser://open-url-from-menu";
inline constexpr std::string_view kOpenTabInFolder = "browser://open-tab-in-folder";
inline constexpr std::string_view kImportBookmarks = "browser://import-bookmarks";
inline constexpr std::string_view kExportBookmarks = "browser://export-bookmarks";
inline constexpr std::string_view kClearHistoryRequest = "browser://clear-history-request";
inline constexpr std::string_view kDownloadsChanged = "browser://downloads-changed";
inline constexpr std::string_view kCaptureStatus = "browser://capture-status";
inline constexpr std::string_view kCaptureProgress = "browser://capture-progress";
inline constexpr std::string_view kFilterUpdateProgress = "browser://filter-update-progress";
inline constexpr std::string_view kLaunchRequest = "browser://launch-request";
inline constexpr std::string_view kAddressSuggestions = "browser://address-suggestions";
inline constexpr std::string_view kAddressSuggestionChosen = "browser://address-suggestion-chosen";

// Every event with its payload's shape, as the interface's contract reads it (commands.json).
struct EventSpec {
    std::string_view name;
    std::string_view payload;
};

inline constexpr std::array<EventSpec, 26> kAllEvents = {
    EventSpec { kTabsChanged, "BrowserSnapshot or SnapshotChange" },
    EventSpec { kSplitChanged, "SplitLayout or null" },
    EventSpec { kSplitResize, "number" },
    EventSpec { kTabDragDrop, "TabDropPayload" },
    EventSpec { kPagePointerDown, "null" },
    EventSpec { kOpenSettings, "null" },
    EventSpec { kShowHistory, "null" },
    EventSpec { kShowDownloads, "null" },
    EventSpec { kShowAllDownloads, "null" },
    EventSpec { kShowShortcuts, "null" },
    EventSpec { kShortcut, "text" },
    EventSpec { kTabPositionMenu, "TabPositionMenuPayload" },
    EventSpec { kHistoryChanged, "list of HistoryEntry" },
    EventSpec { kBookmarksChanged, "list of BookmarkNode" },
    EventSpec { kOpenUrlFromMenu, "text" },
    EventSpec { kOpenTabInFolder, "pair of text" },
    EventSpec { kImportBookmarks, "null" },
    EventSpec { kExportBookmarks, "null" },
    EventSpec { kClearHistoryRequest, "null" },
    EventSpec { kDownloadsChanged, "list of DownloadEntry" },
    EventSpec { kCaptureStatus, "text" },
    EventSpec { kCaptureProgress, "CaptureProgress" },
    EventSpec { kFilterUpdateProgress, "FilterUpdateProgress" },
    EventSpec { kLaunchRequest, "LaunchRequest" },
    EventSpec { kAddressSuggestions, "AddressSuggestionsPayload" },
    EventSpec { kAddressSuggestionChosen, "text" },
};

using platform::Platform;

// The browser windows now open ("main" and "browser-window-…"), in the platform's order.
std::vector<std::string> browser_window_labels(Platform& app);

// Sends one event with a JSON payload to one web view; a failure is ignored.
void send(Platform& app, const std::string& label, std::string_view name, const Json& payload);

// ---- To one window -----------------------------------------------------------------

// `snapshot`: that window's own BrowserSnapshot. Senders call it for every browser window.
void tabs_changed(Platform& app, const std::string& window_label, const Json& snapshot);
// `layout`: the window's SplitLayout, or nothing when it has no split (sent as null).
void split_changed(Platform& app, const std::string& window_label, const std::optional<Json>& layout);
// The first-pane percentage, 20 to 80, while the divider is dragged.
void split_resize(Platform& app, const std::string& window_label, std::uint8_t first_pane_percent);
// `target`: "left", "right", "top", "bottom" or "new-window".
void tab_drag_drop(Platform& app, const std::string& window_label, const std::string& tab_id, const std::string& target,
                   const std::string& target_tab_id);
void page_pointer_down(Platform& app, const std::string& window_label);
void open_settings(Platform& app, const std::string& window_label);
void show_history(Platform& app, const std::string& window_label);
void show_downloads(Platform& app, const std::string& window_label);
void show_all_downloads(Platform& app, const std::string& window_label);
void show_shortcuts(Platform& app, const std::string& window_label);
// The menu item's id without its leading "shortcut-".
void shortcut(Platform& app, const std::string& window_label, const std::string& action);
void tab_position_menu(Platform& app, const std::string& window_label, const std::string& position);
void open_url_from_menu(Platform& app, const std::string& window_label, const std::string& url);
void open_tab_in_folder(Platform& app, const std::string& window_label, const std::string& tab_id,
                        const std::string& folder_id);
void import_bookmarks(Platform& app, const std::string& window_label);
void export_bookmarks(Platform& app, const std::string& window_label);
void clear_history_request(Platform& app, const std::string& window_label);
// `downloads`: every DownloadEntry, newest first. Downloads send it to "main"; a capture
// to the captured tab's window.
void downloads_changed(Platform& app, const std::string& window_label, const Json& downloads);
void capture_status(Platform& app, const std::string& window_label, const std::string& text);
void capture_progress(Platform& app, const std::string& window_label, std::uint64_t completed, std::uint64_t total);
// `request`: the LaunchRequest of a second launch.
void launch_request(Platform& app, const std::string& window_label, const Json& request);
// The suggestions' payload: {rows, selectedIndex}.
Json address_suggestions_payload(const std::vector<AddressSuggestionRow>& rows, std::uint64_t selected_index);
// To the popup "address-suggestions-" + its window's label.
void address_suggestions(Platform& app, const std::string& popup_label, const std::vector<AddressSuggestionRow>& rows,
                         std::uint64_t selected_index);
// A row of the window's suggestions popup was pressed: the address it loads in the active tab.
void address_suggestion_chosen(Platform& app, const std::string& window_label, const std::string& url);

// ---- To every browser window ------------------------------------------------------

// `entries`: the HistoryEntry list.
void history_changed(Platform& app, const Json& entries);
// `tree`: the whole BookmarkNode tree.
void bookmarks_changed(Platform& app, const Json& tree);

// `progress`: the FilterUpdateProgress. Sent to every listener, which is every browser window.
void filter_update_progress(Platform& app, const Json& progress);

} // namespace zuvo::events
