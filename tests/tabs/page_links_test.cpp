// The commands that page scripts call, on the headless platform: address updates and their
// checks, focus, links into new tabs, the other split, new windows and tab folders, and the
// waits on a script's answer that hold no thread.

#include "bridge.h"
#include "commands/launch.h"
#include "commands/page.h"
#include "services/navigation.h"
#include "services/page_links.h"
#include "services/tabs.h"
#include "page_updates.h"
#include "services/script_answers.h"

#include "core/oneshot.h"
#include "page_access.h"
#include "tab_fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace zuvo;
using namespace std::chrono_literals;

namespace {

// Runs the services behind the page commands against a headless platform and checks what they
// leave behind. A test adds tabs, focuses a window and raises a press where the action asks for
// one, then calls a service directly or sends a command through the bridge dispatcher. Results are
// read from the tab list, the recorded events, scripts and requests, and the saved session text.
// Work that finishes later is seen only after run_until has turned the loop. Statuses are compared
// as text, "ok" or the message, so one comparison covers both success and the exact refusal.
std::string message_of(const Status& status)
{
    return status.ok() ? "ok" : status.message();
}

class PageLinksTest : public zuvo::testing::TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        install_user_activation_monitor(*app);
        state.raise_id_counter(100); // new tabs and windows above the fixture's ids
    }

    // Raises the platform's window event instead of writing to the state, so the focus checks are
    // tested together with the handling of the event.
    void focus(const std::string& window)
    {
        app->raise_window_event({ platform::WindowEventKind::Focused, window, {}, {} });
    }

    // The window is fixed to "main", so a page in another window cannot be pressed with this
    // helper. Tests that need a fresh press call it again, since one press serves one opening.
    void press(const std::string& view = "page-tab-1")
    {
        app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", view });
    }

    // The document is the address of the page that makes the call. When none is given, the view's
    // current address stands in for it; a test passes its own to play a page whose view has
    // already moved on.
    Status sync(const std::string& caller, const std::string& url, const std::string& kind,
                std::optional<std::string> document = {})
    {
        auto current = app->current_url(caller);
        return services::sync_page_url(*app, state, caller, document.value_or(current.ok() ? *current : ""), url, kind);
    }

    // Runs an answering-later service to its end, turning the main loop meanwhile.
    template<typename T, typename Start>
    Result<T> wait_for(Start start, std::chrono::milliseconds limit = 10s)
    {
        struct Outcome {
            std::atomic<bool> done { false };
            Result<T> value = Error { "not answered" };
        };
        // Shared with the callback, so an answer that comes after the time limit still writes to
        // live memory and not to a stack frame that is gone.
        auto outcome = std::make_shared<Outcome>();
        start([outcome](Result<T> value) {
            // The value is written before the atomic flag is set, because the answer may come from
            // another thread and the waiting side reads the value only once it sees the flag.
            outcome->value = std::move(value);
            outcome->done = true;
        });
        // The function returns a value, so it cannot use ASSERT_TRUE, which returns nothing. A
        // missed limit marks the test as failed and the caller gets the "no answer" error.
        EXPECT_TRUE(app->run_until([&] { return outcome->done.load(); }, limit));
        return outcome->done ? outcome->value : Result<T>(Error { "no answer" });
    }

    // Sets what the interface replies to the folder script. Any other script gets an empty answer,
    // so unrelated scripts still succeed. The text is passed on as it is, including outer quotes
    // when a test wants a JSON string that holds the list.
    void answer_folders(const std::string& json)
    {
        app->set_script_responder(
            [json](const platform::HeadlessPlatform::ScriptRequest& request) -> Result<std::string> {
                if (request.script == services::TAB_FOLDERS_SCRIPT)
                    return json;
                return std::string();
            });
    }
};

