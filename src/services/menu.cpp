/*
 * Builds the application menu and turns a chosen item's id into an action: an event to a window, a
 * capture, a zoom step or a dialog. Ids carry data: bookmark, history, position and shortcut items
 * are a fixed prefix plus a value, which handle_menu_event cuts off again. The Bookmarks and
 * History submenus start empty and are refilled whole from the database. Tab positions are kept
 * per window label in one guarded map, while the check marks show a single position at a time.
 * Database and map locks are released before the platform is called.
 */
#include "services/menu.h"

#include "browser/shortcuts.h"
#include "build_info.h"
#include "core/guarded.h"
#include "core/text.h"
#include "events.h"
#include "services/capture.h"
#include "services/database.h"
#include "webviews.h"
#include "windows.h"

#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <map>

namespace zuvo::menu {

using platform::MenuItem;
using platform::StandardItem;

namespace {

// The menu builders below spell these prefixes out in their ids; a change to one must be made in
// both places, or the item no longer reaches its branch in handle_menu_event.
constexpr std::string_view kShortcutPrefix = "shortcut-";
constexpr std::string_view kTabPositionPrefix = "tab-position-";
constexpr std::string_view kBookmarkOpenPrefix = "bookmark-open-";
constexpr std::string_view kHistoryOpenPrefix = "history-open-";
// Serves both as the list of accepted positions and as the endings of the check items' ids: "left"
// belongs to "tab-position-left".
constexpr std::array<std::string_view, 4> kPositions = { "left", "right", "top", "bottom" };
constexpr std::size_t kRecentHistoryItems = 10;

// Maps a window label to its tab position. The map is made on first use, and a window without an
// entry counts as "left".
Guarded<std::map<std::string, std::string>>& tab_positions()
{
    static Guarded<std::map<std::string, std::string>> positions;
    return positions;
}

// A title of only White_Space (no-break and ideographic spaces too) shows as its address.
// The menu is as wide as its widest item, and a page may give a title (or an address) of
// thousands of characters: an item shows the first kHistoryItemCharacters and an ellipsis.
constexpr std::size_t kHistoryItemCharacters = 80;

std::string history_item_text(const HistoryEntry& entry)
{
    const std::string& text = trim(entry.title).empty() ? entry.url : entry.title;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted
        // and the cut cannot split a character.
        if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            continue;
        // Checked on reaching a further character, so a text of exactly 80 is returned whole. With
        // 80 ASCII letters and then "é", the loop stops at byte 80 and keeps bytes 0 to 79 before
        // the ellipsis.
        if (characters == kHistoryItemCharacters)
            return text.substr(0, at) + "\u2026";
        ++characters;
    }
    return text;
}

// One optional "+" or "-", then at least one ASCII digit, nothing else, within 64 bits.
std::optional<std::int64_t> parse_row_id(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // One sign is already gone, so "+-5" fails here on its second sign, and "-" alone fails as
    // empty.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits alone can still exceed 64 unsigned bits; from_chars then reports an error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive one: 9223372036854775808 is
    // accepted after a minus and refused without it. Subtracting from 0 in unsigned arithmetic
    // avoids the signed overflow that negating that value would cause.
    if (negative)
        return magnitude <= max + 1 ? std::optional(std::int64_t(0 - magnitude)) : std::nullopt;
    return magnitude <= max ? std::optional(std::int64_t(magnitude)) : std::nullopt;
}

std::string about_text()
{
    return "Version 0.1.4\nBuild " + build_info::build_number() + "\nBuilt " + build_info::build_time() + "\nCommit "
        + build_info::commit();
}

// Copies the address out under the database lock and sends the event after the inner scope has
// released it, so whatever the event sets off does not run with the database held. A database that
// is unavailable, a failed lookup or a bookmark without an address ends it with no event.
void open_bookmark(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& id)
{
    std::optional<std::string> url;
    {
        auto db = services::database_lock(state);
        if (!db || !db.value() || !db.value()->has_value())
            return;
        auto found = (*db.value())->bookmark_url(id);
        if (!found)
            return;
        url = found.value();
    }
    if (url)
        events::open_url_from_menu(app, label, *url);
}

// Follows the same lock and event order as open_bookmark. The lookup gives an entry or an error,
// with no empty answer between, so one check covers a row that cannot be had.
void open_history_entry(platform::Platform& app, BrowserState& state, const std::string& label, std::int64_t id)
{
    std::string url;
    {
        auto db = services::database_lock(state);
        if (!db || !db.value() || !db.value()->has_value())
            return;
        auto entry = (*db.value())->history_entry(id);
        if (!entry)
            return;
        url = entry.value().url;
    }
    events::open_url_from_menu(app, label, url);
}

// An item with its keys from the shortcut table, which the interface's Keyboard Shortcuts
// page reads as well.
MenuItem keyed(std::string id, std::string text)
{
    // Looked up before the id is moved into the item on the next line.
    auto keys = menu_accelerators(id);
    auto item = MenuItem::action(std::move(id), std::move(text), keys.empty() ? std::string() : keys.front());
    // The first key becomes the item's own accelerator and the rest follow as further ones: three
    // keys give one and two. An id without keys gets an empty accelerator.
    if (!keys.empty())
        item.more_accelerators.assign(keys.begin() + 1, keys.end());
    return item;
}

} // namespace

