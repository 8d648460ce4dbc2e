// The checks on actions that pages start, with a clock the test moves: on-screen tab,
// focused window, a fresh gesture, the rate windows; and the gesture hook fed from the
// platform.

#include "page_access.h"

#include "browser/activation.h"
#include "webviews.h"
#include "windows.h"
#include "tab_fixture.h"

using namespace zuvo;
using namespace std::chrono_literals;
using zuvo::testing::TabsWorld;

namespace {

// Tests compare these four refusals with the returned message word for word, and two of them are
// also looked for in the error log, so a change of wording in the checks must be repeated here.
constexpr const char* kOffScreen = "This action is only available from a tab that is on screen";
constexpr const char* kUnfocused = "This action is only available in the focused browser window";
constexpr const char* kNoGesture = "This action needs a click or key press on the page";
constexpr const char* kTooOften = "This page is opening too much too quickly; try again shortly";

// Each test starts with a reset tracker that reads its time from `now`. Time therefore stands
// still until a test moves it, and ages such as exactly ten seconds can be tested without
// sleeping.
class PageAccessTest : public TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        tracker().reset([this] { return now; });
        // One tab is on screen in the focused window, one is behind it, and one is on screen in a
        // window without focus. Those are the three positions the checks tell apart.
        add_tab("tab-1", "main", true);
        add_tab("tab-2", "main", false);
        add_tab("tab-3", "browser-window-2", true);
        focus("main");
    }

    void focus(const std::string& label)
    {
        app->raise_window_event({ platform::WindowEventKind::Focused, label, {}, {} });
    }

    // Folds the result into one string so that tables can list the expected outcome. This is not a
    // pure question: an allowed Open spends the gesture and takes a slot in the rate window, so
    // the order and number of calls matter.
    std::string check(const std::string& caller, PageAction action)
    {
        auto status = authorize_page_action(*app, state, caller, action);
        return status.ok() ? "ok" : status.message();
    }

    // A press now in `view`, as the platform's hook reports it.
    void press(const std::string& view = "page-tab-1")
    {
        // The window is given as "main" even for a view in another window. The view label decides
        // whose gesture it is, which is why a press for tab-3 still counts further down.
        app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", view });
    }

    // Starts well above zero so that a test can also step back. The rate test relies on this exact
    // start when it sets the clock to 1010s.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
};

TEST_F(PageAccessTest, TheGestureHookRecordsPressesFromStartUp)
{
    EXPECT_EQ(check("page-tab-1", PageAction::Query), kNoGesture);
    // Nothing is recorded until the monitor is installed.
    press();
    EXPECT_FALSE(page_has_gesture("page-tab-1"));
    install_user_activation_monitor(*app);
    // A key press counts as a gesture just as a button press does.
    app->raise_gesture({ platform::GestureKind::KeyPress, 0, "main", "page-tab-1" });
    EXPECT_TRUE(page_has_gesture("page-tab-1"));
    EXPECT_EQ(check("page-tab-1", PageAction::Query), "ok");
}

TEST_F(PageAccessTest, OnlyAPressInThePagesOwnViewIsItsGesture)
{
    install_user_activation_monitor(*app);
    (*state.split_layouts.lock())["main"] = { "tab-1", "tab-2" };
    struct Case {
        const char* name;
        const char* pressed_in;
        const char* expected;
    } cases[] = {
        { "in the page", "page-tab-1", "ok" },
        { "in the browser's interface", "main", kNoGesture },
        { "in the other page of the split", "page-tab-2", kNoGesture },
        { "outside every view", "", kNoGesture },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        press(k.pressed_in);
        EXPECT_EQ(check("page-tab-1", PageAction::Open), k.expected);
        // Ages the press past its one second and empties the ten-second open window, so neither
        // carries over into the next case.
        now += 20s;
    }
    // A press in the page followed by one elsewhere serves nothing: only the latest counts.
    press("page-tab-1");
    // The press in the interface replaces the one in the page, although the page's press is of the
    // same moment and would still be fresh.
    press("main");
    EXPECT_EQ(check("page-tab-1", PageAction::Query), kNoGesture);
}