TEST_F(PageLinksTest, AddressUpdatesFollowTheirKind)
{
    add_tab("tab-1", "main", true, false, "https://site.test/a");
    // Makes sure that /a is in the tab's history, so that the push of /b has an entry behind it
    // and can_go_back is true.
    state.tabs.lock()->front().record_navigation("https://site.test/a");
    app->clear_requests();

    ASSERT_EQ(message_of(sync("page-tab-1", "https://site.test/b", "push")), "ok");
    EXPECT_EQ(tab("tab-1").url, "https://site.test/b");
    EXPECT_TRUE(tab("tab-1").can_go_back);
    // The window and the session file hear of it at the next turn of the loop.
    EXPECT_TRUE(app->run_until([&] { return payloads("main", "browser://tabs-changed").size() == 1; }, 5s));
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_NE(session_text().find("https://site.test/b"), std::string::npos);

    // A replace puts /c in the place of /b and adds no entry. The history is then /a, /c, which is
    // why a step back is still possible on the next line.
    ASSERT_EQ(message_of(sync("page-tab-1", "https://site.test/c", "replace")), "ok");
    ASSERT_TRUE(tab("tab-1").move_history(false));
    EXPECT_EQ(tab("tab-1").url, "https://site.test/c");

    // Back to the first entry through the page's own history.
    ASSERT_EQ(message_of(sync("page-tab-1", "https://site.test/a", "traverse")), "ok");
    EXPECT_EQ(tab("tab-1").url, "https://site.test/a");

    // The address the tab already shows changes nothing and sends nothing.
    const auto sent = payloads("main", "browser://tabs-changed").size();
    ASSERT_EQ(message_of(sync("page-tab-1", "https://site.test/a", "replace")), "ok");
    EXPECT_EQ(payloads("main", "browser://tabs-changed").size(), sent);
}

TEST_F(PageLinksTest, AnAddressLoopReachesTheWindowAndTheSessionAtABoundedPace)
{
    add_tab("tab-1", "main", true, false, "https://site.test/a");
    app->clear_requests();
    // A page that changes its fragment as fast as it can, the loop turning in between.
    const auto start = std::chrono::steady_clock::now();
    int changes = 0;
    while (changes < 200) {
        ASSERT_EQ(message_of(sync("page-tab-1", "https://site.test/a#" + std::to_string(++changes), "replace")), "ok");
        EXPECT_EQ(tab("tab-1").url, "https://site.test/a#" + std::to_string(changes));
        // The predicate is never true, so this turns the loop for about a millisecond. Over 200
        // changes that lets queued snapshots go out between updates instead of all being merged
        // into one at the end.
        app->run_until([] { return false; }, 1ms);
    }
    ASSERT_TRUE(app->run_until(
        [&] {
            auto sent = payloads("main", "browser://tabs-changed");
            // The closing quote makes the search match the whole address: without it, a search for
            // a#20 would also be met by a#200.
            return !sent.empty() && sent.back().find("a#" + std::to_string(changes) + "\"") != std::string::npos;
        },
        5s));
    // At most one snapshot per interval, the first at once, and the last has the newest address.
    const auto took = std::chrono::steady_clock::now() - start;
    // The division drops the remainder. If the interval were 100 ms and the loop took 1050 ms, it
    // would give 10, and the bound would be 12: the added two leave room for the snapshot sent at
    // once and for the last one, which is sent late.
    EXPECT_LE(payloads("main", "browser://tabs-changed").size(), std::size_t(took / kPageUpdateInterval) + 2);
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_NE(session_text().find("a#" + std::to_string(changes) + "\""), std::string::npos);

    // A fragment of a megabyte is not kept.
    const std::string huge = "https://site.test/b#" + std::string(1 << 20, 'x');
    // The fragment alone is 1,048,576 characters. It is dropped and the rest is kept, so the
    // update still answers "ok" and the tab shows /b.
    ASSERT_EQ(message_of(sync("page-tab-1", huge, "push")), "ok");
    EXPECT_EQ(tab("tab-1").url, "https://site.test/b");
    // Here the length is in the path, which cannot be cut without naming another page, so the
    // whole update is refused and the tab stays at /b.
    EXPECT_EQ(message_of(sync("page-tab-1", "https://site.test/" + std::string(1 << 20, 'x'), "push")),
              "The page's address is too long to keep");
    EXPECT_EQ(tab("tab-1").url, "https://site.test/b");
    EXPECT_TRUE(app->run_until(
        [&] {
            auto sent = payloads("main", "browser://tabs-changed");
            return !sent.empty() && sent.back().find("site.test/b\"") != std::string::npos;
        },
        5s));
    // The update to /b has queued a write too; waiting for it keeps it from running on past the
    // end of the test.
    ASSERT_TRUE(wait_for_session_writes().ok());
}

