// The history and bookmark commands on the headless platform, through the real bridge and a
// real database file: caller rules, answers, events to the browser windows and the
// operations that page loads and title changes call.

#include "bridge.h"
#include "commands/history.h"
#include "services/bookmarks.h"
#include "services/history.h"
#include "platform/headless/headless_platform.h"
#include "temp_directory.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include "support/icon_samples.h"
#include "support/table_call.h"

#include <gtest/gtest.h>

using namespace zuvo;
using namespace zuvo::commands;
using zuvo::platform::HeadlessPlatform;
using zuvo::testing::call_command;

namespace {

// What a command answered once it settled: `text` holds the JSON of the answer when `ok` is true,
// and the error sentence when it is false.
struct Outcome {
    bool ok;
    std::string text;
};

class HistoryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result is checked before its value is moved out, and the open database goes into the
        // shared state before any command can run, because the commands and services read it from
        // there.
        auto db = BrowserDatabase::open(dir.file("browser.sqlite"));
        ASSERT_TRUE(db.ok()) << db.message();
        *state.database.lock() = std::move(db).value();
        ASSERT_TRUE(app.create_window({ .label = "main" }).ok());
        ASSERT_TRUE(app.create_window({ .label = "browser-window-2" }).ok());
        // A page view inside "main". It serves as a caller that must be refused and as a view that
        // must receive no history events.
        ASSERT_TRUE(
            app.create_child_view({ .label = "page-tab-1", .window_label = "main", .url = "https://a.test/" }).ok());
        dispatcher.install();
        // Drops the requests recorded while the windows and the view were made, so a test that
        // counts requests sees only those its own commands caused.
        app.clear_requests();
    }

    // Sends a command through the platform as the view `label` would, so the arguments travel as
    // JSON text and are parsed and checked by the bridge. A test that needs a second window as the
    // caller passes its label.
    Outcome call(const std::string& command, const std::string& args = "{}", const std::string& label = "main")
    {
        auto outcome = app.invoke(label, command, args);
        EXPECT_TRUE(app.run_until([&] { return outcome->settled(); })) << command << " never settled";
        // The answer's fields are read under its own mutex. A command that never settled has no
        // `ok` value and counts as failed, after the expectation above has already reported it.
        std::lock_guard guard(outcome->mutex);
        return { outcome->ok.value_or(false), outcome->text };
    }
    // For commands that are expected to succeed. A failure returns a null Json, the same value a
    // command without an answer gives, so only the expectation inside tells the two apart.
    Json answer(const std::string& command, const std::string& args = "{}")
    {
        auto outcome = call(command, args);
        EXPECT_TRUE(outcome.ok) << command << ": " << outcome.text;
        // Bookmark trees nest deeply, so the text is parsed with the bookmark depth bound instead
        // of the parser's default.
        return outcome.ok ? *parse_json(outcome.text, kMaxBookmarkJsonDepth) : Json();
    }
    // The payloads of one event that a window received, in order.
    std::vector<Json> received(const std::string& label, std::string_view event)
    {
        std::vector<Json> out;
        for (const auto& sent : app.events_to(label)) {
            if (sent.name == event)
                out.push_back(*parse_json(sent.payload_json));
        }
        return out;
    }
    // Writes the bytes unchanged, which the encoding tests need. The unnamed stream is closed at
    // the end of its statement, so the content is on file before the path is returned.
    std::string bookmark_file(const std::string& name, const std::string& html)
    {
        std::ofstream(dir.file(name), std::ios::binary) << html;
        return dir.file(name);
    }
    static std::string path_args(const std::string& path) { return to_compact_json(Json { { "path", path } }); }

    // The order of these members matters: the platform takes its folders from `dir`, and the
    // dispatcher is built on the platform and the state. Destruction runs the other way, so the
    // directory goes last.
    TempDirectory dir;
    HeadlessPlatform app { platform::PlatformOptions { dir.path() / "data", dir.path() / "cache", false } };
    BrowserState state;
    bridge::Dispatcher dispatcher { app, state };
};

