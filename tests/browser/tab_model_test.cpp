/*
 * Exercises the tab model and the shared browser state directly, with no window or platform behind
 * them. The early tests drive a TabState through its list of visited addresses, then pin down the
 * JSON text, the snapshot, the recently closed list, the visibility rule and the folder parser.
 * The BrowserState tests look at what threads share: one id counter, a pending settings read and
 * locks that turn into error messages once poisoned. The last two follow numbered snapshot
 * changes, where a window must present the newest number it was given before it can receive a
 * difference instead of the whole list.
 */
#include "browser/tabs.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace zuvo;

namespace {

// Gathers the five navigation fields of a tab so that one comparison covers them together. A step
// that moves the index but forgets a flag or the url then fails the same check.
struct HistoryView {
    std::vector<std::string> urls;
    std::size_t index;
    bool back;
    bool forward;
    std::string url;
    bool operator==(const HistoryView&) const = default;
};

HistoryView view(const TabState& tab)
{
    return { tab.history_urls, tab.history_index, tab.can_go_back, tab.can_go_forward, tab.url };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HistoryView. Without it a failed comparison would print the raw bytes of the struct. The flags
// print as 0 or 1, and each address is followed by a space, as in "[a b ] index 1".
void PrintTo(const HistoryView& v, std::ostream* os)
{
    *os << "[";
    for (auto& u : v.urls)
        *os << u << " ";
    *os << "] index " << v.index << " back " << v.back << " forward " << v.forward << " url " << v.url;
}

// One step applied to a tab: record, replace, back or forward.
struct Step {
    // Back and Forward take no address, so their steps carry an empty url that the loop below does
    // not read.
    enum Kind { Record, Replace, Back, Forward } kind;
    std::string url;
};

// A case starts from a new tab, applies the steps in order and compares the end state alone, so a
// wrong state in between shows up only if it carries through to the last step.
struct NavigationCase {
    const char* name;
    std::string start_url;
    std::vector<Step> steps;
    HistoryView expected;
};

TEST(TabModel, NavigationTable)
{
    // Recording an address equal to the entry before the current one counts as going back. With a,
    // b, c at index 2, recording b moves to index 1 and keeps c, and recording d from there cuts c
    // and gives a, b, d at index 2. The same holds for the entry after the current one, which
    // moves the index forward. Replace overwrites the entry at the index, so a, b, c at index 1
    // becomes a, B, c with both directions still open.
    const std::vector<NavigationCase> cases = {
        { "first address of a blank tab", "", { { Step::Record, "a" } }, { { "a" }, 0, false, false, "a" } },
        { "recording the current address changes only the url",
          "a",
          { { Step::Record, "b" }, { Step::Record, "b" } },
          { { "a", "b" }, 1, true, false, "b" } },
        { "back navigation is recognised",
          "",
          { { Step::Record, "a" }, { Step::Record, "b" }, { Step::Record, "c" }, { Step::Record, "b" } },
          { { "a", "b", "c" }, 1, true, true, "b" } },
        { "a new address drops the forward entries",
          "",
          { { Step::Record, "a" },
            { Step::Record, "b" },
            { Step::Record, "c" },
            { Step::Record, "b" },
            { Step::Record, "d" } },
          { { "a", "b", "d" }, 2, true, false, "d" } },
        { "forward navigation is recognised",
          "a",
          { { Step::Record, "b" },
            { Step::Record, "c" },
            { Step::Back, "" },
            { Step::Back, "" },
            { Step::Record, "b" } },
          { { "a", "b", "c" }, 1, true, true, "b" } },
        { "replace on an empty list", "", { { Step::Replace, "x" } }, { { "x" }, 0, false, false, "x" } },
        { "replace keeps the index",
          "a",
          { { Step::Record, "b" }, { Step::Record, "c" }, { Step::Back, "" }, { Step::Replace, "B" } },
          { { "a", "B", "c" }, 1, true, true, "B" } },
        { "back at the start changes nothing", "a", { { Step::Back, "" } }, { { "a" }, 0, false, false, "a" } },
        { "forward at the end changes nothing",
          "a",
          { { Step::Record, "b" }, { Step::Forward, "" } },
          { { "a", "b" }, 1, true, false, "b" } },
        { "back on an empty list changes nothing", "", { { Step::Back, "" } }, { {}, 0, false, false, "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty start address gives an empty list, while "a" gives a list holding "a" at index
        // 0, so a case that starts from "a" needs one Record step fewer.
        auto tab = TabState::make("tab-1", c.start_url, true);
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case Step::Record:
                tab.record_navigation(step.url);
                break;
            case Step::Replace:
                tab.replace_navigation(step.url);
                break;
            case Step::Back:
                tab.move_history(false);
                break;
            case Step::Forward:
                tab.move_history(true);
                break;
            }
        }
        EXPECT_EQ(view(tab), c.expected);
    }
}

TEST(TabModel, MoveHistoryAnswersTheNewAddressOrNothing)
{
    // The calls depend on each other because a successful move shifts the index. The list is a, b
    // at index 1: forward has nowhere to go, back answers a, a second back finds index 0 and
    // answers nothing, and forward returns to b.
    auto tab = TabState::make("tab-1", "a", true);
    tab.record_navigation("b");
    EXPECT_EQ(tab.move_history(true), std::nullopt);
    EXPECT_EQ(tab.move_history(false), "a");
    EXPECT_EQ(tab.move_history(false), std::nullopt);
    EXPECT_EQ(tab.move_history(true), "b");
}

TEST(TabModel, BackForwardListKeepsTheNewest100)
{
    auto tab = TabState::make("tab-1", "", true);
    // Records the numbers 0 to 100, one more than the list holds. Entry 0 falls off the front, so
    // the list runs from 1 to 100 and the index has to be 99, the last valid position, and not
    // 100.
    for (int i = 0; i < 101; ++i)
        tab.record_navigation("https://site.test/" + std::to_string(i));
    ASSERT_EQ(tab.history_urls.size(), 100u);
    EXPECT_EQ(tab.history_urls.front(), "https://site.test/1");
    EXPECT_EQ(tab.history_urls.back(), "https://site.test/100");
    EXPECT_EQ(tab.history_index, 99u);
    EXPECT_TRUE(tab.can_go_back);
    EXPECT_FALSE(tab.can_go_forward);
}

TEST(TabModel, ConstructorsAndPrivateTabs)
{
    auto tab = TabState::make("tab-3", "https://a.test/", false);
    EXPECT_EQ(tab.window_label, "main");
    EXPECT_EQ(tab.title, "New Tab");
    EXPECT_EQ(tab.zoom, 1.0);
    EXPECT_EQ(tab.history_urls, std::vector<std::string> { "https://a.test/" });
    // An empty address must not become an entry of its own, or the first real address would find a
    // blank page to go back to.
    EXPECT_TRUE(TabState::make("tab-4", "", true).history_urls.empty());

    auto hidden = TabState::new_in_window("tab-5", "https://a.test/", true, true, "browser-window-2");
    // A private tab drops the address it was given, both as its url and as a list entry. The
    // fourth argument is the private flag and the third the active flag; being neighbouring
    // booleans, they can be swapped without a compile error.
    EXPECT_EQ(hidden.url, "");
    EXPECT_TRUE(hidden.history_urls.empty());
    EXPECT_TRUE(hidden.is_private);
    EXPECT_EQ(hidden.window_label, "browser-window-2");
    auto open = TabState::new_in_window("tab-6", "https://a.test/", true, false, "browser-window-2");
    EXPECT_EQ(open.url, "https://a.test/");
}

TEST(TabModel, JsonShapesKeepTheirKeyOrder)
{
    // The second address makes canGoBack true. The list itself does not appear in the text, and
    // the title stays "New Tab" because recording an address leaves it alone.
    auto tab = TabState::new_in_window("tab-7", "https://a.test/", true, false, "browser-window-2");
    tab.record_navigation("https://b.test/");
    tab.zoom = 1.25;
    // Compared as whole text and not as parsed values, so a renamed, added or reordered key fails
    // here even when the values are right.
    EXPECT_EQ(to_compact_json(Json(tab)),
              R"({"id":"tab-7","windowLabel":"browser-window-2","url":"https://b.test/","title":"New Tab",)"
              R"("loading":false,"canGoBack":true,"canGoForward":false,"active":true,"private":false,"zoom":1.25})");
    // JSON has no way to write infinity, so the number comes out as null and the text stays valid
    // for a reader.
    tab.zoom = std::numeric_limits<double>::infinity();
    EXPECT_NE(to_compact_json(Json(tab)).find(R"("zoom":null)"), std::string::npos);

    EXPECT_EQ(to_compact_json(Json(SplitLayout { "tab-1", "tab-2", SplitOrientation::Vertical, 35 })),
              R"({"firstTabId":"tab-1","secondTabId":"tab-2","orientation":"vertical","firstPanePercent":35})");
    // A whole number keeps its fraction in the text, 2.0 and not 2, so the zoom still reads as a
    // floating-point value.
    EXPECT_EQ(to_compact_json(Json(SessionTab { "tab-1", "u", "t", 2.0 })),
              R"({"id":"tab-1","url":"u","title":"t","zoom":2.0})");
    EXPECT_EQ(to_compact_json(Json(LaunchRequest { "https://a.test/", true })),
              R"({"url":"https://a.test/","private":true})");
    DownloadEntry download {
        "download-1", "https://a.test/f.zip", "f.zip", "/tmp/f.zip", DownloadStatus::Completed, 12
    };
    EXPECT_EQ(to_compact_json(Json(download)),
              R"({"id":"download-1","url":"https://a.test/f.zip","filename":"f.zip","path":"/tmp/f.zip",)"
              R"("status":"completed","bytesReceived":12})");
}

TEST(TabModel, SnapshotNamesTheFirstActiveTab)
{
    // Two tabs are active on purpose: the first in list order wins, which makes tab-2 the answer
    // and not tab-3.
    std::vector<TabState> tabs
        = { TabState::make("tab-1", "", false), TabState::make("tab-2", "", true), TabState::make("tab-3", "", true) };
    auto snap = snapshot(tabs);
    EXPECT_EQ(snap.active_tab_id, "tab-2");
    EXPECT_EQ(snap.tabs.size(), 3u);
    // With no active tab the id is an empty string, the same answer an empty list gives, so
    // readers have no missing key to deal with.
    tabs[1].active = tabs[2].active = false;
    EXPECT_EQ(to_compact_json(Json(snapshot({}))), R"({"tabs":[],"activeTabId":""})");
    EXPECT_EQ(snapshot(tabs).active_tab_id, "");
}

TEST(TabModel, RecentlyClosedKeepsTheNewest20)
{
    // New entries go in at the front, so after tab-1 to tab-20 the front is tab-20 and the back
    // tab-1. Exactly 20 fit; the next one pushes tab-1 off the end and leaves tab-2 as the oldest.
    std::vector<SessionTab> list;
    for (int i = 1; i <= 20; ++i)
        remember_closed_tab(list, { "tab-" + std::to_string(i), "", "New Tab", 1.0 });
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().id, "tab-20");
    EXPECT_EQ(list.back().id, "tab-1");
    remember_closed_tab(list, { "tab-21", "", "New Tab", 1.0 });
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().id, "tab-21");
    EXPECT_EQ(list.back().id, "tab-2");
}

TEST(TabModel, VisibilityTable)
{
    // Puts the window before the address so that the rows below read by window, and fixes the
    // private flag to false, since a private tab would lose its address and count as blank.
    auto make = [](std::string id, std::string window, std::string url, bool active) {
        auto tab = TabState::new_in_window(std::move(id), std::move(url), active, false, std::move(window));
        return tab;
    };
    // Two windows share the list, each with one active tab: tab-1 in main and tab-5 in
    // browser-window-9. tab-5 has no address, which lets one row test a blank active tab and
    // another test its split partner.
    const std::vector<TabState> tabs = {
        make("tab-1", "main", "https://a.test/", true),  make("tab-2", "main", "https://b.test/", false),
        make("tab-3", "main", "https://c.test/", false), make("tab-4", "main", "", false),
        make("tab-5", "browser-window-9", "", true),     make("tab-6", "browser-window-9", "https://f.test/", false),
    };
    const SplitLayout with_active { "tab-1", "tab-2" };
    // Neither half is the active tab of main, which is tab-1, so this split must show nothing.
    const SplitLayout without_active { "tab-2", "tab-3" };
    struct Case {
        const char* name;
        std::optional<SplitLayout> split;
        bool settings_open;
        const char* id;
        bool visible;
    };
    // A tab shows when it is active and has an address, or when it shares a split with the active
    // tab of its window; the open Settings page hides it in both cases. The last row shows that
    // the active half may itself be blank: tab-5 is not visible, yet its partner tab-6 is.
    const std::vector<Case> cases = {
        { "active tab", std::nullopt, false, "tab-1", true },
        { "active tab under the Settings page", std::nullopt, true, "tab-1", false },
        { "active blank tab", std::nullopt, false, "tab-5", false },
        { "unknown tab", std::nullopt, false, "tab-99", false },
        { "inactive tab without a split", std::nullopt, false, "tab-2", false },
        { "split partner of the active tab", with_active, false, "tab-2", true },
        { "split partner under the Settings page", with_active, true, "tab-2", false },
        { "tab outside the split", with_active, false, "tab-3", false },
        { "split whose window's active tab is outside it", without_active, false, "tab-2", false },
        { "split of another window's active tab", SplitLayout { "tab-5", "tab-6" }, false, "tab-6", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_tab_visible(tabs, c.split, c.settings_open, c.id), c.visible);
    }
}

TEST(TabModel, FolderEntriesReadFromTextOrValue)
{
    // An entry may be an object, with its keys in any order and unknown keys such as x ignored, or
    // a pair holding the id and then the title. Both forms may be mixed in one list.
    auto entries = parse_tab_folder_entries(std::string_view(R"([{"title":"Work","id":"f1","x":1},["f2","Play"]])"));
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(*entries, (std::vector<TabFolderMenuEntry> { { "f1", "Work" }, { "f2", "Play" } }));
    // In turn: a missing title, a title that is a number, a key given twice, a pair with one
    // element, an object where the list should be, and text that is not JSON. One bad entry fails
    // the whole parse instead of being skipped.
    for (const char* bad : { R"([{"id":"f1"}])", R"([{"id":"f1","title":2}])", R"([{"id":"a","id":"b","title":"t"}])",
                             R"([["f1"]])", R"({"id":"f1","title":"t"})", "not json" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_tab_folder_entries(std::string_view(bad)).ok());
    }
}

TEST(BrowserStateTest, CountersShareOneSequenceAndRaiseMonotonically)
{
    // Tabs and windows draw from one counter, so tab-1 is followed by browser-window-2. Raising to
    // 7 takes effect, raising to 3 does not lower it, and the next tab is tab-8. Downloads count
    // on their own and start at 1.
    BrowserState state;
    EXPECT_EQ(state.next_tab_id(), "tab-1");
    EXPECT_EQ(state.next_window_label(), "browser-window-2");
    state.raise_id_counter(7);
    state.raise_id_counter(3);
    EXPECT_EQ(state.next_tab_id(), "tab-8");
    EXPECT_EQ(state.next_download_id(), "download-1");

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                state.next_tab_id();
        });
    for (auto& thread : threads)
        thread.join();
    // The counter stood at 8 before the threads, and four threads of 1000 calls bring it to 4008.
    // An increment lost between threads would leave a smaller number.
    EXPECT_EQ(state.id_counter.load(), 4008u);
}

