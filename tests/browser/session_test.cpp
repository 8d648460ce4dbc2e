/*
 * Saves browser state to real session files and reads it back, each fixture test working in a
 * throwaway folder of its own. The usual path is to fill the locked fields of a BrowserState, call
 * persist_session, call wait_for_session_writes, and then compare the file. The wait matters
 * because persist_session only reports whether the save was accepted; the write happens later, and
 * its failure reaches the wait or the callback given to persist_session_then. Other tests feed
 * hand-written text or files to the readers to pin what they refuse, repair or move aside.
 */
#include "session.h"

#include "core/files.h"
#include "platform/registry.h"
#include "support/checkout_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdexcept>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

// Points into the source tree, so the expected files are the checked-in ones and the saved text is
// compared with them byte for byte.
const fs::path kGolden = fs::path(ZUVO_SOURCE_DIR) / "tests/browser/golden";

// An unreadable file fails the test but does not stop it. The empty string returned then lets the
// caller's own comparison run and report as well.
std::string read_text(const fs::path& path)
{
    auto text = read_file(path);
    EXPECT_TRUE(text.ok()) << path;
    return text.ok() ? text.value() : std::string();
}

// SetUp prepares a folder and a file name but does not give the name to the state. A test must
// call set_path before a save writes anything, which lets a test check the time before a path is
// known.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-session-XXXXXX").string();
        // mkdtemp replaces the six X's inside the string itself, so the pattern must be writable
        // and holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = dir / "session.json";
    }
    // wait_for_session_writes takes no state, so an outcome nobody has asked for is not tied to
    // this fixture. Collecting it here also keeps a failure from showing up in the next test's
    // first wait.
    void TearDown() override
    {
        (void)wait_for_session_writes(); // nothing is written into the folder as it goes
        fs::remove_all(dir);
    }

    // The lock is held for this one statement only, so it is free again before persist_session
    // needs it.
    void set_path(const fs::path& p) { *state.session_path.lock() = p; }
    void set_tabs(std::vector<TabState> tabs) { *state.tabs.lock() = std::move(tabs); }

    fs::path dir;
    fs::path path;
    // New for each test, so a lock poisoned in one test stays out of the others.
    BrowserState state;
};

// Takes the window before the address, unlike TabState::new_in_window, so the tests can list tabs
// by window. Title and zoom keep their defaults until a test sets them.
TabState tab_in(std::string id, std::string window, std::string url, bool active, bool is_private = false)
{
    return TabState::new_in_window(std::move(id), std::move(url), active, is_private, std::move(window));
}

TEST_F(SessionTest, WritesTheGoldenFileAndReadsItBack)
{
    auto first = tab_in("tab-1", "main", "https://example.com/", false);
    first.title = "Example Domain";
    auto hidden = tab_in("tab-4", "main", "https://secret.test/", true, true);
    // Puts the private address into the tab's navigation record too, so the search for "secret"
    // below would also catch a leak from there.
    hidden.record_navigation("https://secret.test/");
    auto blank = tab_in("tab-3", "browser-window-2", "", true);
    blank.zoom = 1.5;
    auto other = tab_in("tab-5", "browser-window-2", "https://b.test/path?q=1", false);
    // Non-ASCII letters, curly and straight quotes and a backslash make the golden file cover the
    // writer's escaping as well as plain text.
    other.title = "Zürich “quotes” \"and\" \\ slashes";
    other.zoom = 0.75;
    set_tabs({ first, hidden, blank, other });
    remember_closed_tab(*state.recently_closed.lock(), { "tab-2", "https://closed.test/", "Closed", 1.0 });
    set_path(path);

    ASSERT_TRUE(persist_session(state).ok());
    ASSERT_TRUE(wait_for_session_writes().ok());
    const auto written = read_text(path);
    EXPECT_EQ(written, read_text(kGolden / "session_two_windows.json"));
    // The golden comparison covers these two as well, but a failure here says plainly that a
    // private tab reached the disk.
    EXPECT_EQ(written.find("secret"), std::string::npos);
    EXPECT_EQ(written.find("tab-4"), std::string::npos);

    auto session = read_session(path);
    // tab-4 is the first active tab but is private and not saved, so the choice falls to the next
    // active one, tab-3 in the second window.
    EXPECT_EQ(session.active_tab_id, "tab-3");
    ASSERT_EQ(session.tabs.size(), 3u);
    // Four tabs went in and the private one was dropped, leaving tab-1, tab-3 and tab-5, so index
    // 2 is the tab with the difficult title.
    EXPECT_EQ(session.tabs[2], (SessionTab { "tab-5", "https://b.test/path?q=1", other.title, 0.75 }));
    EXPECT_EQ(session.recently_closed,
              (std::vector<SessionTab> { { "tab-2", "https://closed.test/", "Closed", 1.0 } }));
    // Writing the parsed session again gives the same bytes, so the reader loses nothing that the
    // writer puts in the file.
    EXPECT_EQ(session_text(session), written);
}

