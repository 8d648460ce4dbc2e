// Full-page capture on the headless platform, with a scripted page: a 1000-pixel page with
// a 50-pixel fixed header in a 400-pixel view. Checks the stitched file, the events, the
// downloads entry, that the page is always put back, and the refusals.

#include "bridge.h"
#include "browser/capture.h"
#include "browser/png.h"
#include "commands/navigation.h"
#include "core/json.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/pools.h"
#include "services/capture.h"
#include "support/later_answer.h"
#include "support/table_call.h"
#include "tab_fixture.h"

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

using namespace zuvo;
using namespace zuvo::testing;
using platform::HeadlessPlatform;

namespace {

using Colour = std::array<std::uint8_t, 4>;
constexpr Colour kHeader { 10, 10, 10, 255 };
constexpr std::uint32_t kHeaderRows = 50;

// Every 100 page rows have a colour of their own.
Colour band(std::uint32_t y)
{
    // Integer division puts rows 0 to 99 in band 0, and row 250 in band 2, which is { 80, 170, 14,
    // 255 }. The 1000-row page uses bands 0 to 9. From row 1100 on the first channel would pass
    // 255 and wrap.
    const auto b = std::uint8_t(y / 100);
    return { std::uint8_t(40 + b * 20), std::uint8_t(200 - b * 15), std::uint8_t(b * 7), 255 };
}

// What the page does with the capture's scripts, and what its view shows.
struct ScriptedPage {
    // answer() and snapshot() each hold it for as long as they read or change the fields below.
    std::mutex mutex;
    // JSON text whose second number is the page height and whose last is the scroll position, the
    // same 7.5 that scroll_y starts with. An empty string stands for a script that returned no
    // value.
    std::string dimensions = "[800,1000,400,0,7.5]";
    std::optional<std::string> dimensions_error;
    // Starts away from zero and with a fraction, so a capture that put the page back at the top,
    // or at a whole pixel, would fail the tests.
    double scroll_y = 7.5;
    bool header_hidden = false;
    std::string document_mark; // what the capture marked the document with; a new document has none
    // Snapshots are counted from 1, so the -1 here and in the two fields below matches no snapshot
    // and turns the behaviour off.
    int leave_at_snapshot = -1; // after the n-th snapshot the page goes to another document
    int snapshots = 0;
    int fail_snapshot_at = -1; // the n-th snapshot (from 1) fails
    int narrow_snapshot_at = -1; // the n-th snapshot is one pixel narrower
    std::vector<double> opacity_at_snapshot;

    // Recognises each script by pieces of its text and changes the fields as a page would. The
    // order of the checks matters: the first match decides, so a script that both scrolls and
    // removes the attribute counts as a scroll alone. A change to the wording of the capture's
    // scripts has to be followed here.
    Result<std::string> answer(const std::string& script)
    {
        std::lock_guard guard(mutex);
        if (auto dims = script.find("JSON.stringify"); dims != std::string::npos) {
            if (dimensions_error)
                return Error { *dimensions_error };
            // The extra 1 steps over the opening bracket, and the mark runs up to the next quote:
            // a script that starts with (window.__zuvoShot = 'ab' leaves "ab" in document_mark.
            if (const std::string mark = "window.__zuvoShot = '"; script.starts_with("(" + mark))
                document_mark = script.substr(mark.size() + 1, script.find('\'', mark.size() + 1) - mark.size() - 1);
            // The list travels as a JSON string, not as a JSON array, so it is dumped with quotes
            // around it. No dimensions gives a wholly empty answer.
            return dimensions.empty() ? std::string() : Json(dimensions).dump();
        }
        // A script that opens with this check is meant for the marked document only. When the
        // marks differ it returns here, before any scroll or header change is recorded.
        if (const std::string check = "window.__zuvoShot !== '"; script.starts_with(check)) {
            // One character more than the mark is compared, to take in the closing quote: with the
            // mark "ab", a script that carries 'abc' does not match. An empty mark, as a new
            // document has, matches nothing.
            if (script.substr(check.size(), document_mark.size() + 1) != document_mark + "'" || document_mark.empty())
                return Json(zuvo::capture::kPageLeft).dump();
        }
        // The number starts five characters after the start of "top: ", and stod stops at the
        // first character that cannot belong to it, so "top: 600," sets 600. The value is not held
        // to the page's height.
        if (auto top = script.find("top: ");
            script.find("window.scrollTo") != std::string::npos && top != std::string::npos)
            scroll_y = std::stod(script.substr(top + 5));
        else if (script.find("style.dataset.zuVoShot") != std::string::npos)
            header_hidden = true;
        else if (script.find("removeAttribute") != std::string::npos)
            header_hidden = false;
        // Scripts that match none of the pieces above get this answer too, and it is JSON text,
        // quotes included.
        return std::string("\"ok\"");
    }