// Start-up reads the filter settings on a worker: every thread that needs them before the read
// is taken in waits for it and finds them, never an empty slot that would read as filtering off;
// a read that failed answers its failure to each caller.
TEST(BrowserStateTest, FilterSettingsWaitForStartUpsRead)
{
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failed read" : "read");
        BrowserState state;
        auto [sender, receiver] = oneshot<Result<FilterSettings>>();
        // Storing the receiver is what marks the read as under way, which the next line confirms.
        // It stands in for start-up, while the test keeps the sender and decides when the read
        // ends.
        state.filter_settings_read.lock()->pending = std::move(receiver);
        EXPECT_TRUE(state.filter_settings_reading());
        int waited = 0;
        // True means the callback was kept for later. Once the read has been taken in, the same
        // call answers false and the callback is not kept.
        EXPECT_TRUE(state.after_filter_settings_read([&waited] { ++waited; }));
        // Sized before the threads start because each one holds a reference to its own element.
        // Growing the vector later could move the strings away from under them, while separate
        // elements can be written without a lock.
        std::vector<std::string> seen(4);
        std::vector<std::thread> threads;
        for (auto& answer : seen)
            threads.emplace_back([&state, &answer] {
                auto settings = state.lock_filter_settings();
                // Three outcomes are told apart: the failure message, "empty" for a slot without
                // settings, and the source address. "empty" matches neither expected answer, so a
                // thread that did not wait makes the test fail.
                answer = !settings       ? settings.message()
                    : !*settings.value() ? "empty"
                                         : (*settings.value())->source_url;
            });
        FilterSettings read;
        read.source_url = "https://lists.test/list.txt";
        // Sent after the threads have been started, so they can already be waiting. Nothing forces
        // them to be: one that starts late finds the result there and must give the same answer.
        if (fails)
            sender.send(Error { "disk gone" });
        else
            sender.send(std::move(read));
        for (auto& thread : threads)
            thread.join();
        const std::string expected = fails ? "disk gone" : "https://lists.test/list.txt";
        EXPECT_EQ(seen, std::vector<std::string>(4, expected));
        // Asked again after the threads are done, because the result has to last: a failed read
        // keeps failing for later callers and does not turn into an empty success.
        EXPECT_EQ(state.lock_filter_settings().ok(), !fails);
        // What waited runs once the read is taken in, not before, and only after a good read.
        EXPECT_FALSE(state.filter_settings_reading());
        // Adds 10 rather than 1 so that a callback which was refused but still ran would show up
        // as a different total.
        EXPECT_FALSE(state.after_filter_settings_read([&waited] { waited += 10; }));
        // Hands the kept callbacks to the caller, who runs them, so the count is still 0 at this
        // point. A failed read returns the failure and there is nothing to run, which is why the
        // final count is 0 in that case and 1 otherwise.
        auto waiting = state.finish_filter_settings_read();
        ASSERT_EQ(waiting.ok(), !fails);
        if (waiting)
            for (const auto& then : waiting.value())
                then();
        EXPECT_EQ(waited, fails ? 0 : 1);
    }
}

