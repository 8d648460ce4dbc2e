// The split and tab drag commands on the headless platform: their refusals and errors in
// order, what they store and send, the divider overlay of each window, the drop overlay's
// lifetime, and moving a tab into a new window.

#include "commands/split.h"

#include "support/answered.h"
#include "support/table_call.h"
#include "tab_fixture.h"
#include "webviews.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::commands;
using zuvo::testing::call_command;
using namespace zuvo::testing::answering;
using zuvo::testing::TabsWorld;

namespace {

// Drives the commands through a fixture that gives two browser windows fixed page areas, then
// checks both the shared state and what the headless app recorded. Tests add tabs, take a context
// for a calling window and call a command; they then read back stored layouts, event payloads,
// view bounds and overlays. The helpers turn results into plain strings and copies, so a test
// holds no lock when it calls the next command. Drags run as a pair: a start writes the drag
// fields and places the overlay, and an end reads the pointer, may send a drop, and clears both.
// Poisoning a piece of state stands in for state that cannot be read, and comes after the checks
// that still need it.
class SplitCommandsTest : public TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        // The sizes are chosen so that halves come out whole once the 6-point gap is taken off:
        // 1006 - 6 = 1000 gives two panes of 500, and 700 - 6 = 694 gives two of 347.
        state.view_bounds.lock()->emplace("main", ViewBounds { 0, 0, 1006, 700 });
        state.view_bounds.lock()->emplace("browser-window-2", ViewBounds { 0, 0, 806, 500 });
    }

    // A tab that has loaded nothing yet.
    void make_blank(const std::vector<std::string>& blank)
    {
        for (auto& tab : *state.tabs.lock()) {
            if (std::find(blank.begin(), blank.end(), tab.id) != blank.end())
                tab.url.clear();
        }
    }

    // Folds success and failure into one string, so a single comparison covers both, and a failed
    // check prints the actual error text instead of a bare false.
    std::string message(const Result<Json>& result) { return result.ok() ? "ok" : result.message(); }

    // Returns a copy, or nothing when the window has no entry. The lock ends with the call, so a
    // command can be run straight after without finding the layouts still locked.
    std::optional<SplitLayout> stored(const std::string& window = "main")
    {
        auto splits = state.split_layouts.lock();
        auto found = splits->find(window);
        return found == splits->end() ? std::nullopt : std::optional<SplitLayout>(found->second);
    }

    // Each call builds its own context, so whatever a later end needs has to survive in the shared
    // state and the app, not in the context.
    Result<Json> drag_start(std::optional<std::string> tab, std::optional<std::string> target,
                            std::optional<std::string> type = "tab", const std::string& caller = "main")
    {
        auto c = ctx(caller);
        return set_tab_dragging(c, true, tab, target, type, std::nullopt);
    }

    // An end names no tab, target or type; the drop it reports comes from what the start recorded.
    // Leaving out the cancelled flag counts as not cancelled, as the right-edge drop case shows.
    Result<Json> drag_end(std::optional<bool> cancelled = std::nullopt, const std::string& caller = "main")
    {
        auto c = ctx(caller);
        return set_tab_dragging(c, false, std::nullopt, std::nullopt, std::nullopt, cancelled);
    }
};

