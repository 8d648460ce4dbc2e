/*
 * Keeps browsing history, the bookmark tree, page icons and one-time import flags in a single
 * SQLite store, and turns history and bookmarks into JSON and bookmarks back again. Opening for
 * writing creates the tables, prepares the statements against them, hooks row writes to a revision
 * counter and then checks the stored icons. Methods borrow the shared prepared statements through
 * StatementUse, often in a small block so that a statement is released before the next step needs
 * it. Bookmarks are rows holding a parent and a position; loading rebuilds the tree from them, and
 * saving compares a tree with them and writes the differences. Work made of several writes commits
 * together with any flag that marks it done.
 */
#include "browser/database.h"

#include "browser/icon_image.h"
#include "core/text.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace zuvo {

using sqlite::Statement;
using sqlite::StatementUse;
using sqlite::Transaction;

namespace {

// Every statement is idempotent; the file carries no schema version.
constexpr const char* schema_sql
    = "PRAGMA foreign_keys = ON;"
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE IF NOT EXISTS bookmarks ( id TEXT PRIMARY KEY, parent_id TEXT REFERENCES bookmarks(id) ON DELETE "
      "CASCADE, position INTEGER NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('bookmark', 'folder')), title TEXT NOT "
      "NULL, url TEXT, description TEXT );"
      "CREATE INDEX IF NOT EXISTS bookmarks_parent_order ON bookmarks(parent_id, position);"
      "CREATE INDEX IF NOT EXISTS bookmarks_url ON bookmarks(url);"
      "CREATE TABLE IF NOT EXISTS history_visits ( id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, title "
      "TEXT NOT NULL, visited_at INTEGER NOT NULL );"
      "CREATE INDEX IF NOT EXISTS history_url_latest ON history_visits(url, id DESC);"
      "CREATE INDEX IF NOT EXISTS history_visited_at ON history_visits(visited_at DESC, id DESC);"
      "CREATE TABLE IF NOT EXISTS favicons ( page_url TEXT PRIMARY KEY, icon_url TEXT NOT NULL, mime_type TEXT, "
      "data_url TEXT, updated_at INTEGER NOT NULL );"
      "CREATE TABLE IF NOT EXISTS metadata ( key TEXT PRIMARY KEY, value TEXT NOT NULL );";

// read_history_row reads these columns by number, so their order must match it. The left join
// keeps visits whose page has no icon row, and the trailing space separates this text from the
// WHERE that each use appends.
#define HISTORY_COLUMNS                                                                                                \
    "SELECT h.id, h.url, h.title, h.visited_at, f.data_url FROM history_visits h LEFT JOIN favicons f ON f.page_url = h.url "

// "Stores the icon of a page; a data image URL never replaces the icon's real address."
constexpr const char* bookmark_favicon_upsert_sql
    = "INSERT INTO favicons(page_url, icon_url, mime_type, data_url, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(page_url) DO UPDATE SET icon_url=CASE WHEN excluded.data_url IS NOT NULL THEN favicons.icon_url "
      "ELSE excluded.icon_url END, mime_type=CASE WHEN excluded.icon_url <> favicons.icon_url THEN excluded.mime_type "
      "ELSE COALESCE(excluded.mime_type, favicons.mime_type) END, data_url=CASE WHEN excluded.icon_url <> "
      "favicons.icon_url THEN excluded.data_url ELSE COALESCE(excluded.data_url, favicons.data_url) END, "
      "updated_at=excluded.updated_at";

} // namespace

// Prepared once when the store opens, so a mistake in any statement stops start-up.
struct BrowserDatabase::Statements {
    // Handed together to Transaction::begin. BEGIN DEFERRED takes no lock by itself; the first
    // read or write inside the transaction does.
    Statement begin, commit, rollback;
    Statement insert_visit, history, history_entry, recent_distinct, update_latest_title;
    Statement delete_visits, delete_unbookmarked_favicons, any_visit;
    Statement favicon, save_favicon, all_favicons, import_icon_data, import_icon_address;
    // bookmark_group_sizes and load_bookmarks work as a pair in load_bookmarks(): the first gives
    // the list sizes, the second the rows that fill them.
    Statement bookmark_url, bookmarked_address, load_bookmarks, bookmark_group_sizes, delete_bookmarks, count_bookmarks;
    Statement insert_folder, insert_bookmark, bookmark_favicon;
    // These serve save_bookmark_changes(), which reads the stored rows once and then updates,
    // detaches or deletes them by id.
    Statement stored_bookmarks, update_bookmark, detach_bookmark, delete_bookmark;
    Statement history_migrated, set_history_migrated, bookmarks_migrated, set_bookmarks_migrated;
    Statement copied_icon_pages, replace_icon_copy, icon_copies_checked, set_icon_copies_checked;