// The ids are the contract here: handle_menu_event dispatches on them, keyed looks up shortcuts by
// them, and the refresh functions find "bookmarks-menu" and "history-menu" by them to fill the two
// empty submenus. "Left" starts checked because tab_position_of answers "left" for a window that
// has stored nothing.
std::vector<MenuItem> build_application_menu()
{
    return {
        MenuItem::submenu("app-menu", "Zuvo",
                          {
                              MenuItem::action("show-about", "About Zuvo"),
                              MenuItem::separator(),
                              keyed("open-settings", "Settings…"),
                              MenuItem::separator(),
                              MenuItem::standard_item(StandardItem::Quit),
                          }),
        MenuItem::submenu("file-menu", "File",
                          {
                              keyed("shortcut-new-tab", "New Tab"),
                              keyed("shortcut-new-private-tab", "New Private Tab"),
                              keyed("shortcut-open-in-browser", "Open in Another Browser…"),
                              keyed("shortcut-close-tab", "Close Tab"),
                              keyed("shortcut-reopen-closed-tab", "Reopen Closed Tab"),
                              keyed("shortcut-next-tab", "Next Tab"),
                              keyed("shortcut-previous-tab", "Previous Tab"),
                              keyed("shortcut-next-tab-mac", "Next Tab (Chrome)"),
                              keyed("shortcut-previous-tab-mac", "Previous Tab (Chrome)"),
                              keyed("shortcut-next-tab-safari", "Next Tab (Safari)"),
                              keyed("shortcut-previous-tab-safari", "Previous Tab (Safari)"),
                          }),
        MenuItem::submenu("tabs-menu", "Tabs", { keyed("shortcut-capture-full-page", "Save Full Page Screenshot…") }),
        MenuItem::submenu("edit-menu", "Edit",
                          {
                              MenuItem::standard_item(StandardItem::Undo),
                              MenuItem::standard_item(StandardItem::Redo),
                              MenuItem::separator(),
                              MenuItem::standard_item(StandardItem::Cut),
                              MenuItem::standard_item(StandardItem::Copy),
                              MenuItem::standard_item(StandardItem::Paste),
                              MenuItem::separator(),
                              MenuItem::standard_item(StandardItem::SelectAll),
                          }),
        MenuItem::submenu("view-menu", "View",
                          {
                              MenuItem::action("show-history", "Show History"),
                              MenuItem::action("show-downloads", "Show Downloads"),
                              MenuItem::separator(),
                              MenuItem::submenu("tab-position-menu", "Tabs Position",
                                                {
                                                    MenuItem::check("tab-position-left", "Left", true),
                                                    MenuItem::check("tab-position-right", "Right", false),
                                                    MenuItem::check("tab-position-top", "Top", false),
                                                    MenuItem::check("tab-position-bottom", "Bottom", false),
                                                }),
                              MenuItem::separator(),
                              keyed("shortcut-focus-address", "Focus Address Bar"),
                              keyed("shortcut-find", "Find in Page"),
                              keyed("shortcut-reload", "Reload Page"),
                              keyed("shortcut-go-back", "Back"),
                              keyed("shortcut-go-forward", "Forward"),
                              MenuItem::separator(),
                              keyed("zoom-in", "Zoom In"),
                              keyed("zoom-out", "Zoom Out"),
                              MenuItem::separator(),
                              keyed("zoom-reset", "Actual Size"),
                          }),
        MenuItem::submenu("bookmarks-menu", "Bookmarks", {}),
        MenuItem::submenu("history-menu", "History", {}),
        MenuItem::submenu("help-menu", "Help", { MenuItem::action("show-shortcuts", "Show Shortcuts") }),
    };
}

