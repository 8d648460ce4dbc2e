// The feature services on their own: this executable links the services and the core modules
// without the commands, so a service that reached up into a command would not link. What
// the services do for the rest of the core is checked here on the headless platform and a
// real database file.

#include "platform/headless/headless_platform.h"
#include "services/bookmarks.h"
#include "services/history.h"
#include "services/launch.h"
#include "services/tabs.h"

#include "../database/temp_directory.h"

#include <gtest/gtest.h>

using namespace zuvo;
using zuvo::platform::HeadlessPlatform;

namespace {

// Gives each test its own database file and session path under a temporary directory, plus two
// windows, so a test can tell the window that acts from the one that is only told. dir is declared
// first because app's initializer reads dir.path(); it is also destroyed last, after the database
// held in state.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto db = BrowserDatabase::open(dir.file("browser.sqlite"));
        // A fatal failure here leaves SetUp and skips the test body, so the value is never moved
        // out of a failed result.
        ASSERT_TRUE(db.ok()) << db.message();
        *state.database.lock() = std::move(db).value();
        *state.session_path.lock() = dir.path() / "session.json";
        ASSERT_TRUE(app.create_window({ .label = "main", .focus = false }).ok());
        ASSERT_TRUE(app.create_window({ .label = "browser-window-2", .focus = false }).ok());
        app.clear_requests();
    }

    // Filters what the platform recorded for one window and parses each payload, keeping the
    // recorded order, so back() is the latest event. Counts grow over a test because nothing is
    // cleared between calls. The payload must be valid JSON, as the parse result is dereferenced
    // unchecked.
    std::vector<Json> received(const std::string& label, std::string_view event)
    {
        std::vector<Json> out;
        for (const auto& sent : app.events_to(label)) {
            if (sent.name == event)
                out.push_back(*parse_json(sent.payload_json));
        }
        return out;
    }
    // Reduces entries to their URLs in the order given, so a comparison checks the order but not
    // titles or times.
    static std::vector<std::string> urls(const std::vector<HistoryEntry>& entries)
    {
        std::vector<std::string> out;
        for (const auto& entry : entries)
            out.push_back(entry.url);
        return out;
    }

    TempDirectory dir;
    HeadlessPlatform app { platform::PlatformOptions { dir.path() / "data", dir.path() / "cache", false } };
    BrowserState state;
};

TEST_F(ServicesTest, HistoryIsRecordedSearchedAndClearedForEveryWindow)
{
    services::record_history_visit(app, state, "https://a.test/", "Apples");
    services::record_history_visit(app, state, "https://b.test/", "Bees");
    // The later visit comes first.
    EXPECT_EQ(urls(*services::current_history(state)),
              (std::vector<std::string> { "https://b.test/", "https://a.test/" }));
    // Only the title "Apples" can match, as "apple" is not in either URL; the match therefore
    // covers titles and ignores case.
    EXPECT_EQ(urls(*services::search_history(state, "apple")), std::vector<std::string> { "https://a.test/" });
    for (const char* window : { "main", "browser-window-2" })
        EXPECT_EQ(received(window, "browser://history-changed").size(), 2u) << window;
    EXPECT_EQ(state.history_cache.lock()->size(), 2u);

    ASSERT_TRUE(services::clear_history(app, state).ok());
    EXPECT_TRUE(services::current_history(state)->empty());
    EXPECT_TRUE(state.history_cache.lock()->empty());
    // Clearing sends an empty array as the payload, so a window can empty its list from the event
    // alone.
    EXPECT_EQ(received("browser-window-2", "browser://history-changed").back(), Json::array());

    *state.database.lock() = std::nullopt;
    // With the database slot empty the service must fail with a message; an empty list would look
    // like a history without visits.
    EXPECT_EQ(services::current_history(state).message(), "Browser database is unavailable");
}

TEST_F(ServicesTest, ASavedBookmarkTreeReachesOnlyTheOtherWindows)
{
    const std::vector<BookmarkNode> tree { BookmarkNode::bookmark("k", "K", "https://k.test/") };
    ASSERT_TRUE(services::save_bookmarks(app, state, "main", tree).ok());
    // The label passed to save_bookmarks names the saving window, which gets no event because it
    // already has the tree.
    EXPECT_TRUE(received("main", "browser://bookmarks-changed").empty());
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed").size(), 1u);
    // The same tree again changes nothing, so nobody hears of it.
    ASSERT_TRUE(services::save_bookmarks(app, state, "main", tree).ok());
    EXPECT_EQ(received("browser-window-2", "browser://bookmarks-changed").size(), 1u);
    EXPECT_EQ(services::load_bookmarks(app, state, {})->text, to_json_text(tree).text);
}