TEST_F(PageLinksTest, AddressUpdatesAreCheckedInOrder)
{
    add_tab("tab-1", "main", true, false, "https://site.test/a");
    add_tab("tab-2", "main", false, false, "https://bank.test/");
    // The third tab is put together by hand because its view shows about:blank while its stored
    // address is empty. Such a page has no web origin that an https address could match.
    platform::ChildViewOptions blank;
    blank.label = "page-tab-3";
    blank.window_label = "main";
    blank.url = "about:blank";
    ASSERT_TRUE(app->create_child_view(blank).ok());
    state.tabs.lock()->push_back(TabState::new_in_window("tab-3", "", false, false, "main"));

    // A case without a document uses the address its view shows at that moment.
    struct Case {
        const char* name;
        std::string caller;
        std::string url;
        std::string kind;
        std::optional<std::string> document;
        std::string expected;
    };
    // Rows with two faults show which check comes first. The javascript address also differs in
    // origin, yet the answer is about the address; bank.test with the kind "reload" is answered
    // with the origin message, so the kind is looked at last of the three.
    const Case cases[] = {
        { "not a page",
          "main",
          "https://site.test/b",
          "push",
          {},
          "Page URL updates are only available from browser pages" },
        { "suggestions popup",
          "address-suggestions-main",
          "https://site.test/b",
          "push",
          {},
          "Page URL updates are only available from browser pages" },
        { "another origin",
          "page-tab-1",
          "https://bank.test/",
          "push",
          {},
          "Page URL updates must stay on the current origin" },
        { "another port",
          "page-tab-1",
          "https://site.test:8443/b",
          "push",
          {},
          "Page URL updates must stay on the current origin" },
        { "another scheme",
          "page-tab-1",
          "http://site.test/b",
          "push",
          {},
          "Page URL updates must stay on the current origin" },
        { "not a web address",
          "page-tab-1",
          "javascript:alert(1)",
          "push",
          {},
          "Only HTTP(S) URLs without embedded credentials are allowed" },
        { "a blank page never updates",
          "page-tab-3",
          "https://site.test/",
          "push",
          {},
          "Page URL updates must stay on the current origin" },
        { "kind after address and origin",
          "page-tab-1",
          "https://site.test/b",
          "reload",
          {},
          "Invalid page URL update type" },
        { "origin before kind",
          "page-tab-1",
          "https://bank.test/",
          "reload",
          {},
          "Page URL updates must stay on the current origin" },
        // The view already loads the bank while the calling document is still the site's.
        { "the calling document's origin", "page-tab-2", "https://bank.test/login", "push", "https://site.test/a",
          "Page URL updates must stay on the current origin" },
        { "no view", "page-tab-9", "https://site.test/b", "push", "https://site.test/a",
          "No web view is labelled page-tab-9" },
    };
    for (const auto& c : cases) {
        auto status = sync(c.caller, c.url, c.kind, c.document);
        // For the caller without a view only the failure is checked. The text in the table marks
        // the row and is not compared with the real message.
        if (c.expected.starts_with("No web view"))
            EXPECT_FALSE(status.ok()) << c.name;
        else
            EXPECT_EQ(message_of(status), c.expected) << c.name;
    }
    // No refused update may leave a trace: both addresses are as they were and no window was sent
    // a snapshot.
    EXPECT_EQ(tab("tab-1").url, "https://site.test/a");
    EXPECT_EQ(tab("tab-2").url, "https://bank.test/");
    EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());

    {
        // The tab is removed while its view stays open, so the address and origin checks pass and
        // only the search for the tab fails. The inner block gives up the lock before sync needs
        // the same list.
        auto held = state.tabs.lock();
        held->erase(held->begin());
    }
    EXPECT_EQ(message_of(sync("page-tab-1", "https://site.test/b", "push")), "That tab no longer exists");
}