namespace {

// Expects the action with its prefix already removed, as handle_menu_event passes it.
bool shortcut_focuses_interface(std::string_view action)
{
    return action == "focus-address" || action == "find" || action == "new-tab" || action == "new-private-tab";
}

} // namespace

// Exact ids are compared before prefixes, and an id that matches no branch does nothing. Apart
// from the capture, an action needs a focused browser window, whose label is the target of its
// events.
void handle_menu_event(platform::Platform& app, BrowserState& state, const std::string& id)
{
    // Handled before the focus check because a capture can go ahead with no browser window
    // focused; it then targets the window labelled "main".
    if (id == "shortcut-capture-full-page") {
        const auto target = focused_browser_window_label(app).value_or("main");
        events::capture_status(app, target, "Capturing full page…");
        services::start_menu_capture(app, state, target);
        return;
    }
    const auto focused = focused_browser_window_label(app);
    if (!focused)
        return;
    const auto& label = *focused;

    if (id == "show-about") {
        app.show_message_dialog({ .title = "About Zuvo", .text = about_text() }, [](bool) {});
    } else if (id == "open-settings") {
        events::open_settings(app, label);
    } else if (id == "show-history" || id == "history-show-all") {
        events::show_history(app, label);
    } else if (id == "clear-history") {
        events::clear_history_request(app, label);
    } else if (id == "import-bookmarks") {
        events::import_bookmarks(app, label);
    } else if (id == "export-bookmarks") {
        events::export_bookmarks(app, label);
    } else if (id == "show-downloads") {
        events::show_downloads(app, label);
    } else if (id == "show-shortcuts") {
        events::show_shortcuts(app, label);
    } else if (id.starts_with(kTabPositionPrefix)) {
        const auto position = id.substr(kTabPositionPrefix.size());
        // Refuses an ending outside kPositions, so "tab-position-middle" is neither stored nor
        // announced. The window hears of the new position after it is stored and the check marks
        // are set.
        if (!remember_tab_position(app, label, position))
            return;
        if (!set_tab_position_menu_checks(app, position))
            return;
        events::tab_position_menu(app, label, position);
    } else if (id.starts_with(kBookmarkOpenPrefix)) {
        open_bookmark(app, state, label, id.substr(kBookmarkOpenPrefix.size()));
    } else if (id.starts_with(kHistoryOpenPrefix)) {
        // The row id comes back out of the item's id as text, for example "history-open-42" gives
        // 42; an ending that is not a number opens nothing.
        if (auto row = parse_row_id(std::string_view(id).substr(kHistoryOpenPrefix.size())))
            open_history_entry(app, state, label, *row);
    } else if (id.starts_with(kShortcutPrefix)) {
        std::string_view action = id;
        // Repeated prefixes are all removed: "shortcut-shortcut-find" and "shortcut-find" both
        // become "find".
        while (action.starts_with(kShortcutPrefix))
            action.remove_prefix(kShortcutPrefix.size());
        // Accelerators fire while a page view may hold the keyboard; a shortcut that puts the
        // caret in one of the interface's fields needs the interface view to hold it first, or
        // the typing that follows lands in the page.
        if (shortcut_focuses_interface(action))
            (void)app.focus_view(label);
        events::shortcut(app, label, std::string(action));
    } else if (id == "zoom-in" || id == "zoom-out" || id == "zoom-reset") {
        (void)adjust_active_zoom(app, state, id, label);
    }
}

