/*
 * Runs the browser-window functions against a headless platform that records the events sent to
 * each window. The fixture gives a test two open windows, a browser state and a temporary folder
 * for the session file; tests add tabs, call a function or raise a window event, then read back
 * the state, the recorded events or the saved file. Session writes finish apart from the call that
 * starts them, so a test has to wait for them before it looks at the file.
 */
#include "windows.h"

#include "core/files.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "session.h"
#include "setup.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// The tabs live in the state and their pages in the platform, and tests may fill one without the
// other. Recorded events add up over a test, so the counts checked below are totals since its
// start.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes no object, so what it resets is shared by the tests in this process. It runs
        // before the platform is created and again after it is destroyed, to keep one test from
        // leaking into the next.
        reset_main_thread_for_tests();
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { {}, {}, false });
        ASSERT_TRUE(app->create_window({ .label = "main", .focus = false }).ok());
        ASSERT_TRUE(app->create_window({ .label = "browser-window-2", .focus = false }).ok());
        // mkdtemp replaces the six X characters in the buffer it is given, which is why this is a
        // modifiable string. Afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "zuvo-windows-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        *state.session_path.lock() = dir / "session.json";
    }
    void TearDown() override
    {
        (void)wait_for_session_writes(); // nothing is written into the folder as it goes
        // The platform goes before the reset and before the folder is removed, in the reverse
        // order of the set-up.
        app.reset();
        reset_main_thread_for_tests();
        fs::remove_all(dir);
    }

    // Adds the tab to the state and, unless told otherwise, a page labelled "page-" plus the id.
    // Passing false for with_view gives a tab whose page is missing. The view takes its address
    // from the tab and not from the id, so a private tab gets an empty one.
    void add_tab(std::string id, std::string window, bool active, bool is_private = false, bool with_view = true)
    {
        auto tab = TabState::new_in_window(id, "https://" + id + ".test/", active, is_private, window);
        state.tabs.lock()->push_back(tab);
        if (with_view) {
            ChildViewOptions view;
            view.label = "page-" + id;
            view.window_label = window;
            view.url = tab.url;
            ASSERT_TRUE(app->create_child_view(view).ok());
        }
    }

    // Returns the payloads as JSON text, in the order the platform lists the events, with other
    // event names left out.
    std::vector<std::string> event_payloads(const std::string& label, const std::string& name)
    {
        std::vector<std::string> payloads;
        for (const auto& event : app->events_to(label)) {
            if (event.name == name)
                payloads.push_back(event.payload_json);
        }
        return payloads;
    }

    std::unique_ptr<HeadlessPlatform> app;
    BrowserState state;
    fs::path dir;
};

TEST_F(WindowsTest, SnapshotGoesOnlyToTheWindowWhoseTabsChanged)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-3", "main", false);
    add_tab("tab-4", "browser-window-2", true);
    // An interface view inside main: it shares the window but must not receive the window's
    // snapshot.
    ChildViewOptions popup;
    popup.label = "address-suggestions-main";
    popup.window_label = "main";
    popup.kind = ViewKind::Interface;
    popup.url = "index.html?page=address-suggestions";
    ASSERT_TRUE(app->create_child_view(popup).ok());
    ASSERT_TRUE(app->create_window({ .label = "browser-window-5" }).ok());

    // The guard from lock() is a temporary that lives until the end of the statement, so the tab
    // list stays locked during the whole call.
    emit_snapshot(*app, state, *state.tabs.lock(), "main");

    auto main = event_payloads("main", "browser://tabs-changed");
    ASSERT_EQ(main.size(), 1u);
    auto parsed = parse_json(main[0]);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ((*parsed)["activeTabId"], "tab-1");
    // Only tab-1 and tab-3: the list passed in also holds tab-4, which belongs to the other window
    // and is filtered out.
    EXPECT_EQ((*parsed)["tabs"].size(), 2u);
    // The other windows' tabs did not change: they hear nothing.
    EXPECT_TRUE(event_payloads("browser-window-2", "browser://tabs-changed").empty());
    EXPECT_TRUE(event_payloads("browser-window-5", "browser://tabs-changed").empty());
    EXPECT_TRUE(app->events_to("page-tab-1").empty());
    EXPECT_TRUE(app->events_to("address-suggestions-main").empty());

    // A window that is not open, a page and a popup are never sent a snapshot.
    for (const char* label : { "browser-window-9", "page-tab-1", "address-suggestions-main" })
        emit_snapshot(*app, state, *state.tabs.lock(), label);
    EXPECT_TRUE(app->events_to("browser-window-9").empty());
    EXPECT_TRUE(app->events_to("page-tab-1").empty());
    EXPECT_TRUE(app->events_to("address-suggestions-main").empty());

    emit_snapshot(*app, state, *state.tabs.lock(), "browser-window-2");
    auto second = event_payloads("browser-window-2", "browser://tabs-changed");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("tab-4"), std::string::npos);
    EXPECT_EQ(second[0].find("tab-1"), std::string::npos);
    // Still the one event from the first call, so reporting on the second window did not reach
    // main.
    EXPECT_EQ(event_payloads("main", "browser://tabs-changed").size(), 1u);
}

