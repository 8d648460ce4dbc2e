// The downloads popover of each browser window on the headless platform: what the command
// answers, what the popover lists, its buttons, and its end with the window.

#include "command_context.h"
#include "commands/downloads.h"
#include "services/downloads.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "setup.h"
#include "../support/table_call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// The anchor that control() sends unless a test passes another; the tests expect it back unchanged
// as the Rect { 900, 8, 28, 28 }.
constexpr SecurityPopoverAnchor kButton { 900, 8, 28, 28 };
// Window labels double as caller labels, and "downloads-" plus the label is the id under which the
// platform records that window's popover.
constexpr const char* kMain = "main";
constexpr const char* kSecond = "browser-window-2";

// Each test gets its own fixture object, so `state` starts with no downloads. The tests act
// through the command and then read what the headless platform recorded: the popover's content,
// its anchor and the requests made.
class DownloadsPopover : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so it needs a writable string, and `pattern` holds
        // the real directory name only after the call.
        std::string pattern = (fs::temp_directory_path() / "zuvo-popover-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        reset_main_thread_for_tests();
        services::install_downloads(); // as start-up does: a closed window's popover goes
        // Both directories lie under `root`, so removing `root` in TearDown takes them along.
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { root / "web", root / "cache", false });
        ASSERT_TRUE(app->create_window({ .label = kMain }).ok());
        ASSERT_TRUE(app->create_window({ .label = kSecond }).ok());
    }
    void TearDown() override
    {
        // "main" keeps its popover for the life of the process; forget it between tests.
        services::drop_downloads_popover(*app, kMain);
        services::drop_downloads_popover(*app, kSecond);
        // The order matters: dropping the popovers needs a live platform, and the platform goes
        // before the directory that holds its files is removed.
        app.reset();
        reset_main_thread_for_tests();
        fs::remove_all(root);
    }

    // Returns the raw result, so that a test can check a refusal's message as well as an answer.
    Result<Json> control(const std::string& label, const std::string& action, SecurityPopoverAnchor anchor = kButton)
    {
        return zuvo::testing::call_command("control_downloads_popover", { Caller { label, label, {} }, *app, state },
                                           { { "action", action }, { "anchor", to_json(anchor) } });
    }
    // For calls that must succeed. A refusal is recorded as a failure here, so it cannot pass for
    // a plain "not shown" where the test expects false.
    bool shown_after(const std::string& label, const std::string& action)
    {
        auto answer = control(label, action);
        EXPECT_TRUE(answer.ok()) << answer.message();
        return answer.ok() && answer.value() == Json(true);
    }
    void add_download(std::string id, std::string filename, DownloadStatus status, std::uint64_t bytes = 0,
                      fs::path path = {})
    {
        // Newest first, as the download handler keeps the list.
        auto list = state.downloads.lock();
        // A later call lands in front of earlier ones: adding d1, then d2, lists d2 first.
        list->insert(list->begin(),
                     DownloadEntry { std::move(id), "https://example.com/f", std::move(filename), std::move(path),
                                     status, bytes, 0 });
    }
    // The popover's elements as "kind text @y" lines, top to bottom.
    std::vector<std::string> elements(const std::string& label)
    {
        std::vector<std::string> lines;
        auto record = app->popover("downloads-" + label);
        // A popover that does not exist gives no lines, which differs from one with an empty list:
        // that one still has its heading, placeholder and button.
        if (!record)
            return lines;
        // Lines keep the order of the content and are not sorted by y: "Show in Files @67" comes
        // after "Complete @69". The expected lists therefore fix the order of the elements too.
        // The y is cut to a whole number.
        for (const auto& e : record->content.elements)
            lines.push_back(std::string(e.kind == PopoverElement::Kind::Button         ? "button "
                                            : e.kind == PopoverElement::Kind::Progress ? "progress "
                                                                                       : "label ")
                            + e.text + " @" + std::to_string(static_cast<int>(e.frame.y)));
        return lines;
    }
    // Counts the requests of both windows since the test began, so tests compare the count before
    // and after a step.
    std::size_t shows() { return app->requests("show_popover").size(); }

    fs::path root;
    std::unique_ptr<HeadlessPlatform> app;
    BrowserState state;
};