    // Builds the picture from the scroll position and header state that the scripts left behind,
    // so a wrong scroll or a header that was not hidden ends up in the saved file.
    Result<platform::Image> snapshot(HeadlessPlatform& app, const std::string& label)
    {
        // Read before the mutex is taken, so that the call into the app is made without holding
        // it.
        const double opacity = app.view(label)->opacity;
        std::lock_guard guard(mutex);
        ++snapshots;
        // Only the mark goes: this snapshot still returns a good picture, and the capture can
        // learn of the new document only from a later script that checks the mark.
        if (snapshots == leave_at_snapshot)
            document_mark.clear();
        // Noted before the failure below, so a snapshot that fails leaves its opacity in the list
        // as well.
        opacity_at_snapshot.push_back(opacity);
        if (snapshots == fail_snapshot_at)
            return Error { "snapshot failed" };
        platform::Image image;
        image.width = snapshots == narrow_snapshot_at ? 799 : 800;
        image.height = 400;
        for (std::uint32_t row = 0; row < 400; ++row) {
            // The header sits at the top of the view, not of the page, so while it is shown it
            // covers the first 50 rows of whichever strip is taken. With scroll_y at 600 and the
            // header hidden, row 200 shows page row 800, which is band 8.
            const Colour colour = !header_hidden && row < kHeaderRows ? kHeader : band(std::uint32_t(scroll_y) + row);
            for (int x = 0; x < image.width; ++x)
                image.rgba.insert(image.rgba.end(), colour.begin(), colour.end());
        }
        return image;
    }
};

// Joins a real dispatcher to the scripted page: scripts and snapshots asked of the app are
// answered by the page member, and the save panel by the chosen member. Tests change those two
// before they call capture().
class CaptureTest : public TabsWorld {
protected:
    void SetUp() override
    {
        TabsWorld::SetUp();
        dispatcher = std::make_unique<bridge::Dispatcher>(*app, state);
        dispatcher->install();
        // The short pause keeps the tests quick. Tests that need a capture to last longer set
        // their own timings.
        services::set_capture_timings({ .pause = std::chrono::milliseconds(1) });
        add_tab("tab-1", "main", true);
        add_tab("tab-2", "browser-window-2", true);
        // The same size as the pictures snapshot() makes and the width and view height in the
        // default dimensions. These have to change together.
        for (const char* label : { "page-tab-1", "page-tab-2" })
            ASSERT_TRUE(app->set_view_bounds(label, { 0, 0, 800, 400 }).ok());
        // One title that gives a usable file name and one that gives none, for the checks on the
        // proposed name.
        state.tabs.lock()->at(0).title = "Hello, World!";
        state.tabs.lock()->at(1).title = "***";
        app->set_script_responder([this](const HeadlessPlatform::ScriptRequest& request) {
            scripts_seen.push_back(request);
            return page.answer(request.script);
        });
        app->set_snapshot_responder([this](const std::string& label) { return page.snapshot(*app, label); });
        // Reads the member each time a panel is answered, so a test can change the choice after
        // SetUp. An empty optional is a cancelled panel.
        app->set_save_panel_responder([this](const platform::FileDialogOptions&) { return chosen; });
        chosen = (dir / "shot.png").string();
    }
    void TearDown() override
    {
        // The timings are set through a free function and outlive the fixture, so the defaults are
        // put back for whatever test runs next.
        services::set_capture_timings({});
        TabsWorld::TearDown();
    }