// Walks the tree depth first, with one Level for each open folder. For a bookmark A followed by a
// folder F holding B, the top level takes A, F is pushed and takes B, then F is closed into a
// submenu and added after A, which keeps the stored order. An empty folder becomes an empty
// submenu. The new items go after whatever the caller's list already holds.
Status append_bookmark_menu_items(std::vector<MenuItem>& submenu, const std::vector<BookmarkNode>& nodes)
{
    // A stack of our own instead of recursion: a damaged database may hold a folder chain
    // thousands deep.
    struct Level {
        const BookmarkNode* folder; // null for the top level
        // Points into the caller's tree, which must stay unchanged during the walk.
        const std::vector<BookmarkNode>* nodes;
        // The index of the next node to visit; it lets a level resume after a folder inside it has
        // been closed.
        std::size_t next = 0;
        std::vector<MenuItem> items;
    };
    // Each level's list is made at its size: one item for each node.
    auto level_of = [](const BookmarkNode* folder, const std::vector<BookmarkNode>& children) {
        Level level { folder, &children };
        level.items.reserve(children.size());
        return level;
    };
    std::vector<Level> stack;
    stack.push_back(level_of(nullptr, nodes));
    while (true) {
        auto& level = stack.back();
        if (level.next < level.nodes->size()) {
            // The index moves on before a folder is pushed: the push may reallocate the stack and
            // leave the level reference dangling. The node reference stays valid because it refers
            // to the caller's tree.
            const auto& node = (*level.nodes)[level.next++];
            if (node.kind == BookmarkNode::Kind::Folder)
                stack.push_back(level_of(&node, node.children));
            else
                level.items.push_back(MenuItem::action("bookmark-open-" + node.id, node.title));
            // Goes back to fetch the top of the stack anew, which is now the child level if a
            // folder was pushed.
            continue;
        }
        // The top level has no folder to close into; its finished items stay in the stack's one
        // remaining level.
        if (!level.folder)
            break;
        // Built before the pop, which destroys the level that the items and the folder pointer are
        // read from.
        auto folder
            = MenuItem::submenu("bookmark-folder-" + level.folder->id, level.folder->title, std::move(level.items));
        stack.pop_back();
        stack.back().items.push_back(std::move(folder));
    }
    // An empty target takes over the finished list without moving the items one by one.
    if (submenu.empty()) {
        submenu = std::move(stack.front().items);
        return {};
    }
    submenu.reserve(submenu.size() + stack.front().items.size());
    for (auto& item : stack.front().items)
        submenu.push_back(std::move(item));
    return {};
}

// The result is the bookmarks, a separator if there are any, then the import and export items.
// Without bookmarks only those last two appear.
std::vector<MenuItem> bookmarks_menu_items(const std::vector<BookmarkNode>& bookmarks)
{
    std::vector<MenuItem> items;
    (void)append_bookmark_menu_items(items, bookmarks);
    std::vector<MenuItem> own {
        MenuItem::action("import-bookmarks", "Import Bookmarks…"),
        MenuItem::action("export-bookmarks", "Export Bookmarks…"),
    };
    // With the separator before them the menu's own items must fit in one level; the platform
    // would move whatever lies past the level's bound under its own "More".
    if (items.size() + 1 + own.size() > platform::kMenuLevelItems) {
        // The two subtracted places are for "More" and the separator. If a level held 20 items, 17
        // bookmarks would fit, as 17 + 1 + 2 = 20; with 18 the sum is 21, so 16 are kept and 16 +
        // "More" + separator + 2 fills the level exactly.
        const std::size_t keep = platform::kMenuLevelItems - own.size() - 2; // and "More", the separator
        // The long list itself becomes "More" and the few kept are taken out of its front: no
        // second list as long as the bookmarks is made.
        std::vector<MenuItem> rest = std::move(items);
        items.assign(std::make_move_iterator(rest.begin()),
                     std::make_move_iterator(rest.begin() + static_cast<std::ptrdiff_t>(keep)));
        // The front entries were moved from just above and are only empty shells now; without the
        // erase they would head the "More" list.
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(keep));
        items.push_back(MenuItem::submenu("bookmarks-more", "More", std::move(rest)));
    }
    if (!items.empty())
        items.push_back(MenuItem::separator());
    for (auto& item : own)
        items.push_back(std::move(item));
    return items;
}

// A missing submenu counts as success, so callers need not know whether the menu has been
// installed.
Status set_bookmarks_menu_items(platform::Platform& app, std::vector<MenuItem> items)
{
    if (app.menu_item_kind("bookmarks-menu") != MenuItem::Kind::Submenu)
        return {};
    return app.set_submenu_items("bookmarks-menu", std::move(items));
}

// Checks for the submenu before the items are built, which saves walking all bookmarks when there
// is nowhere to show them.
Status show_bookmarks_menu(platform::Platform& app, const std::vector<BookmarkNode>& bookmarks)
{
    if (app.menu_item_kind("bookmarks-menu") != MenuItem::Kind::Submenu)
        return {};
    return set_bookmarks_menu_items(app, bookmarks_menu_items(bookmarks));
}