// Runs the commands directly with a hand-made context instead of through `call`, so the caller
// label can be any string, even one that belongs to no view.
TEST_F(HistoryCommandsTest, EveryCommandRefusesCallersOtherThanTheBrowserInterface)
{
    using Run = std::function<Result<Json>(CommandContext&)>;
    // Each command is paired with its own refusal sentence. The arguments are well formed and the
    // file paths do not exist, so a command that touched the file before checking its caller would
    // answer with a file error and fail the comparison.
    const std::pair<Run, const char*> commands[] = {
        { [](auto& c) { return call_command("get_history", c); },
          "History is only available to the trusted browser UI" },
        { [](auto& c) {
             return call_command("search_history", c, { { "query", "x" } });
         },
          "History is only available to the trusted browser UI" },
        { [](auto& c) { return call_command("clear_history", c); },
          "History can only be cleared from the trusted browser UI" },
        { [](auto& c) { return call_command("clear_browsing_data", c); },
          "Browsing data can only be cleared from the trusted browser UI" },
        { [](auto& c) {
             return call_command("load_bookmarks", c, { { "legacyBookmarks", Json::array() } });
         },
          "Bookmarks are only available to the trusted browser UI" },
        { [](auto& c) {
             return call_command("save_bookmarks", c, { { "bookmarks", Json::array() } });
         },
          "Bookmarks can only be changed from the trusted browser UI" },
        { [](auto& c) {
             return call_command("import_bookmarks_html", c, { { "path", "/nonexistent" } });
         },
          "Bookmarks can only be imported from the trusted browser UI" },
        { [](auto& c) {
             return call_command("export_bookmarks_html", c, { { "path", "/nonexistent/x.html" } });
         },
          "Bookmarks can only be exported from the trusted browser UI" },
    };
    // One stored bookmark makes a wrongly accepted save visible: the refused callers send an empty
    // list, and the count below must still be 1.
    ASSERT_TRUE(
        state.database.lock()->value().save_bookmarks({ BookmarkNode::bookmark("k", "K", "https://k.test/") }).ok());
    // Near misses of the accepted labels: "browser-window" lacks the final hyphen, "Main" differs
    // only in case, and the empty label matches nothing. Five labels against eight commands make
    // 40 refusals.
    for (const char* label : { "page-tab-1", "address-suggestions-main", "browser-window", "Main", "" }) {
        for (const auto& [run, sentence] : commands) {
            CommandContext ctx { Caller { label, "main", {} }, app, state };
            auto result = run(ctx);
            ASSERT_FALSE(result.ok()) << label;
            EXPECT_EQ(result.message(), sentence) << label;
        }
    }
    // The refused clear_browsing_data calls must not have reached the platform either.
    EXPECT_TRUE(app.requests("clear_website_data").empty());
    EXPECT_EQ(state.database.lock()->value().load_bookmarks()->size(), 1u);

    // "browser-window-" with nothing after it is a browser interface.
    CommandContext ctx { Caller { "browser-window-", "browser-window-", {} }, app, state };
    EXPECT_TRUE(get_history(ctx).ok());
}

TEST_F(HistoryCommandsTest, NoDatabaseOrAPoisonedLockAnswersOneSentence)
{
    *state.database.lock() = std::nullopt;
    // All three commands get the same arguments. Only load_bookmarks needs the list, and the
    // expected sentence shows that the extra key does not get the other two refused for their
    // arguments.
    for (const char* command : { "get_history", "clear_history", "load_bookmarks" }) {
        auto outcome = call(command, R"({"legacyBookmarks":[]})");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, "Browser database is unavailable") << command;
    }
    // Poisoning comes after the checks of the empty database, since the lock stays poisoned for
    // the rest of the test.
    state.database.poison();
    EXPECT_EQ(call("search_history", R"({"query":""})").text, "Browser database is unavailable");
    EXPECT_EQ(services::current_history(state).message(), "Browser database is unavailable");

    ::testing::internal::CaptureStderr();
    // Neither service returns an error to its caller. The failed visit writes one line to stderr,
    // while the failed title change writes nothing, so the captured text must be exactly that one
    // line.
    services::record_history_visit(app, state, "https://a.test/", "A");
    services::update_history_entry_title(app, state, "https://a.test/", "B");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "could not record browsing history: Browser database is unavailable\n");
    EXPECT_TRUE(app.events().empty());
}