TEST_F(PageAccessTest, AGestureServesForOneSecond)
{
    install_user_activation_monitor(*app);
    struct Case {
        const char* name;
        std::chrono::milliseconds after;
        const char* expected;
    };
    // The limit is inclusive: an age of 1000ms still serves, 1100ms does not.
    const std::vector<Case> cases = {
        { "at once", 0ms, "ok" },
        { "one second exactly", 1000ms, "ok" },
        { "stale", 1100ms, kNoGesture },
        { "long gone", 60000ms, kNoGesture },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        press();
        now += k.after;
        EXPECT_EQ(check("page-tab-1", PageAction::Query), k.expected);
        now += 20s; // a fresh rate window for the next case
    }
    // A press stamped after the moment of the check counts as no time ago.
    press();
    now -= 5s;
    EXPECT_TRUE(page_has_gesture("page-tab-1"));
}

TEST_F(PageAccessTest, OneGestureOpensOnceButReadsAnyNumberOfTimes)
{
    install_user_activation_monitor(*app);
    press();
    EXPECT_EQ(check("page-tab-1", PageAction::Query), "ok");
    EXPECT_EQ(check("page-tab-1", PageAction::Query), "ok");
    // Reading leaves the gesture in place, but opening spends it for both kinds of action. The two
    // checks after this one are refused although the clock has not moved.
    EXPECT_EQ(check("page-tab-1", PageAction::Open), "ok");
    EXPECT_EQ(check("page-tab-1", PageAction::Open), kNoGesture);
    EXPECT_EQ(check("page-tab-1", PageAction::Query), kNoGesture);
    press();
    EXPECT_EQ(check("page-tab-1", PageAction::Open), "ok");
}

TEST_F(PageAccessTest, RateWindowsAreFullAfterFiveOpensOrTenReadsInTenSeconds)
{
    install_user_activation_monitor(*app);
    // The opens fall at 1000s, 1001s, 1002s, 1003s and 1004s. The sixth attempt comes at 1005s,
    // when all five are still inside the window.
    for (int i = 0; i < 5; ++i) {
        press();
        EXPECT_EQ(check("page-tab-1", PageAction::Open), "ok") << i;
        now += 1s;
    }
    press();
    EXPECT_EQ(check("page-tab-1", PageAction::Open), kTooOften);
    // Refusals take no slot: the gesture is still there for a reading action, and the
    // first open is exactly ten seconds old, so the window is still full.
    now = std::chrono::steady_clock::time_point(1010s);
    press();
    EXPECT_EQ(check("page-tab-1", PageAction::Open), kTooOften);
    now += 1ms;
    // At 1010.001s the open from 1000s has dropped out, leaving four, so this one fits. No new
    // press is made: the refusal just before left the gesture unspent, and it is 1ms old.
    EXPECT_EQ(check("page-tab-1", PageAction::Open), "ok");

    // Reading has a window of its own, and so has every tab.
    for (int i = 0; i < 10; ++i) {
        press();
        EXPECT_EQ(check("page-tab-1", PageAction::Query), "ok") << i;
    }
    // The last press is still fresh here, so the refusal comes from the count of ten reads and not
    // from a missing gesture.
    EXPECT_EQ(check("page-tab-1", PageAction::Query), kTooOften);
    // tab-3 is in the other window, and without this its checks would be refused for lack of focus
    // before showing that its rate windows are separate.
    focus("browser-window-2");
    press("page-tab-3");
    EXPECT_EQ(check("page-tab-3", PageAction::Query), "ok");
    EXPECT_EQ(check("page-tab-3", PageAction::Open), "ok");
}