TEST_F(SplitCommandsTest, OtherCallersAreRefusedAndNothingChanges)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    // Written straight into the state instead of through split_tab, so the setup itself sends no
    // split event that would spoil the check for silence below.
    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2" });
    struct Case {
        const char* name;
        Json args;
        const char* refusal;
    };
    // The arguments would pass for a real window: 30 percent is in range, and both tabs belong to
    // "main". Only the caller is at fault. For split_tab and resize_tab_split the refusal has the
    // same text as for a bad side or percentage.
    const std::vector<Case> cases = {
        { "split_tab",
          { { "tabId", "tab-2" }, { "targetTabId", "tab-1" }, { "side", "left" } },
          "Invalid split target" },
        { "get_split_tabs", Json::object(), "Split layout is only available to browser windows" },
        { "resize_tab_split", { { "firstPanePercent", 30 } }, "Invalid split divider position" },
        { "clear_tab_split", Json::object(), "Split layout is only available to browser windows" },
        { "set_tab_dragging",
          { { "dragging", true },
            { "tabId", "tab-2" },
            { "targetTabId", "tab-1" },
            { "dragType", "tab" },
            { "cancelled", false } },
          "Tab drag layout is only available to browser windows" },
        { "move_tab_to_new_window", { { "tabId", "tab-1" } }, "Tabs can only be moved from a browser window" },
    };
    // Drops the requests made by the setup, so that an empty list afterwards speaks for the
    // refused commands alone.
    app->clear_requests();
    // "mainx" begins with a real window label and "address-suggestions-main" ends with one, so
    // matching on a part of the label would let them through.
    for (const char* caller : { "page-tab-1", "address-suggestions-main", "mainx" }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(caller) + " " + c.name);
            EXPECT_EQ(message(call_command(c.name, ctx(caller), c.args)), c.refusal);
        }
    }
    EXPECT_EQ(stored(), (SplitLayout { "tab-1", "tab-2" }));
    EXPECT_TRUE(app->requests().empty());
    EXPECT_TRUE(app->events_to("main").empty());
    EXPECT_FALSE(*state.drag_window_label.lock());
}

TEST_F(SplitCommandsTest, SplitTabChecksInOrder)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    make_blank({ "tab-2", "tab-3" });
    struct Case {
        const char* what;
        const char* tab;
        const char* target;
        const char* side;
        const char* error;
    };
    // Several rows are wrong in more than one way, and the error names the check that runs first.
    // The first row has unknown tabs and a bad side, and the side is reported; the third has an
    // unknown dragged tab and a target in the other window, and the target is reported.
    const Case cases[] = {
        { "side before anything", "tab-404", "tab-404", "middle", "Invalid split target" },
        { "side is exact", "tab-2", "tab-1", "LEFT", "Invalid split target" },
        { "target before dragged", "tab-404", "tab-9", "left",
          "The split target does not belong to this browser window" },
        { "unknown target", "tab-2", "tab-404", "left", "The split target does not belong to this browser window" },
        { "dragged from another window", "tab-9", "tab-1", "left", "Choose a different tab in this window" },
        { "the same tab", "tab-1", "tab-1", "right", "A split requires at least one loaded page" },
        { "two blank tabs", "tab-2", "tab-3", "top", "A split requires at least one loaded page" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = ctx();
        EXPECT_EQ(message(split_tab(context, c.tab, c.target, c.side)), c.error);
    }
    // Checked once after the loop: a refusal that had stored a layout or told the window would
    // still show here.
    EXPECT_FALSE(stored());
    EXPECT_TRUE(payloads("main", "browser://split-changed").empty());

    // A loaded page beside a blank tab is a split.
    auto context = ctx();
    EXPECT_EQ(message(split_tab(context, "tab-2", "tab-1", "bottom")), "ok");
    // The side decides both order and orientation. "bottom" puts the dragged tab-2 second and
    // stacks the panes, which is what Vertical means here; "left" and "top" put the dragged tab
    // first.
    EXPECT_EQ(stored(), (SplitLayout { "tab-1", "tab-2", SplitOrientation::Vertical, 50 }));
}