    // The command as the window's interface calls it: "true", "false" or "error: …".
    std::string capture(const std::string& caller, const std::string& tab_id)
    {
        if (caller.starts_with("page-")) {
            // The access rules never let a page reach the command; it refuses one all the same.
            auto answer
                = zuvo::testing::call_command("save_full_page_screenshot", ctx(caller), { { "tabId", tab_id } });
            return answer ? answer->dump() : "error: " + answer.message();
        }
        auto outcome = app->invoke(caller, "save_full_page_screenshot", R"({"tabId":")" + tab_id + R"("})");
        // An EXPECT, because gtest's ASSERT macros return nothing and cannot be used in a function
        // that returns a string. A capture that never settles is then read below as an error.
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }, std::chrono::seconds(20)));
        std::lock_guard lock(outcome->mutex);
        return (outcome->ok.value_or(false) ? "" : "error: ") + outcome->text;
    }

    double opacity(const std::string& label) { return app->view(label)->opacity; }

    std::unique_ptr<bridge::Dispatcher> dispatcher;
    ScriptedPage page;
    std::vector<HeadlessPlatform::ScriptRequest> scripts_seen;
    std::optional<std::string> chosen;
};

TEST_F(CaptureTest, SavesTheWholePageWithTheHeaderOnceAndListsIt)
{
    ASSERT_EQ(capture("main", "tab-1"), "true");

    std::ifstream in(dir / "shot.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = decode_png(bytes);
    ASSERT_TRUE(image.ok()) << image.message();
    ASSERT_EQ(image->width, 800u);
    ASSERT_EQ(image->height, 1000u);
    // Every seventh row is compared, at column 400. The steps fall on both sides of each edge: 49
    // is the last header row sampled and 56 the first below it, and rows 406 to 448 would show a
    // header repeated at the top of a second strip that starts at row 400.
    for (std::uint32_t y = 0; y < 1000; y += 7) {
        const auto* p = image->rgba.data() + std::size_t(y) * 800 * 4 + 400 * 4;
        const Colour expected = y < kHeaderRows ? kHeader : band(y);
        ASSERT_EQ((Colour { p[0], p[1], p[2], p[3] }), expected) << "row " << y;
    }

    // Transparent for every strip, opaque again, scrolled back, header shown.
    EXPECT_EQ(page.opacity_at_snapshot, (std::vector<double> { 0, 0, 0 }));
    EXPECT_EQ(opacity("page-tab-1"), 1.0);
    EXPECT_EQ(page.scroll_y, 7.5);
    EXPECT_FALSE(page.header_hidden);
    // Measured and scrolled in the browser's own world, where page scripts cannot lie.
    for (const auto& script : scripts_seen)
        EXPECT_EQ(script.world, platform::ScriptWorld::Browser) << script.script;

    // A page of 1000 rows in a view of 400 needs three strips, the last one partly overlapping or
    // cut. The count starts at 0 and ends at the total, which makes four events for three strips.
    EXPECT_EQ(payloads("main", "browser://capture-progress"),
              (std::vector<std::string> { R"({"completed":0,"total":3})", R"({"completed":1,"total":3})",
                                          R"({"completed":2,"total":3})", R"({"completed":3,"total":3})" }));
    EXPECT_TRUE(payloads("browser-window-2", "browser://capture-progress").empty());

    const auto dialogs = app->file_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(dialogs[0].filters.size(), 1u);
    EXPECT_EQ(dialogs[0].filters[0].name, "PNG image");
    EXPECT_EQ(dialogs[0].filters[0].extensions, (std::vector<std::string> { "png" }));
    // The title's name, numbered when the downloads folder already holds one.
    EXPECT_TRUE(dialogs[0].proposed_name.starts_with("Hello--World")) << dialogs[0].proposed_name;
    EXPECT_TRUE(dialogs[0].proposed_name.ends_with(".png")) << dialogs[0].proposed_name;

    const auto downloads = payloads("main", "browser://downloads-changed");
    ASSERT_EQ(downloads.size(), 1u);
    const auto list = parse_json(downloads[0]).value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "download-1");
    EXPECT_EQ(list[0]["url"], "https://tab-1.test/");
    EXPECT_EQ(list[0]["filename"], "shot.png");
    EXPECT_EQ(list[0]["status"], "completed");
    // The size listed must be that of the finished file, as read back from the disk above.
    EXPECT_EQ(list[0]["bytesReceived"], bytes.size());
    EXPECT_EQ(state.downloads.lock()->front().path, dir / "shot.png");
}

