// The browser database on real files: schema, every operation, the one-time migrations,
// rollback on failure and the history limits.

#include "browser/database.h"
#include "browser/icon_image.h"
#include "core/json.h"
#include "temp_directory.h"

#include <sqlite3.h>

#include <fstream>

#include "support/icon_samples.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zuvo;

namespace {

// A copy as the browser makes it: a small PNG.
const std::string png = zuvo::testing::data_url("image/png", zuvo::testing::sample_png(16, 16));

// Each test gets a new fixture object, so it starts with its own directory and an empty database,
// and row ids begin at 1. Many checks below rely on that when they name ids such as "3".
class DatabaseTest : public ::testing::Test {
protected:
    // The profile directory does not exist yet, so opening also has to create it. A failed ASSERT
    // here is fatal and googletest then skips the test body, which is why the tests may use db
    // without checking that it holds a value.
    void SetUp() override
    {
        path = dir.file("profile/browser.sqlite");
        auto opened = BrowserDatabase::open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        db.emplace(std::move(opened).value());
    }

    // Raw SQL for arranging and inspecting the file, outside the layer under test.
    void sql(const std::string& text) { ASSERT_TRUE(db->connection().execute_batch(text).ok()) << text; }
    // Reads column 0 of the first row as an integer, so the query must yield at least one row, as
    // COUNT(*) does even on an empty table. It uses EXPECT because the ASSERT macros can only be
    // used in functions returning void.
    std::int64_t count(const std::string& query)
    {
        auto statement = db->connection().prepare(query);
        EXPECT_TRUE(statement.ok()) << query;
        EXPECT_TRUE(*statement->step());
        return *statement->column_i64(0);
    }
    // Keeps the order of the entries, so comparing the result checks both which visits were found
    // and how they were sorted.
    std::vector<std::string> urls(const std::vector<HistoryEntry>& entries)
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.url);
        return out;
    }

    // Declared before db so that it is destroyed after it: the connection closes while the
    // directory object still exists. The optional around the database lets a test close it early
    // with reset() and open the same path again.
    TempDirectory dir;
    std::string path;
    std::optional<BrowserDatabase> db;
};

TEST_F(DatabaseTest, OpenCreatesDirectoryTablesAndWalModeAndCanReopen)
{
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('bookmarks', "
                    "'history_visits', 'favicons', 'metadata')"),
              4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('bookmarks_parent_order', "
                    "'bookmarks_url', 'history_url_latest', 'history_visited_at')"),
              4);
    // SQLite keeps this setting per connection, not in the file, so it has to be asked through the
    // store's own connection.
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    {
        // The braces end the statement's life before db.reset() below, so no prepared statement is
        // left on the connection when it closes.
        auto mode = db->connection().prepare("PRAGMA journal_mode");
        ASSERT_TRUE(*mode->step());
        EXPECT_EQ(*mode->column_text(0), "wal");
    }

    ASSERT_TRUE(db->record_visit("https://a.test/", "A", 5).ok());
    db.reset();
    auto again = BrowserDatabase::open(path);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(urls(*again->history(std::nullopt, 10)), std::vector<std::string> { "https://a.test/" });
}

TEST_F(DatabaseTest, OpenReportsTheOperatingSystemErrorForAnImpossibleDirectory)
{
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file. The file serves both halves of the test: first as a path component that cannot
        // be a directory, then as a file that SQLite refuses to read.
        std::ofstream(dir.file("file")) << "not a directory";
    }
    auto opened = BrowserDatabase::open(dir.file("file/sub/browser.sqlite"));
    ASSERT_FALSE(opened.ok());
    // Error 20 is ENOTDIR: "file" is an ordinary file, so "file/sub" cannot be created. The
    // message comes from the operating system, while the one below is SQLite's own text.
    EXPECT_EQ(opened.message(), "Not a directory (os error 20)");

    auto not_sqlite = BrowserDatabase::open(dir.file("file"));
    ASSERT_FALSE(not_sqlite.ok());
    EXPECT_EQ(not_sqlite.message(), "file is not a database");
}