TEST_F(SplitCommandsTest, SplitTabStoresSendsAndLaysOut)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    add_tab("tab-10", "browser-window-2", false);
    auto other = ctx("browser-window-2");
    // The second window is split first, so that the two later splits in "main" have something of
    // its own to leave untouched.
    ASSERT_EQ(message(split_tab(other, "tab-10", "tab-9", "left")), "ok");

    auto context = ctx();
    ASSERT_EQ(message(split_tab(context, "tab-2", "tab-1", "right")), "ok");
    EXPECT_EQ(stored(), (SplitLayout { "tab-1", "tab-2", SplitOrientation::Horizontal, 50 }));
    // Compares the whole list, so it also proves that the split made in the other window sent
    // nothing to "main".
    EXPECT_EQ(
        payloads("main", "browser://split-changed"),
        (std::vector<std::string> {
            R"({"firstTabId":"tab-1","secondTabId":"tab-2","orientation":"horizontal","firstPanePercent":50})" }));
    // No tab was activated or moved; the target keeps the left pane.
    EXPECT_EQ(active(), "tab-1");
    // 1006 less the gap of 6 leaves 1000; half of that is 500, and the second pane starts at 500 +
    // 6 = 506.
    EXPECT_EQ(app->view("page-tab-1")->bounds, (platform::Rect { 0, 0, 500, 700 }));
    EXPECT_EQ(app->view("page-tab-2")->bounds, (platform::Rect { 506, 0, 500, 700 }));

    // A second split of the window replaces the first; the other window's stays.
    ASSERT_EQ(message(split_tab(context, "tab-3", "tab-1", "top")), "ok");
    EXPECT_EQ(stored(), (SplitLayout { "tab-3", "tab-1", SplitOrientation::Vertical, 50 }));
    EXPECT_EQ(stored("browser-window-2"), (SplitLayout { "tab-10", "tab-9", SplitOrientation::Horizontal, 50 }));
    // Stacked panes divide the height instead: (700 - 6) / 2 = 347, at the full width of 1006.
    EXPECT_EQ(app->view("page-tab-3")->bounds, (platform::Rect { 0, 0, 1006, 347 }));
    // tab-2 lost its pane when the split was replaced. Its view still exists but is parked far to
    // the right of the page area, not closed.
    EXPECT_EQ(app->view("page-tab-2")->bounds.x, 20000);
    EXPECT_EQ(payloads("browser-window-2", "browser://split-changed").size(), 1u);
}

TEST_F(SplitCommandsTest, GetSplitTabsAnswersNullForNoStaleOrPoisoned)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    auto context = ctx();
    // Having no split is a successful answer holding null, not an error, so value() can be read
    // here.
    EXPECT_EQ(get_split_tabs(context).value(), Json(nullptr));

    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2", SplitOrientation::Vertical, 30 });
    EXPECT_EQ(to_compact_json(get_split_tabs(context).value()),
              R"({"firstTabId":"tab-1","secondTabId":"tab-2","orientation":"vertical","firstPanePercent":30})");
    auto other = ctx("browser-window-2");
    EXPECT_EQ(get_split_tabs(other).value(), Json(nullptr));

    // A tab of the split left the window: null, and the entry stays.
    (*state.tabs.lock())[1].window_label = "browser-window-2";
    // Staleness is judged on each read from the tabs' current windows. The command answers null
    // without deleting the entry, so reading has no side effect on the stored split.
    EXPECT_EQ(get_split_tabs(context).value(), Json(nullptr));
    EXPECT_TRUE(stored());
    (*state.tabs.lock())[1].window_label = "main";

    // Unreadable tabs count as no usable split and give null, while unreadable layouts are an
    // error. Both are poisoned by the last check, so the layouts' error wins over the tabs' null.
    state.tabs.poison();
    EXPECT_EQ(get_split_tabs(context).value(), Json(nullptr));
    state.split_layouts.poison();
    EXPECT_EQ(message(get_split_tabs(context)), "Browser state is unavailable");
}