TEST_F(SessionTest, EmptyStateWritesTheEmptyGolden)
{
    set_path(path);
    ASSERT_TRUE(persist_session(state).ok());
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_EQ(read_text(path), read_text(kGolden / "session_empty.json"));
    EXPECT_EQ(read_session(path), PersistedSession {});
}

// Calls session_from_state directly, with no file involved. Tabs are active per window, so several
// can be active at once while the session names just one.
TEST_F(SessionTest, PrivateActiveTabYieldsToTheNextActiveOrNone)
{
    set_tabs({ tab_in("tab-1", "main", "https://a.test/", true, true), tab_in("tab-2", "main", "", false),
               tab_in("tab-3", "browser-window-9", "https://c.test/", true) });
    auto session = session_from_state(*state.tabs.lock(), {});
    EXPECT_EQ(session.active_tab_id, "tab-3");
    EXPECT_EQ(session.tabs.size(), 2u);

    set_tabs({ tab_in("tab-1", "main", "https://a.test/", true, true), tab_in("tab-2", "main", "", false) });
    // tab-2 is saved but not active, and the result is an empty id: the first saved tab is not
    // promoted in its place.
    EXPECT_EQ(session_from_state(*state.tabs.lock(), {}).active_tab_id, "");
}

TEST_F(SessionTest, EachSaveWritesTheTabsAsTheyStandAfterTheSaveBefore)
{
    // Saves that follow one another may share what did not change; each file must still be
    // the whole state of its moment, whatever changed since the save before.
    auto base = [] {
        auto a = tab_in("tab-1", "main", "https://a.test/", true);
        a.title = "A";
        return std::vector<TabState> { a, tab_in("tab-2", "main", "https://b.test/", false),
                                       tab_in("tab-3", "browser-window-2", "https://c.test/", true) };
    };
    // A change receives the tabs and the closed list, because closing a tab alters both.
    struct Case {
        const char* name;
        std::function<void(std::vector<TabState>&, std::vector<SessionTab>&)> change;
    };
    // The cases go after different ways of wrongly reusing the earlier text. A move keeps the same
    // tabs in another order, "another id in a place" keeps the count and the address, and a new
    // private tab must leave no trace although the list grew.
    const std::vector<Case> cases = {
        { "nothing", [](auto&, auto&) {} },
        { "a switch", [](auto& t, auto&) { t[0].active = false, t[1].active = true; } },
        { "a title", [](auto& t, auto&) { t[1].title = "Renamed"; } },
        { "an address", [](auto& t, auto&) { t[1].url = "https://b.test/next"; } },
        { "a zoom", [](auto& t, auto&) { t[2].zoom = 1.25; } },
        { "a back list only", [](auto& t, auto&) { t[0].record_navigation("https://a.test/2"); } },
        { "a new tab", [](auto& t, auto&) { t.push_back(tab_in("tab-4", "main", "", false)); } },
        { "a new private tab",
          [](auto& t, auto&) { t.push_back(tab_in("tab-4", "main", "https://p.test/", false, true)); } },
        { "a closed tab",
          [](auto& t, auto& closed) {
              // The tab is remembered before the erase, since afterwards t[1] is a different tab.
              remember_closed_tab(closed, SessionTab::from_tab(t[1]));
              t.erase(t.begin() + 1);
          } },
        { "the last tab closed", [](auto& t, auto&) { t.clear(); } },
        { "a move", [](auto& t, auto&) { std::swap(t[0], t[1]); } },
        { "another id in a place", [](auto& t, auto&) { t[1].id = "tab-9"; } },
    };
    set_path(path);
    // Written before the change, the first save's text is there to be taken again; not waited
    // for, the second save takes its place.
    for (const bool written_between : { true, false })
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (written_between ? ", the first save written" : ", one write"));
            // One state serves all the rounds, so tabs and closed list are both put back;
            // otherwise a tab closed in one case would appear in the next one's expected text.
            set_tabs(base());
            state.recently_closed.lock()->clear();
            ASSERT_TRUE(persist_session(state).ok());
            if (written_between) {
                ASSERT_TRUE(wait_for_session_writes().ok());
                ASSERT_EQ(read_text(path), session_text(session_from_state(base(), {})));
            }
            // The change is made on a local copy so that the same tabs can be stored in the state
            // and used for the expected text below.
            auto tabs = base();
            k.change(tabs, *state.recently_closed.lock());
            set_tabs(tabs);
            ASSERT_TRUE(persist_session(state).ok());
            ASSERT_TRUE(wait_for_session_writes().ok());
            // The expected text is built from scratch from the current tabs and closed list, so
            // anything stale carried over from the first save shows up as a difference.
            EXPECT_EQ(read_text(path), session_text(session_from_state(tabs, *state.recently_closed.lock())));
        }
}