TEST_F(DatabaseTest, FileUriNamesItsFileWithoutCreatingADirectoryFromTheUri)
{
    // Taken as a plain path, "file:/some/dir/uri.sqlite" is relative and its first component is a
    // directory named "file:". The working directory is moved into the temporary one so that such
    // a directory would appear where the last check looks for it.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto opened = BrowserDatabase::open("file:" + dir.file("uri.sqlite") + "?mode=rwc");
    // The working directory belongs to the whole process, so it is put back before the first
    // ASSERT, which could leave the function and let later tests run in the wrong place.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_TRUE(opened->record_visit("https://a.test/", "A", 1).ok());
    EXPECT_TRUE(std::filesystem::exists(dir.file("uri.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "file:"));
}

TEST_F(DatabaseTest, RecordedVisitsListNewestFirstWithTheirCachedIcon)
{
    // Icons are stored by page address, apart from visits, so one saved before the first visit is
    // already part of the entry that record_visit returns.
    ASSERT_TRUE(db->save_favicon("https://b.test/", "https://b.test/icon.png", "image/png", png).ok());
    // The later insert gets the earlier time (row 1 at 100, row 2 at 50), so ordering by id and
    // ordering by time would give opposite lists.
    auto a = db->record_visit("https://a.test/", "A", 100);
    auto b = db->record_visit("https://b.test/", "B", 50);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->id, "1");
    EXPECT_EQ(b->favicon, png);

    auto list = db->history(std::nullopt, 10000);
    ASSERT_TRUE(list.ok());
    // Ordered by row id, not by visit time.
    EXPECT_EQ(urls(*list), (std::vector<std::string> { "https://b.test/", "https://a.test/" }));
    EXPECT_EQ(*db->history_entry(1), *a);

    // The entry without an icon leaves the favicon key out altogether instead of writing null, and
    // the id is written as a string although the table holds a number.
    Json json = to_json(*b);
    EXPECT_EQ(to_compact_json(json),
              R"({"id":"2","url":"https://b.test/","title":"B","visitedAt":50,"favicon":")" + png + R"("})");
    EXPECT_EQ(to_compact_json(to_json(*a)), R"({"id":"1","url":"https://a.test/","title":"A","visitedAt":100})");
}

TEST_F(DatabaseTest, HistoryEntryErrorsAndNegativeTimes)
{
    auto missing = db->history_entry(42);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Query returned no rows");

    // The entry's time is unsigned, where -5 converted directly would become a huge number. A
    // negative time is reported as 0 instead.
    auto early = db->record_visit("https://old.test/", "Old", -5);
    ASSERT_TRUE(early.ok());
    EXPECT_EQ(early->visited_at, 0u);

    // SQLite does not convert a blob to text, even in a text column, so the title stays a blob.
    // One such row makes the whole list fail instead of being left out or shown with an empty
    // title.
    sql("INSERT INTO history_visits(url, title, visited_at) VALUES ('https://x.test/', x'00', 1)");
    auto broken = db->history(std::nullopt, 10);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.message(), "Column title holds a blob where text was expected.");
}

TEST_F(DatabaseTest, SearchTakesPercentUnderscoreAndBackslashLiterally)
{
    // Each special character has a row that holds it and a near miss that only a wildcard would
    // find: an unescaped "_" in "a_b" would also match "axb", and a bare backslash taken as the
    // escape character would turn "C:\U" into "C:U" and find "C:Users".
    const std::vector<std::pair<std::string, std::string>> visits = {
        { "https://shop.test/sale", "100% off" }, { "https://shop.test/full", "1000 off" },
        { "https://code.test/a_b", "snake" },     { "https://code.test/axb", "not snake" },
        { "https://files.test/", "C:\\Users" },   { "https://files.test/plain", "C:Users" },
        { "https://case.test/", "MiXeD Title" },
    };
    for (const auto& [url, title] : visits)
        ASSERT_TRUE(db->record_visit(url, title, 1).ok());

    struct Case {
        std::optional<std::string> search;
        std::vector<std::string> expected;
    };
    // Between them the cases show that a search looks in the address ("a_b" is only in a URL) and
    // in the title, ignores the case of ASCII letters, and trims white space at both ends,
    // including the no-break space U+00A0.
    const Case cases[] = {
        { "0%", { "https://shop.test/sale" } },
        { "a_b", { "https://code.test/a_b" } },
        { "C:\\U", { "https://files.test/" } },
        { "mixed title", { "https://case.test/" } },
        { "  \t MIXED\u00a0", { "https://case.test/" } },
        { "%", { "https://shop.test/sale" } },
        { "_", { "https://code.test/a_b" } },
        { "nothing like this", {} },
    };
    for (const auto& c : cases) {
        auto found = db->history(c.search, 10000);
        ASSERT_TRUE(found.ok()) << *c.search;
        EXPECT_EQ(urls(*found), c.expected) << "search: " << *c.search;
    }
    // Empty and white-space-only searches match every visit, like no search.
    auto all = urls(*db->history(std::nullopt, 10000));
    EXPECT_EQ(all.size(), visits.size());
    EXPECT_EQ(urls(*db->history(std::string(), 10000)), all);
    EXPECT_EQ(urls(*db->history(std::string(" \n "), 10000)), all);
}

TEST_F(DatabaseTest, HistoryListsStopAtTheirLimitOf10000)
{
    // The recursive query counts from 1 to 10005 and inserts everything in one statement, so row i
    // gets id i. With the newest first and a limit of 10000, the list runs from 10005 down to 6
    // and rows 1 to 5 fall off the end.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) "
        "INSERT INTO history_visits(url, title, visited_at) SELECT 'https://site.test/' || i, 'Page ' || i, i FROM n");
    auto list = db->history(std::nullopt, 10000);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 10000u);
    EXPECT_EQ(list->front().id, "10005");
    EXPECT_EQ(list->back().id, "6");
    // Every title starts with "Page", so all 10005 rows match and it is the limit that cuts the
    // result, not the search.
    auto search = db->history(std::string("page"), 10000);
    ASSERT_EQ(search->size(), 10000u);
    EXPECT_EQ(db->recent_distinct_history(10)->size(), 10u);
}

TEST_F(DatabaseTest, LatestVisitPerAddressAndRetitling)
{
    // The three visits get ids 1, 2 and 3. For a.test only row 3 counts as the latest, so the
    // distinct list is row 3 followed by row 2, and row 1 does not show up.
    ASSERT_TRUE(db->record_visit("https://a.test/", "first", 1).ok());
    ASSERT_TRUE(db->record_visit("https://b.test/", "other", 2).ok());
    ASSERT_TRUE(db->record_visit("https://a.test/", "second", 3).ok());

    auto recent = db->recent_distinct_history(10);
    ASSERT_TRUE(recent.ok());
    ASSERT_EQ(recent->size(), 2u);
    EXPECT_EQ((*recent)[0].id, "3");
    EXPECT_EQ((*recent)[0].title, "second");
    EXPECT_EQ((*recent)[1].url, "https://b.test/");

    // Only the newest row of the address gets the new title: row 3 is renamed and row 1 keeps
    // "first". An address that was never visited changes nothing and still reports success.
    ASSERT_TRUE(db->update_latest_visit_title("https://a.test/", "renamed").ok());
    ASSERT_TRUE(db->update_latest_visit_title("https://never.test/", "nothing").ok());
    EXPECT_EQ(db->history_entry(3)->title, "renamed");
    EXPECT_EQ(db->history_entry(1)->title, "first");
}

TEST_F(DatabaseTest, ClearingHistoryKeepsIdsRisingAndForgetsIconsOfUnbookmarkedPages)
{
    // Saving a bookmark with an icon also puts the icon in the shared favicon table. That is why
    // clearing history must look at the bookmarks before it drops an icon: kept.test is bookmarked
    // and visited, visited.test only visited.
    ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("b1", "Kept", "https://kept.test/", {}, png) }).ok());
    ASSERT_TRUE(db->save_favicon("https://visited.test/", "https://visited.test/i.ico", std::nullopt, png).ok());
    ASSERT_TRUE(db->record_visit("https://visited.test/", "V", 1).ok());
    ASSERT_TRUE(db->record_visit("https://kept.test/", "K", 2).ok());

    ASSERT_TRUE(db->clear_history().ok());
    EXPECT_TRUE(db->history(std::nullopt, 10)->empty());
    EXPECT_EQ(*db->favicon("https://visited.test/"), std::nullopt);
    EXPECT_NE(*db->favicon("https://kept.test/"), std::nullopt);
    EXPECT_EQ(db->load_bookmarks()->at(0).favicon, png);

    // Rows 1 and 2 are gone, yet the next id is 3. A plain SQLite rowid would start again at 1 in
    // an empty table, and an id still held from before the clearing could then point to a
    // different visit.
    auto next = db->record_visit("https://new.test/", "N", 3);
    EXPECT_EQ(next->id, "3");
}

