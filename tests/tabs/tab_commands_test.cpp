// The tab commands on the headless platform: what each does to the tab list, the recently
// closed list, the page views, the events and the session file.

#include "commands/tabs.h"

#include "bridge.h"

#include "support/answered.h"
#include "support/table_call.h"
#include "tab_fixture.h"
#include "webviews.h"
#include "windows.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace zuvo;
using namespace zuvo::commands;
using zuvo::testing::call_command;
using namespace zuvo::testing::answering;
using zuvo::testing::TabsWorld;

namespace {

class TabCommandsTest : public TabsWorld { };

std::string message_of(const Result<Json>& result)
{
    return result.ok() ? "ok" : result.message();
}

void fill_closed_for_answer_test(BrowserState& state)
{
    state.recently_closed.lock()->push_back({ "tab-50", "https://closed.test/", "Closed", 1.0 });
}

TEST_F(TabCommandsTest, OtherCallersAreRefusedBeforeAnythingHappens)
{
    add_tab("tab-1", "main", true);
    // Setting up the tab may itself make platform requests; they are dropped so that the empty
    // list checked at the end means that no refused command reached the platform.
    app->clear_requests();
    struct Case {
        const char* name;
        Json args;
        const char* refusal;
    };
    // Where a tab id is needed it names the open tab-1, so a refusal cannot come from a missing
    // tab; the sentence must be the one about the caller.
    const std::vector<Case> cases = {
        { "create_tab", { { "private", false } }, "Tabs can only be created from the trusted browser UI" },
        { "select_tab", { { "tabId", "tab-1" } }, "Tabs can only be selected from the trusted browser UI" },
        { "reorder_tabs", { { "tabIds", Json::array() } }, "Tabs can only be reordered from the trusted browser UI" },
        { "set_view_bounds",
          { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "height", 10 } },
          "View bounds are only available to the trusted browser UI" },
        { "toggle_devtools", Json::object(), "Developer tools are only available to browser windows" },
        { "get_browser_state", Json::object(), "Browser state is only available to the trusted UI" },
        { "reopen_closed_tab", Json::object(), "Tabs can only be reopened from the trusted browser UI" },
        { "set_settings_open", { { "open", true } }, "Settings are only available to the trusted browser UI" },
        { "close_tab", { { "tabId", "tab-1" } }, "Tabs can only be closed from the trusted browser UI" },
        { "cycle_tab", { { "backwards", false } }, "Tabs can only be cycled from the trusted browser UI" },
    };
    // A page view, the suggestions popup and a label that merely starts with main: matching the
    // window label by its beginning would let the last one in.
    for (const char* caller : { "page-tab-1", "address-suggestions-main", "mainx" }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(caller) + " " + c.name);
            EXPECT_EQ(message_of(call_command(c.name, ctx(caller), c.args)), c.refusal);
        }
    }
    EXPECT_TRUE(app->requests().empty());
    EXPECT_EQ(ids(), std::vector<std::string> { "tab-1" });
    EXPECT_TRUE(state.settings_open_windows.lock()->empty());
}

TEST_F(TabCommandsTest, ACommandThatAnswersTheSnapshotSendsNoEventBesides)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "browser-window-2", true);
    state.id_counter = 3;
    fill_closed_for_answer_test(state);
    struct Case {
        const char* name;
        std::function<Result<Json>(CommandContext&)> run;
    };
    // The rows run on one state and in this order. Select goes to tab-2 and cycle wraps back to
    // tab-1; create_tab then makes tab-4, as the counter stands at 3, and the close_tab row needs
    // that tab.
    const std::vector<Case> cases = {
        { "select_tab", [](auto& c) { return select_tab(c, "tab-2"); } },
        { "cycle_tab", [](auto& c) { return cycle_tab(c, false, std::nullopt); } },
        { "reorder_tabs",
          [](auto& c) {
              return reorder_tabs(c, { "tab-2", "tab-1" });
          } },
        { "create_tab", [](auto& c) { return create_tab(c, false); } },
        { "close_tab", [](auto& c) { return close_tab(c, "tab-4"); } },
        { "reopen_closed_tab", [](auto& c) { return reopen_closed_tab(c); } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = ctx("main");
        auto answer = k.run(c);
        ASSERT_TRUE(answer.ok()) << answer.message();
        // The answer carries the caller's own tabs, and only those.
        for (const auto& tab : (*answer)["tabs"])
            EXPECT_EQ(tab["windowLabel"], "main");
        EXPECT_EQ((*answer)["activeTabId"], active("main"));
        EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());
        EXPECT_TRUE(payloads("browser-window-2", "browser://tabs-changed").empty());
    }
}