TEST_F(SplitCommandsTest, ResizeAndClear)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    auto context = ctx();
    // The range is checked before the split is looked up: 19 is refused for its value although
    // there is no split, and only the valid 50 gets as far as the missing split.
    EXPECT_EQ(message(resize_tab_split(context, 19)), "Invalid split divider position");
    EXPECT_EQ(message(resize_tab_split(context, 50)), "There is no active split");
    ASSERT_EQ(message(split_tab(context, "tab-2", "tab-1", "left")), "ok");

    struct Case {
        std::uint8_t percent;
        const char* outcome;
    };
    // Both limits are inclusive, with 19 and 81 just outside them. The accepted values come last,
    // so 80 is what remains stored for the checks that follow.
    for (const Case& c : { Case { 19, "Invalid split divider position" }, Case { 81, "Invalid split divider position" },
                           Case { 20, "ok" }, Case { 80, "ok" } }) {
        SCOPED_TRACE(int(c.percent));
        EXPECT_EQ(message(resize_tab_split(context, c.percent)), c.outcome);
    }
    EXPECT_EQ(stored()->first_pane_percent, 80);
    // The percentage belongs to the first pane, whichever tab is there. Splitting to the "left"
    // made the dragged tab-2 first, so it is tab-2 that grows to 80.
    EXPECT_EQ(payloads("main", "browser://split-changed").back(),
              R"({"firstTabId":"tab-2","secondTabId":"tab-1","orientation":"horizontal","firstPanePercent":80})");
    // 80 percent of the 1000 points left beside the gap.
    EXPECT_EQ(app->view("page-tab-2")->bounds, (platform::Rect { 0, 0, 800, 700 }));
    // The other pane gets the remaining 1000 - 800 = 200 and starts after the gap, at 800 + 6 =
    // 806.
    EXPECT_EQ(app->view("page-tab-1")->bounds, (platform::Rect { 806, 0, 200, 700 }));

    ASSERT_EQ(message(clear_tab_split(context)), "ok");
    EXPECT_FALSE(stored());
    // With the split gone, the active tab takes back the full page area without a separate layout
    // call from the test.
    EXPECT_EQ(app->view("page-tab-1")->bounds, (platform::Rect { 0, 0, 1006, 700 }));
    // Clearing without a split still answers and still tells the window.
    ASSERT_EQ(message(clear_tab_split(context)), "ok");
    auto sent = payloads("main", "browser://split-changed");
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 1], "null");
    EXPECT_EQ(sent[sent.size() - 2], "null");

    // 50 is a valid percentage and "left" a valid side, so these calls get past the argument
    // checks and fail on the layouts themselves.
    state.split_layouts.poison();
    EXPECT_EQ(message(resize_tab_split(context, 50)), "Browser state is unavailable");
    EXPECT_EQ(message(clear_tab_split(context)), "Browser state is unavailable");
    EXPECT_EQ(message(split_tab(context, "tab-2", "tab-1", "left")), "Browser state is unavailable");
}

TEST_F(SplitCommandsTest, EachWindowHasItsOwnDivider)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    add_tab("tab-10", "browser-window-2", false);
    auto main_window = ctx();
    auto second_window = ctx("browser-window-2");
    ASSERT_EQ(message(split_tab(main_window, "tab-2", "tab-1", "right")), "ok");
    // One window is split side by side and the other stacked, so an overlay filled from the wrong
    // window's layout would show in the checks below.
    ASSERT_EQ(message(split_tab(second_window, "tab-10", "tab-9", "bottom")), "ok");

    auto first = app->split_overlay("main");
    auto second = app->split_overlay("browser-window-2");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(app->split_overlay_count(), 2u);
    EXPECT_TRUE(first->state.side_by_side);
    EXPECT_EQ(first->state.second_pane_frame, (platform::Rect { 506, 0, 500, 700 }));
    EXPECT_FALSE(second->state.side_by_side);
    // Stacked in a page area of 806 by 500, the first pane is (500 - 6) / 2 = 247 high and keeps
    // the full width.
    EXPECT_EQ(second->state.first_pane_frame, (platform::Rect { 0, 0, 806, 247 }));

    // Each divider reports to its own window.
    app->raise_split_resize("main", 30);
    app->raise_split_resize("browser-window-2", 70);
    // The divider's report is a bare number on its own event, separate from the split-changed
    // event that carries the whole layout.
    EXPECT_EQ(payloads("main", "browser://split-resize"), (std::vector<std::string> { "30" }));
    EXPECT_EQ(payloads("browser-window-2", "browser://split-resize"), (std::vector<std::string> { "70" }));

    // Ending one split leaves the other window's divider alone.
    ASSERT_EQ(message(clear_tab_split(main_window)), "ok");
    EXPECT_FALSE(app->split_overlay("main"));
    ASSERT_TRUE(app->split_overlay("browser-window-2"));
    ASSERT_EQ(message(resize_tab_split(second_window, 40)), "ok");
    // The overlay is fetched again after the resize; its percentage has to follow the stored one,
    // or the divider would be drawn away from the panes' edge.
    EXPECT_EQ(app->split_overlay("browser-window-2")->state.first_pane_percent, 40);
}