// Removing the metadata key makes the next open go through the stored icons again. The four rows
// cover an SVG, an oversized image under another type, a copy that already has the right form, and
// a row with no data at all.
TEST_F(DatabaseTest, StoredIconsAreRemadeAsTheBrowsersCopiesOrDroppedOnceAtOpen)
{
    using zuvo::testing::data_url;
    using zuvo::testing::sample_png;
    // As an older browser left them: whatever a page or a file gave.
    sql("DELETE FROM metadata WHERE key = 'favicon_copies_raster_only';"
        "INSERT INTO favicons VALUES ('https://svg.test/', 'https://svg.test/i.svg', 'image/svg+xml', '"
        + data_url("image/svg+xml", zuvo::testing::svg_bomb())
        + "', 1);"
          "INSERT INTO favicons VALUES ('https://big.test/', 'https://big.test/i.ico', 'image/x-icon', '"
        + data_url("image/x-icon", sample_png(100, 100))
        + "', 1);"
          "INSERT INTO favicons VALUES ('https://own.test/', 'https://own.test/i.png', 'image/png', '"
        + png
        + "', 1);"
          "INSERT INTO favicons VALUES ('https://none.test/', 'https://none.test/i.ico', NULL, NULL, 1);");
    // A visit to the page whose icon will be dropped, so that the history list can be checked for
    // the lost icon as well as the favicon table.
    ASSERT_TRUE(db->record_visit("https://svg.test/", "S", 1).ok());
    // The old connection is closed before the file is opened again, so the work done at open is
    // the only thing that changes the rows in between.
    auto reopen = [&] {
        db.reset();
        auto opened = BrowserDatabase::open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        db.emplace(std::move(opened).value());
    };
    reopen();
    // Only the data and its type are dropped; the icon's address stays in the row.
    EXPECT_EQ(*db->favicon("https://svg.test/"), (CachedFavicon { "https://svg.test/i.svg", {}, {} }));
    EXPECT_EQ(db->history(std::nullopt, 10)->at(0).favicon, std::nullopt);
    // The image is scaled from 100 by 100 to kIconSide on each side and stored as PNG, so the type
    // changes from image/x-icon to image/png along with the data.
    EXPECT_EQ(*db->favicon("https://big.test/"),
              (CachedFavicon { "https://big.test/i.ico", data_url("image/png", sample_png(kIconSide, kIconSide)),
                               "image/png" }));
    EXPECT_EQ(*db->favicon("https://own.test/"), (CachedFavicon { "https://own.test/i.png", png, "image/png" }));
    EXPECT_EQ(*db->favicon("https://none.test/"), (CachedFavicon { "https://none.test/i.ico", {}, {} }));
    // Once: what the browser stores itself is not looked at again.
    sql("UPDATE favicons SET data_url = 'data:image/png;base64,AA==' WHERE page_url = 'https://own.test/'");
    // The replaced data is far too short to be a PNG, so a second pass over the rows would not
    // leave it as it is. Finding it unchanged shows that the first pass recorded that it was done.
    reopen();
    EXPECT_EQ(db->favicon("https://own.test/")->value().data_url, "data:image/png;base64,AA==");
}