TEST(SessionReader, RefusesWhatTheStrictReaderRefuses)
{
    // Used for the recentlyClosed case, where a well-formed tab stands in place of the list that
    // should hold it.
    const char* tab = R"({"id":"tab-1","url":"","title":"t"})";
    struct Case {
        const char* name;
        std::string text;
    };
    // Entries down to the trailing text are a valid document with one defect, so a refusal can be
    // traced to it. A repeated activeTabId is refused even though both values agree. The version
    // 4294967297 is 2^32 + 1, which would become an acceptable 1 if it were cut to 32 bits.
    const std::vector<Case> refused = {
        { "duplicate member", R"({"version":1,"tabs":[],"activeTabId":"","activeTabId":""})" },
        { "duplicate member in a tab",
          R"({"version":1,"tabs":[{"id":"tab-1","id":"tab-2","url":"","title":"t"}],"activeTabId":""})" },
        { "missing activeTabId", R"({"version":1,"tabs":[]})" },
        { "missing tabs", R"({"version":1,"activeTabId":""})" },
        { "missing version", R"({"tabs":[],"activeTabId":""})" },
        { "version 2", R"({"version":2,"tabs":[],"activeTabId":""})" },
        { "negative version", R"({"version":-1,"tabs":[],"activeTabId":""})" },
        { "fractional version", R"({"version":1.5,"tabs":[],"activeTabId":""})" },
        { "version too large", R"({"version":4294967297,"tabs":[],"activeTabId":""})" },
        { "wrong type: tabs", R"({"version":1,"tabs":{},"activeTabId":""})" },
        { "wrong type: activeTabId", R"({"version":1,"tabs":[],"activeTabId":null})" },
        { "wrong type: zoom",
          std::string(R"({"version":1,"tabs":[{"id":"tab-1","url":"","title":"t","zoom":"2"}],"activeTabId":""})") },
        { "wrong type: id", R"({"version":1,"tabs":[{"id":1,"url":"","title":"t"}],"activeTabId":""})" },
        { "missing title", R"({"version":1,"tabs":[{"id":"tab-1","url":""}],"activeTabId":""})" },
        { "wrong type: recentlyClosed",
          std::string(R"({"version":1,"tabs":[],"activeTabId":"","recentlyClosed":)") + tab + "}" },
        { "trailing text", R"({"version":1,"tabs":[],"activeTabId":""} x)" },
        { "not an object", "[]" },
        { "empty", "" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_session(c.text).ok());
    }
}

// Shows where strictness ends: unknown members at both levels, any member order and surrounding
// white space are accepted. A missing zoom reads as 1.0 and a missing recentlyClosed as an empty
// list. Here activeTabId also comes before the tab it names.
TEST(SessionReader, AcceptsOptionalUnknownAndReorderedMembers)
{
    auto session = parse_session(
        " \n{\"x\":[1],\"activeTabId\":\"tab-9\",\"tabs\":[{\"title\":\"t\",\"url\":\"\",\"id\":\"tab-9\",\"extra\":true}],"
        "\"version\":1}\n");
    ASSERT_TRUE(session.ok()) << session.message();
    EXPECT_EQ(session->active_tab_id, "tab-9");
    EXPECT_TRUE(session->recently_closed.empty());
    ASSERT_EQ(session->tabs.size(), 1u);
    EXPECT_EQ(session->tabs[0].zoom, 1.0);
}