// The empty popover is as high as one with a single row (168), and its bottom button sits at the
// same y, 126.
TEST_F(DownloadsPopover, EmptyListShowsThePlaceholderBelowTheButton)
{
    EXPECT_TRUE(shown_after(kMain, "show"));
    auto record = app->popover("downloads-main");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->view_label, kMain);
    EXPECT_EQ(record->anchor, (Rect { 900, 8, 28, 28 }));
    EXPECT_EQ(record->content.size.width, 380);
    EXPECT_EQ(record->content.size.height, 168);
    EXPECT_EQ(elements(kMain),
              (std::vector<std::string> { "label Downloads @14", "label No recent downloads @58",
                                          "button View All Downloads @126" }));
}

TEST_F(DownloadsPopover, RowsTellEachStatusAndOnlyFinishedOnesCanBeRevealed)
{
    add_download("d1", "done.zip", DownloadStatus::Completed);
    EXPECT_TRUE(shown_after(kMain, "show"));
    EXPECT_EQ(app->popover("downloads-main")->content.size.height, 168);
    EXPECT_EQ(elements(kMain),
              (std::vector<std::string> { "label Downloads @14", "label done.zip @46", "label Complete @69",
                                          "button Show in Files @67", "button View All Downloads @126" }));

    // Added while the popover is shown; the "update" below has to bring in both new rows.
    add_download("d2", "broken.iso", DownloadStatus::Failed);
    add_download("d3", "big.tar", DownloadStatus::Downloading, 1048576);
    EXPECT_TRUE(shown_after(kMain, "update"));
    // Each row takes 56: three rows give 112 + 3 * 56 = 280, and the rows start at 46, 102 and
    // 158. The progress bar fits inside its row (93 is 46 + 47), so a running download is no
    // higher than the others.
    EXPECT_EQ(app->popover("downloads-main")->content.size.height, 280);
    EXPECT_EQ(elements(kMain),
              (std::vector<std::string> { "label Downloads @14", "label big.tar @46",
                                          "label Downloading \u00b7 1,048,576 bytes @69",
                                          "progress Downloading big.tar @93", "label broken.iso @102",
                                          "label Failed @125", "label done.zip @158", "label Complete @181",
                                          "button Show in Files @179", "button View All Downloads @238" }));
}

TEST_F(DownloadsPopover, OnlyTheNewestEightAreListed)
{
    // The last one added, file-11, is the newest; file-3 down to file-0 fall off the end.
    for (int i = 0; i < 12; ++i)
        add_download("d" + std::to_string(i), "file-" + std::to_string(i), DownloadStatus::Failed);
    EXPECT_TRUE(shown_after(kMain, "show"));
    auto record = app->popover("downloads-main");
    EXPECT_EQ(record->content.size.height, 560);
    auto lines = elements(kMain);
    EXPECT_EQ(lines[1], "label file-11 @46");
    // A failed row has two labels and no button, so row n starts at index 1 + 2n. The eighth row
    // (n = 7) is at index 15, with y = 46 + 7 * 56 = 438.
    EXPECT_EQ(lines[15], "label file-4 @438");
    EXPECT_EQ(lines.back(), "button View All Downloads @518");
    EXPECT_EQ(lines.size(), 1u + 16u + 1u);
}