TEST_F(WindowsTest, ReportsCarryWhatChangedSinceTheLastSnapshotTheWindowWasSent)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "browser-window-2", true);
    // Emits and then parses the newest payload. Calling back() relies on at least one event having
    // been sent, so this suits open windows only.
    auto report = [&](const std::string& window) {
        emit_snapshot(*app, state, *state.tabs.lock(), window);
        return parse_json(event_payloads(window, "browser://tabs-changed").back()).value();
    };
    auto changed_ids = [](const Json& change) {
        std::vector<std::string> ids;
        for (const auto& tab : change["changedTabs"])
            ids.push_back(tab["id"].get<std::string>());
        return ids;
    };

    // Sent nothing yet: the whole snapshot, numbered.
    const auto first = report("main");
    ASSERT_EQ(first["tabs"].size(), 2u);
    // The number of the whole snapshot is the base that the first change has to name.
    const auto numbered = first["revision"].get<std::uint64_t>();

    struct Case {
        const char* what;
        std::function<void(std::vector<TabState>&)> change;
        std::vector<std::string> changed;
        const char* tab_ids; // the list in order when it changed, else empty
    };
    // The rows build on each other and on the order of the list. tabs[1] is tab-2, and erasing the
    // first element removes tab-1. tab-3 stays in the list between tab-2 and tab-4, but as a tab
    // of the other window it is missing from the expected ids. The row that changes nothing still
    // produces an event with a new number.
    const std::vector<Case> cases = {
        { "a title", [](auto& tabs) { tabs[1].title = "Inbox (2)"; }, { "tab-2" }, "" },
        { "nothing", [](auto&) {}, {}, "" },
        { "a tab gone", [](auto& tabs) { tabs.erase(tabs.begin()); }, {}, R"(["tab-2"])" },
        { "a tab come",
          [](auto& tabs) { tabs.push_back(TabState::new_in_window("tab-4", "", true, false, "main")); },
          { "tab-4" },
          R"(["tab-2","tab-4"])" },
    };
    auto base = numbered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*state.tabs.lock());
        const auto change = report("main");
        EXPECT_FALSE(change.contains("tabs"));
        // Each change must build on the number of the one before. A gap would mean the window was
        // sent a difference from something it does not hold.
        EXPECT_EQ(change["baseRevision"], base);
        EXPECT_EQ(changed_ids(change), c.changed);
        EXPECT_EQ(change.contains("tabIds") ? to_compact_json(change["tabIds"]) : "", c.tab_ids);
        ASSERT_GT(change["revision"].get<std::uint64_t>(), base);
        base = change["revision"].get<std::uint64_t>();
    }
    // Each window counts from what it was sent itself.
    EXPECT_EQ(report("browser-window-2")["tabs"].size(), 1u);
    // A window closed and open again under its label starts whole.
    state.snapshot_records.lock()->forget("main");
    // tab-2 and tab-4 are what is left in main. A whole snapshot lists them under "tabs", a key
    // that a change does not have.
    EXPECT_EQ(report("main")["tabs"].size(), 2u);
}

TEST_F(WindowsTest, WindowBoundsAreStoredOrDefault)
{
    // A window with no stored bounds gets the default as a success and not as an error.
    EXPECT_EQ(window_bounds(state, "browser-window-2").value(), (ViewBounds { 220, 64, 980, 736 }));
    (*state.view_bounds.lock())["main"] = { 10, 20, 300, 400 };
    EXPECT_EQ(window_bounds(state, "main").value(), (ViewBounds { 10, 20, 300, 400 }));
    // Bounds are stored for main at this point, yet the call fails: a poisoned lock does not fall
    // back to the default.
    state.view_bounds.poison();
    EXPECT_EQ(window_bounds(state, "main").message(), "Browser bounds are unavailable");
}