TEST_F(DatabaseTest, BookmarksStoreOnlyTheBrowsersCopiesOfIconsGivenAsData)
{
    using zuvo::testing::data_url;
    // Gives the third bookmark's page a cached icon beforehand, so the test can tell a refused SVG
    // that leaves the old icon alone from one that clears it.
    ASSERT_TRUE(db->save_favicon("https://kept.test/", "https://kept.test/i.png", "image/png", png).ok());
    ASSERT_TRUE(
        db->save_bookmarks({
                               BookmarkNode::bookmark("a", "A", "https://big.test/", {},
                                                      data_url("image/png", zuvo::testing::sample_png(64, 64))),
                               BookmarkNode::bookmark("b", "B", "https://svg.test/", {},
                                                      data_url("image/svg+xml", zuvo::testing::svg_bomb())),
                               BookmarkNode::bookmark("c", "C", "https://kept.test/", {}, "data:image/svg+xml,<svg/>"),
                           })
            .ok());
    auto tree = *db->load_bookmarks();
    EXPECT_EQ(tree.at(0).favicon, data_url("image/png", zuvo::testing::sample_png(kIconSide, kIconSide)));
    EXPECT_EQ(tree.at(1).favicon, std::nullopt);
    EXPECT_EQ(tree.at(2).favicon, png); // an SVG replaces nothing
    // In SQL, NULL NOT LIKE a pattern is NULL and not true, so rows without data are not counted.
    // The check fails only for stored data of some other form.
    EXPECT_EQ(count("SELECT COUNT(*) FROM favicons WHERE data_url NOT LIKE 'data:image/png;base64,%'"), 0);
}

TEST_F(DatabaseTest, SavedFaviconReplacesOrKeepsItsPartsByIconAddress)
{
    const std::string page = "https://p.test/";
    struct Step {
        const char* what;
        std::string icon;
        std::optional<std::string> mime, data;
        CachedFavicon expected;
    };
    // The steps run in order on one page and each starts from what the one before left. With the
    // same icon address, an absent type or data keeps the stored value; a new address clears both,
    // since they belonged to the old icon.
    const Step steps[] = {
        { "new page", "https://p.test/a.png", "image/png", png, { "https://p.test/a.png", png, "image/png" } },
        { "same icon, nothing new",
          "https://p.test/a.png",
          std::nullopt,
          std::nullopt,
          { "https://p.test/a.png", png, "image/png" } },
        { "same icon, new type",
          "https://p.test/a.png",
          "image/x-icon",
          std::nullopt,
          { "https://p.test/a.png", png, "image/x-icon" } },
        { "other icon clears", "https://p.test/b.ico", std::nullopt, std::nullopt, { "https://p.test/b.ico", {}, {} } },
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(db->save_favicon(page, step.icon, step.mime, step.data).ok()) << step.what;
        EXPECT_EQ(*db->favicon(page), step.expected) << step.what;
    }
    // An unknown page is a successful lookup with an empty value, not an error.
    EXPECT_EQ(*db->favicon("https://unknown.test/"), std::nullopt);
}

// The tree has the shapes that are easily lost in storage: a nested folder, an empty folder, and
// an empty description (b2) next to an absent one (b3). Each call builds a new tree, so a test may
// edit its copy and still compare with the original.
std::vector<BookmarkNode> sample_tree()
{
    return {
        BookmarkNode::folder(
            "f1", "Work & play",
            {
                BookmarkNode::bookmark("b1", "Docs", "https://docs.test/", std::string("read me")),
                BookmarkNode::folder("f2", "Empty"),
                BookmarkNode::bookmark("b2", "Blank description", "https://blank.test/", std::string()),
            }),
        BookmarkNode::bookmark("b3", "Top", "https://top.test/"),
    };
}