    // Compiles the statements against an open connection and returns at the first one SQLite
    // rejects. SQLite resolves table names while preparing, so the tables must exist by now, also
    // on a read-only connection.
    static Result<std::unique_ptr<Statements>> prepare(sqlite::Connection& db)
    {
        auto s = std::make_unique<Statements>();
        struct Entry {
            Statement* target;
            const char* sql;
        };
        // The targets point into the heap object held by s, so they stay good for the loop below.
        // A new statement needs both a member and an entry here; without the entry the member
        // stays unprepared.
        const Entry entries[] = {
            { &s->begin, "BEGIN DEFERRED" },
            { &s->commit, "COMMIT" },
            { &s->rollback, "ROLLBACK" },
            { &s->insert_visit, "INSERT INTO history_visits(url, title, visited_at) VALUES (?1, ?2, ?3)" },
            { &s->history,
              HISTORY_COLUMNS "WHERE (?1 IS NULL OR h.title LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR h.url LIKE ?1 "
                              "ESCAPE '\\' COLLATE NOCASE) ORDER BY h.id DESC LIMIT ?2" },
            { &s->history_entry, HISTORY_COLUMNS "WHERE h.id = ?1" },
            { &s->recent_distinct,
              HISTORY_COLUMNS "WHERE h.id = (SELECT MAX(recent.id) FROM history_visits recent WHERE recent.url = "
                              "h.url) ORDER BY h.id DESC LIMIT ?1" },
            { &s->update_latest_title,
              "UPDATE history_visits SET title = ?1 WHERE id = (SELECT id FROM history_visits WHERE url = ?2 ORDER "
              "BY id DESC LIMIT 1)" },
            { &s->delete_visits, "DELETE FROM history_visits" },
            // Cleared history must not leave the list of visited pages behind in the icon cache.
            { &s->delete_unbookmarked_favicons,
              "DELETE FROM favicons WHERE page_url NOT IN (SELECT url FROM bookmarks WHERE url IS NOT NULL)" },
            { &s->any_visit, "SELECT EXISTS(SELECT 1 FROM history_visits)" },
            { &s->favicon, "SELECT icon_url, data_url, mime_type FROM favicons WHERE page_url = ?1" },
            { &s->save_favicon,
              "INSERT INTO favicons(page_url, icon_url, mime_type, data_url, updated_at) VALUES (?1, ?2, ?3, ?4, "
              "?5) ON CONFLICT(page_url) DO UPDATE SET icon_url=excluded.icon_url, mime_type=CASE WHEN "
              "excluded.icon_url <> favicons.icon_url THEN excluded.mime_type ELSE COALESCE(excluded.mime_type, "
              "favicons.mime_type) END, data_url=CASE WHEN excluded.icon_url <> favicons.icon_url THEN "
              "excluded.data_url ELSE COALESCE(excluded.data_url, favicons.data_url) END, "
              "updated_at=excluded.updated_at" },
            { &s->all_favicons, "SELECT page_url, icon_url, data_url, mime_type FROM favicons" },
            { &s->import_icon_data,
              "INSERT OR REPLACE INTO favicons(page_url, icon_url, mime_type, data_url, updated_at) VALUES (?1, ?2, "
              "?3, ?4, ?5)" },
            { &s->import_icon_address,
              "INSERT OR REPLACE INTO favicons(page_url, icon_url, mime_type, data_url, updated_at) VALUES (?1, ?2, "
              "NULL, NULL, 0)" },
            { &s->bookmark_url, "SELECT url FROM bookmarks WHERE id = ?1 AND kind = 'bookmark'" },
            { &s->bookmarked_address, "SELECT 1 FROM bookmarks WHERE url = ?1 AND kind = 'bookmark' LIMIT 1" },
            // The top level's NULL parent sorts first; the order is bookmarks_parent_order's own
            // (rowid is its last column), so SQLite walks the index instead of sorting every row.
            { &s->load_bookmarks,
              "SELECT b.id, b.parent_id, b.kind, b.title, b.url, b.description, f.data_url FROM bookmarks b LEFT "
              "JOIN favicons f ON f.page_url = b.url ORDER BY b.parent_id, b.position, b.rowid" },
            { &s->bookmark_group_sizes, "SELECT parent_id, COUNT(*) FROM bookmarks GROUP BY parent_id" },
            { &s->delete_bookmarks, "DELETE FROM bookmarks" },
            { &s->count_bookmarks, "SELECT COUNT(*) FROM bookmarks" },
            { &s->insert_folder,
              "INSERT INTO bookmarks(id, parent_id, position, kind, title) VALUES (?1, ?2, ?3, 'folder', ?4)" },
            { &s->insert_bookmark,
              "INSERT INTO bookmarks(id, parent_id, position, kind, title, url, description) VALUES (?1, ?2, ?3, "
              "'bookmark', ?4, ?5, ?6)" },
            { &s->bookmark_favicon, bookmark_favicon_upsert_sql },
            { &s->stored_bookmarks,
              "SELECT b.id, b.parent_id, b.position, b.kind, b.title, b.url, b.description, f.data_url FROM "
              "bookmarks b LEFT JOIN favicons f ON f.page_url = b.url" },
            { &s->update_bookmark,
              "UPDATE bookmarks SET parent_id = ?2, position = ?3, kind = ?4, title = ?5, url = ?6, description = ?7 "
              "WHERE id = ?1" },
            { &s->detach_bookmark, "UPDATE bookmarks SET parent_id = NULL WHERE id = ?1" },
            { &s->delete_bookmark, "DELETE FROM bookmarks WHERE id = ?1" },
            { &s->history_migrated, "SELECT value FROM metadata WHERE key = 'legacy_json_history_migrated'" },
            { &s->set_history_migrated,
              "INSERT OR REPLACE INTO metadata(key, value) VALUES ('legacy_json_history_migrated', '1')" },
            { &s->bookmarks_migrated, "SELECT value FROM metadata WHERE key = 'localstorage_bookmarks_migrated'" },
            { &s->set_bookmarks_migrated,
              "INSERT OR REPLACE INTO metadata(key, value) VALUES ('localstorage_bookmarks_migrated', '1')" },
            { &s->copied_icon_pages, "SELECT page_url FROM favicons WHERE data_url IS NOT NULL" },
            { &s->replace_icon_copy,
              "UPDATE favicons SET mime_type = CASE WHEN ?2 IS NULL THEN NULL ELSE 'image/png' END, data_url = ?2 "
              "WHERE page_url = ?1" },
            { &s->icon_copies_checked, "SELECT value FROM metadata WHERE key = 'favicon_copies_raster_only'" },
            { &s->set_icon_copies_checked,
              "INSERT OR REPLACE INTO metadata(key, value) VALUES ('favicon_copies_raster_only', '1')" },
        };
        for (const auto& entry : entries)
            *entry.target = TRY(db.prepare(entry.sql));
        return s;
    }
};

#undef HISTORY_COLUMNS

namespace {

// Fills `entry` in place: a list of 10,000 rows is read without a copy or move of each field.
Status read_history_row(const Statement& row, HistoryEntry& entry)
{
    entry.id = std::to_string(TRY(row.column_i64(0)));
    TRY(row.read_text(1, entry.url));
    TRY(row.read_text(2, entry.title));
    std::int64_t visited_at = TRY(row.column_i64(3));
    // A negative stored time reads as 0; cast straight to unsigned, -1 would become the largest
    // 64-bit number.
    entry.visited_at = visited_at < 0 ? 0 : static_cast<std::uint64_t>(visited_at);
    // Empty both when the page has no icon row and when its row holds only an address.
    return row.read_optional_text(4, entry.favicon);
}

// Reads the row the statement stands on, so the caller must have had a successful step() first.
Result<HistoryEntry> read_history_row(const Statement& row)
{
    HistoryEntry entry;
    TRY(read_history_row(row, entry));
    return entry;
}

// Expects a query that is already bound and not yet stepped. No match gives an empty list; a
// failure part way gives the error and drops the rows read so far.
Result<std::vector<HistoryEntry>> read_history_rows(Statement& query)
{
    std::vector<HistoryEntry> entries;
    while (TRY(query.step())) {
        // Filled where it is made and then moved in: emplace_back() would zero the whole entry
        // in the vector first, a tenth of what a long list costs.
        HistoryEntry entry;
        TRY(read_history_row(query, entry));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What a bookmark's icon stores: an address as it is, an icon given as data only as the
// browser's own PNG copy of it, and a data: address that holds no such image nothing at all.
struct StoredIcon {
    // Both fields are empty for an icon given by address; for an icon given as data they hold the
    // PNG type and the copy.
    std::optional<std::string> mime_type;
    std::optional<std::string> data_url;
};

// There are three outcomes. An address gives a StoredIcon with empty fields, a data: address with
// a usable image gives the PNG copy, and one without gives nullopt, on which callers write no icon
// row.
std::optional<StoredIcon> stored_icon(const std::string& icon)
{
    if (!icon.starts_with("data:"))
        return StoredIcon {};
    auto copy = icon_copy_of_data_url(icon);
    if (!copy)
        return std::nullopt;
    // The type is fixed because the copy is a PNG whatever type the incoming data named.
    return StoredIcon { "image/png", std::move(copy) };
}

// Each parent's children in order, keyed by the parent's id.
using NodesByParent = std::unordered_map<std::string, std::vector<BookmarkNode>>;

// Puts what `groups` holds for each folder of `nodes`, and below it, in place after it, each
// folder followed by what it held: the tree past the depth bound, flattened into the deepest
// folder. Depth first without recursion: a damaged or crafted file may chain folders thousands
// deep.
std::vector<BookmarkNode> flatten_below_bound(std::vector<BookmarkNode> nodes, NodesByParent& groups)
{
    // A frame owns its list, since the children were moved out of the map and have no other home
    // until they reach the output. next is the index of the first node not yet handed out.
    struct Frame {
        std::vector<BookmarkNode> nodes;
        std::size_t next = 0;
    };
    std::vector<BookmarkNode> out;
    // Room for the given list only; what the folders below add makes the vector grow.
    out.reserve(nodes.size());
    std::vector<Frame> stack;
    stack.push_back({ std::move(nodes) });
    while (!stack.empty()) {
        // This reference ends with the push_back below, which may move the frames, so nothing may
        // use it after that.
        Frame& frame = stack.back();
        if (frame.next == frame.nodes.size()) {
            stack.pop_back();
            continue;
        }
        // The node is moved out, so its id must be read from out.back() from here on. For a list
        // F, x where F holds y, G and G holds z, the output is F, y, G, z, x.
        out.push_back(std::move(frame.nodes[frame.next++]));
        if (!out.back().is_folder())
            continue;
        auto it = groups.find(out.back().id);
        if (it == groups.end())
            continue;
        auto children = std::move(it->second);
        // Taking the group out before walking it ends a cycle: meeting the same folder id again
        // finds no group.
        groups.erase(it);
        // The children go on top of the stack, so they are output before the rest of the list
        // their folder came from.
        stack.push_back({ std::move(children) });
    }
    return out;
}

// Gives each folder of the tree its children from `groups`, where they already lie: no node
// is moved again. Folders down to kMaxBookmarkFolderDepth hold theirs; below it they are kept,
// empty, in the deepest folder, each followed by what it held.
std::vector<BookmarkNode> build_bookmark_tree(std::vector<BookmarkNode> top_level, NodesByParent& groups)
{
    // Unlike the frames above, these only point at lists that live in the tree. The pointers hold
    // because a list is put in its final place before its frame is pushed and does not grow
    // afterwards.
    struct Frame {
        std::vector<BookmarkNode>* nodes;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({ &top_level });
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.nodes->size()) {
            stack.pop_back();
            continue;
        }
        // A reference into the tree itself, so giving the node children below changes the result
        // directly.
        BookmarkNode& node = (*frame.nodes)[frame.next++];
        if (!node.is_folder())
            continue;
        // Taking the group out of the map means a cycle of parents can never be walked twice.
        auto it = groups.find(node.id);
        if (it == groups.end())
            continue;
        auto children = std::move(it->second);
        // The group has been moved from; erasing it also keeps it from being attached to a second
        // folder.
        groups.erase(it);
        // The frame of a folder at level N is the N-th.
        if (stack.size() < kMaxBookmarkFolderDepth) {
            // The children must be stored in the node before the next line takes their address.
            node.children = std::move(children);
            stack.push_back({ &node.children });
        } else {
            // With a bound of 3, say, folders at levels 1 and 2 take the branch above, and a
            // folder at level 3 finds three frames on the stack and gets everything beneath it as
            // one flat list.
            node.children = flatten_below_bound(std::move(children), groups);
        }
    }
    // Groups whose parent was not reached from the top level are still in the map and are not part
    // of the result, such as two folders that name each other as parent.
    return top_level;
}

} // namespace

// Builds a leaf: children stays empty. The arguments are taken by value and moved on, so a caller
// that passes temporaries pays for no copy.
BookmarkNode BookmarkNode::bookmark(std::string id, std::string title, std::string url,
                                    std::optional<std::string> description, std::optional<std::string> favicon)
{
    BookmarkNode node;
    node.kind = Kind::Bookmark;
    node.id = std::move(id);
    node.title = std::move(title);
    node.url = std::move(url);
    node.description = std::move(description);
    node.favicon = std::move(favicon);
    return node;
}

// Leaves url, description and favicon unset, which matches how folders are stored and loaded.
BookmarkNode BookmarkNode::folder(std::string id, std::string title, std::vector<BookmarkNode> children)
{
    BookmarkNode node;
    node.kind = Kind::Folder;
    node.id = std::move(id);
    node.title = std::move(title);
    node.children = std::move(children);
    return node;
}

// Whole seconds since 1970 with the fraction cut off. A system clock set before 1970 gives 0, so a
// negative time is not returned.
std::int64_t unix_seconds_now()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// Leaves out of the tree's revision what is written while it lives, when `unchanged` says so.
class BrowserDatabase::TreeUnchanged {
public:
    TreeUnchanged(TreeRevision& revision, bool unchanged) : m_revision(revision) { m_revision.counting = !unchanged; }
    // Turns counting on again whatever it was before, so these guards must not be nested: the
    // inner one would end the outer one's effect early.
    ~TreeUnchanged() { m_revision.counting = true; }
    TreeUnchanged(const TreeUnchanged&) = delete;
    TreeUnchanged& operator=(const TreeUnchanged&) = delete;

private:
    // Held by reference, so the revision must outlive the guard.
    TreeRevision& m_revision;
};

// Takes ownership of both; the statements must have been prepared on this same connection. No
// update hook is installed here, only in open().
BrowserDatabase::BrowserDatabase(std::unique_ptr<sqlite::Connection> connection, std::unique_ptr<Statements> statements)
    : m_connection(std::move(connection)),
      m_statements(std::move(statements))
{
}

// Defaulted here because Statements is a complete type at this point, which its unique_ptr needs
// in order to delete what an assignment replaces.
BrowserDatabase::BrowserDatabase(BrowserDatabase&&) noexcept = default;
BrowserDatabase& BrowserDatabase::operator=(BrowserDatabase&&) noexcept = default;

BrowserDatabase::~BrowserDatabase()
{
    // Statements go first; the connection closes once none is left.
    m_statements.reset();
    // On an object that was moved from, both pointers are already null and the two resets do
    // nothing.
    m_connection.reset();
}

sqlite::Connection& BrowserDatabase::connection()
{
    return *m_connection;
}

// Opens the store for reading and writing, creating the folder and tables where needed. The order
// matters: the schema must exist before the statements are prepared, and the icon check uses both
// the statements and the hook.
Result<BrowserDatabase> BrowserDatabase::open(const std::string& path)
{
    // A "file:" URI names its file inside the URI; its text is not a directory path.
    bool is_uri = path.rfind("file:", 0) == 0;
    // A bare file name such as "store.db" has an empty parent, and then no directory is made.
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!is_uri && !parent.empty()) {
        std::error_code error;
        // A directory that already exists is not an error here, so this runs unchanged at each
        // start.
        std::filesystem::create_directories(parent, error);
        if (error)
            return Error { error.message() + " (os error " + std::to_string(error.value()) + ")" };
    }
    auto connection = std::make_unique<sqlite::Connection>(TRY(sqlite::Connection::open(path)));
    TRY(connection->execute_batch(schema_sql));
    // The statements are prepared on the connection object behind the pointer, which stays at its
    // address when the pointer is moved into the database on the next line.
    auto statements = TRY(Statements::prepare(*connection));
    BrowserDatabase database(std::move(connection), std::move(statements));
    // Every row written to the tables the tree is read from passes here, whichever statement
    // wrote it (an icon cached for a bookmarked page changes the tree too).
    sqlite3_update_hook(
        database.m_connection->handle(),
        [](void* data, int, const char*, const char* table, sqlite3_int64) {
            // The hook keeps the plain address of the revision object rather than of the database,
            // so the database can be moved out of open() while the hook stays valid.
            auto& revision = *static_cast<TreeRevision*>(data);
            // SQLite calls this for a row as it is written, not at commit, so a write that is
            // later rolled back has been counted too. The count can show that the tree may have
            // changed, not that it did.
            if (revision.counting && (std::strcmp(table, "bookmarks") == 0 || std::strcmp(table, "favicons") == 0))
                ++revision.count;
        },
        database.m_tree_revision.get());
    // Runs last, with the hook in place, so that a replaced icon copy moves the revision.
    TRY(database.check_icon_copies_once());
    return database;
}

// Opens an existing store without changing it: no directory, schema, icon check or hook. Preparing
// the statements fails if a table is missing, and the revision does not move for this object.
Result<BrowserDatabase> BrowserDatabase::open_reader(const std::string& path)
{
    auto connection = std::make_unique<sqlite::Connection>(
        TRY(sqlite::Connection::open(path, sqlite::Connection::Access::ReadOnly)));
    auto statements = TRY(Statements::prepare(*connection));
    return BrowserDatabase(std::move(connection), std::move(statements));
}

// While the returned transaction is open, later reads through this object see one state of the
// store, even if another connection commits meanwhile. The metadata lookup is made only for the
// read itself; whether the row exists does not matter.
Result<sqlite::Transaction> BrowserDatabase::begin_read()
{
    auto& s = *m_statements;
    auto read = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
    // A deferred transaction takes its view of the store at its first read.
    TRY(has_metadata(s.bookmarks_migrated));
    return read;
}

// SQLite reports the file it opened, which can differ from the text given to open(), for instance
// when that was a URI. An in-memory store has no file and gives an empty string.
std::string BrowserDatabase::file_path() const
{
    const char* name = sqlite3_db_filename(m_connection->handle(), "main");
    return name ? name : "";
}

// Copies stored before the browser made its own PNG of every icon may be anything a page
// sent (an SVG that never finishes drawing among them): each becomes the browser's copy
// of its image, or is dropped, once.
Status BrowserDatabase::check_icon_copies_once()
{
    auto& s = *m_statements;
    // Decided by the presence of the flag row; once it is there, opening costs this one lookup.
    if (TRY(has_metadata(s.icon_copies_checked)))
        return {};
    // Only the addresses are gathered before any write. The list also means no query is still
    // walking the favicons table while the loop below updates it.
    std::vector<std::string> pages;
    {
        StatementUse query(s.copied_icon_pages);
        while (TRY(query->step()))
            pages.push_back(TRY(query->column_text(0)));
    }
    // The new copies and the flag commit together, so a failure part way leaves the flag unset and
    // the next opening starts the check again.
    auto transaction = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
    for (const auto& page : pages) {
        // One stored copy in memory at a time.
        const auto cached = TRY(favicon(page));
        // Passes over a page whose row is gone or no longer holds a copy.
        if (!cached || !cached->data_url)
            continue;
        const auto copy = icon_copy_of_data_url(*cached->data_url);
        // The copy is already what the browser would make of it, so the row is left as it is and
        // the hook counts nothing.
        if (copy == cached->data_url && cached->mime_type == "image/png")
            continue;
        StatementUse update(s.replace_icon_copy);
        // An image that gave no copy binds NULL, which clears both the data and its type. The row
        // and its icon address stay.
        TRY(update->bind_all(page, copy));
        TRY(update->run());
    }
    {
        StatementUse flag(s.set_icon_copies_checked);
        TRY(flag->run());
    }
    return transaction.commit();
}

Result<HistoryEntry> BrowserDatabase::record_visit(const std::string& url, const std::string& title,
                                                   std::int64_t visited_at)
{
    {
        StatementUse insert(m_statements->insert_visit);
        TRY(insert->bind_all(url, title, visited_at));
        TRY(insert->run());
    }
    // The id column is the table's rowid, so the last rowid inserted on this connection is the new
    // visit. Reading it back also brings the page's icon through the join. The block above has
    // released the insert by then.
    return history_entry(m_connection->last_insert_rowid());
}

// Newest id first. Without a search the pattern is bound as NULL, which the query takes as no
// filter. SQLite reads a negative limit as no limit.
Result<std::vector<HistoryEntry>> BrowserDatabase::history(const std::optional<std::string>& search, std::int64_t limit)
{
    std::optional<std::string> pattern;
    if (search) {
        std::string escaped = "%";
        // Escapes what LIKE treats as special, so the text matches literally: a search for 50%_a
        // becomes %50\%\_a%. A search of blanks alone becomes %%, which matches any title.
        for (char c : trim(*search)) {
            if (c == '\\' || c == '%' || c == '_')
                escaped += '\\';
            escaped += c;
        }
        escaped += '%';
        pattern = std::move(escaped);
    }
    StatementUse query(m_statements->history);
    TRY(query->bind_all(pattern, limit));
    return read_history_rows(*query);
}

// An id with no visit is an error here, not an empty result, unlike favicon() and bookmark_url().
Result<HistoryEntry> BrowserDatabase::history_entry(std::int64_t id)
{
    StatementUse query(m_statements->history_entry);
    TRY(query->bind(1, id));
    if (!TRY(query->step()))
        return Error { "Query returned no rows" };
    return read_history_row(*query);
}

// Gives one entry for an address, its visit with the highest id. After visits 1 to a, 2 to b and 3
// to a, the result is 3 (a), then 2 (b). The limit counts addresses, not visits.
Result<std::vector<HistoryEntry>> BrowserDatabase::recent_distinct_history(std::int64_t limit)
{
    StatementUse query(m_statements->recent_distinct);
    TRY(query->bind(1, limit));
    return read_history_rows(*query);
}

// Changes only the newest visit to the address, so older visits keep the title they had. An
// address without visits matches no row and still succeeds.
Status BrowserDatabase::update_latest_visit_title(const std::string& url, const std::string& title)
{
    StatementUse update(m_statements->update_latest_title);
    // The title is the first parameter and the address the second, the reverse of this method's
    // own arguments.
    TRY(update->bind_all(title, url));
    return update->run();
}

// Both deletes share one transaction, so visits cannot go while the icons that reveal them stay.
// Icons of bookmarked pages are kept.
Status BrowserDatabase::clear_history()
{
    auto& s = *m_statements;
    auto transaction = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
    {
        StatementUse visits(s.delete_visits);
        TRY(visits->run());
    }
    {
        // Only icons that no bookmark uses are deleted, so the tree stays the same and its
        // revision need not move. The guard ends with this block.
        TreeUnchanged unbookmarked(*m_tree_revision, true);
        // The subquery skips bookmarks without an address, because a single NULL in a NOT IN list
        // would keep the condition from being true and nothing would be deleted.
        StatementUse icons(s.delete_unbookmarked_favicons);
        TRY(icons->run());
    }
    return transaction.commit();
}

// An empty optional means the page has no row. A row whose data_url is empty is different: the
// icon's address is known but no copy is stored.
Result<std::optional<CachedFavicon>> BrowserDatabase::favicon(const std::string& page_url)
{
    StatementUse query(m_statements->favicon);
    TRY(query->bind(1, page_url));
    if (!TRY(query->step()))
        return std::optional<CachedFavicon>();
    CachedFavicon icon;
    icon.icon_url = TRY(query->column_text(0));
    icon.data_url = TRY(query->column_optional_text(1));
    icon.mime_type = TRY(query->column_optional_text(2));
    return std::optional<CachedFavicon>(std::move(icon));
}

// When the icon address is the same as before, an empty type or data keeps the stored value. When
// the address is new, both are replaced even by nothing, so the old image is not shown for the new
// address.
Status BrowserDatabase::save_favicon(const std::string& page_url, const std::string& icon_url,
                                     const std::optional<std::string>& mime_type,
                                     const std::optional<std::string>& data_url)
{
    // An icon for a page without a bookmark cannot alter the tree. The lookup finishes before the
    // guard is made, so its failure leaves counting untouched, and the guard lives until the
    // upsert below has run.
    TreeUnchanged unbookmarked(*m_tree_revision, !TRY(is_bookmarked(page_url)));
    StatementUse upsert(m_statements->save_favicon);
    TRY(upsert->bind_all(page_url, icon_url, mime_type, data_url, unix_seconds_now()));
    return upsert->run();
}

Result<bool> BrowserDatabase::is_bookmarked(const std::string& url)
{
    StatementUse query(m_statements->bookmarked_address);
    TRY(query->bind(1, url));
    // The query yields at most one constant row, so whether a row came is the whole answer.
    return query->step();
}

// Empty for an unknown id, for a folder, which the query leaves out by kind, and for a bookmark
// stored without an address.
Result<std::optional<std::string>> BrowserDatabase::bookmark_url(const std::string& id)
{
    StatementUse query(m_statements->bookmark_url);
    TRY(query->bind(1, id));
    if (!TRY(query->step()))
        return std::optional<std::string>();
    return query->column_optional_text(0);
}

Result<std::vector<BookmarkNode>> BrowserDatabase::load_bookmarks()
{
    // Each folder's children are counted first, so each list is made at its size once: grown
    // row by row, a folder of 200,000 bookmarks moved every node about twice and touched
    // twice the memory it keeps.
    std::unordered_map<std::string, std::size_t> sizes;
    std::size_t top_level_size = 0;
    {
        StatementUse query(m_statements->bookmark_group_sizes);
        while (TRY(query->step())) {
            // A view into SQLite's own row memory, good only until the next step, so the map key
            // below is made as a copy.
            const auto parent = TRY(query->column_optional_view(0));
            // A count only sizes a list. If it differs from the rows read later, the list grows or
            // has spare room, and no row is lost.
            const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(query->column_i64(1))));
            (parent ? sizes[std::string(*parent)] : top_level_size) = size;
        }
    }
    std::vector<BookmarkNode> top_level;
    top_level.reserve(top_level_size);
    NodesByParent groups;
    groups.reserve(sizes.size());
    {
        // Rows come top level first, then by parent: a parent's children are one run.
        StatementUse query(m_statements->load_bookmarks);
        std::optional<std::string> run_parent;
        // Points at top_level or at a value in groups. Values of an unordered_map keep their
        // address when the map grows, so the pointer survives new groups.
        std::vector<BookmarkNode>* run = &top_level;
        while (TRY(query->step())) {
            const auto parent = TRY(query->column_optional_view(1));
            // Looks up the map only where the parent changes. Rows with the parents none, none, F,
            // F touch it once: the first two go to top_level, the others to the group of F.
            if (parent != run_parent) {
                run_parent = parent;
                run = run_parent ? &groups[*run_parent] : &top_level;
                if (auto size = run_parent ? sizes.find(*run_parent) : sizes.end(); size != sizes.end())
                    run->reserve(run->size() + size->second);
            }
            BookmarkNode node;
            TRY(query->read_text(0, node.id));
            const auto kind = TRY(query->column_optional_view(2));
            if (!kind)
                return Error { "A bookmark's kind is missing." };
            // Any text other than folder is read as a bookmark; only a missing kind is an error.
            node.kind = *kind == "folder" ? BookmarkNode::Kind::Folder : BookmarkNode::Kind::Bookmark;
            TRY(query->read_text(3, node.title));
            if (!node.is_folder()) {
                // A bookmark stored without an address loads with an empty url instead of failing.
                if (auto url = TRY(query->column_optional_view(4)))
                    node.url.assign(*url);
                TRY(query->read_optional_text(5, node.description));
                TRY(query->read_optional_text(6, node.favicon));
            }
            run->push_back(std::move(node));
        }
    }
    // So far the folders are empty and their children lie in groups by parent id; this step joins
    // them.
    return build_bookmark_tree(std::move(top_level), groups);
}