// Follows a visit from the service into the database, the cache and the windows. Two visits to one
// address stay two entries, and the newest comes first.
TEST_F(HistoryCommandsTest, RecordedVisitsReachTheCacheEveryWindowAndTheCommands)
{
    services::record_history_visit(app, state, "https://a.test/", "First");
    services::record_history_visit(app, state, "https://a.test/", "Second");
    services::record_history_visit(app, state, "https://b.test/100%_sale", "Sale");

    Json history = answer("get_history");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["url"], "https://b.test/100%_sale");
    // Ids are handed out as strings; the third visit recorded in a fresh database has the id "3".
    EXPECT_EQ(history[0]["id"], "3");
    EXPECT_EQ(state.history_cache.lock()->size(), 3u);
    // Each visit sends one event to both browser windows, and the event carries the whole history,
    // not only the new entry. So the last of the three equals what get_history answers.
    for (const char* window : { "main", "browser-window-2" }) {
        auto events = received(window, "browser://history-changed");
        ASSERT_EQ(events.size(), 3u) << window;
        EXPECT_EQ(events.back(), history) << window;
    }
    EXPECT_TRUE(received("page-tab-1", "browser://history-changed").empty());

    // The first two queries are literal pieces of "100%_sale" and find that one visit; "x%" occurs
    // nowhere and finds none. A query of blanks only answers the whole history.
    EXPECT_EQ(answer("search_history", R"({"query":"0%_"})").size(), 1u);
    EXPECT_EQ(answer("search_history", R"({"query":"_sale"})").size(), 1u);
    EXPECT_EQ(answer("search_history", R"({"query":"x%"})").size(), 0u);
    EXPECT_EQ(answer("search_history", R"({"query":"   "})"), history);

    // A title change renames only the newest visit of that address; one for an address
    // without a visit still sends the history to every window.
    services::update_history_entry_title(app, state, "https://a.test/", "Renamed");
    // The list is now Sale, Second, First, so the rename lands on index 1 and index 2 keeps its
    // title. Three visits and two title changes make the five events counted below.
    services::update_history_entry_title(app, state, "about:blank", "Nothing");
    history = answer("get_history");
    EXPECT_EQ(history[1]["title"], "Renamed");
    EXPECT_EQ(history[2]["title"], "First");
    EXPECT_EQ(received("browser-window-2", "browser://history-changed").size(), 5u);
    EXPECT_EQ(state.history_cache.lock()->at(1).title, "Renamed");
}