TEST_F(TabCommandsTest, CreateTabMakesAnActiveBlankTabAndDropsTheSplit)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "browser-window-2", true);
    // New ids are the counter plus one, so the tab made below is tab-3 and the private one after
    // it tab-4. The counter must not lag behind the ids added by hand, or an id would be given
    // twice.
    state.id_counter = 2;
    (*state.split_layouts.lock())["main"] = { "tab-1", "tab-9" };
    (*state.view_bounds.lock())["main"] = { 10, 20, 300, 400 };

    auto c = ctx();
    auto answer = create_tab(c, std::nullopt);
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ((*answer)["activeTabId"], "tab-3");
    EXPECT_EQ((*answer)["tabs"].size(), 2u);
    EXPECT_EQ((*answer)["tabs"][1]["url"], "");
    EXPECT_EQ(active("main"), "tab-3");
    EXPECT_EQ(active("browser-window-2"), "tab-2");
    auto view = app->view("page-tab-3");
    ASSERT_TRUE(view);
    // A blank tab's view loads nothing (no web process) until the tab has an address, and
    // leaves the keyboard to the interface, whose address field takes the typing.
    EXPECT_EQ(view->options.url, "");
    EXPECT_FALSE(view->options.focus);
    EXPECT_TRUE(app->requests("load_url").empty());
    EXPECT_TRUE(page_load_deferred("page-tab-3"));
    EXPECT_EQ(view->options.website_data, platform::WebsiteData::Persistent);
    auto focused = app->requests("focus_view");
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.back().label, "main");
    EXPECT_EQ(view->options.bounds, (platform::Rect { 10, 20, 300, 400 }));
    EXPECT_TRUE(state.split_layouts.lock()->empty());
    EXPECT_EQ(payloads("main", "browser://split-changed"), std::vector<std::string> { "null" });
    // The answer is the window's one snapshot of the change; no window hears an event besides.
    EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());
    EXPECT_TRUE(payloads("browser-window-2", "browser://tabs-changed").empty());
    // The quotes belong to the search: without them tab-3 would also be found inside an id such as
    // tab-30.
    EXPECT_NE(session_text().find("\"tab-3\""), std::string::npos);

    // A private tab: ephemeral data, left out of the session; the event goes even without a split.
    auto second = create_tab(c, true);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(app->view("page-tab-4")->options.website_data, platform::WebsiteData::Ephemeral);
    EXPECT_TRUE(tab("tab-4").is_private);
    EXPECT_EQ(payloads("main", "browser://split-changed").size(), 2u);
    EXPECT_EQ(session_text().find("\"tab-4\""), std::string::npos);
}

TEST_F(TabCommandsTest, SelectTabActivatesOnlyTheCallersTab)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "browser-window-2", true);
    struct Case {
        const char* id;
        const char* expected_active;
    };
    // The rows run one after the other in the same window. An id that is not the window's own is
    // no error: the answer is ok, the window is left with no active tab, and browser-window-2
    // keeps tab-3 active even when main asks for that very tab.
    const std::vector<Case> cases = {
        { "tab-2", "tab-2" },
        { "tab-1", "tab-1" },
        { "tab-3", "" }, // another window's tab: none of ours stays active
        { "tab-99", "" }, // unknown
    };
    auto c = ctx();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        auto answer = select_tab(c, k.id);
        ASSERT_TRUE(answer.ok()) << answer.message();
        EXPECT_EQ((*answer)["activeTabId"], k.expected_active);
        EXPECT_EQ(active("main"), k.expected_active);
        EXPECT_EQ(active("browser-window-2"), "tab-3");
    }
}

TEST_F(TabCommandsTest, ReorderTabsTakesExactlyAPermutationAndKeepsOtherWindowsSlots)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-5", "browser-window-2", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        Ids order;
        bool accepted;
    };
    // The refused rows come first, so they all meet the starting order. The repeated, foreign and
    // unknown rows have the right count of three, so comparing sizes would let them through; each
    // id has to be matched with a tab of the window, once.
    const std::vector<Case> cases = {
        { "repeated id", { "tab-3", "tab-3", "tab-1" }, false },
        { "missing id", { "tab-3", "tab-1" }, false },
        { "extra id", { "tab-3", "tab-1", "tab-2", "tab-4" }, false },
        { "foreign id", { "tab-3", "tab-1", "tab-5" }, false },
        { "empty", {}, false },
        { "unknown in place of one", { "tab-3", "tab-1", "tab-9" }, false },
        { "permutation", { "tab-3", "tab-1", "tab-2" }, true },
    };
    auto c = ctx();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto before = ids();
        auto answer = reorder_tabs(c, k.order);
        if (!k.accepted) {
            EXPECT_EQ(message_of(answer), "The new tab order does not match the open tabs");
            EXPECT_EQ(ids(), before);
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.message();
        // The tabs of main hold places 0, 2 and 3 of the shared list. The new order is written
        // into those places, tab-3, tab-1, tab-2, and tab-5 of the other window keeps place 1.
        EXPECT_EQ(ids(), (Ids { "tab-3", "tab-5", "tab-1", "tab-2" }));
        EXPECT_EQ((*answer)["tabs"][0]["id"], "tab-3");
        EXPECT_EQ((*answer)["activeTabId"], "tab-1");
    }
    // A window without tabs accepts the empty order.
    ASSERT_TRUE(app->create_window({ .label = "browser-window-7", .focus = false }).ok());
    auto empty_window = ctx("browser-window-7");
    EXPECT_TRUE(reorder_tabs(empty_window, {}).ok());
}