TEST_F(PageLinksTest, AHostilePageCannotMoveAnotherTabOrOrigin)
{
    add_tab("tab-1", "main", true, false, "https://evil.test/");
    add_tab("tab-2", "main", false, false, "https://bank.test/");
    // Going through the dispatcher tests the arguments as a page would send them, as JSON text,
    // and not only the service behind the command.
    bridge::Dispatcher dispatcher(*app, state);
    dispatcher.install();

    // An empty expected text means that the call must succeed.
    struct Case {
        std::string args;
        std::string expected;
    };
    // The extra tabId and label fields name the other tab. The second row succeeds because its
    // address is on evil.test, and page-tab-2 in its path is only text; its tabId has no effect.
    const Case cases[] = {
        { R"({"url":"https://bank.test/","kind":"push"})", "Page URL updates must stay on the current origin" },
        { R"({"url":"https://evil.test/page-tab-2","kind":"push","tabId":"tab-2"})", "" },
        { R"({"url":"https://bank.test/","kind":"traverse","label":"page-tab-2"})",
          "Page URL updates must stay on the current origin" },
    };
    for (const auto& c : cases) {
        // The first argument is the label of the calling view. It comes from the platform and not
        // from the JSON, so a page cannot change it.
        auto outcome = app->invoke("page-tab-1", "sync_page_url", c.args);
        ASSERT_TRUE(app->run_until([&] { return outcome->settled(); }));
        EXPECT_EQ(outcome->ok.value(), c.expected.empty()) << c.args;
        if (!c.expected.empty()) {
            EXPECT_EQ(outcome->text, c.expected) << c.args;
        }
    }
    // Whatever the arguments say, only the caller's own tab moved, and only on its origin.
    EXPECT_EQ(tab("tab-1").url, "https://evil.test/page-tab-2");
    EXPECT_EQ(tab("tab-2").url, "https://bank.test/");
}

TEST_F(PageLinksTest, FocusActivatesAVisibleTabOfTheFocusedWindow)
{
    add_tab("tab-1", "main", false);
    add_tab("tab-2", "main", true);
    add_tab("tab-3", "browser-window-2", true);

    // Three refusals in turn: "main" is not a page, tab-1 is not active in its window, and tab-2
    // is on screen but its window has not been focused yet.
    EXPECT_EQ(message_of(services::focus_browser_tab(*app, state, "main", true)),
              "Only browser pages can request focus");
    EXPECT_EQ(message_of(services::focus_browser_tab(*app, state, "page-tab-1", true)),
              "Only a tab that is on screen can take focus");
    EXPECT_EQ(message_of(services::focus_browser_tab(*app, state, "page-tab-2", true)),
              "Only a tab in the focused browser window can take focus");
    EXPECT_TRUE(app->events().empty());

    focus("main");
    app->clear_requests();
    // The last argument tells whether the request came with a pointer press. With false only the
    // tab snapshot is sent; with true the window also gets page-pointer-down with a null payload.
    ASSERT_EQ(message_of(services::focus_browser_tab(*app, state, "page-tab-2", false)), "ok");
    EXPECT_EQ(payloads("main", "browser://tabs-changed").size(), 1u) << "an active tab still sends";
    EXPECT_TRUE(payloads("main", "browser://page-pointer-down").empty());
    ASSERT_EQ(message_of(services::focus_browser_tab(*app, state, "page-tab-2", true)), "ok");
    EXPECT_EQ(payloads("main", "browser://page-pointer-down"), (std::vector<std::string> { "null" }));
    EXPECT_TRUE(payloads("browser-window-2", "browser://page-pointer-down").empty());
    // Taking focus in one window leaves the active tab of the other as it was.
    EXPECT_EQ(active("browser-window-2"), "tab-3");
}

TEST_F(PageLinksTest, LinksIntoNewTabsPassThePageActionChecks)
{
    add_tab("tab-1", "main", true, true);
    focus("main");

    // The window has focus here, so the missing press is the only reason left for the refusal, and
    // no tab may be made.
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/x", true, {})),
              "This action needs a click or key press on the page");
    EXPECT_EQ(ids("main"), (std::vector<std::string> { "tab-1" }));

    press();
    // The value true asks for a background tab, so tab-1 stays active. The later call by "main"
    // leaves it out, and its new tab becomes the active one.
    ASSERT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/x", true, {})),
              "ok");
    auto opened = ids("main");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(tab(opened[1]).url, "https://site.test/x");
    EXPECT_TRUE(tab(opened[1]).is_private) << "as private as the page it came from";
    EXPECT_EQ(active(), "tab-1") << "in the background";
    // One press serves one opening.
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/y", {}, {})),
              "This action needs a click or key press on the page");

    // The interface needs no press; a foreground tab becomes active.
    ASSERT_EQ(message_of(services::open_link_in_new_tab(*app, state, "main", "https://site.test/z", {}, {})), "ok");
    EXPECT_EQ(tab(active()).url, "https://site.test/z");
    // The label has the form of a page's, but no such page exists, so it is refused with the same
    // message as any other caller that is not a page.
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-404", "https://site.test/", {}, {})),
              "Links can only be opened from a browser page or the trusted browser UI");
}