TEST_F(HistoryCommandsTest, ClearingHistoryEmptiesEverythingButBookmarks)
{
    // The lock is held only for this statement, so the commands below can take it themselves. The
    // reference stays valid because this test never replaces the database in the state.
    auto& db = state.database.lock()->value();
    // A copy as the browser makes it: a small PNG.
    const std::string png = zuvo::testing::data_url("image/png", zuvo::testing::sample_png(16, 16));
    ASSERT_TRUE(db.save_bookmarks({ BookmarkNode::bookmark("k", "Kept", "https://kept.test/", {}, png) }).ok());
    // The same picture is stored twice, once inside the bookmark and once as the favicon of a
    // visited page. Clearing must drop the second and keep the first.
    ASSERT_TRUE(db.save_favicon("https://visited.test/", "https://visited.test/i.png", "image/png", png).ok());
    services::record_history_visit(app, state, "https://visited.test/", "Visited");

    EXPECT_EQ(answer("clear_history"), Json());
    EXPECT_TRUE(answer("get_history").empty());
    EXPECT_TRUE(state.history_cache.lock()->empty());
    // The windows are told of the clearing with an empty list, not with a separate kind of event.
    EXPECT_EQ(received("browser-window-2", "browser://history-changed").back(), Json::array());
    EXPECT_EQ(*db.favicon("https://visited.test/"), std::nullopt);
    Json bookmarks = answer("load_bookmarks", R"({"legacyBookmarks":[]})");
    EXPECT_EQ(bookmarks[0]["favicon"], png);

    services::record_history_visit(app, state, "https://again.test/", "Again");
    // Only the cache is poisoned, not the database, so the command can delete the rows and then
    // fails at the cache. The check after it reads the database directly to show that the deletion
    // was done despite the error.
    state.history_cache.poison();
    auto outcome = call("clear_history");
    EXPECT_EQ(outcome.text, "History is unavailable");
    EXPECT_TRUE(db.history(std::nullopt, 10)->empty()); // the visits were deleted before
}

TEST_F(HistoryCommandsTest, ClearingBrowsingDataClearsTheWebsiteStoreEvenWithoutPageViews)
{
    // Removes the only page view, then drops the requests made so far. The one request expected
    // below must therefore come from the command itself and cannot depend on an open page.
    ASSERT_TRUE(app.close_view("page-tab-1").ok());
    app.clear_requests();
    services::record_history_visit(app, state, "https://a.test/", "A");
    EXPECT_EQ(answer("clear_browsing_data"), Json());
    EXPECT_EQ(app.requests("clear_website_data").size(), 1u);
    EXPECT_TRUE(answer("get_history").empty());
    EXPECT_EQ(received("main", "browser://history-changed").back(), Json::array());
}