TEST(BrowserStateTest, PoisonedMembersAnswerTheirSentence)
{
    BrowserState state;
    // The exception has to leave the block while the guard is alive: the guard is destroyed during
    // unwinding, and that is what poisons the member. Releasing it before the throw would leave
    // the member usable.
    try {
        auto tabs = state.tabs.lock();
        tabs->push_back(TabState::make("tab-1", "", true));
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // A poisoned member gives an error with its own sentence instead of access to a list that may
    // be half changed.
    auto tabs = lock_or(state.tabs, unavailable::tabs);
    ASSERT_FALSE(tabs.ok());
    EXPECT_EQ(tabs.message(), "Browser state is unavailable");
    // Other members are untouched by one poisoned lock.
    EXPECT_TRUE(lock_or(state.recently_closed, unavailable::recently_closed).ok());
    state.launch_request.poison();
    EXPECT_EQ(lock_or(state.launch_request, unavailable::launch_request).message(), "Launch request is unavailable");
}

} // namespace

TEST(TabModel, SnapshotChangesCarryOnlyWhatDiffersFromTheNewestSent)
{
    // A change as the interface reads it, without its numbers.
    auto shown = [](const std::optional<SnapshotChange>& change) -> std::string {
        if (!change)
            return "none";
        // Separate records hand out their own numbers, so both are removed before two changes are
        // compared as text. A missing change reads as "none", which cannot be mistaken for JSON.
        auto json = Json(*change);
        json.erase("revision");
        json.erase("baseRevision");
        return to_compact_json(json);
    };
    auto tabs_of = [](std::vector<std::pair<const char*, bool>> ids) {
        std::vector<TabState> tabs;
        for (auto [id, active] : ids)
            tabs.push_back(TabState::make(id, std::string("https://") + id + ".test/", active));
        return snapshot(tabs);
    };
    const auto base = tabs_of({ { "a", true }, { "b", false }, { "c", false } });
    struct Case {
        const char* name;
        BrowserSnapshot now;
        std::vector<std::string> changed;
        // Holds the ids in order when tabs were added, removed or moved, and nothing when the list
        // itself is the same.
        std::optional<std::vector<std::string>> ids;
    };
    auto retitled = base;
    retitled.tabs[2].title = "Renamed";
    // Edits the list of addresses but not the back and forward flags, so nothing an interface
    // displays has changed and no tab may be reported.
    auto history_only = base;
    history_only.tabs[1].history_urls = { "https://b.test/", "https://b.test/2" };
    // A switch reports two tabs because both active flags flip. Closing and moving report no tab
    // at all, since the remaining tabs are unchanged and the id list alone carries the news.
    // Adding d does both: a loses its active flag, d is new, and the ids are listed.
    const std::vector<Case> cases = {
        { "nothing changed", base, {}, std::nullopt },
        { "a switch changes two tabs",
          tabs_of({ { "a", false }, { "b", true }, { "c", false } }),
          { "a", "b" },
          std::nullopt },
        { "a title", retitled, { "c" }, std::nullopt },
        { "the back list is not shown", history_only, {}, std::nullopt },
        { "a new tab",
          tabs_of({ { "a", false }, { "b", false }, { "c", false }, { "d", true } }),
          { "a", "d" },
          std::vector<std::string> { "a", "b", "c", "d" } },
        { "a closed tab", tabs_of({ { "a", true }, { "c", false } }), {}, std::vector<std::string> { "a", "c" } },
        { "a move",
          tabs_of({ { "b", false }, { "a", true }, { "c", false } }),
          {},
          std::vector<std::string> { "b", "a", "c" } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SnapshotRecords records;
        const auto known = records.record("main", base);
        // Recorded between the base and the change so that mixing up the windows would compare
        // against tab x or treat the number for main as outdated.
        records.record("browser-window-2", tabs_of({ { "x", true } }));
        auto change = records.change_since("main", known, k.now);
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->base_revision, known);
        EXPECT_GT(change->revision, known);
        EXPECT_EQ(change->active_tab_id, k.now.active_tab_id);
        std::vector<std::string> changed;
        for (const auto& tab : change->changed_tabs) {
            changed.push_back(tab.id);
            // The copies sent leave out the list of addresses, even for tabs that have one in the
            // snapshot they came from.
            EXPECT_TRUE(tab.history_urls.empty());
        }
        EXPECT_EQ(changed, k.changed);
        EXPECT_EQ(change->tab_ids, k.ids);
        // The change is now what the window holds: the next one starts from it.
        EXPECT_FALSE(records.change_since("main", known, k.now).has_value());
        // Nothing differs any more, yet there is still a change with a new number and no tabs. No
        // value at all is kept for a number that cannot be used.
        auto next = records.change_since("main", change->revision, k.now);
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(next->changed_tabs.empty());
        // What is kept after a change is what a window sent `now` whole holds: going back to
        // the base from either reads the same.
        SnapshotRecords sent_whole;
        const auto whole = sent_whole.record("main", k.now);
        const auto back = shown(sent_whole.change_since("main", whole, base));
        EXPECT_EQ(shown(records.change_since("main", next->revision, base)), back);

        // Read from all windows' tabs, with another window's tabs among the window's, the
        // change is the same.
        SnapshotRecords from_all;
        const auto all_known = from_all.record("main", base);
        // Puts an active tab of another window in front of each tab of main. If the filter by
        // window slipped, these would show up among the changed tabs and could take over as the
        // active one.
        std::vector<TabState> all;
        for (const auto& tab : k.now.tabs) {
            all.push_back(
                TabState::new_in_window("other-" + tab.id, "https://other.test/", true, false, "browser-window-2"));
            all.push_back(tab);
        }
        auto read = from_all.change_in_window("main", all_known, all);
        EXPECT_EQ(shown(read), shown(change));
        EXPECT_FALSE(from_all.change_in_window("main", all_known, all).has_value());
        ASSERT_TRUE(read.has_value());
        // The tabs in base belong to main, the label that make gives, so they pass the filter by
        // window as they are.
        EXPECT_EQ(shown(from_all.change_in_window("main", read->revision, base.tabs)), back);
    }
}