TEST_F(TabCommandsTest, CloseTabChoosesTheNeighbourAndRemembersTheTab)
{
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* active_before;
        const char* close;
        const char* active_after;
    };
    const std::vector<Case> cases = {
        { "active middle tab", "tab-2", "tab-2", "tab-3" },
        { "active last tab", "tab-3", "tab-3", "tab-2" },
        { "inactive tab", "tab-2", "tab-1", "tab-2" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row starts again with the same ids, so the lists and the page views left by the row
        // before must go first. A row closes one tab, and the views of the others would still hold
        // the labels made from those ids.
        state.tabs.lock()->clear();
        state.recently_closed.lock()->clear();
        for (auto label : app->view_labels()) {
            if (label.starts_with("page-")) {
                ASSERT_TRUE(app->close_view(label).ok());
            }
        }
        add_tab("tab-1", "main", std::string(k.active_before) == "tab-1");
        // tab-8 stands between the tabs of main, so places in the whole list and in the window
        // differ: tab-2 is third in the list but second in main. The neighbour has to be looked up
        // among the window's own tabs.
        add_tab("tab-8", "browser-window-2", true);
        add_tab("tab-2", "main", std::string(k.active_before) == "tab-2");
        add_tab("tab-3", "main", std::string(k.active_before) == "tab-3");
        auto c = ctx();
        auto answer = close_tab(c, k.close);
        ASSERT_TRUE(answer.ok()) << answer.message();
        EXPECT_EQ((*answer)["activeTabId"], k.active_after);
        EXPECT_EQ(active("browser-window-2"), "tab-8");
        EXPECT_EQ(closed_ids(), Ids { k.close });
        EXPECT_FALSE(app->has_view(std::string("page-") + k.close));
    }
    auto c = ctx();
    EXPECT_EQ(message_of(close_tab(c, "tab-8")), "That tab no longer exists"); // another window's
    EXPECT_EQ(message_of(close_tab(c, "tab-42")), "That tab no longer exists");
}

TEST_F(TabCommandsTest, CloseTabWithoutAnIdClosesTheActiveTabEachCallFinds)
{
    using Ids = std::vector<std::string>;
    add_tab("tab-1", "main", false);
    add_tab("tab-8", "browser-window-2", true);
    add_tab("tab-2", "main", true);
    add_tab("tab-3", "main", false);
    add_tab("tab-4", "main", false);
    state.id_counter = 8;
    auto c = ctx();

    // Four presses sent before any is answered, as quick presses of the key are: each closes
    // the tab the one before left active, none fails, and the last one leaves a blank tab.
    std::vector<std::shared_ptr<zuvo::testing::LaterAnswer>> caught;
    for (int i = 0; i < 4; ++i) {
        auto [answer, later] = zuvo::testing::later_answer();
        // With no id, the tab to close is looked up when the call is carried out, not when it is
        // sent. If all four calls had been bound to tab-2 here, the later ones would fail because
        // that tab is already gone.
        commands::close_tab(c, later, std::nullopt);
        caught.push_back(answer);
    }
    // The answers come while the loop runs, so it has to be turned until all four are done; they
    // are read after that.
    ASSERT_TRUE(platform::run_loop_until(
        [&] { return std::all_of(caught.begin(), caught.end(), [](auto& a) { return a->done.load(); }); },
        std::chrono::seconds(30)));
    for (const auto& answer : caught)
        EXPECT_TRUE(answer->answer.ok()) << answer->answer.message();
    // Newest first. tab-2 goes and leaves tab-3 active, then tab-4; closing that, the last in the
    // row, falls back to tab-1, and closing tab-1 opens the blank tab-9, as the counter stands at
    // 8.
    EXPECT_EQ(closed_ids(), (Ids { "tab-1", "tab-4", "tab-3", "tab-2" }));
    EXPECT_EQ(ids("main"), Ids { "tab-9" });
    EXPECT_EQ(active(), "tab-9");
    EXPECT_EQ(ids("browser-window-2"), Ids { "tab-8" });

    // The bridge takes the call with no id and with a null one.
    bridge::Dispatcher dispatcher { *app, state };
    dispatcher.install();
    for (const char* args : { "{}", R"({"tabId":null})" }) {
        SCOPED_TRACE(args);
        // The window has a single tab, so a close replaces it with a new blank one: the count
        // stays at one, and the changed id is what shows that the call worked.
        const auto before = ids("main");
        auto outcome = app->invoke("main", "close_tab", args);
        ASSERT_TRUE(app->run_until([&] { return outcome->settled(); }, std::chrono::seconds(10)));
        std::lock_guard guard(outcome->mutex);
        EXPECT_TRUE(outcome->ok.value_or(false)) << outcome->text;
        EXPECT_NE(ids("main"), before);
    }
    // The dispatcher is a local of this test, so the handler is taken off while it still exists
    // and does not outlive it.
    app->set_invoke_handler(nullptr);

    // A window whose tabs are all inactive has nothing to close.
    for (auto& tab : *state.tabs.lock())
        tab.active = false;
    EXPECT_EQ(message_of(close_tab(c, std::nullopt)), "The browser window has no active tab");
}