TEST_F(HistoryCommandsTest, LegacyBookmarksAreTakenOverOnceAndMalformedNodesRefused)
{
    const std::string legacy = R"({"legacyBookmarks":[{"type":"folder","id":"f","title":"Old","children":[)"
                               R"({"type":"bookmark","id":"b","title":"B","url":"https://b.test/","extra":true}]}]})";
    // The unknown field "extra" is accepted but not stored, so the answer is the legacy tree
    // without it.
    Json tree = answer("load_bookmarks", legacy);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(to_compact_json(tree),
              R"([{"type":"folder","id":"f","title":"Old","children":[)"
              R"({"type":"bookmark","id":"b","title":"B","url":"https://b.test/"}]}])");
    // The second call brings a different legacy list and still gets the stored tree, so a window
    // that keeps sending its old list cannot overwrite newer bookmarks.
    EXPECT_EQ(answer("load_bookmarks", R"({"legacyBookmarks":[{"type":"bookmark","id":"x","title":"X","url":"u"}]})"),
              tree);
    EXPECT_TRUE(received("browser-window-2", "browser://bookmarks-changed").empty());

    // A bookmark without an address fails while the arguments are parsed, so the save never starts
    // and the stored tree stays as it was.
    auto missing = call("save_bookmarks", R"({"bookmarks":[{"type":"bookmark","id":"x","title":"X"}]})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "invalid args `bookmarks` for command `save_bookmarks`: missing field `url`");
    EXPECT_EQ(answer("load_bookmarks", R"({"legacyBookmarks":[]})"), tree);
}

TEST_F(HistoryCommandsTest, SavedBookmarksReachTheOtherWindowsOnlyWhenTheTreeChanged)
{
    const std::string tree = R"([{"type":"bookmark","id":"a","title":"A","url":"https://a.test/"}])";
    EXPECT_EQ(answer("save_bookmarks", R"({"bookmarks":)" + tree + "}"), Json());
    // The window that saved already has the tree, so it gets no event; only the other window does.
    EXPECT_TRUE(received("main", "browser://bookmarks-changed").empty());
    auto events = received("browser-window-2", "browser://bookmarks-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(to_compact_json(events[0]), tree);

    // The other window saving what it was sent changes nothing and sends nothing back.
    auto echo = call("save_bookmarks", R"({"bookmarks":)" + tree + "}", "browser-window-2");
    EXPECT_TRUE(echo.ok) << echo.text;
    EXPECT_TRUE(received("main", "browser://bookmarks-changed").empty());
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed").size(), 1u);

    // The folder and the bookmark inside it share the id "a". The database refuses the second row,
    // its message becomes the answer, and no event follows: the count stays at 1.
    auto duplicate = call("save_bookmarks",
                          R"({"bookmarks":[{"type":"folder","id":"a","title":"F","children":[)"
                          R"({"type":"bookmark","id":"a","title":"A","url":"https://a.test/"}]}]})");
    EXPECT_EQ(duplicate.text, "UNIQUE constraint failed: bookmarks.id");
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed").size(), 1u);

    // Called from the core there is no saving window to leave out, so both windows get the tree:
    // "main" its first event, the other window its second.
    EXPECT_TRUE(services::emit_bookmarks(app, state).ok());
    EXPECT_EQ(received("main", "browser://bookmarks-changed").size(), 1u);
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed").size(), 2u);
}

TEST_F(HistoryCommandsTest, ImportReadsTheFileAndTellsTheOtherWindows)
{
    struct Case {
        std::string path;
        const char* error;
    };
    // Four ways an import can fail before anything is stored. In the third file the byte E9 would
    // open a three-byte UTF-8 sequence, but "<" follows it, so the text is not valid.
    const Case refused[] = {
        { dir.file("missing.html"), "No such file or directory (os error 2)" },
        { dir.path().string(), "Is a directory (os error 21)" },
        { bookmark_file("latin1.html", "<A HREF=\"https://a.test/\">caf\xe9</A>"),
          "stream did not contain valid UTF-8" },
        { bookmark_file("empty.html", "<html><body>no bookmarks</body></html>"),
          "No bookmarks were found in that file." },
    };
    for (const auto& c : refused) {
        auto outcome = call("import_bookmarks_html", path_args(c.path));
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.text, c.error) << c.path;
    }
    EXPECT_TRUE(received("browser-window-2", "browser://bookmarks-changed").empty());

    // The file starts with a UTF-8 byte order mark, which must neither stop the import nor end up
    // in a title.
    auto path = bookmark_file("ok.html",
                              "\xEF\xBB\xBF<DL><DT><H3>Folder</H3><DL><DT><A HREF=\"https://a.test/\">"
                              "caf\xc3\xa9</A></DL></DL>");
    Json tree = answer("import_bookmarks_html", path_args(path));
    // The answer is the whole tree: the folder "Imported Bookmarks", in it "Folder", and in that
    // the link, hence the two steps through `children` below.
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]["title"], "Imported Bookmarks");
    EXPECT_EQ(tree[0]["children"][0]["children"][0]["title"], "caf\xc3\xa9");
    // As with a save, the importing window gets the tree as its answer and only the other window
    // gets the event.
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed"), std::vector<Json> { tree });
    EXPECT_TRUE(received("main", "browser://bookmarks-changed").empty());
}

TEST_F(HistoryCommandsTest, ExportReplacesTheFileWholeOrReportsWhyNot)
{
    ASSERT_TRUE(
        state.database.lock()->value().save_bookmarks({ BookmarkNode::bookmark("a", "A", "https://a.test/") }).ok());
    // The old file is 10,000 bytes of "x". If the export wrote over its start without replacing
    // the rest, leftover bytes would break the comparison.
    auto path = bookmark_file("out.html", std::string(10000, 'x'));
    EXPECT_EQ(answer("export_bookmarks_html", path_args(path)), Json());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), *state.database.lock()->value().export_bookmarks_html());

    auto outcome = call("export_bookmarks_html", path_args(dir.file("no/such/dir/out.html")));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "No such file or directory (os error 2)");
}