TEST_F(SessionTest, UnusableFileIsMovedAsideAtStartUp)
{
    // A missing file is an ordinary first start: it gives an empty session and sets nothing aside.
    EXPECT_EQ(read_session_for_startup(path), PersistedSession {});
    EXPECT_FALSE(fs::exists(dir / "session.json.bad"));

    // Occupies the first name for set-aside files, so the next one has to move on to "-2".
    ASSERT_TRUE(write_file_atomically(dir / "session.json.bad", "older").ok());
    const std::string newer = R"({"version":2,"tabs":[],"activeTabId":"","windows":[]})";
    ASSERT_TRUE(write_file_atomically(path, newer).ok());
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_session_for_startup(path), PersistedSession {});
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(path));
    // An earlier copy is kept: each unusable file gets a name of its own.
    EXPECT_EQ(read_text(dir / "session.json.bad"), "older");
    EXPECT_EQ(read_text(dir / "session.json.bad-2"), newer);
    EXPECT_NE(err.find("session.json.bad-2"), std::string::npos) << err;
    // Exactly one newline means the whole report is a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // Files that must not be read whole are set aside unread, like any unusable file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_session_for_startup(path), PersistedSession {});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(dir / "session.json.bad-3"));
    {
        std::ofstream huge(path, std::ios::binary);
        // Seeks to 16777217 and writes one byte, giving a size of 16777218, two bytes over 16 MB
        // (16777216). The skipped range need not be written out, so the file is cheap to make.
        huge.seekp((16 << 20) + 1);
        huge.put('}');
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_session_for_startup(path), PersistedSession {});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("larger than 16 MB"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "session.json.bad-4"));

    // A good file is read and left alone; what a killed save left beside it is removed.
    ASSERT_TRUE(write_file_atomically(path, read_text(kGolden / "session_two_windows.json")).ok());
    // The name has the form of a save's temporary file: a dot, the target's name and a
    // six-character suffix. Its text stops in the middle of a member, as a killed write would
    // leave it.
    ASSERT_TRUE(write_file_atomically(dir / ".session.json.Xy12Zq", "{\"version\":1,\"ta").ok());
    EXPECT_EQ(read_session_for_startup(path).tabs.size(), 3u);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir / ".session.json.Xy12Zq"));
}

TEST_F(SessionTest, SaveFailuresAnswerTheirSentences)
{
    // Gives the state something to save, so the empty folder below is due to the missing path and
    // not to an empty session.
    set_tabs({ tab_in("tab-1", "main", "", true) });
    // Before start-up sets a path nothing is written.
    EXPECT_TRUE(persist_session(state).ok());
    EXPECT_TRUE(wait_for_session_writes().ok());
    EXPECT_TRUE(fs::is_empty(dir));

    // A bare file name has no folder part. This is refused by persist_session itself, without
    // waiting for a write.
    set_path("session.json");
    EXPECT_EQ(persist_session(state).message(), "Session path has no parent directory");

    // Neither folder exists yet; the save has to create both.
    set_path(dir / "nested" / "deeper" / "session.json");
    ASSERT_TRUE(persist_session(state).ok());
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_TRUE(fs::exists(dir / "nested" / "deeper" / "session.json"));

    ASSERT_TRUE(write_file_atomically(dir / "plain", "x").ok());
    // The parent is a regular file, so no folder can be made there, and the save is refused at
    // once rather than by a later write.
    set_path(dir / "plain" / "session.json");
    EXPECT_FALSE(persist_session(state).ok());

    state.recently_closed.poison();
    EXPECT_EQ(persist_session(state).message(), "Browser state is unavailable");
    // Both locks are poisoned now and the answer names the path, which shows that the path is
    // looked at before the closed list.
    state.session_path.poison();
    EXPECT_EQ(persist_session(state).message(), "Session path is unavailable");
}