TEST_F(PageLinksTest, ALinkInTheOtherSplitLoadsThere)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false);
    add_tab("tab-3", "main", false);
    focus("main");

    // Pressed first, so that the refusal is about the missing split and not about a missing press.
    press();
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/o", {}, true)),
              "This tab is not in a split view");
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "main", "https://site.test/o", {}, true)),
              "Open in other split is only available from a browser page");

    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2", SplitOrientation::Horizontal, 50 });
    press();
    app->clear_requests();
    ASSERT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/o", {}, true)),
              "ok");
    EXPECT_EQ(tab("tab-2").url, "https://site.test/o");
    EXPECT_TRUE(tab("tab-2").loading);
    auto loads = app->requests("load_url");
    // Exactly one load, sent to the neighbour's view: the page that holds the link must not move
    // itself.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].label, "page-tab-2");
    EXPECT_EQ(ids("main").size(), 3u) << "no new tab";

    // Closing the view leaves tab-2 in the tab list and in the split layout. The neighbour is
    // still found, but there is no page left to load the link.
    ASSERT_TRUE(app->close_view("page-tab-2").ok());
    press();
    EXPECT_EQ(message_of(services::open_link_in_new_tab(*app, state, "page-tab-1", "https://site.test/p", {}, true)),
              "The other split has no page");
}

// A save that fails leaves no tab showing, or loading, an address its page never got, so none
// is saved for the next start either: the commands that save a tab's new address before its
// page loads it put the tab back as it was; those whose page view starts at the address keep
// the tab they made. Each answers the save's failure.
TEST_F(PageLinksTest, ASaveThatFailsLeavesEveryTabAtTheAddressItsPageHas)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "main", false, false, "https://kept.test/");
    state.split_layouts.lock()->emplace("main", SplitLayout { "tab-1", "tab-2", SplitOrientation::Horizontal, 50 });
    // Gives the reopening case below a closed tab to bring back.
    state.recently_closed.lock()->push_back({ "tab-50", "https://closed.test/", "Closed", 1.0 });
    focus("main");
    // A file stands where the session's folder goes: every save fails.
    *state.session_path.lock() = dir / "in-the-way" / "session.json";
    std::ofstream(dir / "in-the-way") << "a file where a folder should be";
    // Saving once directly yields the exact error text that every case must answer, so the test
    // does not depend on how the platform words it.
    const auto refused = persist_session(state);
    ASSERT_FALSE(refused.ok());

    // Turns a service that answers through a callback into one that returns a Status, so that all
    // four cases can be run in the same way.
    auto answered = [&](const std::function<void(services::Done)>& start) {
        std::optional<Status> answer;
        start([&](Status status) { answer = std::move(status); });
        EXPECT_TRUE(app->run_until([&] { return answer.has_value(); }));
        return answer.value_or(Error { "no answer" });
    };
    struct Case {
        const char* name;
        std::function<Status()> run;
    };
    // The cases run in this order on the same state, and tabs made by one stay for the next. The
    // two that open links press first, because each opening uses up its press.
    const std::vector<Case> cases = {
        { "an address sent to a tab",
          [&] {
              return answered(
                  [&](services::Done done) { services::navigate(*app, state, "main", "tab-2", "typed.test", done); });
          } },
        { "a link into the other split",
          [&] {
              press();
              return services::open_link_in_new_tab(*app, state, "page-tab-1", "https://other.test/", {}, true);
          } },
        { "a link into a new tab",
          [&] {
              press();
              return services::open_link_in_new_tab(*app, state, "page-tab-1", "https://new.test/", {}, {});
          } },
        { "a reopened tab",
          [&] {
              return answered([&](services::Done done) {
                  services::reopen_closed_tab(*app, state, "main", [done](Result<Json> json) {
                      // Reopening answers with a JSON value, while the helper expects a Status:
                      // the value is dropped and only an error is passed on.
                      if (json)
                          return done({});
                      done(json.error());
                  });
              });
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of(c.run()), refused.message());
        // All tabs are compared after each case, not only the one the case touched, so a tab that
        // was changed by mistake is found too.
        for (const auto& t : *state.tabs.lock()) {
            const auto view = app->view("page-" + t.id);
            ASSERT_TRUE(view) << t.id;
            EXPECT_EQ(t.url, view->url) << t.id;
            // No page here reported a load: the mark of one that loads follows its page's events.
            EXPECT_FALSE(t.loading) << t.id;
        }
    }
    // Two tabs from the start, one from the link into a new tab and one reopened: the failed save
    // does not take those two away again.
    EXPECT_EQ(ids("main").size(), 4u);
}

