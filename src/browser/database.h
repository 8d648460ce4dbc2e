#pragma once
// The browser database "browser.sqlite": history visits, the bookmark tree, the favicon
// cache and two one-time migration flags, written on one SQLite connection (open_reader makes
// a second that only reads). Not thread-safe: every caller holds the database lock of
// BrowserState for each call on the writing connection.

#include "browser/sqlite.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

struct HistoryEntry {
    std::string id; // the visit's row id in decimal; empty for legacy entries
    std::string url;
    std::string title;
    std::uint64_t visited_at = 0; // Unix seconds
    std::optional<std::string> favicon; // a data URL
    bool operator==(const HistoryEntry&) const = default;
};

// Folders nest at most this deep in the tree, however it was made: an import keeps what lies
// deeper inside the deepest folder, and so does a read of the database (its deeper folders
// emptied, each followed by what it held), so every walk of a tree stays shallow. The
// interface makes no deeper folder, and the bridge reads any tree a read can give.
inline constexpr std::size_t kMaxBookmarkFolderDepth = 100;
// An imported file's own folders, inside its "Imported Bookmarks" folder.
inline constexpr std::size_t kMaxImportedFolderDepth = kMaxBookmarkFolderDepth - 1;
// The JSON nesting of the deepest tree a read gives, as the interface sends it back: the
// arguments' object, the top-level list, then an object and a list per folder level, one
// level more for the emptied folders below the deepest.
inline constexpr std::size_t kMaxBookmarkJsonDepth = 2 * (kMaxBookmarkFolderDepth + 1) + 2;
// Bookmarks and folders together: an import that would pass it is refused whole.
inline constexpr std::size_t kMaxBookmarkCount = 250000;

struct BookmarkNode {
    enum class Kind { Bookmark, Folder };
    Kind kind = Kind::Bookmark;
    std::string id;
    std::string title;
    std::string url; // bookmarks only
    std::optional<std::string> description; // bookmarks only
    std::optional<std::string> favicon; // bookmarks only: a data URL or an icon address
    std::vector<BookmarkNode> children; // folders only

    static BookmarkNode bookmark(std::string id, std::string title, std::string url,
                                 std::optional<std::string> description = {}, std::optional<std::string> favicon = {});
    static BookmarkNode folder(std::string id, std::string title, std::vector<BookmarkNode> children = {});
    bool is_folder() const { return kind == Kind::Folder; }
    bool operator==(const BookmarkNode&) const = default;
};

struct CachedFavicon {
    std::string icon_url;
    std::optional<std::string> data_url;
    std::optional<std::string> mime_type;
    bool operator==(const CachedFavicon&) const = default;
};

Json to_json(const HistoryEntry& entry);
Json to_json(const std::vector<HistoryEntry>& entries);
Json to_json(const BookmarkNode& node);
Json to_json(const std::vector<BookmarkNode>& nodes);
// The same as to_compact_json(to_json(nodes)) writes it, without the Json value between: a
// tree of 200,000 bookmarks is written in a tenth of the time and memory.
JsonText to_json_text(const std::vector<BookmarkNode>& nodes);
// Reads the nodes that the interface sends; a malformed node fails the whole list.
Result<BookmarkNode> bookmark_node_from_json(const Json& value);
Result<std::vector<BookmarkNode>> bookmark_nodes_from_json(const Json& value);

// Why an import that would pass kMaxBookmarkCount is refused.
std::string bookmark_count_refusal();

// Current Unix time in whole seconds; 0 when the clock reads before 1970.
std::int64_t unix_seconds_now();

class BrowserDatabase {
public:
    // Creates the parent directory when missing, opens (or creates) the file and runs the schema.
    static Result<BrowserDatabase> open(const std::string& path);
    // A second connection to an existing store that only reads, for a thread that must not hold
    // the store's lock while it reads.
    static Result<BrowserDatabase> open_reader(const std::string& path);