TEST_F(DownloadsPopover, ActionsAnswerWhetherItIsShown)
{
    // Closing or updating a popover never shown creates nothing.
    EXPECT_FALSE(shown_after(kMain, "close"));
    EXPECT_FALSE(shown_after(kMain, "update"));
    EXPECT_FALSE(app->popover("downloads-main"));

    EXPECT_TRUE(shown_after(kMain, "toggle"));
    const auto after_first = shows();
    EXPECT_FALSE(shown_after(kMain, "toggle"));
    EXPECT_EQ(shows(), after_first);
    // Hiding keeps the record and only clears `shown`; a window's end removes the record
    // altogether.
    EXPECT_FALSE(app->popover("downloads-main")->shown);
    EXPECT_FALSE(shown_after(kMain, "update"));

    EXPECT_TRUE(shown_after(kMain, "show"));
    // Polling with unchanged rows neither rebuilds nor moves it.
    const auto before_update = shows();
    EXPECT_TRUE(shown_after(kMain, "update"));
    EXPECT_EQ(shows(), before_update);
    // A changed row refreshes it where it is, even when the interface's button moved.
    add_download("d1", "a.bin", DownloadStatus::Downloading, 5);
    // Goes through control() because shown_after() can only send the default anchor.
    EXPECT_TRUE(control(kMain, "update", { 10, 10, 20, 20 }).value() == Json(true));
    EXPECT_EQ(app->popover("downloads-main")->anchor, (Rect { 900, 8, 28, 28 }));
    // Index 0 is the heading and 1 the file name, so 2 is the status of the newest row.
    EXPECT_EQ(elements(kMain)[2], "label Downloading \u00b7 5 bytes @69");
    // "show" moves it.
    EXPECT_TRUE(control(kMain, "show", { 10, 10, 20, 20 }).value() == Json(true));
    EXPECT_EQ(app->popover("downloads-main")->anchor, (Rect { 10, 10, 20, 20 }));

    // A click outside closes it; the next toggle shows it again.
    app->raise_popover_dismissed("downloads-main");
    // The popover was closed without the command, yet the answer must follow: were it still taken
    // for shown, the next toggle would hide it instead of showing it.
    EXPECT_FALSE(shown_after(kMain, "update"));
    EXPECT_TRUE(shown_after(kMain, "toggle"));
    EXPECT_FALSE(shown_after(kMain, "close"));
    EXPECT_FALSE(app->popover("downloads-main")->shown);
}

// Every case must be refused with its exact message. "browser-window" is refused as a caller,
// while "browser-window-77" passes that check and fails because no such window exists. Action
// names are case-sensitive, and a bad anchor is refused even for "close".
TEST_F(DownloadsPopover, RefusesUntrustedCallersAndMalformedRequests)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string label, action;
        SecurityPopoverAnchor anchor;
        std::string answer;
    };
    const std::vector<Case> cases {
        { "page-tab-1", "show", kButton, "Downloads are only available to the trusted browser UI" },
        { "browser-window", "show", kButton, "Downloads are only available to the trusted browser UI" },
        { "settings", "close", kButton, "Downloads are only available to the trusted browser UI" },
        { kMain, "Show", kButton, "Invalid downloads popover request" },
        { kMain, "open", kButton, "Invalid downloads popover request" },
        { kMain, "close", { 1, 1, 0, 10 }, "Invalid downloads popover request" },
        { kMain, "show", { 1, 1, 10, -1 }, "Invalid downloads popover request" },
        { kMain, "show", { nan, 1, 10, 10 }, "Invalid downloads popover request" },
        { kMain, "show", { 1, inf, 10, 10 }, "Invalid downloads popover request" },
        { "browser-window-77", "show", kButton, "Browser window is unavailable" },
    };
    for (const auto& c : cases) {
        auto answer = control(c.label, c.action, c.anchor);
        // Stops at the first case that is wrongly accepted, since only a refusal has a message to
        // compare; the label and action name the case.
        ASSERT_FALSE(answer.ok()) << c.label << " " << c.action;
        EXPECT_EQ(answer.message(), c.answer) << c.label << " " << c.action;
    }
    EXPECT_TRUE(app->requests("show_popover").empty());

    // Comes last because the list stays unusable afterwards. Even "close", which lists nothing, is
    // refused then.
    state.downloads.poison();
    EXPECT_EQ(control(kMain, "close").message(), "Downloads are unavailable");
}

