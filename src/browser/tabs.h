#pragma once
// The browser core's shared state and the plain records that describe tabs and windows.

#include "browser/database.h"
#include "browser/filtering.h"
#include "browser/launch.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/oneshot.h"
#include "core/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr std::size_t kMaxTabHistory = 100;
inline constexpr std::size_t kMaxRecentlyClosed = 20;
inline constexpr std::size_t kMaxHistoryCache = 10000;

// One tab. Copies are deep. Written to JSON, never read back.
struct TabState {
    std::string id;
    std::string window_label = "main";
    std::string url;
    std::string title = "New Tab";
    std::vector<std::string> history_urls; // back and forward list, oldest first, at most 100
    double zoom = 1.0;
    std::size_t history_index = 0;
    bool loading = false;
    bool can_go_back = false;
    bool can_go_forward = false;
    bool active = false;
    bool is_private = false;

    // A tab in window "main".
    static TabState make(std::string id, std::string url, bool active);
    // A private tab starts blank whatever url is given; its page records the address later.
    static TabState new_in_window(std::string id, std::string url, bool active, bool is_private,
                                  std::string window_label);

    void record_navigation(const std::string& url);
    void replace_navigation(const std::string& url);
    // Steps one entry; none at either end of the list.
    std::optional<std::string> move_history(bool forward);
};

struct SessionTab {
    std::string id;
    std::string url;
    std::string title;
    double zoom = 1.0;

    static SessionTab from_tab(const TabState& tab);
    bool operator==(const SessionTab&) const = default;
};

struct BrowserSnapshot {
    std::vector<TabState> tabs;
    std::string active_tab_id;
};

enum class SplitOrientation : std::uint8_t { Horizontal = 0, Vertical = 1 };

struct SplitLayout {
    std::string first_tab_id;
    std::string second_tab_id;
    SplitOrientation orientation = SplitOrientation::Horizontal;
    std::uint8_t first_pane_percent = 50;
    bool operator==(const SplitLayout&) const = default;
};

// A window's page slot in its content coordinates; no JSON form.
struct ViewBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ViewBounds&) const = default;
};

// What a window's status line shows over its pages, as its interface last sent it.
struct StatusLine {
    std::string text;
    std::optional<std::uint64_t> completed; // a progress row: both set, completed <= total
    std::optional<std::uint64_t> total;
    bool dark = false;
    bool operator==(const StatusLine&) const = default;
};

struct TabFolderMenuEntry {
    std::string id;
    std::string title;
    bool operator==(const TabFolderMenuEntry&) const = default;
};

enum class DownloadStatus : std::uint8_t { Downloading = 0, Completed = 1, Failed = 2 };

struct DownloadEntry {
    std::string id;
    std::string url;
    std::string filename;
    std::filesystem::path path;
    DownloadStatus status = DownloadStatus::Downloading;
    std::uint64_t bytes_received = 0;
    // The platform's number for the running download, 0 for a screenshot. Not in the JSON:
    // a finishing download is matched by it, since two downloads may share an address.
    std::uint64_t platform_download_id = 0;
};

void to_json(Json& json, const TabState& tab);
void to_json(Json& json, const SessionTab& tab);
void to_json(Json& json, const BrowserSnapshot& snapshot);
void to_json(Json& json, SplitOrientation orientation);
void to_json(Json& json, const SplitLayout& split);
void to_json(Json& json, const TabFolderMenuEntry& entry);
void to_json(Json& json, DownloadStatus status);
void to_json(Json& json, const DownloadEntry& entry);

// Reads a folder list given as JSON text or as a parsed value: objects with string "id" and
// "title", or [id, title] pairs. Anything else makes the whole list unreadable.
Result<std::vector<TabFolderMenuEntry>> parse_tab_folder_entries(const Json& value);
Result<std::vector<TabFolderMenuEntry>> parse_tab_folder_entries(std::string_view text);

// Longest file name a download gets, in bytes, before " (n)" is added; file systems refuse
// names past 255 bytes.
inline constexpr std::size_t kMaxDownloadFilenameBytes = 200;

// A safe file name from a download's address (its last path segment, ASCII letters, digits,
// "-", "." and "_" only, at most kMaxDownloadFilenameBytes, keeping a short extension);
// "download" when nothing usable is left. Never empty.
std::string download_filename(std::string_view url);
// The first path in `directory` for `filename` (then "stem (1).ext", "stem (2).ext", ...)
// that nothing occupies on disk, not even a dangling link, and that no path in `taken` names.
std::filesystem::path next_download_path(const std::filesystem::path& directory, const std::string& filename,
                                         const std::vector<std::filesystem::path>& taken);