// Writes the nodes as new rows beneath the given parent, or at the top level when it is empty. It
// opens no transaction, so the caller must hold one to keep a failure from leaving half a tree. An
// id already stored fails on the primary key.
Status BrowserDatabase::insert_bookmark_nodes(const std::optional<std::string>& parent,
                                              const std::vector<BookmarkNode>& nodes)
{
    auto& s = *m_statements;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const BookmarkNode& node = nodes[i];
        // The place in the list is the stored position, counted from 0 within each parent.
        auto position = static_cast<std::int64_t>(i);
        if (node.is_folder()) {
            {
                // The folder's row goes in before its children, whose parent_id refers to it. The
                // block releases this shared statement before the recursive call needs it for a
                // subfolder.
                StatementUse insert(s.insert_folder);
                TRY(insert->bind_all(node.id, parent, position, node.title));
                TRY(insert->run());
            }
            TRY(insert_bookmark_nodes(node.id, node.children));
            continue;
        }
        {
            StatementUse insert(s.insert_bookmark);
            TRY(insert->bind_all(node.id, parent, position, node.title, node.url, node.description));
            TRY(insert->run());
        }
        if (node.favicon) {
            const std::string& icon = *node.favicon;
            // An icon that is a data: address without a usable image is skipped here, and the
            // bookmark itself is still stored.
            if (auto stored = stored_icon(icon)) {
                StatementUse upsert(s.bookmark_favicon);
                // For a page that has no icon row yet, an icon given as data is written to
                // icon_url as well, since that column may not be NULL. An existing row keeps its
                // real address.
                TRY(upsert->bind_all(node.url, icon, stored->mime_type, stored->data_url, unix_seconds_now()));
                TRY(upsert->run());
            }
        }
    }
    return {};
}