TEST_F(DatabaseTest, BookmarkTreeRoundTripsWithOrderPositionsAndDescriptions)
{
    ASSERT_TRUE(db->save_bookmarks(sample_tree()).ok());
    EXPECT_EQ(*db->load_bookmarks(), sample_tree());
    // Positions count from 0 within each parent: in f1, b1 is 0, the empty folder f2 is 1 and b2
    // is 2.
    EXPECT_EQ(count("SELECT position FROM bookmarks WHERE id = 'b2'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE id = 'b1' AND parent_id = 'f1' AND position = 0"), 1);
    EXPECT_EQ(*db->bookmark_url("b1"), "https://docs.test/");
    // A folder and an unknown id give the same empty answer, so callers cannot tell the two apart
    // by this method.
    EXPECT_EQ(*db->bookmark_url("f1"), std::nullopt);
    EXPECT_EQ(*db->bookmark_url("missing"), std::nullopt);

    ASSERT_TRUE(db->save_bookmarks({}).ok());
    EXPECT_TRUE(db->load_bookmarks()->empty());
    // Counted in the table itself, because load_bookmarks leaves out rows whose parent is missing
    // and would not show nested rows left behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 0);
}

// A tree sent back as it was loaded writes no row and no icon; each kind of edit writes what
// it changed, and the stored tree is then exactly the one sent, however the rows moved.
TEST_F(DatabaseTest, SavingWritesOnlyWhatChanged)
{
    auto tree = sample_tree();
    tree[1].favicon = png;
    ASSERT_TRUE(db->save_bookmarks(tree).ok());
    const auto loaded = *db->load_bookmarks();
    // total_changes() counts the rows this connection has inserted, updated or deleted since it
    // was opened, so it also reveals a row rewritten with the same values.
    const auto writes = count("SELECT total_changes()");
    const auto stamp = count("SELECT updated_at FROM favicons WHERE page_url = 'https://top.test/'");
    // Sets a time that a real save would not produce, so a rewritten icon row would stand out. The
    // tree has one icon, so this changes one row, which is the 1 added to the count below. The
    // check on stamp confirms that the original time was a different one.
    sql("UPDATE favicons SET updated_at = 1");
    auto unchanged = db->save_bookmark_changes(loaded);
    ASSERT_TRUE(unchanged.ok()) << unchanged.message();
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(count("SELECT total_changes()"), writes + 1); // the UPDATE above only
    EXPECT_EQ(count("SELECT updated_at FROM favicons"), 1);
    EXPECT_GT(stamp, 1);

    using Edit = std::function<void(std::vector<BookmarkNode>&)>;
    // Every edit starts from the loaded sample: t[0] is folder f1 with b1, f2 and b2, and t[1] is
    // bookmark b3.
    const std::pair<const char*, Edit> edits[] = {
        { "renamed", [](auto& t) { t[0].children[1].title = "Renamed"; } },
        { "described", [](auto& t) { t[0].children[0].description.reset(); } },
        { "reordered", [](auto& t) { std::swap(t[0], t[1]); } },
        { "moved out of its folder, which is deleted",
          [](auto& t) {
              // Copied first, because erasing the folder destroys its children. The result is b3
              // followed by b1: b1 has to survive the removal of its old parent's row, while f2
              // and b2 go with the folder.
              auto kept = t[0].children[0];
              t.erase(t.begin());
              t.push_back(kept);
          } },
        { "moved into a new folder",
          [](auto& t) {
              // The bookmark ends up two folders deeper than the sample's own nesting starts,
              // under a parent that has no row yet: f1, then f2, then the new folder, then b3.
              auto top = t[1];
              t.erase(t.begin() + 1);
              t[0].children[1].children.push_back(BookmarkNode::folder("new", "New", { top }));
          } },
        { "a bookmark became a folder of that id",
          [](auto& t) {
              // The id b3 stays but its kind changes, so the row has to lose its address and be
              // able to take the child x.
              t[1] = BookmarkNode::folder("b3", "Now a folder", { BookmarkNode::bookmark("x", "X", "x") });
          } },
        { "everything deleted", [](auto& t) { t.clear(); } },
    };
    for (const auto& [name, edit] : edits) {
        // Puts the loaded tree back before each edit, so the cases do not depend on one another or
        // on their order.
        ASSERT_TRUE(db->save_bookmarks(loaded).ok()) << name;
        auto changed = loaded;
        edit(changed);
        auto saved = db->save_bookmark_changes(changed);
        ASSERT_TRUE(saved.ok()) << name << ": " << saved.message();
        EXPECT_TRUE(*saved) << name;
        EXPECT_EQ(*db->load_bookmarks(), changed) << name;
        // Compares the raw number of rows with the number of nodes in the tree, which catches
        // leftover rows that load_bookmarks would skip. The walk keeps a stack of child lists and
        // adds up their sizes; the unedited sample would give 2 at the top and 3 in f1, so 5.
        EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), [&] {
            std::int64_t nodes = 0;
            std::vector<const std::vector<BookmarkNode>*> lists { &changed };
            while (!lists.empty()) {
                auto* list = lists.back();
                lists.pop_back();
                nodes += static_cast<std::int64_t>(list->size());
                for (const auto& node : *list)
                    lists.push_back(&node.children);
            }
            return nodes;
        }()) << name;
    }
}