TEST_F(CaptureTest, TheDownloadsEventGoesToTheCapturingWindowOnly)
{
    // The id is the counter's next value, so 4 gives "download-5" below.
    state.download_id_counter = 4; // shared with page downloads
    ASSERT_EQ(capture("browser-window-2", "tab-2"), "true");
    EXPECT_EQ(payloads("browser-window-2", "browser://downloads-changed").size(), 1u);
    EXPECT_TRUE(payloads("main", "browser://downloads-changed").empty());
    EXPECT_EQ(state.downloads.lock()->front().id, "download-5");
    // Only the first seven letters are compared, since a number and the extension may follow them.
    EXPECT_EQ(app->file_dialogs().at(0).proposed_name.substr(0, 7), "webpage"); // nothing usable in the title
}

TEST_F(CaptureTest, CancellingSavesNothingAndThePageIsAlreadyBack)
{
    // No choice from the panel is an answer of false, not an error.
    chosen.reset();
    ASSERT_EQ(capture("main", "tab-1"), "false");
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
    EXPECT_TRUE(state.downloads.lock()->empty());
    EXPECT_TRUE(payloads("main", "browser://downloads-changed").empty());
    EXPECT_EQ(opacity("page-tab-1"), 1.0);
    // The panel opened only after the page was put back.
    EXPECT_LT(request_index("set_view_opacity"), request_index("show_save_panel"));
    auto all = app->requests("set_view_opacity");
    // Exactly two changes are allowed, one to transparent and one back. Only the first character
    // of the detail is compared, which is enough to tell 1 from 0.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back().detail.substr(0, 1), "1");
}

TEST_F(CaptureTest, RefusalsBeforeThePageIsTouched)
{
    struct Case {
        const char* name;
        std::string caller, tab;
        // Left empty, the case uses the ordinary page. An empty string is different: it makes the
        // script return no value, as the "no value" case needs.
        std::optional<std::string> dimensions;
        std::optional<std::string> script_error;
        std::string answer;
    };
    const Case cases[] = {
        { "page caller",
          "page-tab-1",
          "tab-1",
          {},
          {},
          "error: Full-page screenshots are only available from the trusted browser UI" },
        { "other window's tab", "main", "tab-2", {}, {}, "error: That tab does not belong to this browser window" },
        { "a tab showing the start page", "main", "tab-3", {}, {}, "error: There is no active website tab to capture" },
        { "script fails", "main", "tab-1", {}, "TypeError", "error: WebKit could not read the webpage dimensions" },
        { "no value", "main", "tab-1", "", {}, "error: WebKit returned no webpage dimensions" },
        { "too tall",
          "main",
          "tab-1",
          "[800,30001,400,0,0]",
          {},
          "error: page height must be between 1 and 30000 CSS pixels to capture" },
        { "negative", "main", "tab-1", "[800,1000,400,-1,0]", {}, "error: the webpage returned invalid dimensions" },
        { "lying viewport",
          "main",
          "tab-1",
          "[800,30000,1,0,0]",
          {},
          "error: the webpage returned invalid dimensions" },
    };
    // A tab without an address: its page view is there, but the interface shows its own page.
    add_tab("tab-3", "main", false);
    // Cleared after add_tab, so the tab keeps its view and only the missing address can be the
    // reason for the refusal.
    state.tabs.lock()->back().url.clear();
    for (const auto& c : cases) {
        // Both fields are set again in each round, so that one case's bad page does not carry over
        // into the next.
        page.dimensions = c.dimensions.value_or("[800,1000,400,0,7.5]");
        page.dimensions_error = c.script_error;
        app->clear_requests();
        EXPECT_EQ(capture(c.caller, c.tab), c.answer) << c.name;
        EXPECT_TRUE(app->requests("set_view_opacity").empty()) << c.name;
        EXPECT_TRUE(app->requests("snapshot").empty()) << c.name;
    }
    EXPECT_TRUE(app->file_dialogs().empty());
}

