// The security commands on the headless platform: who may ask, what the probe answers
// (origin and connection from the engine, the rest from the isolated world), and the one
// popover of the application with its labels.

#include "commands/security.h"
#include "services/security.h"
#include "support/later_answer.h"
#include "support/table_call.h"
#include "tabs/tab_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zuvo;
using namespace zuvo::commands;

namespace {

// A JSON string whose content is the JSON object, the form in which the probe's script result
// arrives.
const char* kProbeAnswer
    = R"("{\"location\":\"granted\",\"camera\":\"denied\",\"microphone\":\"unknown\",\"playingAudio\":false}")";
constexpr SecurityPopoverAnchor kButton { 640, 12, 28, 28 };
// The three permissions have three different states, so a popover that swapped two of them would
// show the wrong line in the layout test.
const PageSecurityInfo kHttpsInfo { "https://bank.test", true, "granted", "prompt", "unsupported", true };
const PageSecurityInfo kHttpInfo { "http://news.test", false, "unknown", "unknown", "unknown", false };

// Runs the commands against the headless platform, which records scripts and popovers instead of
// showing them. The helpers take the caller's label, so a test can speak for any window or page.
class SecurityCommands : public zuvo::testing::TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        services::reset_security_popover(*app);
        // The condition never holds, so the loop turns for the whole millisecond and work queued
        // by the set-up gets a chance to run before the test.
        app->run_until([] { return false; }, std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        // The popover is reset before the base class is torn down, because the reset still needs
        // the app.
        services::reset_security_popover(*app);
        TabsWorld::TearDown();
    }

    // The commands answer by continuation once the main loop, which this thread turns, has run.
    Result<Json> info(const std::string& caller, const std::string& tab_id)
    {
        // Goes by the command's name with JSON arguments, as a request from the interface would,
        // so reading the arguments is covered as well.
        return zuvo::testing::call_command("get_page_security_info", ctx(caller), { { "tabId", tab_id } });
    }
    Result<Json> toggle(const std::string& caller, const PageSecurityInfo& info, SecurityPopoverAnchor at = kButton)
    {
        return zuvo::testing::call_command("toggle_page_security_popover", ctx(caller),
                                           { { "anchor", to_json(at) }, { "info", to_json(info) } });
    }
    Result<Json> update(const std::string& caller, const PageSecurityInfo& info, SecurityPopoverAnchor at = kButton)
    {
        return zuvo::testing::call_command("update_page_security_popover", ctx(caller),
                                           { { "anchor", to_json(at) }, { "info", to_json(info) } });
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        // Without a popover the list stays empty, so a test may index it only after a toggle has
        // opened one.
        if (auto record = app->popover("page-security"))
            for (const auto& e : record->content.elements)
                out.push_back(e.text);
        return out;
    }
};

TEST_F(SecurityCommands, RefuseCallersOtherThanTheBrowserInterface)
{
    add_tab("tab-1", "main", true);
    // Two of these are near misses: "mainx" shows that "main" must match as a whole, and
    // "browser-windo" that a label one letter short of "browser-window" does not pass.
    for (const char* caller : { "page-tab-1", "address-suggestions-main", "browser-windo", "mainx" }) {
        EXPECT_EQ(info(caller, "tab-1").message(), "Security information is only available to the trusted browser UI");
        EXPECT_EQ(toggle(caller, kHttpInfo).message(),
                  "Security popovers are only available to the trusted browser UI");
        EXPECT_EQ(update(caller, kHttpInfo).message(),
                  "Security popovers are only available to the trusted browser UI");
    }
    // The refusal comes before any work: no script was run in the page and no popover was
    // requested.
    EXPECT_TRUE(app->scripts().empty());
    EXPECT_TRUE(app->requests("show_popover").empty());
}