// Passes on success or failure and drops the answer to whether anything changed.
Status BrowserDatabase::save_bookmarks(const std::vector<BookmarkNode>& nodes)
{
    TRY(save_bookmark_changes(nodes));
    return {};
}

namespace {

// A stored row as the comparison needs it; `favicon` is the cached data URL a load gives.
struct StoredBookmark {
    // Empty for a row at the top level.
    std::optional<std::string> parent;
    std::int64_t position = 0;
    std::string kind;
    std::string title;
    std::optional<std::string> url;
    std::optional<std::string> description;
    std::optional<std::string> favicon;
    // Set when the new tree contains this id. Rows still unset after the walk are the ones to
    // delete.
    bool kept = false;
};

} // namespace

// Only what differs is written: a tree sent back as it was loaded changes no row. New rows
// and changed ones are written parents first, so each parent exists before its children;
// rows left out are detached before they are deleted, so no delete cascades into a row the
// tree keeps, and no cascade runs deeper than one level however deep the stored chain was.
Result<bool> BrowserDatabase::save_bookmark_changes(const std::vector<BookmarkNode>& nodes)
{
    auto& s = *m_statements;
    // The rows are read inside the same transaction as the writes, so the comparison and the
    // changes rest on one state of the store. An early return leaves without a commit.
    auto transaction = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
    std::unordered_map<std::string, StoredBookmark> stored;
    {
        StatementUse query(s.stored_bookmarks);
        while (TRY(query->step())) {
            StoredBookmark row;
            std::string id = TRY(query->column_text(0));
            row.parent = TRY(query->column_optional_text(1));
            row.position = TRY(query->column_i64(2));
            row.kind = TRY(query->column_text(3));
            row.title = TRY(query->column_text(4));
            row.url = TRY(query->column_optional_text(5));
            row.description = TRY(query->column_optional_text(6));
            row.favicon = TRY(query->column_optional_text(7));
            stored.emplace(std::move(id), std::move(row));
        }
    }

    bool changed = false;
    // The views point at the ids in the caller's tree, which does not change during this call, so
    // no id is copied.
    std::unordered_set<std::string_view> seen;
    // A list being walked, with the id of the folder that holds it, or null at the top level. Both
    // pointers lead into the caller's tree, and the explicit stack avoids recursion on deep trees.
    struct Level {
        const std::vector<BookmarkNode>* nodes;
        const std::string* parent;
        std::size_t next = 0;
    };
    std::vector<Level> stack { { &nodes, nullptr } };
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.nodes->size()) {
            stack.pop_back();
            continue;
        }
        // Taken before the next line advances the index, so the first node gets position 0.
        const auto position = static_cast<std::int64_t>(level.next);
        const BookmarkNode& node = (*level.nodes)[level.next++];
        const std::string* parent_id = level.parent;
        // The same id twice in the tree is refused here with an error; otherwise the second node
        // would quietly overwrite the first as an update. Nothing is committed.
        if (!seen.insert(node.id).second)
            return Error { "UNIQUE constraint failed: bookmarks.id" };
        const std::optional<std::string> parent = parent_id ? std::optional(*parent_id) : std::nullopt;
        const char* kind = node.is_folder() ? "folder" : "bookmark";
        // A folder stores NULL for address and description, so whatever the node carries there is
        // ignored, and an unchanged folder compares equal.
        const std::optional<std::string> url = node.is_folder() ? std::nullopt : std::optional(node.url);
        const std::optional<std::string> description = node.is_folder() ? std::nullopt : node.description;
        auto found = stored.find(node.id);
        // Stays false for a new row, so a new bookmark's icon is handed on to be stored.
        bool icon_known = false;
        if (found == stored.end()) {
            StatementUse insert(node.is_folder() ? s.insert_folder : s.insert_bookmark);
            if (node.is_folder())
                TRY(insert->bind_all(node.id, parent, position, node.title));
            else
                TRY(insert->bind_all(node.id, parent, position, node.title, node.url, node.description));
            TRY(insert->run());
            changed = true;
        } else {
            StoredBookmark& row = found->second;
            // Marked even when nothing differs, or the passes below would delete the row.
            row.kept = true;
            // A move shifts its neighbours too. Moving the last of three bookmarks to the front
            // changes the positions 0, 1, 2 to 1, 2, 0, so three rows are written.
            if (row.parent != parent || row.position != position || row.kind != kind || row.title != node.title
                || row.url != url || row.description != description) {
                StatementUse update(s.update_bookmark);
                TRY(update->bind_all(node.id, parent, position, std::string(kind), node.title, url, description));
                TRY(update->run());
                changed = true;
            }
            // The icon a load gave for this very address needs no second write.
            icon_known = row.url == url && row.favicon == node.favicon;
        }
        if (node.is_folder()) {
            // The folder's own row has been written or confirmed by now, so the children on top of
            // the stack can refer to it.
            stack.push_back({ &node.children, &node.id });
            continue;
        }
        // A bookmark without an icon leaves the cached icon of its page alone; saving a tree does
        // not remove icons.
        if (node.favicon && !icon_known) {
            const std::string& icon = *node.favicon;
            // Inside this block stored means the icon to write, not the map of rows.
            if (auto stored = stored_icon(icon)) {
                StatementUse upsert(s.bookmark_favicon);
                TRY(upsert->bind_all(node.url, icon, stored->mime_type, stored->data_url, unix_seconds_now()));
                TRY(upsert->run());
                changed = true;
            }
        }
    }

    // Runs after the walk, when the rows the tree keeps already have their new parents. If A holds
    // B and both go, B is cut loose here, so deleting A below does not cascade into it.
    for (const auto& [id, row] : stored) {
        if (row.kept)
            continue;
        StatementUse detach(s.detach_bookmark);
        TRY(detach->bind_all(id));
        TRY(detach->run());
    }
    // Needs its own pass: merged with the one above, a folder could be deleted while a row due for
    // removal still hung beneath it. The map's order does not matter once the rows are detached.
    for (const auto& [id, row] : stored) {
        if (row.kept)
            continue;
        StatementUse remove(s.delete_bookmark);
        TRY(remove->bind_all(id));
        TRY(remove->run());
        changed = true;
    }
    // The answer is returned only after the commit, so true means that the changes are stored.
    TRY(transaction.commit());
    return changed;
}