BrowserSnapshot snapshot(const std::vector<TabState>& tabs);
// Inserts at the front and keeps the newest 20.
void remember_closed_tab(std::vector<SessionTab>& list, SessionTab tab);
// Whether the tab's page is on screen in its window.
bool is_tab_visible(const std::vector<TabState>& tabs, const std::optional<SplitLayout>& split, bool settings_open,
                    std::string_view tab_id);

// Numbered window snapshots. Each snapshot a browser window's interface is sent carries a
// number; an interface that names the number it holds can be answered with only what changed
// since then (a tab switch changes two tabs, not the thousand a window may hold).

// What changed in a window since the snapshot numbered `base_revision`: the tabs that are new
// or differ, the active tab, and the window's tab ids in order when the list itself changed
// (a tab came, went or moved); a tab missing from `tab_ids` is gone.
struct SnapshotChange {
    std::uint64_t revision = 0;
    std::uint64_t base_revision = 0;
    std::string active_tab_id;
    std::vector<TabState> changed_tabs;
    std::optional<std::vector<std::string>> tab_ids;
};

void to_json(Json& json, const SnapshotChange& change);

// Whether two tabs look the same to the interface (the fields their JSON carries).
bool same_shown_tab(const TabState& a, const TabState& b);

// The last snapshot sent to each browser window, with its number. Numbers grow across all
// windows and never repeat.
class SnapshotRecords {
public:
    // Keeps `snapshot` as the newest sent to `window` and answers its number.
    std::uint64_t record(const std::string& window, const BrowserSnapshot& snapshot);

    // What changed in `window` from the snapshot numbered `known` to `now`, numbered and kept
    // as the newest sent; none (and nothing kept) unless `known` is the newest the window was
    // sent, since only then does its interface hold what the change is taken from.
    std::optional<SnapshotChange> change_since(const std::string& window, std::uint64_t known,
                                               const BrowserSnapshot& now);
    // The same, with `window`'s tabs read from all windows' `tabs` as they stand: only the tabs
    // that changed are copied, so a switch among a thousand tabs copies two.
    std::optional<SnapshotChange> change_in_window(const std::string& window, std::uint64_t known,
                                                   const std::vector<TabState>& tabs);

    // The number of the newest snapshot sent to `window`, if it was sent one.
    std::optional<std::uint64_t> latest(const std::string& window) const;

    void forget(const std::string& window);

private:
    struct Sent {
        std::uint64_t revision = 0;
        std::vector<TabState> tabs; // without their back and forward lists
    };
    // `only_window`: the label the tabs in `tabs` must carry to count; null for all of them.
    // `active_tab_id`: the active tab as given; null for the first active one counted.
    std::optional<SnapshotChange> change_of(const std::string& window, std::uint64_t known,
                                            const std::vector<TabState>& tabs, const std::string* only_window,
                                            const std::string* active_tab_id);

    std::uint64_t m_counter = 0;
    std::map<std::string, Sent> m_windows;
};

// The whole snapshot as JSON with its number added.
Json numbered_snapshot_json(const BrowserSnapshot& snapshot, std::uint64_t revision);

// The sentence a command answers when a member's lock is poisoned.
namespace unavailable {
inline constexpr const char* tabs = "Browser state is unavailable";
inline constexpr const char* settings_open_windows = "Browser state is unavailable";
inline constexpr const char* view_bounds = "Browser bounds are unavailable";
inline constexpr const char* status_lines = "Browser state is unavailable";
inline constexpr const char* split_layouts = "Browser state is unavailable";
inline constexpr const char* drag = "Browser state is unavailable";
inline constexpr const char* recently_closed = "Browser state is unavailable";
inline constexpr const char* session_path = "Session path is unavailable";
inline constexpr const char* database = "Browser database is unavailable";
inline constexpr const char* history_cache = "History is unavailable";
inline constexpr const char* filter_settings = "Filter settings are unavailable";
inline constexpr const char* filter_settings_path = "Filter settings path is unavailable";
inline constexpr const char* downloads = "Downloads are unavailable";
inline constexpr const char* launch_request = "Launch request is unavailable";
} // namespace unavailable

// Takes a member's lock or answers the given sentence when it is poisoned:
//   auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
template<typename T>
Result<typename Guarded<T>::Lock> lock_or(Guarded<T>& member, const char* sentence)
{
    auto lock = member.lock();
    if (!lock)
        return Error { sentence };
    return lock;
}