// A private tab's link stays in private browsing: the other pane takes it only when it is
// private too; a private pane takes any tab's link.
TEST_F(PageLinksTest, APrivateTabsLinkLoadsOnlyInAPrivateOtherSplit)
{
    struct Case {
        const char* name;
        bool source_private;
        bool other_private;
        std::string expected;
    };
    const Case cases[] = {
        { "private to normal", true, false, services::kPrivateLinkStaysPrivate },
        { "private to private", true, true, "ok" },
        { "normal to private", false, true, "ok" },
    };
    int n = 0;
    // Earlier cases leave their tabs in place, so each gets new ids: the first uses tab-10 and
    // tab-11, the second tab-20 and tab-21. The layout is assigned through [] because emplace
    // would keep the entry of the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = "tab-" + std::to_string(++n * 10);
        const auto other = "tab-" + std::to_string(n * 10 + 1);
        add_tab(source, "main", true, c.source_private, "https://from.test/");
        add_tab(other, "main", false, c.other_private, "https://kept.test/");
        (*state.split_layouts.lock())["main"] = SplitLayout { source, other, SplitOrientation::Horizontal, 50 };
        focus("main");
        press("page-" + source);
        // Cleared after the set-up of each case, so the load_url count and the snapshots below
        // belong to this link alone.
        app->clear_requests();
        EXPECT_EQ(
            message_of(services::open_link_in_new_tab(*app, state, "page-" + source, "https://link.test/", {}, true)),
            c.expected);
        const bool loaded = c.expected == "ok";
        EXPECT_EQ(app->requests("load_url").size(), loaded ? 1u : 0u);
        EXPECT_EQ(tab(other).url, loaded ? "https://link.test/" : "https://kept.test/");
        EXPECT_EQ(tab(other).loading, loaded);
        // A refused link changes no tab, so the window has nothing new to be told.
        if (!loaded)
            EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());
    }
}