// Counts folders as well as bookmarks, at any depth.
Result<std::size_t> BrowserDatabase::bookmark_count()
{
    StatementUse query(m_statements->count_bookmarks);
    if (!TRY(query->step()))
        return std::size_t(0);
    return static_cast<std::size_t>(TRY(query->column_i64(0)));
}

namespace {

// "250,000": a count as the sentences show it.
std::string grouped(std::size_t count)
{
    std::string digits = std::to_string(count);
    // Works from the right, so the places still to come do not shift. For 1234567, at is 7 and
    // gives 1234,567, then 4 and gives 1,234,567, then 1 and stops. Stopping at 3 keeps 123456
    // from getting a leading comma.
    for (auto at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

// The number comes from the limit itself, so the sentence stays right when the limit changes.
std::string bookmark_count_refusal()
{
    return "That file would take your bookmarks and folders past " + grouped(kMaxBookmarkCount)
        + ", the most the browser keeps, so nothing was imported.";
}

// Looks only at whether the row exists. The stored value is not read, so a flag is cleared by
// deleting its row, not by changing its value.
Result<bool> BrowserDatabase::has_metadata(Statement& query)
{
    StatementUse use(query);
    return use->step();
}

Status BrowserDatabase::import_history_once(const std::vector<HistoryEntry>& entries)
{
    auto& s = *m_statements;
    if (TRY(has_metadata(s.history_migrated)))
        return {};
    // The visits and the flag commit together: a failed import leaves no flag and is tried again,
    // and a finished one is not repeated.
    auto transaction = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
    bool any_visit = false;
    {
        StatementUse query(s.any_visit);
        if (TRY(query->step()))
            any_visit = TRY(query->column_i64(0)) != 0;
    }
    // A store that already has visits takes none of the old entries, but the flag below is still
    // set, so clearing the history later does not bring them back.
    if (!any_visit) {
        // Last entry first, so the first entry of the list gets the highest id.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            StatementUse insert(s.insert_visit);
            TRY(insert->bind_all(it->url, it->title, static_cast<std::int64_t>(it->visited_at)));
            TRY(insert->run());
        }
    }
    {
        StatementUse flag(s.set_history_migrated);
        TRY(flag->run());
    }
    return transaction.commit();
}

// Returns the stored tree whether or not this call imported anything, so a caller can use it at
// each start.
Result<std::vector<BookmarkNode>> BrowserDatabase::migrate_bookmarks_once(const std::vector<BookmarkNode>& legacy)
{
    TRY(migrate_legacy_bookmarks_once(legacy));
    return load_bookmarks();
}

Status BrowserDatabase::migrate_legacy_bookmarks_once(const std::vector<BookmarkNode>& legacy)
{
    auto& s = *m_statements;
    if (TRY(has_metadata(s.bookmarks_migrated)))
        return {};
    std::int64_t count = 0;
    {
        StatementUse query(s.count_bookmarks);
        if (TRY(query->step()))
            count = TRY(query->column_i64(0));
    }
    {
        auto transaction = TRY(Transaction::begin(s.begin, s.commit, s.rollback));
        // Old bookmarks go only into an empty store, where they cannot be mixed with newer ones.
        // In the other cases just the flag is written.
        if (count == 0 && !legacy.empty())
            TRY(insert_bookmark_nodes(std::nullopt, legacy));
        {
            StatementUse flag(s.set_bookmarks_migrated);
            TRY(flag->run());
        }
        TRY(transaction.commit());
    }
    return {};
}

// Loads the whole icon table at once, data included, keyed by page address. The page address is
// column 0 here, so the other columns lie one place further on than in favicon().
Result<std::unordered_map<std::string, CachedFavicon>> BrowserDatabase::favicon_map()
{
    std::unordered_map<std::string, CachedFavicon> icons;
    StatementUse query(m_statements->all_favicons);
    while (TRY(query->step())) {
        std::string page_url = TRY(query->column_text(0));
        CachedFavicon icon;
        icon.icon_url = TRY(query->column_text(1));
        icon.data_url = TRY(query->column_optional_text(2));
        icon.mime_type = TRY(query->column_optional_text(3));
        icons.insert_or_assign(std::move(page_url), std::move(icon));
    }
    return icons;
}

// Stores the icons of a node and of what lies beneath it, without writing any bookmark rows. It
// opens no transaction of its own, and a failure stops the walk with the icons before it already
// written.
Status BrowserDatabase::attach_imported_icons(const BookmarkNode& node)
{
    auto& s = *m_statements;
    if (node.is_folder()) {
        for (const auto& child : node.children)
            TRY(attach_imported_icons(child));
        return {};
    }
    // An imported bookmark without an icon leaves any row its page already has.
    if (!node.favicon)
        return {};
    const std::string& icon = *node.favicon;
    const auto stored = stored_icon(icon);
    if (!stored)
        return {};
    // The row is replaced whole, with the time set to 0. Unlike the upsert used when saving
    // bookmarks, this also replaces a real icon address with the data text.
    if (stored->data_url) {
        StatementUse insert(s.import_icon_data);
        TRY(insert->bind_all(node.url, icon, stored->mime_type, stored->data_url, std::int64_t { 0 }));
        return insert->run();
    }
    // Only an address is known, so the replaced row has no type or data, and an earlier copy for
    // this page is dropped.
    StatementUse insert(s.import_icon_address);
    TRY(insert->bind_all(node.url, icon));
    return insert->run();
}

// JSON shapes shared with the interface.

Json to_json(const HistoryEntry& entry)
{
    Json json = Json::object();
    json["id"] = entry.id;
    json["url"] = entry.url;
    json["title"] = entry.title;
    json["visitedAt"] = entry.visited_at;
    // The key is left out when there is no icon, rather than written as null.
    if (entry.favicon)
        json["favicon"] = *entry.favicon;
    return json;
}

Json to_json(const std::vector<HistoryEntry>& entries)
{
    Json json = Json::array();
    for (const auto& entry : entries)
        json.push_back(to_json(entry));
    return json;
}

// Calls the list overload for a folder's children, which calls this again for each child. A folder
// writes its children even when there are none, but no address, description or icon.
Json to_json(const BookmarkNode& node)
{
    Json json = Json::object();
    if (node.is_folder()) {
        json["type"] = "folder";
        json["id"] = node.id;
        json["title"] = node.title;
        json["children"] = to_json(node.children);
        return json;
    }
    json["type"] = "bookmark";
    json["id"] = node.id;
    json["title"] = node.title;
    json["url"] = node.url;
    if (node.description)
        json["description"] = *node.description;
    if (node.favicon)
        json["favicon"] = *node.favicon;
    return json;
}

Json to_json(const std::vector<BookmarkNode>& nodes)
{
    Json json = Json::array();
    for (const auto& node : nodes)
        json.push_back(to_json(node));
    return json;
}

namespace {

// Recursion is bounded: a tree holds at most kMaxBookmarkFolderDepth + 1 levels.
void append_bookmarks_json(std::string& out, const std::vector<BookmarkNode>& nodes)
{
    out += '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        if (i)
            out += ',';
        // Writes by hand the same members as to_json does for a node, so a change to one shape
        // must be made in both.
        out += node.is_folder() ? R"({"type":"folder","id":)" : R"({"type":"bookmark","id":)";
        // Titles, addresses and ids are free text and go through append_json_string; only the
        // fixed keys are appended as they stand.
        append_json_string(out, node.id);
        out += R"(,"title":)";
        append_json_string(out, node.title);
        if (node.is_folder()) {
            out += R"(,"children":)";
            append_bookmarks_json(out, node.children);
        } else {
            out += R"(,"url":)";
            append_json_string(out, node.url);
            if (node.description) {
                out += R"(,"description":)";
                append_json_string(out, *node.description);
            }
            if (node.favicon) {
                out += R"(,"favicon":)";
                append_json_string(out, *node.favicon);
            }
        }
        out += '}';
    }
    out += ']';
}

// About the length of the nodes' JSON text: their texts unescaped and each node's keys,
// recursing as the writer does.
std::size_t bookmarks_json_size(const std::vector<BookmarkNode>& nodes)
{
    // Room for a node's fixed keys, quotes and punctuation. The result is only an estimate:
    // escapes can make the real text longer, and the string then grows as usual.
    constexpr std::size_t kNodeKeys = 64;
    std::size_t size = 2;
    for (const auto& node : nodes) {
        size += kNodeKeys + node.id.size() + node.title.size() + node.url.size();
        // The added 20, like the 16 for the icon, covers the optional key with its quotes, colon
        // and comma.
        size += node.description ? node.description->size() + 20 : 0;
        size += node.favicon ? node.favicon->size() + 16 : 0;
        if (node.is_folder())
            size += bookmarks_json_size(node.children);
    }
    return size;
}

} // namespace

JsonText to_json_text(const std::vector<BookmarkNode>& nodes)
{
    // Made at about its final size: grown as it is written, a tree of 200,000 bookmarks
    // (22 MB) was copied again at each doubling. The room left over takes the bridge's
    // envelope without another copy.
    JsonText json;
    json.text.reserve(bookmarks_json_size(nodes) + 64);
    append_bookmarks_json(json.text, nodes);
    return json;
}

namespace {

// Names a value's kind for the error messages below. An object is what remains after the other
// tests.
std::string json_type_name(const Json& value)
{
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return "a boolean";
    if (value.is_number())
        return "a number";
    if (value.is_string())
        return "a string";
    if (value.is_array())
        return "a list";
    return "an object";
}

// A missing key and a wrong type give different messages. Null counts as a wrong type here: it
// reports null where a string was expected.
Result<std::string> required_text(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return Error { std::string("missing field `") + key + "`" };
    if (!it->is_string())
        return Error { "invalid type: " + json_type_name(*it) + ", expected a string for `" + key + "`" };
    return it->get<std::string>();
}

// A missing key and an explicit null both mean no value; any other type than a string is still an
// error.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return Error { "invalid type: " + json_type_name(*it) + ", expected a string for `" + key + "`" };
    return std::optional<std::string>(it->get<std::string>());
}

} // namespace