TEST_F(PageAccessTest, APageOpensOneWindowPerClickWithinTheOpenRateWindow)
{
    // tab-1's page view as the browser makes it, with its handlers.
    ASSERT_TRUE(app->close_view("page-tab-1").ok());
    // The fixture's own view is closed first because the new one takes the same label. The
    // requests raised below have to pass through the handlers that this call attaches.
    ASSERT_TRUE(create_page_webview_with_focus(*app, state, "tab-1", "https://tab-1.test/", kDefaultViewBounds, false,
                                               "main", false)
                    .ok());
    install_user_activation_monitor(*app);
    state.raise_id_counter(100); // new tabs after the fixture's
    // Counts the tabs added to the main window beyond the fixture's tab-1 and tab-2.
    auto opened = [&] { return ids("main").size() - 2; };
    // A newly opened tab becomes the active one and puts tab-1 in the background. Without this
    // step the next click would be refused as off screen, and the gesture and rate rules would not
    // be reached.
    auto back_to_tab_1 = [&] {
        for (auto& tab : *state.tabs.lock())
            if (tab.window_label == "main")
                tab.active = tab.id == "tab-1";
    };

    ::testing::internal::CaptureStderr();
    app->raise_new_window("page-tab-1", "https://opened.test/none");
    EXPECT_EQ(opened(), 0u) << "no click, no window";

    // Each click is good for one window, however many the page asks for; the sixth
    // within ten seconds is refused by the rate window.
    for (int click = 1; click <= 6; ++click) {
        back_to_tab_1();
        press();
        for (int request = 0; request < 100; ++request)
            app->raise_new_window("page-tab-1", "https://opened.test/" + std::to_string(click));
        // Clicks one to five, at 1000s to 1004s, add one tab each out of a hundred requests. Click
        // six, at 1005s, adds none, so the count stays at five.
        EXPECT_EQ(opened(), std::size_t(std::min(click, 5))) << "after click " << click;
        now += 1s;
    }
    // The page gets no error for a refused window, so the reason is checked in what was logged.
    // Both the missing click and the full rate window must appear there.
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not route the requested link to a new browser tab: " + std::string(kNoGesture)),
              std::string::npos);
    EXPECT_NE(err.find(kTooOften), std::string::npos) << err;
    // Once the oldest open is more than ten seconds old, a click opens one again.
    now += 5s;
    back_to_tab_1();
    press();
    app->raise_new_window("page-tab-1", "https://opened.test/later");
    EXPECT_EQ(opened(), 6u);
    EXPECT_EQ(tab(active()).url, "https://opened.test/later");
}

// A page's print(): only a click in that page opens the dialog, and one click opens one.
TEST_F(PageAccessTest, PrintOpensItsDialogOnlyForAClickInThePage)
{
    ASSERT_TRUE(app->close_view("page-tab-1").ok());
    ASSERT_TRUE(create_page_webview_with_focus(*app, state, "tab-1", "https://tab-1.test/", kDefaultViewBounds, false,
                                               "main", false)
                    .ok());
    install_user_activation_monitor(*app);
    EXPECT_FALSE(app->raise_print("page-tab-1")) << "on load, with no click";
    press("main");
    EXPECT_FALSE(app->raise_print("page-tab-1")) << "a click in the interface";
    press("page-tab-2");
    EXPECT_FALSE(app->raise_print("page-tab-1")) << "a click in another page";
    press();
    EXPECT_TRUE(app->raise_print("page-tab-1"));
    EXPECT_FALSE(app->raise_print("page-tab-1")) << "a second dialog from the same click";
    now += 10s;
    press();
    // Printing accepts an older click than the page actions do: four seconds still serves here,
    // where Query is refused after 1100ms. Six seconds is too old for printing as well.
    now += 4s;
    EXPECT_TRUE(app->raise_print("page-tab-1")) << "a click four seconds old";
    press();
    now += 6s;
    EXPECT_FALSE(app->raise_print("page-tab-1")) << "a click six seconds old";
}