// A save that asks for its outcome hears the write that held its session, and nobody else
// hears that write's failure; in a burst, a session replaced while it waited hears the write
// of the newer one that holds its changes.
TEST_F(SessionTest, EachSaveHearsTheWriteThatHeldItsSession)
{
    set_path(path);
    set_tabs({ tab_in("tab-1", "main", "https://a.test/", true) });
    auto wait_for
        = [](const std::function<bool()>& done) { return platform::run_loop_until(done, std::chrono::seconds(30)); };

    // A folder where the file goes: the replace fails on the writer's thread.
    fs::create_directories(path / "in-the-way");
    // Stays empty until the callback runs, which separates "not heard yet" from a heard success.
    // The callback refers to this local, so the test has to wait for it before going on.
    std::optional<Status> failed;
    ::testing::internal::CaptureStderr();
    persist_session_then(state, [&](Status outcome) { failed = outcome; });
    ASSERT_TRUE(wait_for([&] { return failed.has_value(); }));
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed->ok());
    // The failure went to the save that asked for it, so the general wait has nothing left to
    // report.
    EXPECT_TRUE(wait_for_session_writes().ok()) << "answered already";

    fs::remove_all(path);
    constexpr int kSaves = 60;
    // Sized in full before the first save, because the callbacks keep a reference to it and each
    // fills the slot of its own number.
    std::vector<std::optional<Status>> heard(kSaves);
    for (int n = 0; n < kSaves; ++n) {
        auto tab = tab_in("tab-1", "main", "https://a.test/", true);
        tab.title = "title " + std::to_string(n);
        set_tabs({ tab });
        persist_session_then(state, [&heard, n](Status outcome) { heard[n] = outcome; });
    }
    // Every slot must be filled, including those of sessions that were replaced before being
    // written. A dropped callback would end as a timeout here.
    ASSERT_TRUE(
        wait_for([&] { return std::all_of(heard.begin(), heard.end(), [](auto& h) { return h.has_value(); }); }));
    for (int n = 0; n < kSaves; ++n)
        EXPECT_TRUE(heard[n]->ok()) << n << ": " << heard[n]->message();
    // Numbering starts at 0, so the last of the 60 saves is "title 59".
    EXPECT_EQ(read_session(path).tabs.at(0).title, "title " + std::to_string(kSaves - 1));
}

TEST_F(SessionTest, SavesInABurstEndWithTheNewestStateOnDisk)
{
    set_path(path);
    for (int n = 1; n <= 300; ++n) {
        auto tab = tab_in("tab-1", "main", "https://a.test/", true);
        tab.title = "title " + std::to_string(n);
        set_tabs({ tab });
        // Success here means the save was accepted. The loop does not wait between saves, so
        // states in the middle may never reach the disk; only the last one is promised.
        ASSERT_TRUE(persist_session(state).ok()) << n;
    }
    ASSERT_TRUE(wait_for_session_writes().ok());
    auto saved = read_session(path);
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].title, "title 300");
    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Comparing the whole list makes any leftover fail the test, and with a single expected name
    // the order of the directory listing does not matter.
    EXPECT_EQ(names, std::vector<std::string> { "session.json" });
}

TEST_F(SessionTest, AFailedBackgroundWriteIsPrintedAndAnswered)
{
    // A folder where the file should be: the text is written beside it, the replace fails.
    fs::create_directories(path / "in-the-way");
    set_path(path);
    set_tabs({ tab_in("tab-1", "main", "https://a.test/", true) });
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(persist_session(state).ok());
    // The wait comes before the capture ends, since the message is printed in the background and
    // could otherwise miss the captured text.
    auto waited = wait_for_session_writes();
    const auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(waited.ok());
    EXPECT_NE(err.find("could not save the session: " + waited.message()), std::string::npos) << err;
    // Answered once; a later good save succeeds.
    EXPECT_TRUE(wait_for_session_writes().ok());
    // Clears the obstacle so that the same path can be written, showing that one failed write does
    // not block later saves.
    fs::remove_all(path);
    ASSERT_TRUE(persist_session(state).ok());
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_EQ(read_session(path).tabs.size(), 1u);
}