TEST_F(TabCommandsTest, CloseTabDropsItsSplitItsRateWindowsAndPrivateTabsLeaveNoTrace)
{
    add_tab("tab-1", "main", true);
    // tab-11 begins with the text tab-1. Rate windows are keyed by operation and tab, such as
    // open:tab-11, so dropping those of tab-1 by the start of the id would take this tab's window
    // too.
    add_tab("tab-11", "main", false);
    add_tab("tab-12", "main", false, /*is_private=*/true);
    (*state.split_layouts.lock())["main"] = { "tab-1", "tab-11" };
    ASSERT_TRUE(tracker().rate_allows("open", "tab-1", 5));
    ASSERT_TRUE(tracker().rate_allows("query", "tab-1", 10));
    ASSERT_TRUE(tracker().rate_allows("open", "tab-11", 5));

    auto c = ctx();
    // The private tab goes first, while the split is still there: it is not one of the panes, so
    // no split event is due, and the empty list shows that it is not remembered.
    ASSERT_TRUE(close_tab(c, "tab-12").ok());
    EXPECT_TRUE(state.recently_closed.lock()->empty());
    EXPECT_TRUE(payloads("main", "browser://split-changed").empty());

    ASSERT_TRUE(close_tab(c, "tab-1").ok());
    EXPECT_EQ(tracker().rate_window_keys(), std::vector<std::string> { "open:tab-11" });
    EXPECT_TRUE(state.split_layouts.lock()->empty());
    EXPECT_EQ(payloads("main", "browser://split-changed"), std::vector<std::string> { "null" });
    EXPECT_EQ(closed_ids(), std::vector<std::string> { "tab-1" });
    EXPECT_EQ(active(), "tab-11");
}

TEST_F(TabCommandsTest, ClosingTheLastTabOpensABlankOne)
{
    add_tab("tab-4", "main", true, /*is_private=*/true);
    add_tab("tab-5", "browser-window-2", true);
    state.id_counter = 5;
    auto c = ctx();
    // Closing the last tab does not leave the window empty. The replacement is an ordinary tab
    // although the closed one was private, its id is the counter plus one, and the split event
    // goes out even though there was no split.
    auto answer = close_tab(c, "tab-4");
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ((*answer)["activeTabId"], "tab-6");
    ASSERT_EQ((*answer)["tabs"].size(), 1u);
    EXPECT_EQ((*answer)["tabs"][0]["private"], false);
    EXPECT_EQ((*answer)["tabs"][0]["url"], "");
    EXPECT_TRUE(app->has_view("page-tab-6"));
    EXPECT_EQ(payloads("main", "browser://split-changed"), std::vector<std::string> { "null" });
    EXPECT_TRUE(state.recently_closed.lock()->empty());
}

TEST_F(TabCommandsTest, ClosingTwentyOneTabsKeepsTheNewestTwenty)
{
    // tab-22 is the active one and stays open, so no close has to choose a neighbour or open a
    // blank tab. Of the 21 closed, tab-1 is the oldest and is the one that falls off the end.
    for (int i = 1; i <= 22; ++i)
        add_tab("tab-" + std::to_string(i), "main", i == 22);
    auto c = ctx();
    for (int i = 1; i <= 21; ++i)
        ASSERT_TRUE(close_tab(c, "tab-" + std::to_string(i)).ok());
    auto closed = closed_ids();
    ASSERT_EQ(closed.size(), 20u);
    EXPECT_EQ(closed.front(), "tab-21");
    EXPECT_EQ(closed.back(), "tab-2");
}

TEST_F(TabCommandsTest, CycleTabFollowsTheGivenOrderThenTheList)
{
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        std::optional<Ids> order;
        const char* active_before; // "" for none
        bool backwards;
        const char* expected;
    };
    // Window tabs in list order: A, B, P.
    const std::vector<Case> cases = {
        { "ordered ids with a repeat", Ids { "P", "A", "P", "B" }, "P", false, "A" },
        { "ordered backwards wraps", Ids { "P", "A", "B" }, "P", true, "B" },
        { "foreign and unknown ids skipped", Ids { "X", "B", "nope" }, "B", false, "A" },
        { "the tabs not named follow in list order", Ids { "P" }, "A", false, "B" },
        { "list order forwards", std::nullopt, "B", false, "P" },
        { "list order wraps forwards", std::nullopt, "P", false, "A" },
        { "empty order is the list order", Ids {}, "A", true, "P" },
        { "no active tab forwards takes the second", std::nullopt, "", false, "B" },
        { "no active tab backwards takes the last", std::nullopt, "", true, "P" },
    };
    // The order used is the given ids without repeats or strangers, then the window's tabs that
    // were not named. P, A, P, B becomes P, A, B, so from P the next is A; X, B, nope becomes B,
    // A, P, so from B it is A. With no active tab the step starts from the first place: forwards
    // gives B, backwards wraps to P.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The tabs go straight into the list, with no page views, so the choice must not depend on
        // them. X of the other window stands between A and B, so a step through the shared list
        // would land on it.
        state.tabs.lock()->clear();
        for (const char* id : { "A", "X", "B", "P" })
            state.tabs.lock()->push_back(TabState::new_in_window(id, "https://x.test/",
                                                                 id == std::string(k.active_before), false,
                                                                 id == std::string("X") ? "browser-window-2" : "main"));
        auto c = ctx();
        auto answer = cycle_tab(c, k.backwards, k.order);
        ASSERT_TRUE(answer.ok()) << answer.message();
        EXPECT_EQ((*answer)["activeTabId"], k.expected);
        EXPECT_EQ(tab("X").active, false);
    }
    // One tab stays selected; none at all changes nothing.
    state.tabs.lock()->clear();
    state.tabs.lock()->push_back(TabState::new_in_window("S", "", true, false, "main"));
    auto c = ctx();
    EXPECT_EQ((*cycle_tab(c, false, std::nullopt))["activeTabId"], "S");
    auto empty = ctx("browser-window-2");
    EXPECT_EQ((*cycle_tab(empty, true, std::nullopt))["activeTabId"], "");
}