TEST(TabModel, SnapshotChangeNeedsTheNewestNumberOfThatWindow)
{
    SnapshotRecords records;
    const auto snap = snapshot({ TabState::make("a", "", true) });
    // With nothing sent there is no base to compare with, and 0 does not count as one, neither
    // here nor after the first record.
    EXPECT_FALSE(records.change_since("main", 0, snap).has_value()) << "nothing sent yet";
    const auto first = records.record("main", snap);
    const auto other = records.record("browser-window-2", snap);
    EXPECT_NE(first, other) << "numbers never repeat across windows";
    EXPECT_FALSE(records.change_since("main", 0, snap).has_value());
    EXPECT_FALSE(records.change_since("main", other, snap).has_value()) << "another window's number";
    // Recording again replaces the number that counts. A window still holding the first number has
    // missed a snapshot, and a difference from the second would not fit what it shows.
    const auto second = records.record("main", snap);
    EXPECT_FALSE(records.change_since("main", first, snap).has_value()) << "an older number: it missed one";
    EXPECT_TRUE(records.change_since("main", second, snap).has_value());
    records.forget("main");
    // Forgetting a window drops its base, so its next report has to be a whole snapshot again.
    EXPECT_FALSE(records.change_since("main", second + 1, snap).has_value());

    // The values are, in order, the new number, the number it builds on, the active tab, the
    // changed tabs and the id list.
    SnapshotChange change { 9, 7, "a", { TabState::make("a", "https://a.test/", true) }, std::nullopt };
    auto json = Json(change);
    EXPECT_EQ(json["revision"], 9);
    EXPECT_EQ(json["baseRevision"], 7);
    EXPECT_EQ(json["changedTabs"][0]["url"], "https://a.test/");
    // An id list that did not change is left out as a key and not written as null. The key "tabs"
    // is missing as well, and it is what sets a whole snapshot apart from a change.
    EXPECT_FALSE(json.contains("tabIds"));
    EXPECT_FALSE(json.contains("tabs"));
    change.tab_ids = std::vector<std::string> { "a" };
    EXPECT_EQ(to_compact_json(Json(change)["tabIds"]), R"(["a"])");
    // The number follows the snapshot's own keys, so the text is that of a plain snapshot with one
    // key added at the end.
    EXPECT_EQ(to_compact_json(numbered_snapshot_json(snapshot({}), 4)), R"({"tabs":[],"activeTabId":"","revision":4})");
}
