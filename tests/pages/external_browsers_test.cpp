// Other installed browsers through the commands on the headless platform: who may list and
// open, which address goes, the consent dialog for a page's link, and the launch failure.

#include "commands/page.h"
#include "page_access.h"
#include "services/external_browsers.h"
#include "support/later_answer.h"
#include "tabs/tab_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zuvo;
using namespace zuvo::commands;

namespace {

// Checks who may list and open other browsers, and with which address, on a headless app with a
// fixed set of installed browsers and tabs in two windows. SetUp fills that shared state,
// including views at different stages of loading. Most cases go through open(), which clicks,
// calls the command and waits for its answer. The tests then compare the error text with two
// records the app keeps: the launch requests read by launches() and the message dialogs shown.
class ExternalBrowsers : public zuvo::testing::TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        install_user_activation_monitor(*app);
        // Deliberately unsorted, with the browser's own entry and a repeated id. The list expected
        // below drops the own entry, keeps the first "alpha.desktop" and sorts by name ignoring
        // case: byte order would put "Beta" before "alpha".
        app->set_installed_browsers({
            { "gamma.desktop", "Gamma" },
            { "org.zuvo.Browser.desktop", "Zuvo" },
            { "alpha.desktop", "alpha" },
            { "beta.desktop", "Beta" },
            { "alpha.desktop", "alpha copy" },
        });
        add_tab("tab-1", "main", true, false, "https://one.test/page");
        add_tab("tab-2", "main", false, false, "https://two.test/");
        add_tab("tab-9", "browser-window-2", true, false, "https://nine.test/");
        app->raise_page_load("page-tab-1", "https://one.test/page", platform::LoadEvent::Finished);
        app->raise_page_load("page-tab-9", "https://nine.test/", platform::LoadEvent::Finished);
        app->raise_page_load("page-tab-2", "", platform::LoadEvent::Started); // nothing committed yet
        app->raise_window_event({ platform::WindowEventKind::Focused, "main", {}, {} });
    }

    // Raises a click for the caller first, so a refusal seen through this helper has another cause
    // than a missing gesture. Labels starting with "page-" are placed in window "main"; another
    // label is taken as its own window.
    Result<Json> open(const std::string& caller, std::optional<std::string> tab, std::string browser,
                      std::optional<std::string> url = {})
    {
        app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", caller });
        auto [caught, later] = zuvo::testing::later_answer();
        // The command runs on a worker while this thread runs the app's loop. The lambda borrows
        // the arguments by reference, which holds because the thread is joined before the return.
        std::thread worker([&, later] {
            CommandContext c { Caller { caller, caller.starts_with("page-") ? "main" : caller, {} }, *app, state };
            open_in_external_browser(c, later, tab, browser, url);
        });
        // EXPECT and not ASSERT: a failed wait must still reach join(), since destroying a
        // joinable thread ends the process.
        EXPECT_TRUE(app->run_until([&] { return caught->done.load(); }, std::chrono::seconds(10)));
        worker.join();
        return caught->done ? caught->answer : Result<Json>(Error { "no answer" });
    }

    // One "id address" string per launch request, so a test can check both what was started and
    // what it was handed.
    std::vector<std::string> launches()
    {
        std::vector<std::string> out;
        for (const auto& r : app->requests("launch_app"))
            out.push_back(r.label + " " + r.detail);
        return out;
    }
};

TEST_F(ExternalBrowsers, ListForTheInterfaceAndForAPageThatWasClicked)
{
    auto c = ctx("main");
    auto list = get_external_browsers(c);
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(list.value().dump(),
              R"([{"id":"alpha.desktop","name":"alpha"},{"id":"beta.desktop","name":"Beta"},)"
              R"({"id":"gamma.desktop","name":"Gamma"}])");

    auto page = ctx("page-tab-1");
    // The same page context is refused before the gesture and accepted after it, so the click
    // alone makes the difference.
    EXPECT_EQ(get_external_browsers(page).message(), "This action needs a click or key press on the page");
    app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", "page-tab-1" });
    EXPECT_TRUE(get_external_browsers(page).ok());

    // A popup label is neither a window nor a page, and gets a refusal of its own rather than the
    // request for a click.
    auto popup = ctx("address-suggestions-main");
    EXPECT_EQ(get_external_browsers(popup).message(), "Browser discovery is only available to the trusted browser UI");
}