TEST_F(TabCommandsTest, SwitchesAnswerOnlyWhatChangedSinceTheSnapshotTheWindowHolds)
{
    for (const char* id : { "tab-1", "tab-2", "tab-3", "tab-4" })
        add_tab(id, "main", id == std::string("tab-1"));
    add_tab("tab-9", "browser-window-2", true);
    auto c = ctx();
    auto changed_ids = [](const Json& answer) {
        std::vector<std::string> out;
        for (const auto& tab : answer["changedTabs"])
            out.push_back(tab["id"].get<std::string>());
        return out;
    };

    // Without a number the answer is the whole snapshot, as before.
    auto plain = cycle_tab(c, false, std::nullopt);
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ((*plain)["tabs"].size(), 4u);
    EXPECT_FALSE(plain->contains("revision"));

    // Holding nothing numbered: the whole snapshot with its number.
    auto whole = cycle_tab(c, false, std::nullopt, 0);
    ASSERT_TRUE(whole.ok()) << whole.message();
    ASSERT_EQ((*whole)["tabs"].size(), 4u);
    EXPECT_EQ((*whole)["activeTabId"], "tab-3");
    // Revision 0 stands for a window that holds nothing numbered yet. The numbers are later
    // compared with each other and with no fixed value, so the test does not depend on where the
    // counting starts.
    const auto first = (*whole)["revision"].get<std::uint64_t>();

    // The caller holds the latest number, so the answer is a change: tab-3 lost the active mark
    // and tab-4 gained it. tabIds is left out because the list itself is the same.
    auto change = cycle_tab(c, false, std::nullopt, first);
    ASSERT_TRUE(change.ok()) << change.message();
    EXPECT_FALSE(change->contains("tabs"));
    EXPECT_FALSE(change->contains("tabIds"));
    EXPECT_EQ((*change)["baseRevision"], first);
    EXPECT_EQ((*change)["activeTabId"], "tab-4");
    EXPECT_EQ(changed_ids(*change), (std::vector<std::string> { "tab-3", "tab-4" }));
    const auto second = (*change)["revision"].get<std::uint64_t>();
    EXPECT_GT(second, first);

    // A load report carries what changed since the last snapshot sent, numbered; the interface
    // that missed it is answered whole.
    {
        auto tabs = state.tabs.lock();
        (*tabs)[1].title = "Loaded";
        emit_snapshot(*app, state, *tabs, "main");
    }
    auto sent = payloads("main", "browser://tabs-changed");
    ASSERT_EQ(sent.size(), 1u);
    const auto event = parse_json(sent[0]).value();
    EXPECT_FALSE(event.contains("tabs"));
    // The event builds on the last numbered answer, so answers and events share one line of
    // numbers for the window.
    EXPECT_EQ(event["baseRevision"], second);
    EXPECT_EQ(changed_ids(event), (std::vector<std::string> { "tab-2" }));
    EXPECT_EQ(event["changedTabs"][0]["title"], "Loaded");
    const auto third = event["revision"].get<std::uint64_t>();
    EXPECT_GT(third, second);

    // The window says it still holds the second snapshot while a third has been sent. A change on
    // top of the third would leave it without the new title of tab-2, so it gets all four tabs
    // again.
    auto stale = select_tab(c, "tab-1", second);
    ASSERT_TRUE(stale.ok()) << stale.message();
    EXPECT_EQ((*stale)["tabs"].size(), 4u);
    EXPECT_EQ((*stale)["tabs"][1]["title"], "Loaded");
    const auto fourth = (*stale)["revision"].get<std::uint64_t>();
    EXPECT_GT(fourth, third);

    auto selected = select_tab(c, "tab-2", fourth);
    ASSERT_TRUE(selected.ok()) << selected.message();
    // The switch goes from tab-1 to tab-2, on top of the whole answer just given. A changed tab
    // comes complete, so the title is there although this step altered just the active mark.
    EXPECT_EQ(changed_ids(*selected), (std::vector<std::string> { "tab-1", "tab-2" }));
    EXPECT_EQ((*selected)["changedTabs"][1]["title"], "Loaded");
    EXPECT_EQ((*selected)["changedTabs"][1]["active"], true);

    // A new tab changes the list: the next change carries the ids in order.
    const auto fifth = (*selected)["revision"].get<std::uint64_t>();
    // The answer has to report the added tab along with the switch: going backwards from tab-2 to
    // tab-1 changes those two, and tab-5 counts as changed because the window has not been told of
    // it.
    add_tab("tab-5", "main", false);
    auto grown = cycle_tab(c, true, std::nullopt, fifth);
    ASSERT_TRUE(grown.ok()) << grown.message();
    EXPECT_EQ(changed_ids(*grown), (std::vector<std::string> { "tab-1", "tab-2", "tab-5" }));
    EXPECT_EQ(to_compact_json((*grown)["tabIds"]), R"(["tab-1","tab-2","tab-3","tab-4","tab-5"])");

    // Another window's numbers are its own: main's number there is answered whole.
    auto other = ctx("browser-window-2");
    auto elsewhere = select_tab(other, "tab-9", (*grown)["revision"].get<std::uint64_t>());
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.message();
    EXPECT_EQ((*elsewhere)["tabs"].size(), 1u);
    EXPECT_EQ(tab("tab-9").active, true);
    EXPECT_EQ(active("main"), "tab-1");
}

