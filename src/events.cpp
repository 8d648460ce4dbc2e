/*
 * Turns news from the core into named JSON messages for the web views. A helper passes its payload
 * through, wraps a single value, builds a small object or list, or uses null, then hands it to one
 * of two routes: send for a single label, or send_to_browser_windows for a broadcast. No event is
 * stored or repeated here, so a window opened after a broadcast does not get it from this code.
 */
#include "events.h"

#include "config/labels.h"
#include "platform/platform.h"

namespace zuvo::events {

// Asks the platform again on every call, so a broadcast follows windows as they open and close.
// With no matching label the list is empty and a broadcast does nothing.
std::vector<std::string> browser_window_labels(Platform& app)
{
    std::vector<std::string> labels;
    for (auto& label : app.window_labels()) {
        // The label is tested before it is moved from, since its content is unspecified
        // afterwards.
        if (config::is_trusted_ui_label(label))
            labels.push_back(std::move(label));
    }
    return labels;
}

// The label is not checked against the browser windows, which lets address_suggestions reach a
// popup by the same route.
void send(Platform& app, const std::string& label, std::string_view name, const Json& payload)
{
    (void)app.emit_event(label, std::string(name), to_compact_json(payload));
}

namespace {

void send_to_browser_windows(Platform& app, std::string_view name, const Json& payload)
{
    // Serialised once, before the loop, so a long history list is not converted again for each
    // window.
    auto text = to_compact_json(payload);
    // A failure reported for one window is dropped and the loop goes on to the others.
    for (const auto& label : browser_window_labels(app))
        (void)app.emit_event(label, std::string(name), text);
}

} // namespace

void tabs_changed(Platform& app, const std::string& window_label, const Json& snapshot)
{
    // Passed on untouched: the caller settles whether it is a whole BrowserSnapshot or a
    // SnapshotChange.
    send(app, window_label, kTabsChanged, snapshot);
}

void split_changed(Platform& app, const std::string& window_label, const std::optional<Json>& layout)
{
    send(app, window_label, kSplitChanged, layout ? *layout : Json());
}

void split_resize(Platform& app, const std::string& window_label, std::uint8_t first_pane_percent)
{
    // Goes out as a JSON number with no clamping, so the caller keeps it within 20 to 80.
    send(app, window_label, kSplitResize, Json(first_pane_percent));
}

void tab_drag_drop(Platform& app, const std::string& window_label, const std::string& tab_id, const std::string& target,
                   const std::string& target_tab_id)
{
    // The interface reads these exact keys, so a renamed key must change on both sides.
    Json payload = Json::object();
    payload["tabId"] = tab_id;
    payload["target"] = target;
    payload["targetTabId"] = target_tab_id;
    send(app, window_label, kTabDragDrop, payload);
}

void page_pointer_down(Platform& app, const std::string& window_label)
{
    send(app, window_label, kPagePointerDown, Json());
}
void open_settings(Platform& app, const std::string& window_label)
{
    send(app, window_label, kOpenSettings, Json());
}
void show_history(Platform& app, const std::string& window_label)
{
    send(app, window_label, kShowHistory, Json());
}
void show_downloads(Platform& app, const std::string& window_label)
{
    send(app, window_label, kShowDownloads, Json());
}
void show_all_downloads(Platform& app, const std::string& window_label)
{
    send(app, window_label, kShowAllDownloads, Json());
}
void show_shortcuts(Platform& app, const std::string& window_label)
{
    send(app, window_label, kShowShortcuts, Json());
}

void shortcut(Platform& app, const std::string& window_label, const std::string& action)
{
    send(app, window_label, kShortcut, Json(action));
}

void tab_position_menu(Platform& app, const std::string& window_label, const std::string& position)
{
    Json payload = Json::object();
    payload["position"] = position;
    // The receiving window's own label, repeated inside the payload.
    payload["windowLabel"] = window_label;
    send(app, window_label, kTabPositionMenu, payload);
}

void open_url_from_menu(Platform& app, const std::string& window_label, const std::string& url)
{
    send(app, window_label, kOpenUrlFromMenu, Json(url));
}

void open_tab_in_folder(Platform& app, const std::string& window_label, const std::string& tab_id,
                        const std::string& folder_id)
{
    // The order carries the meaning: tab "t1" and folder "f1" go out as ["t1","f1"].
    send(app, window_label, kOpenTabInFolder, Json::array({ tab_id, folder_id }));
}

void import_bookmarks(Platform& app, const std::string& window_label)
{
    send(app, window_label, kImportBookmarks, Json());
}
void export_bookmarks(Platform& app, const std::string& window_label)
{
    send(app, window_label, kExportBookmarks, Json());
}
void clear_history_request(Platform& app, const std::string& window_label)
{
    send(app, window_label, kClearHistoryRequest, Json());
}

void downloads_changed(Platform& app, const std::string& window_label, const Json& downloads)
{
    send(app, window_label, kDownloadsChanged, downloads);
}

void capture_status(Platform& app, const std::string& window_label, const std::string& text)
{
    send(app, window_label, kCaptureStatus, Json(text));
}

void capture_progress(Platform& app, const std::string& window_label, std::uint64_t completed, std::uint64_t total)
{
    // Raw counts, not a percentage: 3 of 12 goes out as completed 3 and total 12, and a total of 0
    // needs no special case.
    Json payload = Json::object();
    payload["completed"] = completed;
    payload["total"] = total;
    send(app, window_label, kCaptureProgress, payload);
}

void launch_request(Platform& app, const std::string& window_label, const Json& request)
{
    send(app, window_label, kLaunchRequest, request);
}

Json address_suggestions_payload(const std::vector<AddressSuggestionRow>& rows, std::uint64_t selected_index)
{
    // Starting from an array makes an empty row list go out as [] and not as null.
    Json list = Json::array();
    for (const auto& row : rows)
        list.push_back(to_json(row));
    Json payload = Json::object();
    payload["rows"] = std::move(list);
    // Copied without a check against the number of rows, so an empty list still carries an index.
    payload["selectedIndex"] = selected_index;
    return payload;
}

void address_suggestions(Platform& app, const std::string& popup_label, const std::vector<AddressSuggestionRow>& rows,
                         std::uint64_t selected_index)
{
    send(app, popup_label, kAddressSuggestions, address_suggestions_payload(rows, selected_index));
}

// Goes to the browser window, the opposite direction to address_suggestions, which feeds the
// popup.
void address_suggestion_chosen(Platform& app, const std::string& window_label, const std::string& url)
{
    send(app, window_label, kAddressSuggestionChosen, Json(url));
}

void history_changed(Platform& app, const Json& entries)
{
    // One list serves every window, unlike tabs_changed, where each window has its own snapshot.
    send_to_browser_windows(app, kHistoryChanged, entries);
}
void bookmarks_changed(Platform& app, const Json& tree)
{
    send_to_browser_windows(app, kBookmarksChanged, tree);
}

void filter_update_progress(Platform& app, const Json& progress)
{
    // Only browser window interfaces listen to it; page views get no events at all.
    send_to_browser_windows(app, kFilterUpdateProgress, progress);
}

} // namespace zuvo::events