TEST_F(PageLinksTest, ALinkInANewWindow)
{
    add_tab("tab-1", "main", true, true);
    focus("main");
    // Read before the first call, so that the refused address can be shown to use no number and
    // the label of the real window can be worked out.
    const auto counter = state.id_counter.load();

    // One press is enough for both calls: the refused address does not use it up, and the second
    // call succeeds without another.
    press();
    EXPECT_EQ(message_of(services::open_link_in_new_window(*app, state, "page-tab-1", "javascript:alert(1)")),
              "Only HTTP(S) URLs without embedded credentials are allowed");
    EXPECT_EQ(state.id_counter.load(), counter) << "a refused address uses no window number";
    EXPECT_EQ(app->window_labels().size(), 2u);

    ASSERT_EQ(message_of(services::open_link_in_new_window(*app, state, "page-tab-1", "https://site.test/w")), "ok");
    // The window takes the next number. If the counter stood at 100, its label would be
    // browser-window-101.
    const auto label = "browser-window-" + std::to_string(counter + 1);
    auto window = app->window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options.width, 1200);
    EXPECT_EQ(window->options.height, 800);
    EXPECT_EQ(window->options.title, "Zuvo");
    auto opened = ids(label);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(tab(opened[0]).url, "https://site.test/w");
    // The link came from a private tab, and that carries over to the tab in the new window just as
    // it does to a new tab in the same one.
    EXPECT_TRUE(tab(opened[0]).is_private);
    EXPECT_TRUE(tab(opened[0]).active);

    // Keys typed at the window wait for its interface, which says it is ready by asking for
    // the launch request.
    EXPECT_TRUE(window->options.keys_wait_for_interface);
    EXPECT_TRUE(app->requests("interface_ready").empty());
    // The new window itself is the caller, as it is the one whose interface has to be reported
    // ready. Before this call no such request may have been recorded.
    CommandContext asked { Caller { label, label, {} }, *app, state };
    ASSERT_TRUE(commands::take_launch_request(asked).ok());
    ASSERT_EQ(app->requests("interface_ready").size(), 1u);
    EXPECT_EQ(app->requests("interface_ready").front().label, label);
}