// The one shared state of the browser core. Every member has its own lock or is atomic; a
// command takes only the locks it needs. Locks held together are taken in this order:
//   split_layouts, settings_open_windows, tabs, then view_bounds, recently_closed or snapshot_records.
// status_lines is never held with another lock. session_path is released before tabs is taken. database, history_cache
// and downloads are never held together, and the filter locks (filter_settings_read, then filter_settings) are held
// with no other. No lock is re-entrant:
// persist_session, get_page_for_window and position_tabs take their own locks, so call them with those locks released.
// "browser://tabs-changed" is sent with tabs held. The state lives for the whole process; a closure that may outlive a
// call keeps a std::shared_ptr<BrowserState>.
// Windows whose tabs a page changed, waiting for their snapshot and the session write
// (page_updates.h).
struct PendingPageUpdates {
    std::set<std::string> windows;
    bool scheduled = false;
    std::chrono::steady_clock::time_point last_sent {};
};

// The bookmark tree as the interface's first load asks for it, made while the window is made
// (services/bookmarks.cpp): a large tree takes a good part of a second to read and write.
struct EarlyBookmarkAnswer {
    std::uint64_t revision = 0; // the store's bookmark_tree_revision when it was read
    JsonText text;
    std::function<Status()> show_menu; // puts the tree in the Bookmarks menu; main thread
};

struct BrowserState {
    Guarded<std::vector<TabState>> tabs; // all windows' tabs, in order
    Guarded<SnapshotRecords> snapshot_records; // taken only with tabs held
    std::atomic<bool> page_context_menu_enabled { false };
    std::atomic<std::uint64_t> id_counter { 0 }; // tab ids and further window labels
    Guarded<std::set<std::string>> settings_open_windows;
    Guarded<std::map<std::string, ViewBounds>> view_bounds;
    Guarded<std::map<std::string, StatusLine>> status_lines; // shown over the pages, by window
    Guarded<std::map<std::string, SplitLayout>> split_layouts;
    Guarded<std::optional<std::string>> drag_window_label;
    Guarded<std::optional<std::string>> dragged_tab_id;
    Guarded<std::optional<std::string>> drag_target_tab_id;
    Guarded<std::vector<SessionTab>> recently_closed; // newest first, at most 20
    Guarded<std::optional<std::filesystem::path>> session_path;
    Guarded<std::optional<BrowserDatabase>> database;
    Guarded<std::vector<HistoryEntry>> history_cache; // newest first, at most 10000
    Guarded<std::optional<OneshotReceiver<Result<EarlyBookmarkAnswer>>>> early_bookmark_answer; // taken once
    Guarded<std::optional<FilterSettings>> filter_settings; // read through lock_filter_settings
    Guarded<std::optional<std::filesystem::path>> filter_settings_path;
    // Start-up reads "filtering.json" on a worker from its first moment (EasyList's runs to
    // megabytes); the first to need the settings waits for that read and stores what it gave.
    struct FilterSettingsRead {
        std::optional<OneshotReceiver<Result<FilterSettings>>> pending;
        std::optional<Error> failure; // start-up ends with it
        std::vector<std::function<void()>> waiting; // for finish_filter_settings_read
    };
    Guarded<FilterSettingsRead> filter_settings_read; // taken before filter_settings
    Guarded<std::vector<DownloadEntry>> downloads; // newest first
    std::atomic<std::uint64_t> download_id_counter { 0 };
    Guarded<std::optional<LaunchRequest>> launch_request; // first start's request until start-up opens it
    // Shared with the delayed sends, which find it gone once the state is.
    std::shared_ptr<Guarded<PendingPageUpdates>> page_updates = std::make_shared<Guarded<PendingPageUpdates>>();

    // "tab-{n}" with a fresh number from id_counter.
    std::string next_tab_id();
    // "browser-window-{n}" with a fresh number from id_counter.
    std::string next_window_label();
    // "download-{n}" with a fresh number from download_id_counter.
    std::string next_download_id();
    // Atomic maximum, for ids restored from the session.
    void raise_id_counter(std::uint64_t at_least);
    // The filter settings' lock, once start-up's read of them has been taken in (waiting for
    // it if need be). Empty settings were never read: filtering is off.
    Result<Guarded<std::optional<FilterSettings>>::Lock> lock_filter_settings();
    // True while start-up's read of the filter settings runs: lock_filter_settings would wait.
    bool filter_settings_reading();
    // While the read runs, keeps `then` for finish_filter_settings_read and answers true;
    // otherwise answers false and `then` is dropped unrun.
    bool after_filter_settings_read(std::function<void()> then);
    // Takes the finished read in and answers what waited for it, or the read's failure.
    Result<std::vector<std::function<void()>>> finish_filter_settings_read();
};

} // namespace zuvo