TEST_F(CaptureTest, FailuresInTheStripLoopStillPutThePageBack)
{
    struct Case {
        const char* name;
        // Each is the number of a snapshot, with -1 for never. The page has three strips, so 2 and
        // 3 both fall after the capture has begun to change the page.
        int fail_at, narrow_at, leave_at;
        std::string answer;
    };
    const Case cases[] = {
        { "snapshot fails", 2, -1, -1, "error: WebKit could not capture this part of the webpage" },
        { "window resized", -1, 3, -1, "error: the webpage changed width while it was being captured" },
        { "the page went elsewhere", -1, -1, 2, std::string("error: ") + services::kCapturePageLeft },
    };
    for (const auto& c : cases) {
        {
            // The snapshot count runs on from one capture to the next, so it must return to 0 for
            // the numbers in the cases to mean the same strip each time.
            std::lock_guard guard(page.mutex);
            page.snapshots = 0;
            page.fail_snapshot_at = c.fail_at;
            page.narrow_snapshot_at = c.narrow_at;
            page.leave_at_snapshot = c.leave_at;
        }
        // All cases use the same tab, so a failed capture that still counted as running would make
        // the next case answer that the page is busy.
        EXPECT_EQ(capture("main", "tab-1"), c.answer) << c.name;
        EXPECT_EQ(opacity("page-tab-1"), 1.0) << c.name;
        EXPECT_EQ(page.scroll_y, 7.5) << c.name;
        EXPECT_FALSE(page.header_hidden) << c.name;
    }
    EXPECT_TRUE(app->file_dialogs().empty());
}