TEST_F(DatabaseTest, BookmarkIconsGoToTheCacheWithoutLosingTheRealIconAddress)
{
    // A data URL on a page without a row creates one.
    ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("b", "B", "https://b.test/", {}, png) }).ok());
    // No real icon address is known for this page, so the data URL itself fills the address field
    // too.
    EXPECT_EQ(*db->favicon("https://b.test/"), (CachedFavicon { png, png, "image/png" }));
    EXPECT_EQ(db->load_bookmarks()->at(0).favicon, png);

    // Saving the loaded tree (icons as data URLs) keeps the real icon address.
    ASSERT_TRUE(db->save_favicon("https://c.test/", "https://c.test/c.png", "image/png", png).ok());
    // The icon arrives as data although the row already has a proper address. If the data URL were
    // written over it, every load followed by a save would lose where the icon came from.
    ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("c", "C", "https://c.test/", {}, png) }).ok());
    EXPECT_EQ(db->favicon("https://c.test/")->value().icon_url, "https://c.test/c.png");

    // The same icon address keeps the cached data; another one clears it.
    ASSERT_TRUE(
        db->save_bookmarks({ BookmarkNode::bookmark("c", "C", "https://c.test/", {}, "https://c.test/c.png") }).ok());
    // The bookmark was saved with an address but loads with the cached data: a loaded tree shows
    // the data, never the bare address. So once the new address below clears the data, the
    // bookmark has no icon to show.
    EXPECT_EQ(db->load_bookmarks()->at(0).favicon, png);
    ASSERT_TRUE(
        db->save_bookmarks({ BookmarkNode::bookmark("c", "C", "https://c.test/", {}, "https://c.test/new.ico") }).ok());
    EXPECT_EQ(*db->favicon("https://c.test/"), (CachedFavicon { "https://c.test/new.ico", {}, {} }));
    EXPECT_EQ(db->load_bookmarks()->at(0).favicon, std::nullopt);
}