// A closed "main" keeps its tabs and its split for the next start; it has no screen to show
// the divider on, and the other window's layouts do not wait on it.
TEST_F(SplitCommandsTest, AClosedWindowsSplitFailsNoLayoutOfAnotherWindow)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    add_tab("tab-10", "browser-window-2", false);
    auto main_window = ctx();
    ASSERT_EQ(message(split_tab(main_window, "tab-2", "tab-1", "right")), "ok");
    ASSERT_TRUE(app->close_window("main").ok());

    auto second_window = ctx("browser-window-2");
    EXPECT_EQ(message(split_tab(second_window, "tab-10", "tab-9", "bottom")), "ok");
    EXPECT_TRUE(app->split_overlay("browser-window-2"));
    EXPECT_EQ(message(resize_tab_split(second_window, 40)), "ok");
    EXPECT_EQ(message(clear_tab_split(second_window)), "ok");
    EXPECT_FALSE(app->split_overlay("browser-window-2"));
    // Called directly as well, because it lays out from the shared state, which still holds tabs
    // and a split for the closed window. That leftover entry must not turn into an error.
    auto laid_out = position_tabs(*app, state);
    EXPECT_TRUE(laid_out.ok()) << laid_out.message();
    EXPECT_TRUE(stored("main")) << "the closed window's split is kept";
}

TEST_F(SplitCommandsTest, ASplitWithABlankTabHasItsDividerBetweenThePanes)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    state.tabs.lock()->back().url.clear(); // a new tab's start page: its view stays parked
    auto context = ctx();
    ASSERT_EQ(message(split_tab(context, "tab-2", "tab-1", "right")), "ok");
    auto overlay = app->split_overlay("main");
    ASSERT_TRUE(overlay);
    // The divider's frames come from the pane geometry, not from where the views are. Taken from
    // the views, the second frame would follow the blank tab's view away from its pane.
    EXPECT_EQ(overlay->state.first_pane_frame, (platform::Rect { 0, 0, 500, 700 }));
    EXPECT_EQ(overlay->state.second_pane_frame, (platform::Rect { 506, 0, 500, 700 }));
    EXPECT_NE(app->view("page-tab-2")->bounds.x, 506) << "a blank tab's view is shown in its pane";
}

TEST_F(SplitCommandsTest, DragStartChecksInOrder)
{
    // Neither tab in "main" is active, so a start without a target has no tab to fall back on and
    // the first case can fail.
    add_tab("tab-1", "main", false);
    add_tab("tab-2", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    struct Case {
        const char* what;
        std::optional<std::string> tab;
        std::optional<std::string> target;
        const char* error;
    };
    // The second row has both an unknown dragged tab and a target in the other window. The
    // target's error shows that the target is checked before the dragged tab.
    const Case cases[] = {
        { "no target and no active tab", "tab-1", std::nullopt, "The browser window has no active tab" },
        { "target elsewhere", "tab-404", "tab-9", "The tab drag target does not belong to this browser window" },
        { "dragged elsewhere", "tab-9", "tab-1", "The dragged tab does not belong to this browser window" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message(drag_start(c.tab, c.target)), c.error);
        // A refused start must leave no half-begun drag: no window recorded and no overlay on
        // screen for an end to find.
        EXPECT_FALSE(*state.drag_window_label.lock());
        EXPECT_EQ(app->drop_overlays_alive(), 0);
    }
    state.dragged_tab_id.poison();
    EXPECT_EQ(message(drag_start("tab-1", "tab-2")), "Browser state is unavailable");
}

TEST_F(SplitCommandsTest, DragEndReportsTheZoneUnlessCancelled)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    auto context = ctx();
    // Lays the page out first, so that the active tab's view has its place when a drag puts the
    // overlay over it.
    ASSERT_TRUE(position_tabs(*app, state).ok());
    struct Case {
        const char* what;
        std::optional<std::string> dragged;
        const char* type;
        platform::Point pointer;
        std::optional<bool> cancelled;
        std::vector<std::string> sent;
    };
    // Points are read against a page of 1006 by 700: 990 is near the right edge, (503, 20) is top
    // centre and 1200 lies outside. The cancelled row reuses the right-edge point, so only the
    // flag can silence it. The folder is released near the left edge and still sends no tab drop.
    const Case cases[] = {
        { "right edge",
          "tab-2",
          "tab",
          { 990, 350 },
          std::nullopt,
          { R"({"tabId":"tab-2","target":"right","targetTabId":"tab-1"})" } },
        { "new-window band",
          "tab-3",
          "tab",
          { 503, 20 },
          false,
          { R"({"tabId":"tab-3","target":"new-window","targetTabId":"tab-1"})" } },
        { "cancelled over a zone", "tab-2", "tab", { 990, 350 }, true, {} },
        { "middle of the page", "tab-2", "tab", { 503, 350 }, std::nullopt, {} },
        { "outside the page", "tab-2", "tab", { 1200, 350 }, std::nullopt, {} },
        { "a folder", std::nullopt, "folder", { 10, 350 }, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = payloads("main", "browser://tab-drag-drop").size();
        // Events pile up over the cases, so this skips those counted before the case. It reads the
        // list afresh on each call, which lets it serve again after the second end.
        auto dropped = [&] {
            auto all = payloads("main", "browser://tab-drag-drop");
            return std::vector<std::string>(all.begin() + long(before), all.end());
        };
        ASSERT_EQ(message(drag_start(c.dragged, std::nullopt, c.type)), "ok");
        EXPECT_EQ(*state.drag_window_label.lock(), "main");
        // The start named no target, so the window's active tab was filled in.
        EXPECT_EQ(*state.drag_target_tab_id.lock(), "tab-1");
        auto overlay = app->drop_overlay();
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->view_label, "page-tab-1");
        EXPECT_EQ(overlay->folder_drag, std::string(c.type) == "folder");
        app->set_drop_pointer(c.pointer);
        ASSERT_EQ(message(drag_end(c.cancelled)), "ok");
        EXPECT_EQ(dropped(), c.sent);
        // The three drag fields are cleared together however the drag ended, including cancelled
        // drags and releases outside a zone. A leftover would let a later end act on an old drag.
        EXPECT_FALSE(*state.drag_window_label.lock());
        EXPECT_FALSE(*state.dragged_tab_id.lock());
        EXPECT_FALSE(*state.drag_target_tab_id.lock());
        EXPECT_EQ(app->drop_overlays_alive(), 0);

        // A second end finds nothing to do.
        app->set_drop_pointer({ 990, 350 });
        ASSERT_EQ(message(drag_end()), "ok");
        EXPECT_EQ(dropped(), c.sent);
    }
}