TEST_F(CaptureTest, ASecondCaptureOfTheSamePageIsRefusedAtOnce)
{
    // Long enough for the first capture to be still at work when the second is asked for.
    services::set_capture_timings({ .pause = std::chrono::milliseconds(300) });
    auto first = app->invoke("main", "save_full_page_screenshot", R"({"tabId":"tab-1"})");
    // A snapshot request proves that the first capture has started. Asking earlier would leave it
    // open which of the two came first.
    ASSERT_TRUE(app->run_until([&] { return !app->requests("snapshot").empty(); }));
    EXPECT_EQ(capture("main", "tab-1"), "error: " + std::string(services::kCaptureBusy));
    // Another tab is captured meanwhile.
    EXPECT_EQ(capture("browser-window-2", "tab-2"), "true");
    // Both tabs are drawn by the one scripted page, so this test looks at answers and opacity, not
    // at the saved picture.
    ASSERT_TRUE(app->run_until([&] { return first->settled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(first->text, "true");
    EXPECT_EQ(opacity("page-tab-1"), 1.0);
    // And once it is done, the page can be captured again.
    services::set_capture_timings({ .pause = std::chrono::milliseconds(1) });
    EXPECT_EQ(capture("main", "tab-1"), "true");
}

// Captures waiting on their save panels hold no thread: with as many panels open as the
// pool has workers, a command that runs on the pool still answers at once.
TEST_F(CaptureTest, OpenSavePanelsLeaveThePoolFree)
{
    services::set_capture_timings({ .pause = std::chrono::milliseconds(1) });
    app->hold_save_panels(true);
    // Taken from the pool itself, so that there is one open panel for each worker whatever the
    // machine.
    const std::size_t workers = worker_pool().thread_count();
    std::vector<std::shared_ptr<HeadlessPlatform::InvokeOutcome>> captures;
    for (std::size_t i = 0; i < workers; ++i) {
        // Each capture gets a tab of its own, because a second capture of the same page is
        // refused. The numbers start at 10 to stay clear of the fixture's tab-1 and tab-2.
        const auto id = "tab-" + std::to_string(10 + i);
        add_tab(id, "main", false);
        ASSERT_TRUE(app->set_view_bounds("page-" + id, { 0, 0, 800, 400 }).ok());
        captures.push_back(app->invoke("main", "save_full_page_screenshot", R"({"tabId":")" + id + R"("})"));
    }
    ASSERT_TRUE(app->run_until([&] { return app->held_save_panel_count() == workers; }, std::chrono::seconds(20)))
        << app->held_save_panel_count() << " of " << workers;

    // Moves the counter past the tab numbers used above, so the created tab does not take one of
    // their ids.
    state.id_counter = 100;
    auto created = app->invoke("main", "create_tab", "{}");
    // If waiting captures held the workers, this command would get no thread while the panels stay
    // open, and the wait would run out.
    ASSERT_TRUE(app->run_until([&] { return created->settled(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(created->ok.value_or(false)) << created->text;
    for (const auto& capture : captures)
        EXPECT_FALSE(capture->settled());

    app->answer_held_save_panels();
    for (const auto& capture : captures) {
        ASSERT_TRUE(app->run_until([&] { return capture->settled(); }, std::chrono::seconds(20)));
        EXPECT_EQ(capture->text, "true");
    }
}

TEST_F(CaptureTest, AnOpacityChangeThatTimesOutStillEndsOpaque)
{
    // The limit of 100 milliseconds is well below the 600 of the stalled change, so the capture
    // gives up while that change is still on its way.
    services::set_capture_timings({ .opacity = std::chrono::milliseconds(100), .pause = std::chrono::milliseconds(1) });
    // Making the view transparent misses its limit and lands late.
    app->stall_next_opacity_change(std::chrono::milliseconds(600));
    EXPECT_EQ(capture("main", "tab-1"), "error: timed out waiting on channel");
    // The second request is the one that makes the view opaque again. It can come after the
    // command has answered, so it is waited for.
    ASSERT_TRUE(app->run_until([&] { return app->requests("set_view_opacity").size() >= 2; }));
    // The condition is never true, so this simply lets the app run for 200 milliseconds, and its
    // result is ignored. A late change to transparent that won over the restore would then show in
    // the opacity.
    app->run_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(opacity("page-tab-1"), 1.0);
}

} // namespace

namespace {

TEST_F(CaptureTest, FailuresAfterThePanelAnswer)
{
    struct Case {
        const char* name;
        std::string location;
        bool poison_downloads;
        std::string answer;
        // Kept apart from the answer, because the last case writes its file and still answers with
        // an error.
        bool file_written;
    };
    const Case cases[] = {
        { "no such folder", (dir / "missing" / "shot.png").string(), false, "error: No such file or directory", false },
        { "a web address", "file://elsewhere.test/shot.png", false, "error: URL is not a valid path", false },
        { "file URL", "file://" + (dir / "from-url.png").string(), false, "true", true },
        { "downloads unavailable", (dir / "kept.png").string(), true, "error: Downloads are unavailable", true },
    };
    for (const auto& c : cases) {
        chosen = c.location;
        if (c.poison_downloads) {
            // The exception leaves the block while the lock is held, which poisons the downloads
            // list for later users. Nothing here clears that, so this case has to stay the last
            // one.
            try {
                auto held = state.downloads.lock();
                throw std::runtime_error("poison");
            } catch (const std::runtime_error&) {
            }
        }
        app->clear_requests();
        const auto events_before = payloads("main", "browser://downloads-changed").size();
        EXPECT_EQ(capture("main", "tab-1"), c.answer) << c.name;
        const auto path = c.location.starts_with("file://") && c.file_written
            ? std::filesystem::path(c.location.substr(7))
            : std::filesystem::path(c.location);
        EXPECT_EQ(std::filesystem::exists(path), c.file_written) << c.name;
        const bool listed = c.answer == "true";
        EXPECT_EQ(payloads("main", "browser://downloads-changed").size(), events_before + (listed ? 1 : 0)) << c.name;
        if (listed) {
            EXPECT_EQ(state.downloads.lock()->front().path, path) << c.name;
        }
    }
}

} // namespace