// The lock covers only the load; building the items and calling the platform work on the loaded
// copy.
Status refresh_bookmarks_menu(platform::Platform& app, BrowserState& state)
{
    std::vector<BookmarkNode> bookmarks;
    {
        auto db = TRY(services::database_lock(state));
        if (!db->has_value())
            return Error { "Browser database is unavailable" };
        bookmarks = TRY((*db)->load_bookmarks());
    }
    return show_bookmarks_menu(app, bookmarks);
}

Status refresh_history_menu(platform::Platform& app, BrowserState& state)
{
    std::vector<HistoryEntry> recent;
    {
        auto db = TRY(services::database_lock(state));
        if (!db->has_value())
            return Error { "Browser database is unavailable" };
        // Limits the menu to ten entries in the query itself, apart from the longer list that the
        // history page shows.
        recent = TRY((*db)->recent_distinct_history(kRecentHistoryItems));
    }
    if (app.menu_item_kind("history-menu") != MenuItem::Kind::Submenu)
        return {};
    std::vector<MenuItem> items {
        MenuItem::action("history-show-all", "Show All History"),
        MenuItem::action("clear-history", "Clear History…"),
    };
    if (!recent.empty())
        items.push_back(MenuItem::separator());
    // The row id in the item's id is what parse_row_id reads back when the item is chosen.
    for (const auto& entry : recent)
        items.push_back(MenuItem::action("history-open-" + entry.id, history_item_text(entry)));
    return app.set_submenu_items("history-menu", std::move(items));
}

// Bookmarks come first; if they fail, their error is returned and the History menu is not
// refreshed.
Status refresh_browser_menus(platform::Platform& app, BrowserState& state)
{
    TRY(refresh_bookmarks_menu(app, state));
    return refresh_history_menu(app, state);
}

// Stores the position for its window even when another window is focused; follow_focused_window
// can then show it later. An unsupported word is refused before the map is touched.
Status remember_tab_position(platform::Platform& app, const std::string& window_label, const std::string& position)
{
    if (std::find(kPositions.begin(), kPositions.end(), position) == kPositions.end())
        return Error { "Unsupported tab position" };
    {
        auto positions = tab_positions().lock();
        if (!positions)
            return Error { "Tab position menu state is unavailable" };
        (*positions)[window_label] = position;
    }
    const auto focused = focused_browser_window_label(app);
    // The check marks belong to the focused window, so a change in a background window leaves them
    // alone. With no browser window focused they are updated at once.
    if (focused && *focused != window_label)
        return {};
    return set_tab_position_menu_checks(app, position);
}

// Sets each of the four items, clearing as well as checking: "top" checks Top and unchecks Left,
// Right and Bottom. A word outside the four would clear them all. Missing menus or items are
// skipped without an error.
Status set_tab_position_menu_checks(platform::Platform& app, const std::string& position)
{
    if (app.menu_item_kind("view-menu") != MenuItem::Kind::Submenu
        || app.menu_item_kind("tab-position-menu") != MenuItem::Kind::Submenu)
        return {};
    for (auto word : kPositions) {
        const auto id = std::string(kTabPositionPrefix) + std::string(word);
        if (app.menu_item_kind(id) == MenuItem::Kind::Check)
            TRY(app.set_menu_item_checked(id, word == position));
    }
    return {};
}

// Returns a copy made while the lock is held, since a reference into the map could be invalidated
// by another thread. A map that cannot be locked also gives "left".
std::string tab_position_of(const std::string& window_label)
{
    auto positions = tab_positions().lock();
    if (!positions)
        return "left";
    auto found = positions->find(window_label);
    return found == positions->end() ? "left" : found->second;
}

// Brings the check marks in line with the given window. The "left" fallback is shown but not
// stored, so the map keeps only positions that were set.
void follow_focused_window(platform::Platform& app, const std::string& window_label)
{
    std::string position = "left";
    if (auto positions = tab_positions().lock())
        if (auto found = positions->find(window_label); found != positions->end())
            position = found->second;
    (void)set_tab_position_menu_checks(app, position);
}

// Without this the entry would outlive its window, and a later window with the same label would
// inherit the position instead of starting at "left".
void forget_tab_position(const std::string& window_label)
{
    if (auto positions = tab_positions().lock())
        positions->erase(window_label);
}

} // namespace zuvo::menu