    BrowserDatabase(BrowserDatabase&&) noexcept;
    BrowserDatabase& operator=(BrowserDatabase&&) noexcept;
    ~BrowserDatabase();

    Result<HistoryEntry> record_visit(const std::string& url, const std::string& title, std::int64_t visited_at);
    // Newest first; a search matches title or address, case-insensitively for ASCII, with
    // %, _ and \ taken literally.
    Result<std::vector<HistoryEntry>> history(const std::optional<std::string>& search, std::int64_t limit);
    Result<HistoryEntry> history_entry(std::int64_t id);
    Result<std::vector<HistoryEntry>> recent_distinct_history(std::int64_t limit);
    Status update_latest_visit_title(const std::string& url, const std::string& title);
    // Deletes every visit and the cached icons of pages that no bookmark points to.
    Status clear_history();

    Result<std::optional<CachedFavicon>> favicon(const std::string& page_url);
    Status save_favicon(const std::string& page_url, const std::string& icon_url,
                        const std::optional<std::string>& mime_type, const std::optional<std::string>& data_url);

    Result<std::optional<std::string>> bookmark_url(const std::string& id);
    // Whether some bookmark has exactly this address.
    Result<bool> is_bookmarked(const std::string& url);
    Result<std::vector<BookmarkNode>> load_bookmarks();
    // Replaces the whole tree in one transaction.
    Status save_bookmarks(const std::vector<BookmarkNode>& nodes);
    // The same, writing only the rows (and icons) that differ; answers whether any did.
    Result<bool> save_bookmark_changes(const std::vector<BookmarkNode>& nodes);
    // Folders and bookmarks stored.
    Result<std::size_t> bookmark_count();

    Status import_history_once(const std::vector<HistoryEntry>& entries);
    // Stores the bookmarks an older version kept (only into an empty tree), once ever.
    Status migrate_legacy_bookmarks_once(const std::vector<BookmarkNode>& legacy);
    // The same, then the tree.
    Result<std::vector<BookmarkNode>> migrate_bookmarks_once(const std::vector<BookmarkNode>& legacy);

    // Counts the changes made on this connection to the rows the tree is read from (bookmarks
    // and their icons): a tree read elsewhere with the count unchanged since is the stored one.
    std::uint64_t bookmark_tree_revision() const { return m_tree_revision->count; }
    // A read whose view of the store holds until it ends (the transaction's end), as the store
    // was when it began; begun while the writing connection's lock is held, no write is half done.
    Result<sqlite::Transaction> begin_read();
    // The file's absolute path; empty for a store in memory.
    std::string file_path() const;

    // Netscape bookmark file text (bookmarks_html.cpp).
    Result<std::string> export_bookmarks_html();
    Result<std::vector<BookmarkNode>> import_bookmarks_html(const std::string& html);

    sqlite::Connection& connection();

private:
    struct Statements;
    BrowserDatabase(std::unique_ptr<sqlite::Connection> connection, std::unique_ptr<Statements> statements);
    Status insert_bookmark_nodes(const std::optional<std::string>& parent, const std::vector<BookmarkNode>& nodes);
    Status attach_imported_icons(const BookmarkNode& node);
    Result<std::unordered_map<std::string, CachedFavicon>> favicon_map();
    Result<bool> has_metadata(sqlite::Statement& query);
    Status check_icon_copies_once();

    std::unique_ptr<sqlite::Connection> m_connection;
    std::unique_ptr<Statements> m_statements;
    // Where the connection's change hook counts; on the heap, so a moved store keeps it. A write
    // known to leave the tree as it is (an icon of a page no bookmark names) is not counted.
    struct TreeRevision {
        std::uint64_t count = 0;
        bool counting = true;
    };
    class TreeUnchanged;
    std::unique_ptr<TreeRevision> m_tree_revision = std::make_unique<TreeRevision>();
};

} // namespace zuvo