// The interface names the tab it last heard was shown; a click it has not heard back about
// may have put another one on screen. The overlay and the drop go by the page the user sees.
TEST_F(SplitCommandsTest, ADragNamingATabOffScreenGoesOverThePageShown)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    ASSERT_TRUE(position_tabs(*app, state).ok());
    struct Case {
        const char* what;
        std::optional<SplitLayout> split;
        std::string named;
        std::string shown_under;
    };
    // A named tab is kept only while it is on screen. With tab-1 and tab-2 split, tab-2 stays the
    // target, but tab-3 is in neither pane and gives way to the active tab-1.
    const Case cases[] = {
        { "a tab that is not shown gives way to the active one", std::nullopt, "tab-2", "tab-1" },
        { "the active tab", std::nullopt, "tab-1", "tab-1" },
        { "the other pane of a split on screen", SplitLayout { "tab-1", "tab-2" }, "tab-2", "tab-2" },
        { "a tab outside the split on screen", SplitLayout { "tab-1", "tab-2" }, "tab-3", "tab-1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto splits = state.split_layouts.lock();
            // The old entry has to go first, since emplace leaves an existing key as it is. The
            // enclosing block releases the lock before position_tabs needs the layouts.
            splits->erase("main");
            if (c.split)
                splits->emplace("main", *c.split);
        }
        // Puts the views where this case's layout says before the drag starts, so that the stored
        // split and the screen agree.
        ASSERT_TRUE(position_tabs(*app, state).ok());
        const auto before = payloads("main", "browser://tab-drag-drop").size();
        ASSERT_EQ(message(drag_start("tab-3", c.named)), "ok");
        EXPECT_EQ(*state.drag_target_tab_id.lock(), c.shown_under);
        ASSERT_TRUE(app->drop_overlay());
        EXPECT_EQ(app->drop_overlay()->view_label, "page-" + c.shown_under);
        // The new-window band, at the top middle of the page or pane.
        app->set_drop_pointer({ c.split ? 250.0 : 503.0, 20 });
        ASSERT_EQ(message(drag_end()), "ok");
        const auto sent = payloads("main", "browser://tab-drag-drop");
        // Exactly one more event is required, so a drop sent twice fails here even though its last
        // payload would match.
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), R"({"tabId":"tab-3","target":"new-window","targetTabId":")" + c.shown_under + "\"}");
    }
}