// Reads the type first, since it decides which fields are required. For a bookmark whose id is 5
// the error says a number was found where a string was expected. Keys not looked up here are
// ignored.
Result<BookmarkNode> bookmark_node_from_json(const Json& value)
{
    if (!value.is_object())
        return Error { "invalid type: " + json_type_name(value) + ", expected a bookmark node" };
    std::string type = TRY(required_text(value, "type"));
    if (type == "folder") {
        auto id = TRY(required_text(value, "id"));
        auto title = TRY(required_text(value, "title"));
        std::vector<BookmarkNode> children;
        // A folder without this key is empty. When the key is there it must hold a list, so null
        // is refused.
        if (auto it = value.find("children"); it != value.end())
            children = TRY(bookmark_nodes_from_json(*it));
        return BookmarkNode::folder(std::move(id), std::move(title), std::move(children));
    }
    if (type == "bookmark") {
        auto id = TRY(required_text(value, "id"));
        auto title = TRY(required_text(value, "title"));
        auto url = TRY(required_text(value, "url"));
        auto description = TRY(optional_text(value, "description"));
        auto favicon = TRY(optional_text(value, "favicon"));
        return BookmarkNode::bookmark(std::move(id), std::move(title), std::move(url), std::move(description),
                                      std::move(favicon));
    }
    return Error { "unknown variant `" + type + "`, expected `bookmark` or `folder`" };
}

// One bad node at any depth fails the whole list with that node's message, so a caller does not
// get part of a tree. Calls itself through bookmark_node_from_json for subfolders.
Result<std::vector<BookmarkNode>> bookmark_nodes_from_json(const Json& value)
{
    if (!value.is_array())
        return Error { "invalid type: " + json_type_name(value) + ", expected a list of bookmark nodes" };
    std::vector<BookmarkNode> nodes;
    nodes.reserve(value.size());
    for (const auto& item : value)
        nodes.push_back(TRY(bookmark_node_from_json(item)));
    return nodes;
}

} // namespace zuvo