TEST_F(WindowsTest, PageForWindowChecksTheTabsWindowFirst)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "browser-window-2", true);
    add_tab("tab-3", "main", false, false, /*with_view=*/false);
    struct Case {
        const char* window;
        const char* tab;
        Result<std::string> expected;
    };
    // tab-2 has a page and is still refused from main, so having a view is not enough. tab-99 has
    // neither tab nor view and gets the message about the window, which shows that this check
    // comes first. Only a tab that belongs to the window can reach the message about its view, as
    // tab-3 does.
    const std::vector<Case> cases = {
        { "main", "tab-1", std::string("page-tab-1") },
        { "main", "tab-2", Error { "That tab does not belong to this browser window" } },
        { "main", "tab-99", Error { "That tab does not belong to this browser window" } },
        { "main", "tab-3", Error { "Website view is unavailable" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.tab);
        auto page = get_page_for_window(*app, state, c.window, c.tab);
        ASSERT_EQ(page.ok(), c.expected.ok());
        if (page.ok())
            EXPECT_EQ(*page, *c.expected);
        else
            EXPECT_EQ(page.message(), c.expected.message());
    }
    // Throwing while the guard is alive poisons the tab list. This comes last because later calls
    // that need the list would fail as well; the pair main and tab-1 was found a moment ago.
    try {
        auto tabs = state.tabs.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(get_page_for_window(*app, state, "main", "tab-1").message(), "Browser state is unavailable");
}

TEST_F(WindowsTest, FocusedBrowserWindowIgnoresOtherWindows)
{
    // Both windows were created without focus, so there is no label to give until the focus event
    // arrives.
    EXPECT_EQ(focused_browser_window_label(*app), std::nullopt);
    app->raise_window_event({ WindowEventKind::Focused, "browser-window-2", {}, {} });
    EXPECT_EQ(focused_browser_window_label(*app), "browser-window-2");
}

TEST_F(WindowsTest, DestroyedWindowRemembersItsTabsAndSaves)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-3", "browser-window-2", false); // A
    add_tab("tab-4", "browser-window-2", true, /*is_private=*/true); // B
    add_tab("tab-5", "browser-window-2", false); // C
    // An entry from before the close, to show that newly closed tabs go in front of it and do not
    // replace it.
    state.recently_closed.lock()->push_back({ "tab-0", "https://older.test/", "Older", 1.0 });
    (*state.split_layouts.lock())["browser-window-2"] = SplitLayout { "tab-3", "tab-5" };
    ChildViewOptions popup;
    popup.label = "address-suggestions-browser-window-2";
    popup.window_label = "browser-window-2";
    popup.kind = ViewKind::Interface;
    popup.url = "index.html";
    ASSERT_TRUE(app->create_child_view(popup).ok());

    close_browser_window_tabs(*app, state, "browser-window-2");

    std::vector<std::string> closed;
    for (const auto& tab : *state.recently_closed.lock())
        closed.push_back(tab.id);
    // The tabs keep the order they had in the window, tab-3 before tab-5, ahead of the older
    // entry. The private tab-4 is left out, so its address is not remembered.
    EXPECT_EQ(closed, (std::vector<std::string> { "tab-3", "tab-5", "tab-0" }));
    ASSERT_EQ(state.tabs.lock()->size(), 1u);
    EXPECT_TRUE(state.split_layouts.lock()->empty());
    EXPECT_FALSE(app->has_view("address-suggestions-browser-window-2"));
    // The payload is the JSON value null: the window had a split and now has none.
    EXPECT_EQ(event_payloads("browser-window-2", "browser://split-changed"), std::vector<std::string> { "null" });
    // The window that stays keeps its tabs: it hears nothing.
    EXPECT_TRUE(event_payloads("main", "browser://tabs-changed").empty());

    // The file may not be there yet when the call returns. Reading it before this wait could find
    // no session or an unfinished one.
    ASSERT_TRUE(wait_for_session_writes().ok());
    auto saved = read_session(dir / "session.json");
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].id, "tab-1");
    EXPECT_EQ(saved.recently_closed.size(), 3u);
}

TEST_F(WindowsTest, DestroyedWindowKeepsAtMost20AndSendsNoSplitWithoutOne)
{
    // Without pages, since only the list matters here. There is no split either, so no split event
    // may follow.
    for (int i = 1; i <= 25; ++i)
        add_tab("tab-" + std::to_string(i), "browser-window-2", i == 1, false, false);
    // Through the window-event hook, as a user's close would run it.
    app->set_window_event_handler([&](const WindowEvent& event) { handle_window_event(*app, state, event); });
    app->raise_window_event({ WindowEventKind::Destroyed, "browser-window-2", {}, {} });
    auto closed = *state.recently_closed.lock();
    // The 25 tabs keep their window order and the list is cut at its end: tab-1 to tab-20 stay,
    // tab-21 to tab-25 are dropped.
    ASSERT_EQ(closed.size(), 20u);
    EXPECT_EQ(closed.front().id, "tab-1");
    EXPECT_EQ(closed.back().id, "tab-20");
    EXPECT_TRUE(event_payloads("browser-window-2", "browser://split-changed").empty());
}

TEST_F(WindowsTest, ClosingMainChangesNothing)
{
    add_tab("tab-1", "main", true);
    // Closing main must leave its tabs in the state and not file them as recently closed, unlike
    // the other window in the tests above.
    handle_window_event(*app, state, { WindowEventKind::Destroyed, "main", {}, {} });
    EXPECT_EQ(state.tabs.lock()->size(), 1u);
    EXPECT_TRUE(state.recently_closed.lock()->empty());
    // Waiting first gives the check below its meaning: a write still on its way would otherwise go
    // unnoticed.
    EXPECT_TRUE(wait_for_session_writes().ok());
    EXPECT_FALSE(fs::exists(dir / "session.json"));
}

} // namespace