TEST(TabFolderAnswers, ReadAListOrAStringHoldingOne)
{
    // No folders value means that reading must fail. That differs from an empty list, which is a
    // good answer saying that there are no folders.
    struct Case {
        std::string answer;
        std::optional<std::vector<TabFolderMenuEntry>> folders;
    };
    // The second row is a JSON string whose text is again JSON, so it is decoded twice; its title
    // keeps the markup characters unchanged. A string that holds no JSON, or an object where a
    // list belongs, is an error.
    const Case cases[] = {
        { R"([{"id":"a","title":"Work"},{"id":"b","title":"Folder"}])",
          std::vector<TabFolderMenuEntry> { { "a", "Work" }, { "b", "Folder" } } },
        { R"("[{\"id\":\"a\",\"title\":\"<b>x</b>\"}]")", std::vector<TabFolderMenuEntry> { { "a", "<b>x</b>" } } },
        { "[]", std::vector<TabFolderMenuEntry> {} },
        { "", std::nullopt },
        { "\"not json\"", std::nullopt },
        { R"({"id":"a"})", std::nullopt },
    };
    for (const auto& c : cases) {
        auto folders = services::parse_tab_folders_answer(c.answer);
        EXPECT_EQ(folders.ok(), c.folders.has_value()) << c.answer;
        // Both sides are tested before they are dereferenced, since the expectation above does not
        // stop the loop when they differ.
        if (folders && c.folders) {
            EXPECT_EQ(*folders, *c.folders) << c.answer;
        }
    }
}

TEST_F(PageLinksTest, ALinkIntoATabFolder)
{
    add_tab("tab-1", "main", true);
    focus("main");
    // The outer quotes are part of the answer: this is the form in which a string holds the list.
    answer_folders(R"("[{\"id\":\"f1\",\"title\":\"Work\"}]")");

    press();
    auto folders = wait_for<std::vector<TabFolderMenuEntry>>(
        [&](auto then) { services::get_tab_folders(*app, state, "page-tab-1", then); });
    ASSERT_TRUE(folders.ok()) << folders.message();
    EXPECT_EQ(*folders, (std::vector<TabFolderMenuEntry> { { "f1", "Work" } }));

    // The press is kept by the reading action and used by the opening one.
    auto unknown = wait_for<void>([&](auto then) {
        services::open_link_in_tab_folder(*app, state, "page-tab-1", "https://site.test/f", "gone", then);
    });
    EXPECT_EQ(message_of(unknown), "That tab folder no longer exists");
    EXPECT_EQ(ids("main").size(), 1u);

    press();
    auto opened = wait_for<void>([&](auto then) {
        services::open_link_in_tab_folder(*app, state, "page-tab-1", "https://site.test/f", "f1", then);
    });
    ASSERT_EQ(message_of(opened), "ok");
    auto tabs = ids("main");
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(active(), tabs[1]);
    // The event is sent from the worker that finished the command and is recorded on the loop.
    EXPECT_TRUE(app->run_until([&] { return !payloads("main", "browser://open-tab-in-folder").empty(); }));
    // The payload is a JSON array of the new tab's id and the folder's id, such as
    // ["tab-101","f1"]. The interface needs both to put the tab in its folder.
    EXPECT_EQ(payloads("main", "browser://open-tab-in-folder"),
              (std::vector<std::string> { R"([")" + tabs[1] + R"(","f1"])" }));
}

TEST_F(PageLinksTest, AnInterfaceThatDoesNotAnswerTimesOut)
{
    add_tab("tab-1", "main", true);
    // Every script hangs, so the only thing that can end the first request is its own time limit.
    app->set_script_hang([](const auto&) { return true; });
    const auto started = std::chrono::steady_clock::now();
    auto folders = wait_for<std::vector<TabFolderMenuEntry>>(
        [&](auto then) { services::tab_folders_for_window(*app, "main", then); });
    EXPECT_EQ(folders.message(), "timed out waiting on channel");
    // A lower bound on the time shows that the error came from the limit running out and not from
    // an early failure. The limit must stay below the ten seconds that wait_for allows, or the
    // helper would give up first.
    EXPECT_GE(std::chrono::steady_clock::now() - started, services::kTabFoldersAnswerLimit);

    // There is no such window to ask, so this fails with its own message, although scripts still
    // hang.
    auto missing = wait_for<std::vector<TabFolderMenuEntry>>(
        [&](auto then) { services::tab_folders_for_window(*app, "browser-window-9", then); });
    EXPECT_EQ(missing.message(), "The browser UI is unavailable");

    // An engine that drops the script answers at once.
    auto dropped = wait_for<std::vector<TabFolderMenuEntry>>([&](auto then) {
        // The request is started first and the hung scripts are let go afterwards, so there is a
        // waiting script to drop. The message differs from that of the time limit, which keeps the
        // two failures apart.
        services::tab_folders_for_window(*app, "main", then);
        app->release_hung_scripts();
    });
    EXPECT_EQ(dropped.message(), "channel is empty and sending half is closed");
}

// A page whose script never answers holds no thread: twenty find requests wait, and a new
// tab is still made and answered while they do.
TEST_F(PageLinksTest, AHungPageStallsOnlyItsOwnRequests)
{
    add_tab("tab-1", "main", true);
    // Only scripts for page-tab-1 hang; those for the interface and for the new tab's page run as
    // usual.
    app->set_script_hang([](const auto& request) { return request.label == "page-tab-1"; });
    bridge::Dispatcher dispatcher(*app, state);
    dispatcher.install();

    std::vector<std::shared_ptr<platform::HeadlessPlatform::InvokeOutcome>> finds;
    for (int i = 0; i < 20; ++i)
        finds.push_back(app->invoke("main", "find_in_page", R"({"tabId":"tab-1","query":"x","backwards":false})"));
    // Sent after the twenty finds on purpose: if each of them held a worker thread while it
    // waited, this command would be stuck behind them and miss its five seconds.
    auto created = app->invoke("main", "create_tab", "{}");
    ASSERT_TRUE(app->run_until([&] { return created->settled(); }, 5s));
    EXPECT_TRUE(created->ok.value()) << created->text;
    // The finds must still be waiting at this point, or the new tab would prove nothing about hung
    // requests.
    for (auto& find : finds)
        EXPECT_FALSE(find->settled());

    // Every find has reached the page before the page lets go: one that got there later
    // would hang again.
    ASSERT_TRUE(app->run_until([&] {
        // Counts the scripts recorded for this page. The test is for at least twenty, so any other
        // script sent to the same page does no harm.
        auto scripts = app->scripts();
        return std::count_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.label == "page-tab-1"; })
            >= 20;
    }));
    app->release_hung_scripts();
    ASSERT_TRUE(
        app->run_until([&] { return std::all_of(finds.begin(), finds.end(), [](auto& f) { return f->settled(); }); }));
    // The finds end with the error of a dropped script, which shows that letting go ended them and
    // not a time limit.
    EXPECT_EQ(finds[0]->text, "channel is empty and sending half is closed");
}

} // namespace