TEST_F(SecurityCommands, OriginAndConnectionComeFromTheEngineNotFromThePage)
{
    add_tab("tab-1", "main", true, false, "https://bank.test/login");
    add_tab("tab-2", "main", false, false, "https://expired.test/");
    add_tab("tab-3", "main", false, false, "http://news.test:8080/story");
    app->raise_page_load("page-tab-1", "https://bank.test/login", platform::LoadEvent::Finished);
    app->raise_page_load("page-tab-2", "https://expired.test/", platform::LoadEvent::Finished);
    app->raise_page_load("page-tab-3", "http://news.test:8080/story", platform::LoadEvent::Finished);
    // Only tab-1 has both an https address and a verified certificate. tab-2 lacks the certificate
    // and tab-3 the scheme, so each half of the rule fails once on its own.
    app->set_verified_tls("page-tab-1", true);
    app->set_verified_tls("page-tab-3", true);
    // Whatever a page could put into a probe's answer, only the four probed fields are read.
    app->set_script_responder([](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> {
        return std::string(
            R"("{\"origin\":\"https://forged.test\",\"secureHttps\":true,\"location\":\"granted\",\"camera\":\"denied\",\"microphone\":\"unknown\",\"playingAudio\":false}")");
    });
    struct Case {
        const char* tab;
        const char* json;
    } cases[] = {
        { "tab-1",
          R"({"origin":"https://bank.test","secureHttps":true,"location":"granted","camera":"denied","microphone":"unknown","playingAudio":false})" },
        { "tab-2",
          R"({"origin":"https://expired.test","secureHttps":false,"location":"granted","camera":"denied","microphone":"unknown","playingAudio":false})" },
        { "tab-3",
          R"({"origin":"http://news.test:8080","secureHttps":false,"location":"granted","camera":"denied","microphone":"unknown","playingAudio":false})" },
    };
    for (const auto& c : cases) {
        auto answer = info("main", c.tab);
        ASSERT_TRUE(answer.ok()) << answer.message();
        // Comparing the whole dump also catches extra keys, so no part of the forged origin or
        // secureHttps can slip through beside the real ones.
        EXPECT_EQ(answer.value().dump(), c.json);
    }
    // The probe runs in the browser's isolated world, never in the page's own.
    for (const auto& script : app->scripts())
        EXPECT_EQ(script.world, platform::ScriptWorld::Browser);
}

TEST_F(SecurityCommands, AProbeOfAPageThatNeverAnswersHoldsNoThread)
{
    add_tab("tab-1", "main", true, false, "https://bank.test/login");
    // The responder says yes to every script, so the evaluation stays open until
    // release_hung_scripts().
    app->set_script_hang([](const platform::HeadlessPlatform::ScriptRequest&) { return true; });
    auto [caught, later] = zuvo::testing::later_answer();
    // The command returns at once; the answer waits for the page, not a thread.
    get_page_security_info(ctx("main"), later, "tab-1");
    app->run_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(caught->done.load());
    // One script was started, so the request is waiting for the page and did not stop at an
    // earlier check.
    ASSERT_EQ(app->scripts().size(), 1u);
    // The page goes and drops the evaluation: the request ends with the channel's sentence.
    app->release_hung_scripts();
    ASSERT_TRUE(app->run_until([&] { return caught->done.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(caught->answer.message(), "channel is empty and sending half is closed");
}

TEST_F(SecurityCommands, ProbeFailuresAndOtherWindowsTabs)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-9", "browser-window-2", true);
    app->set_script_responder([](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> {
        return std::string(kProbeAnswer);
    });
    // A tab of another window and one that does not exist get the same sentence, so a caller
    // cannot tell from it whether the id is in use.
    EXPECT_EQ(info("main", "tab-9").message(), "That tab does not belong to this browser window");
    EXPECT_EQ(info("main", "tab-404").message(), "That tab does not belong to this browser window");
    // The control: the tab refused above is answered when its own window asks, so the refusal was
    // about the window and not the tab.
    EXPECT_TRUE(info("browser-window-2", "tab-9").ok());

    // A script that yields nothing, or throws, gives no security information.
    app->set_script_responder(
        [](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> { return std::string(); });
    EXPECT_FALSE(info("main", "tab-1").ok());
    app->set_script_responder(
        [](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> { return Error { "TypeError" }; });
    EXPECT_FALSE(info("main", "tab-1").ok());
}

TEST_F(SecurityCommands, UpdateNeverCreatesOrOpensThePopover)
{
    // With no popover yet, an update succeeds and answers false; it is not an error. The value
    // tells whether the popover is shown, which is how the caller learns that it has closed.
    auto first = update("main", kHttpsInfo);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(first.value(), Json(false));
    EXPECT_FALSE(app->popover("page-security"));

    EXPECT_EQ(toggle("main", kHttpsInfo).value(), Json(true));
    EXPECT_EQ(app->popover("page-security")->anchor, (platform::Rect { 640, 12, 28, 28 }));
    EXPECT_EQ(toggle("main", kHttpsInfo).value(), Json(false));
    // Closed: an update takes the info but leaves it closed.
    EXPECT_EQ(update("main", kHttpInfo).value(), Json(false));
    EXPECT_FALSE(app->is_popover_shown("page-security"));
    // Reopened, it shows the info of the last update.
    EXPECT_EQ(toggle("main", kHttpInfo).value(), Json(true));
    EXPECT_EQ(labels()[1], "http://news.test");

    // Shown: an update refills it and moves it to the new anchor.
    EXPECT_EQ(update("main", kHttpsInfo, { 100, 20, 30, 30 }).value(), Json(true));
    EXPECT_EQ(app->popover("page-security")->anchor, (platform::Rect { 100, 20, 30, 30 }));
    EXPECT_EQ(labels()[1], "https://bank.test");

    // Closed by a click outside: the next update answers false.
    app->raise_popover_dismissed("page-security");
    EXPECT_EQ(update("main", kHttpsInfo).value(), Json(false));
}

TEST_F(SecurityCommands, OnePopoverForEveryWindow)
{
    EXPECT_EQ(toggle("main", kHttpsInfo).value(), Json(true));
    EXPECT_EQ(app->popover("page-security")->view_label, "main");
    // Another window's toggle closes it; its next toggle shows it there.
    EXPECT_EQ(toggle("browser-window-2", kHttpInfo).value(), Json(false));
    EXPECT_FALSE(app->is_popover_shown("page-security"));
    EXPECT_EQ(toggle("browser-window-2", kHttpInfo).value(), Json(true));
    EXPECT_EQ(app->popover("page-security")->view_label, "browser-window-2");
    // This label has the form of a browser window, so it passes the caller check and fails later,
    // when no such window is found. Hence the different message.
    EXPECT_EQ(toggle("browser-window-404", kHttpInfo).message(), "Browser window is unavailable");
}

TEST_F(SecurityCommands, PopoverLayoutAndTexts)
{
    ASSERT_EQ(toggle("main", kHttpsInfo).value(), Json(true));
    auto record = app->popover("page-security");
    // Must hold all the rows below: the last one starts at 251 and is 22 high, so it ends at 273,
    // within the 300.
    EXPECT_EQ(record->content.size.width, 330);
    EXPECT_EQ(record->content.size.height, 300);
    struct Row {
        std::string text;
        double y;
        double height;
    };
    std::vector<Row> expected = {
        { "Page security", 10, 20 },
        { "https://bank.test", 30, 20 },
        { "CONNECTION", 59, 20 },
        { "\u2713  Secure HTTPS connection", 82, 22 },
        { "PERMISSIONS", 122, 20 },
        { "Location     Allowed", 145, 22 },
        { "Camera       Ask first", 173, 22 },
        { "Microphone   Not reported", 201, 22 },
        { "ACTIVITY", 228, 20 },
        { "Audio        Playing", 251, 22 },
    };
    // Has to stop the test on a mismatch, since the second loop uses the expected count to index
    // the real elements.
    ASSERT_EQ(record->content.elements.size(), expected.size());
    // No line runs into the next.
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_GE(expected[i].y, expected[i - 1].y + expected[i - 1].height) << expected[i].text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = record->content.elements[i];
        EXPECT_EQ(e.text, expected[i].text);
        // All rows share one left edge and width: 18 on each side of the 330 leaves 294.
        EXPECT_EQ(e.frame, (platform::Rect { 18, expected[i].y, 294, expected[i].height })) << e.text;
    }
    // The popover is still open, so the first toggle closes it and the second opens it with the
    // new info.
    EXPECT_EQ(toggle("main", kHttpInfo).value(), Json(false));
    EXPECT_EQ(toggle("main", kHttpInfo).value(), Json(true));
    auto http = labels();
    EXPECT_EQ(http[3], "!  Not a validated HTTPS connection");
    EXPECT_EQ(http[5], "Location     Checking\u2026");
    EXPECT_EQ(http[9], "Audio        Not playing");
}

} // namespace