TEST_F(TabCommandsTest, SwitchesMoveOnlyTheViewsTheyShowAndHide)
{
    for (const char* id : { "tab-1", "tab-2", "tab-3", "tab-4", "tab-5" })
        add_tab(id, "main", id == std::string("tab-1"));
    add_tab("tab-9", "browser-window-2", true);
    ASSERT_TRUE(position_tabs(*app, state).ok());
    auto moved = [&] {
        std::set<std::string> labels;
        for (const auto& request : app->requests()) {
            if (request.op == "set_view_bounds")
                labels.insert(request.label);
        }
        app->clear_requests();
        return labels;
    };
    // 220 is the left edge of the page slot here, where a whole page starts; a parked view is
    // elsewhere. The second pane of a split need not start there, which is why tab-2 is compared
    // with the parking place further down.
    auto shown = [&](const char* id) { return app->view_bounds(std::string("page-") + id).value().x == 220; };
    struct Case {
        const char* name;
        std::function<Result<Json>(CommandContext&)> run;
        std::set<std::string> moved;
        const char* shown;
    };
    // The second row starts from what the first left: tab-3 goes out and tab-4 comes in. Selecting
    // the active tab again must move nothing; placing all views at every switch would be work that
    // grows with the number of tabs.
    const std::vector<Case> cases = {
        { "select", [](auto& c) { return select_tab(c, "tab-3"); }, { "page-tab-1", "page-tab-3" }, "tab-3" },
        { "cycle",
          [](auto& c) { return cycle_tab(c, false, std::nullopt, 0); },
          { "page-tab-3", "page-tab-4" },
          "tab-4" },
        { "the active one again", [](auto& c) { return select_tab(c, "tab-4"); }, {}, "tab-4" },
    };
    app->clear_requests();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = ctx();
        ASSERT_TRUE(k.run(c).ok());
        EXPECT_EQ(moved(), k.moved);
        for (const char* id : { "tab-1", "tab-2", "tab-3", "tab-4", "tab-5" })
            EXPECT_EQ(shown(id), id == std::string(k.shown)) << id;
        EXPECT_TRUE(shown("tab-9")) << "another window's page stays";
    }

    // A shown split: a switch away from it parks both panes, a switch back shows both.
    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2" });
    auto c = ctx();
    // This goes from tab-4 to a tab of the split: tab-4 is parked and both panes are placed, three
    // moves. tab-3 and tab-5 are parked already and stay untouched.
    ASSERT_TRUE(select_tab(c, "tab-1").ok());
    EXPECT_EQ(moved(), (std::set<std::string> { "page-tab-1", "page-tab-2", "page-tab-4" }));
    EXPECT_FALSE(shown("tab-4"));
    EXPECT_NE(app->view_bounds("page-tab-2").value().x, kParkingPosition.x);
    ASSERT_TRUE(select_tab(c, "tab-5").ok());
    EXPECT_EQ(moved(), (std::set<std::string> { "page-tab-1", "page-tab-2", "page-tab-5" }));
    EXPECT_EQ(app->view_bounds("page-tab-2").value().x, kParkingPosition.x);
    EXPECT_TRUE(shown("tab-5"));
}

// Pushes from count down to 1, so the entry with the highest number is at the front, where the
// newest is expected. Entry i gets the id 100 + i and the zoom 1 + i / 10, which keeps the entries
// apart: 20 gives tab-120 and zoom 3.0.
void fill_closed(BrowserState& state, int count)
{
    auto closed = state.recently_closed.lock();
    for (int i = count; i >= 1; --i)
        closed->push_back({ "tab-" + std::to_string(100 + i), "https://site" + std::to_string(i) + ".test/",
                            "Site " + std::to_string(i), 1.0 + i / 10.0 });
}

TEST_F(TabCommandsTest, ReopenClosedTabTakesTheNewestOfTwentyIntoTheCallersWindow)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "browser-window-2", true);
    state.id_counter = 2;
    fill_closed(state, 20); // newest first: tab-120 ... tab-101

    auto c = ctx("browser-window-2");
    auto answer = reopen_closed_tab(c);
    ASSERT_TRUE(answer.ok()) << answer.message();
    // The reopened tab gets a new id from the counter, not its old tab-120; address, title and
    // zoom come from the entry, and the zoom must reach the view as well as the tab.
    EXPECT_EQ((*answer)["activeTabId"], "tab-3");
    EXPECT_EQ(ids("browser-window-2"), (std::vector<std::string> { "tab-2", "tab-3" }));
    auto reopened = tab("tab-3");
    EXPECT_EQ(reopened.url, "https://site20.test/");
    EXPECT_EQ(reopened.title, "Site 20");
    EXPECT_DOUBLE_EQ(reopened.zoom, 3.0);
    EXPECT_FALSE(reopened.is_private);
    EXPECT_EQ(app->view("page-tab-3")->options.url, "https://site20.test/");
    EXPECT_DOUBLE_EQ(app->view("page-tab-3")->zoom, 3.0);
    auto closed = closed_ids();
    EXPECT_EQ(closed.size(), 19u);
    EXPECT_EQ(closed.front(), "tab-119");
    EXPECT_EQ(active("main"), "tab-1");
    EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());
    EXPECT_TRUE(payloads("browser-window-2", "browser://tabs-changed").empty());

    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(reopen_closed_tab(c).ok());
    EXPECT_EQ(ids("browser-window-2").size(), 21u);
    EXPECT_EQ(message_of(reopen_closed_tab(c)), "There are no recently closed tabs");
}