// A second connection reads the tree as the store was when its read began while the store's own
// connection goes on writing, and never writes; every change to what the tree shows (its rows, a
// bookmarked page's icon) moves the store's revision, by which such a read is told from the
// stored tree, and nothing else moves it.
TEST_F(DatabaseTest, AReadersViewHoldsAndTheRevisionFollowsEveryChangeToTheTree)
{
    ASSERT_TRUE(db->save_bookmarks(sample_tree()).ok());
    auto reader = BrowserDatabase::open_reader(path);
    ASSERT_TRUE(reader.ok()) << reader.message();
    {
        // The object returned here keeps the read open until the block ends. In WAL mode a writer
        // can commit meanwhile, and the reader goes on seeing the tree as it was; after the block,
        // the next load sees the new one.
        auto read = reader->begin_read();
        ASSERT_TRUE(read.ok()) << read.message();
        const auto before = db->bookmark_tree_revision();
        ASSERT_TRUE(db->save_bookmark_changes({ BookmarkNode::bookmark("z", "Z", "https://z.test/") }).ok());
        EXPECT_NE(db->bookmark_tree_revision(), before);
        EXPECT_EQ(*reader->load_bookmarks(), sample_tree());
    }
    const std::vector<BookmarkNode> stored { BookmarkNode::bookmark("z", "Z", "https://z.test/") };
    EXPECT_EQ(*reader->load_bookmarks(), stored);
    EXPECT_FALSE(reader->save_bookmarks({}).ok());
    EXPECT_EQ(*db->load_bookmarks(), stored);

    // The changes return results of different types. This reduces them to a plain Status that
    // keeps the error and drops the value, so that they fit in one table.
    const auto done = [](auto result) { return result.ok() ? Status {} : Status(result.error()); };
    struct Case {
        const char* change;
        std::function<Status()> make;
        bool moves;
    };
    // The cases run in order on the same store and the order matters: the unchanged save comes
    // before z.test gets an icon, the icon must arrive while z.test is still bookmarked, and the
    // removal of everything comes last.
    const Case cases[] = {
        { "a visit", [&] { return done(db->record_visit("https://z.test/", "Z", 1)); }, false },
        { "a save of the same tree", [&] { return done(db->save_bookmark_changes(stored)); }, false },
        { "an icon of a page no bookmark names",
          [&] { return db->save_favicon("https://other.test/", "https://other.test/i.png", "image/png", png); },
          false },
        { "history cleared", [&] { return db->clear_history(); }, false },
        { "an icon of a bookmarked page",
          [&] { return db->save_favicon("https://z.test/", "https://z.test/i.png", "image/png", png); }, true },
        { "a retitled bookmark",
          [&] { return done(db->save_bookmark_changes({ BookmarkNode::bookmark("z", "Zed", "https://z.test/") })); },
          true },
        { "an import",
          [&] { return done(db->import_bookmarks_html("<DL><DT><A HREF=\"https://i.test/\">I</A></DL>")); }, true },
        { "the whole tree removed", [&] { return db->save_bookmarks({}); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const auto before = db->bookmark_tree_revision();
        ASSERT_TRUE(c.make().ok());
        EXPECT_EQ(db->bookmark_tree_revision() != before, c.moves);
    }
}

TEST_F(DatabaseTest, FailedSaveRollsBackTheWholeTree)
{
    ASSERT_TRUE(db->save_bookmarks(sample_tree()).ok());
    // The first node is valid and brings an icon; the second breaks the unique id. Afterwards the
    // old tree must be back and the icon of 1.test absent, so the rollback covers the favicon
    // table as well as the bookmarks.
    auto duplicate = db->save_bookmarks({ BookmarkNode::bookmark("same", "1", "https://1.test/", {}, png),
                                          BookmarkNode::bookmark("same", "2", "https://2.test/") });
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.message(), "UNIQUE constraint failed: bookmarks.id");
    EXPECT_EQ(*db->load_bookmarks(), sample_tree());
    EXPECT_EQ(*db->favicon("https://1.test/"), std::nullopt);

    // Another process holding the write lock.
    sqlite3* other = nullptr;
    // SQLite locks apply between connections, so a second one in the same process stands in for
    // another program. BEGIN IMMEDIATE takes the write lock at once, without having to write
    // anything.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto locked = db->save_bookmarks({});
    // The lock is released and the handle closed before the result is checked, since a failed
    // ASSERT would leave the test with both still held.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.message(), "database is locked");
    EXPECT_EQ(*db->load_bookmarks(), sample_tree());
    ASSERT_TRUE(db->save_bookmarks({}).ok()); // the connection is usable again
}

TEST_F(DatabaseTest, RowsOutsideTheTreeAndNullAddressesLoadTolerantly)
{
    // With foreign keys enforced, the row whose parent 'gone' does not exist would be refused, so
    // they are off for the inserts and on again afterwards. Neither row names a url, so both store
    // NULL there.
    sql("PRAGMA foreign_keys = OFF;"
        "INSERT INTO bookmarks(id, parent_id, position, kind, title) VALUES ('orphan', 'gone', 0, 'bookmark', 'x');"
        "INSERT INTO bookmarks(id, parent_id, position, kind, title) VALUES ('nourl', NULL, 0, 'bookmark', 'No url');"
        "PRAGMA foreign_keys = ON;");
    auto tree = db->load_bookmarks();
    ASSERT_TRUE(tree.ok());
    // The orphan is left out without making the load fail, and the NULL address of the other row
    // becomes an empty string.
    ASSERT_EQ(tree->size(), 1u);
    EXPECT_EQ(tree->at(0).id, "nourl");
    EXPECT_EQ(tree->at(0).url, "");
}

TEST_F(DatabaseTest, LegacyHistoryIsImportedOnceInListOrder)
{
    auto entry = [](std::string url) { return HistoryEntry { "", url, url + " title", 7, std::nullopt }; };
    // The legacy list has the newest entry first, while history is sorted by falling id. The
    // entries are therefore inserted from the back: C gets id 1, B gets 2 and A gets 3, and the
    // list reads A, B, C again.
    ASSERT_TRUE(db->import_history_once({ entry("A"), entry("B"), entry("C") }).ok());
    EXPECT_EQ(urls(*db->history(std::nullopt, 10)), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_EQ(db->history_entry(3)->url, "A");

    ASSERT_TRUE(db->import_history_once({ entry("D") }).ok());
    EXPECT_EQ(db->history(std::nullopt, 10)->size(), 3u);
}

TEST_F(DatabaseTest, LegacyHistoryOnlyFillsAnEmptyTableButAlwaysSetsTheFlag)
{
    // One existing visit is enough to keep the legacy entries out. The flag is still set, so
    // emptying the table later does not let them in.
    ASSERT_TRUE(db->record_visit("https://existing.test/", "E", 1).ok());
    ASSERT_TRUE(db->import_history_once({ HistoryEntry { "", "X", "X", 1, {} } }).ok());
    EXPECT_EQ(db->history(std::nullopt, 10)->size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM metadata WHERE key = 'legacy_json_history_migrated' AND value = '1'"), 1);
}

TEST_F(DatabaseTest, FailedMigrationsRollBackAndRunAgainNextTime)
{
    // Temporary triggers belong to this connection and are not stored in the file. RAISE(ABORT)
    // makes the insert of a 'bad' row fail with the given text, which is how "refused" reaches the
    // messages checked below.
    sql("CREATE TEMP TRIGGER refuse_visit BEFORE INSERT ON history_visits WHEN NEW.url = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TEMP TRIGGER refuse_bookmark BEFORE INSERT ON bookmarks WHEN NEW.id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto history
        = db->import_history_once({ HistoryEntry { "", "good", "g", 1, {} }, HistoryEntry { "", "bad", "b", 1, {} } });
    ASSERT_FALSE(history.ok());
    EXPECT_EQ(history.message(), "refused");
    auto bookmarks = db->migrate_bookmarks_once({ BookmarkNode::bookmark("good", "g", "https://g.test/"),
                                                  BookmarkNode::bookmark("bad", "b", "https://b.test/") });
    ASSERT_FALSE(bookmarks.ok());
    EXPECT_EQ(bookmarks.message(), "refused");
    EXPECT_EQ(count("SELECT COUNT(*) FROM history_visits"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 0);
    // Both migration flags end in "migrated", so one pattern covers them. A flag left behind by a
    // failed run would stop the next attempt, and the old data would never be taken over.
    EXPECT_EQ(count("SELECT COUNT(*) FROM metadata WHERE key LIKE '%migrated'"), 0);

    sql("DROP TRIGGER refuse_visit; DROP TRIGGER refuse_bookmark;");
    ASSERT_TRUE(db->import_history_once({ HistoryEntry { "", "good", "g", 1, {} } }).ok());
    EXPECT_EQ(db->history(std::nullopt, 10)->size(), 1u);
    EXPECT_EQ(db->migrate_bookmarks_once({ BookmarkNode::bookmark("good", "g", "https://g.test/") })->size(), 1u);
}

TEST_F(DatabaseTest, LegacyBookmarksAreTakenOverOnceAndOnlyIntoAnEmptyTable)
{
    auto legacy = sample_tree();
    // The method returns the tree that is stored after the call, not the one passed in. This is
    // why the second call, given another tree, still answers with the first.
    EXPECT_EQ(*db->migrate_bookmarks_once(legacy), legacy);
    auto other = std::vector<BookmarkNode> { BookmarkNode::bookmark("z", "Z", "https://z.test/") };
    EXPECT_EQ(*db->migrate_bookmarks_once(other), legacy);

    ASSERT_TRUE(db->save_bookmarks({}).ok());
    EXPECT_TRUE(db->migrate_bookmarks_once(legacy)->empty()); // the flag is set for good
}

TEST_F(DatabaseTest, LegacyBookmarksNeverJoinAnExistingTree)
{
    ASSERT_TRUE(db->save_bookmarks({ BookmarkNode::bookmark("mine", "Mine", "https://mine.test/") }).ok());
    auto result = db->migrate_bookmarks_once(sample_tree());
    ASSERT_TRUE(result.ok());
    // The user's own tree comes back untouched, and the flag is set although nothing was taken
    // over, as with history.
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(result->at(0).id, "mine");
    EXPECT_EQ(count("SELECT COUNT(*) FROM metadata WHERE key = 'localstorage_bookmarks_migrated'"), 1);
}

TEST(BookmarkJson, WritesTaggedNodesAndReadsThemStrictly)
{
    auto tree = sample_tree();
    // The conversion to JSON needs no database, so an icon given as an address is written as it
    // stands instead of being looked up in the cache.
    tree[1].favicon = "https://top.test/i.ico";
    // The exact text fixes the order of the keys and what is left out: an absent description or
    // favicon has no key, an empty description is written as "", and a folder has its children
    // list even when it is empty.
    EXPECT_EQ(
        to_compact_json(to_json(tree)),
        R"([{"type":"folder","id":"f1","title":"Work & play","children":[)"
        R"({"type":"bookmark","id":"b1","title":"Docs","url":"https://docs.test/","description":"read me"},)"
        R"({"type":"folder","id":"f2","title":"Empty","children":[]},)"
        R"({"type":"bookmark","id":"b2","title":"Blank description","url":"https://blank.test/","description":""}]},)"
        R"({"type":"bookmark","id":"b3","title":"Top","url":"https://top.test/","favicon":"https://top.test/i.ico"}])");
    EXPECT_EQ(*bookmark_nodes_from_json(to_json(tree)), tree);
    // The answer written straight as text is the same text, escapes and all.
    tree[0].children[0].title = "Say \"hi\"\n\\ caf\xC3\xA9 \x01";
    // The byte 0xFF cannot occur in UTF-8. The direct text writer has to treat it, and the quotes,
    // newline, backslash and control character in the title, exactly as the route through Json
    // does.
    tree[0].children[0].description = std::string("bad \xFF");
    EXPECT_EQ(to_json_text(tree).text, to_compact_json(to_json(tree)));
    EXPECT_EQ(to_json_text({}).text, "[]");

    // Reading is lenient in two points: an unknown key is ignored, and a folder without children
    // is read as an empty one.
    auto folder = bookmark_node_from_json(*parse_json(R"({"type":"folder","id":"f","title":"F","extra":1})"));
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->children.empty());

    // The "link" node has no url either, but the error names the type, so an unknown type is
    // reported before the missing field.
    const std::pair<const char*, const char*> refused[] = {
        { R"({"id":"x","title":"t","url":"u"})", "missing field `type`" },
        { R"({"type":"bookmark","id":"x","title":"t"})", "missing field `url`" },
        { R"({"type":"link","id":"x","title":"t"})", "unknown variant `link`, expected `bookmark` or `folder`" },
        { R"({"type":"folder","id":"x","title":"t","children":{}})",
          "invalid type: an object, expected a list of bookmark nodes" },
        { R"({"type":"bookmark","id":7,"title":"t","url":"u"})", "invalid type: a number, expected a string for `id`" },
    };
    for (const auto& [text, message] : refused) {
        // All the texts are valid JSON, so the parse result can be used directly and the refusal
        // comes from reading the node.
        auto node = bookmark_node_from_json(*parse_json(text));
        ASSERT_FALSE(node.ok()) << text;
        EXPECT_EQ(node.message(), message) << text;
    }
}

} // namespace