TEST_F(SplitCommandsTest, DropOverlayNeverOutlivesTheDrag)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    ASSERT_TRUE(position_tabs(*app, state).ok());

    // Start, start again, end: one overlay and one timer at a time, none after.
    ASSERT_EQ(message(drag_start("tab-2", "tab-1")), "ok");
    // No end comes between the two starts, so the second has to replace the first one's overlay.
    // It also drags tab-1 with no target, which resolves to tab-1 itself and is accepted.
    ASSERT_EQ(message(drag_start("tab-1", std::nullopt)), "ok");
    // Counts the live overlays instead of fetching the current one, because a leaked first overlay
    // would not show behind its replacement.
    EXPECT_EQ(app->drop_overlays_alive(), 1);
    EXPECT_EQ(app->drop_timers_alive(), 1);
    EXPECT_EQ(app->drop_overlay()->view_label, "page-tab-1");
    ASSERT_EQ(message(drag_end()), "ok");
    EXPECT_EQ(app->drop_overlays_alive(), 0);
    EXPECT_EQ(app->drop_timers_alive(), 0);

    // Start, the target's page closes, end: the overlay still goes, and nothing is dropped.
    ASSERT_EQ(message(drag_start("tab-2", "tab-1")), "ok");
    ASSERT_TRUE(app->close_view("page-tab-1").ok());
    // This point would report a right-edge drop if the page were still there, so the empty list
    // below is due to the closed page.
    app->set_drop_pointer({ 990, 350 });
    ASSERT_EQ(message(drag_end()), "ok");
    EXPECT_EQ(app->drop_overlays_alive(), 0);
    EXPECT_EQ(app->drop_timers_alive(), 0);
    EXPECT_TRUE(payloads("main", "browser://tab-drag-drop").empty());

    // A target without a page view: the drag is recorded but nothing is shown.
    ASSERT_EQ(message(drag_start("tab-2", "tab-1")), "ok");
    EXPECT_EQ(app->drop_overlays_alive(), 0);
    EXPECT_EQ(*state.drag_target_tab_id.lock(), "tab-1");
    ASSERT_EQ(message(drag_end()), "ok");

    // The window going takes the overlay and its timer with it.
    add_tab("tab-9", "browser-window-2", true);
    ASSERT_TRUE(position_tabs(*app, state).ok());
    ASSERT_EQ(message(drag_start("tab-9", std::nullopt, "tab", "browser-window-2")), "ok");
    EXPECT_EQ(app->drop_overlays_alive(), 1);
    // There is no drag_end here: closing the window alone has to remove both the overlay and its
    // timer.
    ASSERT_TRUE(app->close_window("browser-window-2").ok());
    EXPECT_EQ(app->drop_overlays_alive(), 0);
    EXPECT_EQ(app->drop_timers_alive(), 0);
}

TEST_F(SplitCommandsTest, MoveTabRefusesBeforeOpeningAWindow)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-9", "browser-window-2", true);
    make_blank({ "tab-2" });
    app->clear_requests();
    auto context = ctx();
    // A tab in another window and an unknown id get the same answer, since the lookup is limited
    // to the calling window's tabs.
    EXPECT_EQ(message(move_tab_to_new_window(context, "tab-9")), "That tab no longer exists in this window");
    EXPECT_EQ(message(move_tab_to_new_window(context, "tab-404")), "That tab no longer exists in this window");
    EXPECT_EQ(message(move_tab_to_new_window(context, "tab-2")),
              "Load a page in this tab before moving it to a new window");
    // An index of -1 means that no such request was recorded. Refusing after the window was opened
    // would leave an empty window behind.
    EXPECT_EQ(request_index("create_window"), -1);
    state.tabs.poison();
    EXPECT_EQ(message(move_tab_to_new_window(context, "tab-1")), "Browser state is unavailable");
}