TEST_F(DownloadsPopover, ButtonsRevealTheFileAndOpenTheDownloadsPageOfTheirWindow)
{
    const auto file = root / "done.zip";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before its button is pressed. gone.zip is listed but never created.
    std::ofstream(file) << "zip";
    add_download("d1", "done.zip", DownloadStatus::Completed, 3, file);
    add_download("d2", "gone.zip", DownloadStatus::Completed, 3, root / "gone.zip");
    EXPECT_TRUE(shown_after(kSecond, "show"));
    auto record = app->popover("downloads-browser-window-2");
    ASSERT_TRUE(record);
    std::vector<std::string> buttons;
    for (const auto& e : record->content.elements)
        if (e.kind == PopoverElement::Kind::Button)
            buttons.push_back(e.id);
    // One button for each of the two completed rows and one at the bottom. The check is fatal
    // because the steps below index into the list.
    ASSERT_EQ(buttons.size(), 3u);

    // buttons[0] is the newest row (gone.zip), buttons[1] done.zip, then "View All Downloads".
    app->raise_popover_button("downloads-browser-window-2", buttons[1]);
    ASSERT_TRUE(app->run_until([&] { return !app->requests("reveal_file").empty(); }));
    EXPECT_EQ(app->requests("reveal_file")[0].detail, file.string());

    ::testing::internal::CaptureStderr();
    app->raise_popover_button("downloads-browser-window-2", buttons[0]);
    // A refused reveal makes no request to wait for, so the condition is never true and the loop
    // runs for the full 50 ms to let the message be written.
    app->run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "could not reveal download: The downloaded file no longer exists\n");
    // Still the single request for done.zip.
    EXPECT_EQ(app->requests("reveal_file").size(), 1u);

    app->raise_popover_button("downloads-browser-window-2", buttons[2]);
    ASSERT_TRUE(app->run_until([&] { return !app->events_to(kSecond).empty(); }));
    EXPECT_EQ(app->events_to(kSecond).back().name, "browser://show-all-downloads");
    EXPECT_EQ(app->events_to(kSecond).back().payload_json, "null");
    // The event goes only to the window whose popover was used.
    EXPECT_TRUE(app->events_to(kMain).empty());
}

TEST_F(DownloadsPopover, WorksFromAWorkerThroughTheMainThread)
{
    add_download("d1", "a.bin", DownloadStatus::Failed);
    // std::launch::async forces a real second thread; a deferred call would never report ready to
    // the polling below.
    auto answer = std::async(std::launch::async, [&] { return control(kMain, "toggle"); });
    // A zero wait only polls, so this thread keeps turning the loop while the worker's command
    // runs. get() is called once the answer is there and does not block.
    ASSERT_TRUE(app->run_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto result = answer.get();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.value(), Json(true));
    EXPECT_TRUE(app->is_popover_shown("downloads-main"));
}

TEST_F(DownloadsPopover, EachWindowHasItsOwnAndAClosedWindowForgetsIt)
{
    EXPECT_TRUE(shown_after(kMain, "show"));
    EXPECT_TRUE(shown_after(kSecond, "show"));
    EXPECT_FALSE(shown_after(kSecond, "toggle"));
    EXPECT_TRUE(app->is_popover_shown("downloads-main"));
    // Shown again, so that the window's end meets an open popover.
    EXPECT_TRUE(shown_after(kSecond, "show"));

    // The event is handed over directly. The handler installed in SetUp drops this window's
    // popover and leaves the other one open.
    handle_window_event(*app, state, { WindowEventKind::Destroyed, kSecond, {}, {} });
    EXPECT_FALSE(app->popover("downloads-browser-window-2"));
    EXPECT_TRUE(app->is_popover_shown("downloads-main"));

    // A new window under the same label starts afresh: its first "update" creates nothing.
    EXPECT_FALSE(shown_after(kSecond, "update"));
    EXPECT_FALSE(app->popover("downloads-browser-window-2"));
}

} // namespace