// Reads a file byte for byte. A file that cannot be opened gives an empty string, so compare the
// result with text that is not empty.
std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A write that fails half-way (here the process's file-size limit, as a full disk would)
// leaves the previous export exactly as it was, and no temporary file beside it.
TEST_F(HistoryCommandsTest, FailedExportKeepsThePreviousFileByteForByte)
{
    // The export has to be larger than the limit set below. Each address has at least 59
    // characters and each title at least 10, so 400 entries carry 27,600 or more, against a limit
    // of 16,384 bytes.
    std::vector<BookmarkNode> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(BookmarkNode::bookmark("b" + std::to_string(i), "Bookmark " + std::to_string(i),
                                              "https://site.test/" + std::string(40, 'p') + std::to_string(i)));
    ASSERT_TRUE(state.database.lock()->value().save_bookmarks(many).ok());
    std::string previous;
    for (int i = 0; i < 300; ++i)
        previous += "line " + std::to_string(i) + " of the earlier export\n";
    auto path = bookmark_file("previous.html", previous);
    // The number of directory entries before the export; a temporary file left behind would raise
    // it.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
    // fails with EFBIG instead, which is the error 27 expected below.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so nothing but this call runs under it. The checks
    // wait until the limit and the signal handler are restored, because an early return here would
    // leave both changed for later tests.
    auto outcome = call("export_bookmarks_html", path_args(path));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "File too large (os error 27)");
    EXPECT_EQ(file_text(path), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);

    // Without the limit the same export goes through, and keeps the file's permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(answer("export_bookmarks_html", path_args(path)), Json());
    EXPECT_EQ(file_text(path), *state.database.lock()->value().export_bookmarks_html());
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions to compare. They have to be
    // carried over on purpose, since an export writes a new file that replaces the old one.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Devices, pipes and oversized files are refused with a sentence, before they are read.
// Whatever an import keeps, the interface can send back with a bookmark added at the bottom,
// and so can it the tree a database deeper than the bound reads as; only a tree far deeper than
// anything the core hands out is refused by the bridge.
TEST_F(HistoryCommandsTest, EveryTreeTheCoreHandsOutComesBackWithAnEdit)
{
    // 150 folders, each inside the one before, with one link at the bottom: deeper than the import
    // keeps as folders.
    std::string html;
    for (int i = 0; i < 150; ++i)
        html += "<DT><H3>Level " + std::to_string(i) + "</H3><DL><p>";
    html += "<DT><A HREF=\"https://deep.test/\">Deep</A>";
    for (int i = 0; i < 150; ++i)
        html += "</DL><p>";
    Json tree = answer("import_bookmarks_html", path_args(bookmark_file("deep.html", html)));
    // Walks down the first children from the "Imported Bookmarks" folder, which counts as level 1.
    // The loop ends at the first child that is not a folder, so the link must have survived in the
    // deepest folder that was kept.
    Json* deepest = &tree[0];
    std::size_t levels = 1;
    while (deepest->at("children").at(0).at("type") == "folder") {
        deepest = &deepest->at("children").at(0);
        ++levels;
    }
    EXPECT_EQ(levels, kMaxBookmarkFolderDepth);
    // Adds the bookmark behind the existing link, as an edit in the interface would. The stored
    // tree must then equal this edited one, order included.
    deepest->at("children")
        .push_back(
            Json { { "type", "bookmark" }, { "id", "added" }, { "title", "Added" }, { "url", "https://added.test/" } });
    auto saved = call("save_bookmarks", to_compact_json(Json { { "bookmarks", tree } }));
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(to_json(*state.database.lock()->value().load_bookmarks()), tree);

    // A chain of folder rows deeper than the bound, as an older version could store it.
    {
        // Writes the rows with plain SQL, because the chain is meant to get past the checks of a
        // normal save. The rows run from f0, which has no parent, to f129, each the only child of
        // the one before.
        auto& connection = state.database.lock()->value().connection();
        std::string rows = "DELETE FROM bookmarks;";
        for (int i = 0; i < 130; ++i)
            rows += "INSERT INTO bookmarks(id, parent_id, position, kind, title) VALUES ('f" + std::to_string(i) + "', "
                + (i == 0 ? std::string("NULL") : "'f" + std::to_string(i - 1) + "'") + ", 0, 'folder', 'F');";
        ASSERT_TRUE(connection.execute_batch(rows).ok());
    }
    Json chain = answer("load_bookmarks", R"({"legacyBookmarks":[]})");
    auto again = call("save_bookmarks", to_compact_json(Json { { "bookmarks", chain } }));
    EXPECT_TRUE(again.ok) << again.text;

    // Built from the inside out: x0 is the innermost folder and x149 the outermost. Each folder
    // adds an object and a list, so with the innermost empty list and the surrounding arguments
    // the JSON is 302 levels deep.
    Json far = Json::array();
    for (int i = 0; i < 150; ++i)
        far = Json::array({ Json {
            { "type", "folder" }, { "id", "x" + std::to_string(i) }, { "title", "X" }, { "children", far } } });
    auto refused = call("save_bookmarks", to_compact_json(Json { { "bookmarks", far } }));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "invalid args `bookmarks` for command `save_bookmarks`: recursion limit exceeded");
}