TEST_F(SplitCommandsTest, MoveTabCarriesTheTabAsItIsNow)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    // Fixes the number used for the new window: the next id after 3 is 4, hence "browser-window-4"
    // below.
    state.id_counter = 3;
    {
        // The changes are made in a block of their own, so the lock and the reference into the
        // list are gone before the command uses the tabs.
        auto tabs = state.tabs.lock();
        auto& moving = (*tabs)[1];
        moving.title = "Second page";
        moving.zoom = 1.5;
        moving.record_navigation("https://tab-2.test/");
        moving.record_navigation("https://tab-2.test/later");
        moving.url = "https://tab-2.test/later";
    }
    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2" });
    auto context = ctx();
    auto moved = move_tab_to_new_window(context, "tab-2");
    ASSERT_EQ(message(moved), "ok");
    EXPECT_EQ(moved.value(), Json("browser-window-4"));

    auto window = app->window("browser-window-4");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options.title, "Second page");
    EXPECT_EQ(window->options.width, 1200);
    EXPECT_EQ(window->options.height, 800);
    EXPECT_EQ(window->options.interface_path, "index.html");
    EXPECT_TRUE(window->options.keys_wait_for_interface);

    // Same place in the list, same history, now the new window's active tab.
    EXPECT_EQ(ids(), (std::vector<std::string> { "tab-1", "tab-2", "tab-3" }));
    const auto tab2 = tab("tab-2");
    EXPECT_EQ(tab2.window_label, "browser-window-4");
    EXPECT_TRUE(tab2.active);
    EXPECT_EQ(tab2.history_urls.size(), 2u);
    EXPECT_EQ(tab2.title, "Second page");
    auto view = app->view("page-tab-2");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->options.window_label, "browser-window-4");
    // The view in the new window opens at the tab's current address, the second of its two history
    // entries, and not at the first one.
    EXPECT_EQ(view->options.url, "https://tab-2.test/later");
    EXPECT_EQ(view->zoom, 1.5);

    // The old window's first tab is active; its split held the tab and ends.
    EXPECT_EQ(active("main"), "tab-1");
    EXPECT_FALSE(stored());
    // Exactly one null is sent: the old window hears once that its split ended, without repeats
    // from the other steps of the move.
    EXPECT_EQ(payloads("main", "browser://split-changed"), (std::vector<std::string> { "null" }));
    // The saved session already holds the tab's latest address, so the move was written out
    // without a separate save.
    EXPECT_NE(session_text().find("https://tab-2.test/later"), std::string::npos);
    EXPECT_FALSE(payloads("browser-window-4", "browser://tabs-changed").empty());
    EXPECT_FALSE(payloads("main", "browser://tabs-changed").empty()) << "the window the tab left hears too";

    // A blank title gives the window the browser's name; another tab keeps the split.
    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-3" });
    add_tab("tab-4", "main", false);
    state.tabs.lock()->back().title.clear();
    auto again = move_tab_to_new_window(context, "tab-4");
    ASSERT_EQ(message(again), "ok");
    // The label is taken from the command's answer, so this check does not depend on which number
    // the second window was given.
    EXPECT_EQ(app->window(again.value().get<std::string>())->options.title, "Zuvo");
    EXPECT_TRUE(stored());
}

TEST_F(SplitCommandsTest, MoveTabThatCannotAttachGoesBackAndIsSaid)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    // The poison leaves the checks on the tab itself unaffected. The failure comes at the attach
    // step, after the move has begun, so the command has to undo its own changes.
    state.filter_settings.poison(); // no page view can be made
    auto context = ctx();
    EXPECT_EQ(message(move_tab_to_new_window(context, "tab-2")),
              "Could not attach the tab to the new window: Filter settings are unavailable");
    const auto back = tab("tab-2");
    EXPECT_EQ(back.window_label, "main");
    // tab-2 was not active before the move, but comes back as the active tab. tab-1 must then give
    // up that place, or the window would have two active tabs.
    EXPECT_TRUE(back.active);
    EXPECT_FALSE(tab("tab-1").active) << "one active tab per window";
    EXPECT_FALSE(payloads("main", "browser://tabs-changed").empty());
    const auto saved = session_text();
    // The session file has a space after the colon, unlike the compact event payloads, and this
    // search depends on it. It shows that the saved state matches the restored tabs, not the
    // failed move.
    EXPECT_NE(saved.find(R"("activeTabId": "tab-2")"), std::string::npos) << saved;
}

} // namespace