TEST_F(SessionTest, PoisonedTabsLockRefusesTheSave)
{
    set_path(path);
    try {
        // The guard needs a name so that it is still held when the exception is thrown. Unwinding
        // then releases it with an exception in flight, and that poisons the lock.
        auto tabs = state.tabs.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(persist_session(state).message(), "Browser state is unavailable");
    EXPECT_TRUE(wait_for_session_writes().ok());
    // The refusal came before any write was queued, so no file with partial state appears.
    EXPECT_FALSE(fs::exists(path));
}

TEST(SavedTabCheck, Table)
{
    const std::string long_title(600, 'x');
    // Each "é" takes two bytes in UTF-8, so the title has 600 characters in 1200 bytes. Keeping
    // 512 characters means keeping 1024 bytes, hence the substr in the table; a cut at 512 bytes
    // would keep only 256 of them.
    std::string multibyte;
    for (int i = 0; i < 600; ++i)
        multibyte += "é";
    // An empty expected value means the tab is refused outright; otherwise it is the tab after
    // repair.
    struct Case {
        const char* name;
        SessionTab saved;
        std::optional<SessionTab> expected;
    };
    // A wrong id or a refused address drops the tab, while a poor title or zoom is repaired. With
    // the four characters of "tab-", 28 digits make an id of 32 characters, the longest accepted.
    // Zoom is held between 0.5 and 3.0, but a value that is not a number becomes 1.0 instead of
    // either end. A no-break space counts as blank in a title.
    const std::vector<Case> cases = {
        { "plain tab", { "tab-1", "https://a.test/", "A", 1.0 }, SessionTab { "tab-1", "https://a.test/", "A", 1.0 } },
        { "url is normalised",
          { "tab-1", "example.com", "A", 1.0 },
          SessionTab { "tab-1", "https://example.com/", "A", 1.0 } },
        { "empty url stays blank", { "tab-2", "", "A", 1.0 }, SessionTab { "tab-2", "", "A", 1.0 } },
        { "file url refused", { "tab-1", "file:///etc/passwd", "A", 1.0 }, std::nullopt },
        { "leading zeros", { "tab-0012", "", "A", 1.0 }, SessionTab { "tab-0012", "", "A", 1.0 } },
        { "bare prefix", { "tab-", "", "A", 1.0 }, SessionTab { "tab-", "", "A", 1.0 } },
        { "letter in the number", { "tab-1a", "", "A", 1.0 }, std::nullopt },
        { "upper case prefix", { "Tab-1", "", "A", 1.0 }, std::nullopt },
        { "29 digits", { "tab-" + std::string(29, '1'), "", "A", 1.0 }, std::nullopt },
        { "28 digits",
          { "tab-" + std::string(28, '1'), "", "A", 1.0 },
          SessionTab { "tab-" + std::string(28, '1'), "", "A", 1.0 } },
        { "too short", { "tab", "", "A", 1.0 }, std::nullopt },
        { "blank title", { "tab-1", "", " \t\u00a0", 1.0 }, SessionTab { "tab-1", "", "New Tab", 1.0 } },
        { "long title cut to 512",
          { "tab-1", "", long_title, 1.0 },
          SessionTab { "tab-1", "", std::string(512, 'x'), 1.0 } },
        { "title cut by characters",
          { "tab-1", "", multibyte, 1.0 },
          SessionTab { "tab-1", "", multibyte.substr(0, 1024), 1.0 } },
        { "leading space kept", { "tab-1", "", "  A", 1.0 }, SessionTab { "tab-1", "", "  A", 1.0 } },
        { "zoom clamped high", { "tab-1", "", "A", 7.0 }, SessionTab { "tab-1", "", "A", 3.0 } },
        { "zoom clamped low", { "tab-1", "", "A", 0.1 }, SessionTab { "tab-1", "", "A", 0.5 } },
        { "zoom not finite", { "tab-1", "", "A", std::nan("") }, SessionTab { "tab-1", "", "A", 1.0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validated_session_tab(c.saved), c.expected);
    }
}

TEST_F(SessionTest, LegacyHistoryIsReadOnlyFromVersionOne)
{
    const auto legacy = dir / "history.json";
    // The reader is given the session's path and looks for "history.json" beside it. With no such
    // file the answer is an empty list.
    EXPECT_TRUE(read_legacy_history(path).empty());
    ASSERT_TRUE(
        write_file_atomically(legacy,
                              R"({"version":1,"entries":[{"url":"https://a.test/","title":"A","visitedAt":10,"x":0},)"
                              R"({"visitedAt":20,"title":"B","url":"https://b.test/"}]})")
            .ok());
    auto entries = read_legacy_history(path);
    ASSERT_EQ(entries.size(), 2u);
    // The old format has no value for the first and last fields, so they stay empty. The unknown
    // member "x" is ignored, and the second entry shows that member order is free.
    EXPECT_EQ(entries[0], (HistoryEntry { "", "https://a.test/", "A", 10, std::nullopt }));
    EXPECT_EQ(entries[1], (HistoryEntry { "", "https://b.test/", "B", 20, std::nullopt }));

    // Covers an older version number, a missing list, text that is not JSON, and entries whose
    // visit time is negative or absent.
    for (const char* bad : { R"({"version":0,"entries":[]})", R"({"version":1})", "not json",
                             R"({"version":1,"entries":[{"url":"u","title":"t","visitedAt":-1}]})",
                             R"({"version":1,"entries":[{"url":"u","title":"t"}]})" }) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(write_file_atomically(legacy, bad).ok());
        EXPECT_TRUE(read_legacy_history(path).empty());
    }
    // Never written or removed.
    EXPECT_TRUE(fs::exists(legacy));
}

} // namespace