// Start-up's early answer is the first load's only while it is the stored tree: what changed the
// tree after it was read is in the answer, whichever way it came (a save, an icon cached for a
// bookmarked page, the interface's old tree moved in by that load). Only the first load takes it.
TEST_F(ServicesTest, TheFirstLoadAnswersTheStoredTreeWhateverChangedSinceStartUpReadIt)
{
    const std::vector<BookmarkNode> tree { BookmarkNode::bookmark("k", "K", "https://k.test/") };
    const std::vector<BookmarkNode> legacy { BookmarkNode::bookmark("old", "Old", "https://old.test/") };
    // One row: stored is in the database before the early read, make runs between that read and
    // the load, and legacy is what the load is given as the interface's old tree.
    struct Case {
        const char* change;
        std::vector<BookmarkNode> stored;
        std::function<Status()> make;
        std::vector<BookmarkNode> legacy = {};
    };
    const Case cases[] = {
        { "nothing", tree, [] { return Status {}; } },
        { "a save", tree,
          [&] {
              // Only the title differs, "K" against "Kay", so an early answer used unchanged would
              // show the old title.
              return services::save_bookmarks(app, state, "browser-window-2",
                                              { BookmarkNode::bookmark("k", "Kay", "https://k.test/") });
          } },
        { "an icon of a bookmarked page", tree,
          [&] {
              // This writes to the database directly, past the bookmark service, so the load must
              // notice a change that no service call announced.
              return state.database.lock()->value().save_favicon("https://k.test/", "https://k.test/i.png", "image/png",
                                                                 "data:image/png;base64,iVBORw0KGgo=");
          } },
        { "the old tree moved in", {}, [] { return Status {}; }, legacy },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        {
            // The block ends the lock on the database before the services, which need it too, are
            // called.
            auto db = state.database.lock();
            ASSERT_TRUE(db->value().save_bookmarks(c.stored).ok());
            // Rows left in this table by the previous case would otherwise carry over into the
            // next one.
            ASSERT_TRUE(db->value().connection().execute_batch("DELETE FROM metadata").ok());
        }
        services::read_bookmarks_ahead(app, state);
        // The early answer must be finished before make() runs. Otherwise the read could already
        // see the change, and the case would prove nothing.
        ASSERT_TRUE(app.run_until([&] { return state.early_bookmark_answer.lock()->value().ready(); },
                                  std::chrono::seconds(30)));
        ASSERT_TRUE(c.make().ok());
        auto answer = services::load_bookmarks(app, state, c.legacy);
        ASSERT_TRUE(answer.ok()) << answer.message();
        // The expected text is read from the database after the load, so the same check fits every
        // case, including the one where the load itself stores the legacy tree.
        EXPECT_EQ(answer->text, to_json_text(*state.database.lock()->value().load_bookmarks()).text);
        EXPECT_FALSE(state.early_bookmark_answer.lock()->has_value());
    }
    // The early answer is gone by now and no legacy tree is passed, yet the tree moved in by the
    // last case is still answered, so it was really stored.
    EXPECT_NE(services::load_bookmarks(app, state, {})->text, "[]");
}

// A tab change's answer, once its save is done.
Result<Json> answer_of(HeadlessPlatform& app, const std::function<void(services::Answer)>& start)
{
    // The callback shares ownership of the slot. If the wait below gives up, a late answer still
    // writes to live memory and not to a stack frame that has gone.
    auto answer = std::make_shared<std::optional<Result<Json>>>();
    start([answer](Result<Json> outcome) { *answer = std::move(outcome); });
    if (!app.run_until([&] { return answer->has_value(); }, std::chrono::seconds(30)))
        return Error { "no answer" };
    // The first dereference goes through the shared pointer, the second through the optional,
    // which run_until has just shown to be filled.
    return **answer;
}

TEST_F(ServicesTest, TabsAreCreatedAndAWindowNeverStaysEmpty)
{
    auto created = answer_of(app, [&](auto answer) { services::create_tab(app, state, "main", false, answer); });
    ASSERT_TRUE(created.ok()) << created.message();
    ASSERT_EQ((*created)["tabs"].size(), 1u);
    const std::string first = (*created)["activeTabId"];
    EXPECT_TRUE(app.has_view("page-" + first));

    auto closed = answer_of(app, [&](auto answer) { services::close_tab(app, state, "main", first, answer); });
    ASSERT_TRUE(closed.ok()) << closed.message();
    // Closing the only tab leaves one tab again, and the different id below shows that it is a
    // replacement and not the old tab kept open.
    ASSERT_EQ((*closed)["tabs"].size(), 1u);
    const std::string now = (*closed)["activeTabId"];
    EXPECT_NE(now, first);
    EXPECT_FALSE(app.has_view("page-" + first));
    // The tab exists, but in "main"; asked for from another window it is answered as if it did
    // not.
    EXPECT_EQ(answer_of(app, [&](auto answer) { services::close_tab(app, state, "browser-window-2", now, answer); })
                  .message(),
              "That tab no longer exists");
}

TEST_F(ServicesTest, TheLaunchRequestIsHandedOverOnce)
{
    *state.launch_request.lock() = LaunchRequest {};
    EXPECT_TRUE(services::take_launch_request(state)->has_value());
    // An empty slot is a success holding no request, unlike the poisoned lock below, which is an
    // error.
    EXPECT_FALSE(services::take_launch_request(state)->has_value());
    state.launch_request.poison();
    EXPECT_EQ(services::take_launch_request(state).message(), "Launch request is unavailable");
}

} // namespace