// A file of more bookmarks and folders than the bound is refused whole, as soon as the scan
// passes it, and nothing is stored; what was stored before counts towards the bound.
TEST_F(HistoryCommandsTest, ImportRefusesAFileThatWouldPassTheBookmarkBound)
{
    // The shortest link that still counts, 14 bytes. 250,000 of them make 3.5 million bytes, well
    // below the size limit for imports, so the refusal can only come from the count.
    std::string links;
    const std::string link = "<A HREF=x></A>";
    links.reserve(kMaxBookmarkCount * link.size());
    for (std::size_t i = 0; i < kMaxBookmarkCount; ++i)
        links += link;
    const std::string sentence = "That file would take your bookmarks and folders past 250,000, the most the "
                                 "browser keeps, so nothing was imported.";
    // With its "Imported Bookmarks" folder the file would hold one more than the bound.
    auto outcome = call("import_bookmarks_html", path_args(bookmark_file("many.html", links)));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, sentence);
    EXPECT_TRUE(state.database.lock()->value().load_bookmarks()->empty());
    EXPECT_TRUE(received("browser-window-2", "browser://bookmarks-changed").empty());

    // What is stored counts: one bookmark leaves room for one less.
    ASSERT_TRUE(
        state.database.lock()->value().save_bookmarks({ BookmarkNode::bookmark("k", "K", "https://k.test/") }).ok());
    // Cuts the text to 249,999 links. With the import folder and the stored bookmark that makes
    // 250,001, again one too many.
    links.resize((kMaxBookmarkCount - 1) * link.size());
    outcome = call("import_bookmarks_html", path_args(bookmark_file("one-less.html", links)));
    EXPECT_EQ(outcome.text, sentence);
    EXPECT_EQ(*state.database.lock()->value().bookmark_count(), 1u);
    EXPECT_TRUE(call("import_bookmarks_html", path_args(bookmark_file("few.html", link + link))).ok);
    // One stored bookmark, the import folder and two links make four, so the refusals before left
    // nothing behind and do not block a later import.
    EXPECT_EQ(*state.database.lock()->value().bookmark_count(), 4u);
}