TEST_F(TabCommandsTest, ReopenKeepsAnEntryItCouldNotReopenAndOpensBlankForAnEmptyAddress)
{
    add_tab("tab-1", "main", true);
    state.id_counter = 10;
    // This entry is at the front, so it is the one tried. When its address is refused it must be
    // back at the front, ahead of tab-51, and no half-made tab may stay in the list.
    state.recently_closed.lock()->push_back({ "tab-50", "javascript:alert(1)", "Script", 1.0 });
    state.recently_closed.lock()->push_back({ "tab-51", "", "New Tab", 1.0 });
    auto c = ctx();
    auto refused = reopen_closed_tab(c);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(closed_ids(), (std::vector<std::string> { "tab-50", "tab-51" }));
    EXPECT_EQ(ids(), std::vector<std::string> { "tab-1" });

    {
        auto closed = state.recently_closed.lock();
        closed->erase(closed->begin());
    }
    auto blank = reopen_closed_tab(c);
    ASSERT_TRUE(blank.ok()) << blank.message();
    auto id = (*blank)["activeTabId"].get<std::string>();
    EXPECT_EQ(app->view("page-" + id)->options.url, "");
    EXPECT_EQ(tab(id).url, "");
}

// A tab closed while a reopen waits for its page view must stay in the list, and the entry
// that was reopened must not stay to be reopened again.
TEST_F(TabCommandsTest, ATabClosedDuringAReopenIsNotLost)
{
    add_tab("tab-1", "main", true);
    state.id_counter = 10;
    fill_closed(state, 3); // tab-103, tab-102, tab-101
    std::atomic<bool> finished { false };
    Result<Json> answer = Error { "not run" };
    std::thread reopen;
    {
        // The reopen stops at the window's page slot, after it has taken its entry.
        auto bounds = state.view_bounds.lock();
        reopen = std::thread([&] {
            auto c = ctx();
            answer = reopen_closed_tab(c);
            finished = true;
        });
        // The entry is taken on the other thread, so the test waits for the list to drop from
        // three to two, for at most five seconds; the assertion after the loop tells a timeout
        // from success.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (closed_ids().size() != 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(closed_ids(), (std::vector<std::string> { "tab-102", "tab-101" }));
        // What close_tab does to the list meanwhile.
        remember_closed_tab(*state.recently_closed.lock(), { "tab-1", "https://tab-1.test/", "Closed meanwhile", 1.0 });
    }
    // The bounds lock is free again here, so the thread can go on. The loop is run until the
    // thread has finished, before the join, so that work it hands to the loop is served and the
    // join does not wait on it for ever.
    ASSERT_TRUE(app->run_until([&] { return finished.load(); }, std::chrono::seconds(10)));
    reopen.join();
    ASSERT_TRUE(answer.ok()) << answer.message();
    // tab-103 was reopened and is gone, and tab-1, added meanwhile, keeps the front. Putting back
    // a copy of the list taken at the start would lose tab-1 or bring tab-103 back.
    EXPECT_EQ(closed_ids(), (std::vector<std::string> { "tab-1", "tab-102", "tab-101" }));
    EXPECT_EQ(tab((*answer)["activeTabId"].get<std::string>()).url, "https://site3.test/");
}

TEST_F(TabCommandsTest, ViewBoundsMustBeFiniteAndAtLeastOnePoint)
{
    add_tab("tab-1", "main", true);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, width, height;
    };
    // Each row has one bad value, in a size or a position. 0.5 and 0 are finite but under one
    // point; NaN needs a check for finite numbers, as ordering comparisons with it are false.
    const std::vector<Case> refused = {
        { 0, 0, 0.5, 100 },   { 0, 0, 100, 0 },   { nan, 0, 100, 100 },
        { 0, inf, 100, 100 }, { 0, 0, inf, 100 }, { 0, 0, 100, -inf },
    };
    auto c = ctx();
    for (const auto& k : refused)
        EXPECT_EQ(message_of(set_view_bounds(c, k.x, k.y, k.width, k.height)), "Invalid website view bounds");
    EXPECT_TRUE(state.view_bounds.lock()->empty());

    ASSERT_TRUE(set_view_bounds(c, 0, 40, 800, 600).ok());
    EXPECT_EQ(state.view_bounds.lock()->at("main"), (ViewBounds { 0, 40, 800, 600 }));
    EXPECT_EQ(app->view("page-tab-1")->bounds, (platform::Rect { 0, 40, 800, 600 }));

    state.view_bounds.poison();
    EXPECT_EQ(message_of(set_view_bounds(c, 0, 40, 800, 600)), "Browser bounds are unavailable");
}