TEST_F(ExternalBrowsers, TheInterfaceOpensItsTabsPage)
{
    ASSERT_TRUE(open("main", "tab-1", "beta.desktop").ok());
    EXPECT_EQ(launches(), std::vector<std::string> { "beta.desktop https://one.test/page" });
    EXPECT_TRUE(app->message_dialogs().empty());

    // An absent tab is an error for the interface, while a page may leave it out, as the consent
    // test does. A page that names another tab is refused even in the same window: tab-1 and tab-2
    // are both in "main".
    struct Case {
        std::string caller;
        std::optional<std::string> tab;
        std::string browser;
        std::optional<std::string> url;
        std::string error;
    } cases[] = {
        { "main", "tab-9", "beta.desktop", {}, "The requested tab does not belong to this browser window" },
        { "main", std::nullopt, "beta.desktop", {}, "The source tab could not be identified" },
        { "page-tab-1", "tab-2", "beta.desktop", {}, "The requested tab does not belong to this browser window" },
        { "main",
          "tab-1",
          "org.zuvo.Browser.desktop",
          {},
          "That browser is no longer available; reopen the browser picker" },
        { "main", "tab-1", "missing.desktop", {}, "That browser is no longer available; reopen the browser picker" },
        // Never started: the tab's view has no address yet.
        { "main", "tab-2", "beta.desktop", {}, "Open a web page first" },
        { "main", "tab-1", "beta.desktop", "https://user@evil.test/",
          "Only HTTP(S) URLs without embedded credentials are allowed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(open(c.caller, c.tab, c.browser, c.url).message(), c.error) << c.caller << " " << c.browser;

    // Now the view has an address, so the refusal changes from "Open a web page first" to the one
    // about the scheme. It speaks of pages; the one for an address passed in speaks of URLs.
    app->raise_page_load("page-tab-2", "about:blank", platform::LoadEvent::Finished);
    EXPECT_EQ(open("main", "tab-2", "beta.desktop").message(),
              "Only HTTP(S) pages without embedded credentials can be opened in another browser");
    // Still the single launch from the top of the test: none of the refused calls reached the
    // launcher.
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ExternalBrowsers, APagesLinkNeedsTheUsersConsentUnlessItIsThePageItself)
{
    // Its own address: no question.
    ASSERT_TRUE(open("page-tab-1", std::nullopt, "gamma.desktop", "https://one.test/page").ok());
    EXPECT_TRUE(app->message_dialogs().empty());

    // Another link: the dialog on the page's window; "Cancel" (the default answer) refuses.
    EXPECT_EQ(open("page-tab-1", std::nullopt, "gamma.desktop", "https://elsewhere.test/x").message(),
              "Opening the link in another browser was cancelled");
    // ASSERT, because the next line indexes the first dialog.
    ASSERT_EQ(app->message_dialogs().size(), 1u);
    const auto dialog = app->message_dialogs()[0];
    EXPECT_EQ(dialog.title, "Open link in Gamma?");
    // The dialog has to show the full address and the browser's display name, since the user
    // decides on these alone.
    EXPECT_EQ(dialog.text,
              "This page wants to open a link in Gamma:\n\nhttps://elsewhere.test/x\n\n"
              "Gamma will use its own cookies and settings, not Zuvo's private mode or filtering.");
    EXPECT_EQ(dialog.confirm_label, "Open in Gamma");
    EXPECT_EQ(dialog.cancel_label, "Cancel");
    EXPECT_EQ(dialog.parent_window, "main");

    app->set_message_dialog_responder([](const platform::MessageDialogOptions&) { return true; });
    ASSERT_TRUE(open("page-tab-1", std::nullopt, "gamma.desktop", "https://elsewhere.test/x").ok());
    // Three calls, two launches: the cancelled one left no request.
    EXPECT_EQ(
        launches(),
        (std::vector<std::string> { "gamma.desktop https://one.test/page", "gamma.desktop https://elsewhere.test/x" }));

    // The interface opens a link without asking.
    ASSERT_TRUE(open("main", "tab-1", "alpha.desktop", "https://elsewhere.test/y").ok());
    // Two dialogs for four opens: the cancelled link and the accepted one. The page's own address
    // and the interface's link added none.
    EXPECT_EQ(app->message_dialogs().size(), 2u);
}

TEST_F(ExternalBrowsers, TheConsentDialogHoldsNoThreadAndItsTimeLimitSaysNo)
{
    app->hold_message_dialogs(true);
    app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", "page-tab-1" });
    // The command returns while the dialog is up; the user's answer finishes it.
    auto [agreed, later] = zuvo::testing::later_answer();
    // Called on the test's own thread, without the worker of open(). If the command waited for the
    // dialog, the loop below would never run to deliver the answer.
    open_in_external_browser(CommandContext { Caller { "page-tab-1", "main", {} }, *app, state }, later, std::nullopt,
                             "gamma.desktop", std::string("https://elsewhere.test/x"));
    ASSERT_TRUE(app->run_until([&] { return app->message_dialogs().size() == 1; }, std::chrono::seconds(5)));
    // The condition is never true, so the loop runs for the full 100 ms and gives an early answer
    // the chance to show up.
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(agreed->done.load());
    app->answer_held_message_dialogs(true);
    ASSERT_TRUE(app->run_until([&] { return agreed->done.load(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(agreed->answer.ok()) << agreed->answer.message();
    EXPECT_EQ(launches(), std::vector<std::string> { "gamma.desktop https://elsewhere.test/x" });

    // Past the limit the request is cancelled; a later "Open" is dropped and launches nothing.
    struct Outcome {
        // The callback sets done after status, so whoever sees done as true reads a finished
        // status.
        std::atomic<bool> done { false };
        Status status;
    };
    // Shared with the callback, so the outcome stays alive for as long as the callback is held.
    auto outcome = std::make_shared<Outcome>();
    app->raise_gesture({ platform::GestureKind::ButtonPress, 0, "main", "page-tab-1" });
    // The service is called directly because it takes the time limit as an argument; 150 ms keeps
    // the test short.
    services::open_in_external_browser(
        *app, state, "page-tab-1", "main", std::nullopt, "gamma.desktop", std::string("https://elsewhere.test/y"),
        [outcome](Status done) {
            outcome->status = done;
            outcome->done = true;
        },
        std::chrono::milliseconds(150));
    ASSERT_TRUE(app->run_until([&] { return outcome->done.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(outcome->status.message(), "Opening the link in another browser was cancelled");
    app->answer_held_message_dialogs(true);
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    // The one launch is from the first half; the "Open" given after the limit added nothing.
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ExternalBrowsers, ALaunchFailureNamesTheBrowserAndTheReason)
{
    // The failure is set by id, while the expected sentence uses the display name "Beta" followed
    // by the launcher's reason unchanged.
    app->set_launch_failure("beta.desktop",
                            "Failed to change to directory \u201c/gone\u201d (No such file or directory)");
    EXPECT_EQ(open("main", "tab-1", "beta.desktop").message(),
              "Could not open Beta: Failed to change to directory \u201c/gone\u201d (No such file or directory)");
}

} // namespace