// Export writes a regular file (or through a link to one) or a new name, and refuses anything
// else with a sentence, leaving it as it was.
TEST_F(HistoryCommandsTest, ExportRefusesWhatIsNotARegularFileOrANewName)
{
    ASSERT_TRUE(
        state.database.lock()->value().save_bookmarks({ BookmarkNode::bookmark("a", "A", "https://a.test/") }).ok());
    const std::string refusal = "That is not a regular file, so the bookmarks cannot be exported over it.";
    const auto fifo = dir.file("pipe.html");
    // An ordinary open of a pipe for writing waits for a reader, and there is none here, so the
    // export has to refuse it before opening it that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto dangling = dir.file("dangling.html");
    // The link's name is taken but its target does not exist, so this is neither a regular file
    // nor a new name. The export must not create the target either, which is checked below.
    std::filesystem::create_symlink(dir.file("nowhere.html"), dangling);
    const auto folder = dir.file("folder.html");
    std::filesystem::create_directory(folder);
    for (const auto& path : { fifo, dangling, folder, std::string("/dev/null") }) {
        auto outcome = call("export_bookmarks_html", path_args(path));
        EXPECT_FALSE(outcome.ok) << path;
        EXPECT_EQ(outcome.text, refusal) << path;
    }
    struct stat info { };
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.html")));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Through a link to a regular file, the file is replaced and the link stays.
    const auto target = bookmark_file("target.html", "old");
    const auto link = dir.file("link.html");
    std::filesystem::create_symlink(target, link);
    // Computed once, since both exports that follow write the same unchanged bookmarks.
    const auto expected = *state.database.lock()->value().export_bookmarks_html();
    EXPECT_EQ(answer("export_bookmarks_html", path_args(link)), Json());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(file_text(target), expected);
    EXPECT_EQ(answer("export_bookmarks_html", path_args(dir.file("new.html"))), Json());
    EXPECT_EQ(file_text(dir.file("new.html")), expected);

    // A writable file in a folder that takes no new file keeps its content, with the reason.
    if (::geteuid() != 0) {
        // This part is skipped for root, whom the permission bits of a folder do not stop from
        // creating files.
        const auto locked = dir.path() / "locked";
        std::filesystem::create_directory(locked);
        std::ofstream(locked / "kept.html") << "kept";
        // The owner may still list the folder and open the file in it, but cannot add, rename or
        // remove entries.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        auto outcome = call("export_bookmarks_html", path_args((locked / "kept.html").string()));
        // The rights are given back before the checks, so the folder can be emptied again whatever
        // the checks find.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text,
                  "That folder does not allow new files, and an export always writes a new file that "
                  "then replaces the old: Permission denied (os error 13)");
        EXPECT_EQ(file_text((locked / "kept.html").string()), "kept");
    }
}

TEST_F(HistoryCommandsTest, ImportRefusesFilesItCannotReadWhole)
{
    // Nothing ever writes to this pipe, so an import that opened it in the ordinary way would wait
    // without end.
    auto fifo = dir.file("pipe.html");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto huge = dir.file("huge.html");
    {
        // Seeking past the end and writing one byte gives a file of 33,554,434 bytes, two more
        // than 32 MB, without writing the gap. It begins with a valid link, so an import that read
        // only the first part would store a bookmark and fail the last check.
        std::ofstream out(huge, std::ios::binary);
        out << "<A HREF=\"https://a.test/\">A</A>";
        out.seekp((32 << 20) + 1);
        out.put('\n');
    }
    struct Case {
        std::string path;
        const char* error;
    };
    // /dev/zero can be opened and read but has no end, so a size limit applied only after reading
    // would never be reached. The kind of file has to be checked first.
    const Case cases[] = {
        { "/dev/zero", "That is not a regular file, so it cannot be imported." },
        { fifo, "That is not a regular file, so it cannot be imported." },
        { huge, "That file is larger than 32 MB, the most that can be imported." },
    };
    for (const auto& c : cases) {
        auto outcome = call("import_bookmarks_html", path_args(c.path));
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.text, c.error) << c.path;
    }
    EXPECT_TRUE(state.database.lock()->value().load_bookmarks()->empty());
}

} // namespace