TEST_F(TabCommandsTest, SettingsOpenIsASetOfWindows)
{
    add_tab("tab-1", "main", true);
    auto c = ctx();
    ASSERT_TRUE(set_settings_open(c, true).ok());
    // Opening twice leaves one entry, so the single close below is enough; with a count of
    // openings the window would still be listed as open.
    ASSERT_TRUE(set_settings_open(c, true).ok());
    EXPECT_EQ(*state.settings_open_windows.lock(), std::set<std::string> { "main" });
    ASSERT_TRUE(set_settings_open(c, false).ok());
    EXPECT_TRUE(state.settings_open_windows.lock()->empty());
    state.settings_open_windows.poison();
    EXPECT_EQ(message_of(set_settings_open(c, true)), "Browser state unavailable");
}

TEST_F(TabCommandsTest, DevtoolsToggleOnTheActivePage)
{
    auto c = ctx();
    EXPECT_EQ(message_of(toggle_devtools(c)), "The browser window has no active tab");
    // Put straight into the list, this active tab has no page view, which separates the case from
    // having no active tab at all.
    state.tabs.lock()->push_back(TabState::new_in_window("tab-9", "", true, false, "main"));
    EXPECT_EQ(message_of(toggle_devtools(c)), "The active tab has no page to inspect");

    add_tab("tab-1", "main", false);
    ASSERT_TRUE(select_tab(c, "tab-1").ok());
    app->clear_requests();
    ASSERT_TRUE(toggle_devtools(c).ok());
    EXPECT_TRUE(app->view("page-tab-1")->inspector_open);
    ASSERT_TRUE(toggle_devtools(c).ok());
    EXPECT_FALSE(app->view("page-tab-1")->inspector_open);
    EXPECT_EQ(request_index("show_inspector", "page-tab-1"), 0);
    EXPECT_EQ(request_index("close_inspector", "page-tab-1"), 1);
}

TEST_F(TabCommandsTest, PoisonedStateGivesItsSentenceAndChangesNothing)
{
    add_tab("tab-1", "main", true);
    // close_tab needs the closed list as well as the tabs. It has to find out that the list is
    // unavailable before it removes tab-1, or the tab would be gone with no entry to reopen it
    // from.
    state.recently_closed.poison();
    auto c = ctx();
    EXPECT_EQ(message_of(close_tab(c, "tab-1")), "Browser state is unavailable");
    EXPECT_EQ(ids(), std::vector<std::string> { "tab-1" });
    EXPECT_EQ(message_of(reopen_closed_tab(c)), "Browser state is unavailable");
    state.tabs.poison();
    EXPECT_EQ(message_of(get_browser_state(c)), "Browser state is unavailable");
    EXPECT_EQ(message_of(select_tab(c, "tab-1")), "Browser state is unavailable");
}

// The whole road: the access rules, the binding and the worker pool for create_tab, and the
// page view created from a pool thread.
TEST_F(TabCommandsTest, TheBridgeCreatesAndClosesTabsForTheInterfaceOnly)
{
    add_tab("tab-1", "main", true);
    state.id_counter = 1;
    bridge::Dispatcher dispatcher { *app, state };
    dispatcher.install();
    // Sends a call and turns the loop until it is settled, as a command may run on a pool thread
    // and need the loop for its page view. The outcome is read under its mutex, and one with no
    // result counts as failed.
    auto call = [&](const std::string& caller, const std::string& command, const std::string& args) {
        auto outcome = app->invoke(caller, command, args);
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }, std::chrono::seconds(10)));
        std::lock_guard guard(outcome->mutex);
        return std::make_pair(outcome->ok.value_or(false), outcome->text);
    };
    auto created = call("main", "create_tab", R"({"private":null})");
    ASSERT_TRUE(created.first) << created.second;
    EXPECT_EQ(parse_json(created.second).value()["activeTabId"], "tab-2");
    EXPECT_TRUE(app->has_view("page-tab-2"));

    auto closed = call("main", "close_tab", R"({"tabId":"tab-2"})");
    ASSERT_TRUE(closed.first) << closed.second;
    EXPECT_EQ(parse_json(closed.second).value()["activeTabId"], "tab-1");
    // A blank tab that was closed is remembered too, and it comes back as tab-3: the number of the
    // closed tab-2 is not used again.
    auto reopened = call("main", "reopen_closed_tab", "{}");
    ASSERT_TRUE(reopened.first) << reopened.second;
    EXPECT_EQ(parse_json(reopened.second).value()["activeTabId"], "tab-3");

    // This refusal comes from the bridge's access rules, so the command's own sentence about the
    // caller is not reached. The next call has a text where a list of ids belongs and fails
    // although its caller is allowed. The last check shows that neither touched the window's tabs.
    EXPECT_EQ(call("page-tab-1", "close_tab", R"({"tabId":"tab-1"})").second, "Command close_tab not allowed by ACL");
    EXPECT_FALSE(call("main", "reorder_tabs", R"({"tabIds":"tab-1"})").first);
    EXPECT_EQ(ids("main"), (std::vector<std::string> { "tab-1", "tab-3" }));
    app->set_invoke_handler(nullptr);
}

} // namespace