TEST_F(PageAccessTest, TheTabMustBeOnScreenInTheFocusedWindow)
{
    install_user_activation_monitor(*app);
    add_tab("tab-4", "main", false);
    // The blank tab of the table below, which stays off screen for the check even when it is the
    // active one.
    state.tabs.lock()->push_back(TabState::new_in_window("tab-5", "", false, false, "main"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* caller;
        const char* expected;
    };
    // The cases build on each other, because what one arranges stays in place for those after it.
    // Poisoning the tab list comes near the end since page callers need that list. The interface
    // callers still pass with it poisoned, which shows that their answer does not depend on it.
    const std::vector<Case> cases = {
        { "active tab", [] {}, "page-tab-1", "ok" },
        { "background tab", [] {}, "page-tab-2", kOffScreen },
        { "split partner of the active tab",
          [this] {
              (*state.split_layouts.lock())["main"] = { "tab-4", "tab-1" };
          },
          "page-tab-4", "ok" },
        { "split whose tabs are both in the background",
          [this] {
              (*state.split_layouts.lock())["main"] = { "tab-2", "tab-4" };
          },
          "page-tab-4", kOffScreen },
        { "settings page covers the window", [this] { state.settings_open_windows.lock()->insert("main"); },
          "page-tab-1", kOffScreen },
        { "blank active tab",
          [this] {
              for (auto& t : *state.tabs.lock()) {
                  if (t.window_label == "main")
                      t.active = t.id == "tab-5";
              }
          },
          "page-tab-5", kOffScreen },
        { "label without a tab id", [] {}, "page-", kOffScreen },
        { "unknown tab", [] {}, "page-tab-77", kOffScreen },
        { "on screen in an unfocused window", [] {}, "page-tab-3", kUnfocused },
        { "the browser interface passes untested", [this] { state.tabs.poison(); }, "main", "ok" },
        { "a further window's interface too", [] {}, "browser-window-2", "ok" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.arrange();
        // Gives the caller under test a fresh gesture, so a refusal can only be about the screen
        // or the focus.
        press(k.caller);
        EXPECT_EQ(check(k.caller, PageAction::Query), k.expected);
        now += 20s;
    }
}

TEST_F(PageAccessTest, PoisonedLocksGiveTheirSentences)
{
    install_user_activation_monitor(*app);
    press();
    state.split_layouts.poison();
    // The press is valid and the tab is active, yet the action is refused: when the split layout
    // cannot be read, the check reports that instead of assuming there is no split.
    EXPECT_EQ(check("page-tab-1", PageAction::Open), "Split state is unavailable");
    tracker().poison();
    EXPECT_FALSE(page_has_gesture("page-tab-1"));
    // No open has been counted for tab-1, as the one above was refused, so a limit of five would
    // leave room. The denial comes from the poisoned tracker.
    EXPECT_FALSE(page_rate_allows("open", "tab-1", 5));
}

TEST_F(PageAccessTest, TheTrackerDeniesWhenPoisoned)
{
    install_user_activation_monitor(*app);
    press();
    tracker().poison();
    // A poisoned tracker looks to the page like a missing click, even though one was recorded just
    // before.
    EXPECT_EQ(check("page-tab-1", PageAction::Open), kNoGesture);
}

TEST_F(PageAccessTest, LinksComeFromTheCallingPageOrTheWindowsActiveTab)
{
    add_tab("tab-6", "browser-window-2", false, /*is_private=*/true);
    // Makes the private tab-6 active in place of tab-3, so that a link from that window's
    // interface has a private tab to take its privacy from.
    for (auto& t : *state.tabs.lock()) {
        if (t.window_label == "browser-window-2")
            t.active = t.id == "tab-6";
    }
    struct Case {
        const char* caller;
        bool ok;
        bool is_private;
        const char* window;
    };
    // A page label is answered from its own tab, even one in the background such as tab-2. A
    // window label takes the privacy of its active tab. An unknown tab and the suggestions view
    // are refused.
    const std::vector<Case> cases = {
        { "main", true, false, "main" },
        { "browser-window-2", true, true, "browser-window-2" },
        { "browser-window-9", true, false, "browser-window-9" }, // no tabs: not private
        { "page-tab-6", true, true, "browser-window-2" },
        { "page-tab-2", true, false, "main" },
        { "page-tab-99", false, false, "" },
        { "address-suggestions-main", false, false, "" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.caller);
        auto source = link_source_context(k.caller, state);
        ASSERT_EQ(source.ok(), k.ok);
        if (!k.ok) {
            EXPECT_EQ(source.message(), "Links can only be opened from a browser page or the trusted browser UI");
            // A refused source holds no value, so the fields below must not be read.
            continue;
        }
        EXPECT_EQ(source->is_private, k.is_private);
        EXPECT_EQ(source->window_label, k.window);
    }
    EXPECT_EQ(split_partner_id({ "tab-1", "tab-2" }, "tab-2"), "tab-1");
    EXPECT_EQ(split_partner_id({ "tab-1", "tab-2" }, "tab-1"), "tab-2");
    // An id that is in neither half of the split has no partner.
    EXPECT_EQ(split_partner_id({ "tab-1", "tab-2" }, "tab-3"), std::nullopt);
}

} // namespace
