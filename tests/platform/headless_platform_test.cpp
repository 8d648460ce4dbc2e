/*
 * Drives the in-memory platform through its public calls and checks what it records, refuses and
 * reports back. Tests act in two ways: they call the platform as the application would, then play
 * the engine or the user through the raise_ and invoke calls, which reach the handlers installed
 * earlier. Work posted from another thread, script answers, invocations and window destruction
 * arrive only when the loop is pumped, so those tests call run_until before checking the result.
 * Handlers capture locals of the test by reference, so such locals must outlive the last pump or
 * raise.
 */
#include "platform/headless/headless_platform.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace zuvo;
using namespace zuvo::platform;

namespace {

// Gives each test a fresh platform that already holds one window, "main". That window also answers
// as a web view under the same label, which is why tests can emit events to "main" and invoke from
// it.
class HeadlessPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main thread state is reset on both sides of the platform's life: before it is built
        // here, and after it is destroyed in TearDown. Keep that order when adding steps, so that
        // no platform lives across a reset.
        reset_main_thread_for_tests();
        platform = std::make_unique<HeadlessPlatform>(PlatformOptions { {}, {}, false });
        ASSERT_TRUE(platform->create_window({ .label = "main" }).ok());
    }
    void TearDown() override
    {
        platform.reset();
        reset_main_thread_for_tests();
    }

    // Builds options that are accepted as they are, because "main" exists from SetUp. Tests change
    // single fields afterwards to reach one refusal or one handler at a time.
    ChildViewOptions page(std::string label, std::string url = "https://example.com/")
    {
        ChildViewOptions options;
        options.label = std::move(label);
        options.window_label = "main";
        options.url = std::move(url);
        options.bounds = { 220, 64, 980, 736 };
        return options;
    }

    std::unique_ptr<HeadlessPlatform> platform;
};

// Follows one view through creation, move, load and zoom, then checks the same story twice: as the
// view's final state and as the ordered request log.
TEST_F(HeadlessPlatformTest, RecordsChildViewsAsCreatedMovedAndLoaded)
{
    auto options = page("page-tab-1");
    options.website_data = WebsiteData::Ephemeral;
    options.init_scripts = std::make_shared<const std::vector<InitScript>>(std::vector<InitScript> { "a()", "b()" });
    // Sizes that cannot be used are raised to 1 while the position is kept: width 0 and height NaN
    // are logged as 1x1 at 20000,20000. The later height of -5 becomes 1 in the same way.
    options.bounds = { 20000, 20000, 0, std::nan("") };
    ASSERT_TRUE(platform->create_child_view(options).ok());
    ASSERT_TRUE(platform->set_view_bounds("page-tab-1", { 1, 2, 300, -5 }).ok());
    ASSERT_TRUE(platform->load_url("page-tab-1", "https://example.org/x").ok());
    ASSERT_TRUE(platform->set_zoom("page-tab-1", 1.5).ok());

    auto view = platform->view("page-tab-1");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->options.website_data, WebsiteData::Ephemeral);
    ASSERT_TRUE(view->options.init_scripts);
    EXPECT_EQ(*view->options.init_scripts, (std::vector<InitScript> { "a()", "b()" }));
    EXPECT_EQ(view->bounds, (Rect { 1, 2, 300, 1 }));
    EXPECT_EQ(view->url, "https://example.org/x");
    EXPECT_EQ(*platform->zoom("page-tab-1"), 1.5);

    // Flattens each request to "op label detail" so one comparison covers kind, target, arguments
    // and order.
    std::vector<std::string> ops;
    for (auto& request : platform->requests())
        ops.push_back(request.op + " " + request.label + " " + request.detail);
    // The list is exact, so the window made in SetUp comes first, and any request added to SetUp
    // has to be added here too. The logged bounds are the corrected ones, not those passed in.
    EXPECT_EQ(ops,
              (std::vector<std::string> {
                  "create_window main index.html 1200x800",
                  "create_child_view page-tab-1 https://example.com/ 20000,20000 1x1 ephemeral",
                  "set_view_bounds page-tab-1 1,2 300x1",
                  "load_url page-tab-1 https://example.org/x",
                  "set_zoom page-tab-1 1.500000",
              }));
}

// Refusals come back as a failed status whose message names the label, so the wording is part of
// what is checked.
TEST_F(HeadlessPlatformTest, RefusesUnknownAndDuplicateLabels)
{
    EXPECT_EQ(platform->load_url("page-none", "https://a.test/").message(), "No web view is labelled page-none");
    EXPECT_EQ(platform->create_child_view(page("page-1")).ok(), true);
    EXPECT_EQ(platform->create_child_view(page("page-1")).message(), "A web view labelled page-1 already exists");
    auto orphan = page("page-2");
    orphan.window_label = "browser-window-9";
    EXPECT_EQ(platform->create_child_view(orphan).message(), "No window is labelled browser-window-9");
    // A page view's label does not count as a window label, even though page-1 exists by now.
    EXPECT_EQ(platform->focus_window("page-1").message(), "No window is labelled page-1");
}

// Calls made off the main thread are queued and run in call order once the loop turns, but a bad
// label is still reported to the caller at once.
TEST_F(HeadlessPlatformTest, ActionsFromAWorkerRunOnTheMainThreadInCallOrder)
{
    ASSERT_TRUE(platform->create_child_view(page("page-1")).ok());
    Status unknown;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            (void)platform->emit_event("main", "browser://n", std::to_string(i));
        (void)platform->set_view_bounds("page-1", { 5, 5, 10, 10 });
        // The error has to be known before the loop has run, so the label is checked during the
        // call and not when the queued work runs. Reading this variable after the join is what
        // orders the write before the read.
        unknown = platform->emit_event("nobody", "browser://n", "null");
    });
    worker.join();
    // Nothing has run yet: the work waits for the main loop.
    EXPECT_TRUE(platform->events().empty());
    EXPECT_EQ(unknown.message(), "No web view is labelled nobody");

    ASSERT_TRUE(platform->run_until([&] { return platform->events().size() == 50; }));
    auto events = platform->events();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(events[i].payload_json, std::to_string(i));
    // The move was queued behind the 50 events, and the first wait may stop as soon as the last
    // event lands. A second wait is therefore needed before the bounds can be relied on.
    EXPECT_TRUE(platform->run_until([&] { return platform->view("page-1")->bounds == Rect { 5, 5, 10, 10 }; }));
}

// A caller may rely on its callback not running inside evaluate_script, even though the responder
// could answer immediately.
TEST_F(HeadlessPlatformTest, ScriptAnswersArriveFromTheLoopNotInsideTheCall)
{
    ASSERT_TRUE(platform->create_child_view(page("page-1")).ok());
    platform->set_script_responder([](const HeadlessPlatform::ScriptRequest& request) -> Result<std::string> {
        if (request.script == "boom")
            return Error { "ReferenceError: boom" };
        return std::string("[1,2]");
    });
    std::vector<std::string> answers;
    // Turns success and failure into one kind of string, so a single list shows both the outcomes
    // and their order.
    auto collect = [&](Result<std::string> r) { answers.push_back(r.ok() ? r.value() : "error: " + r.message()); };
    ASSERT_TRUE(platform->evaluate_script("page-1", "dims()", collect, ScriptWorld::Browser).ok());
    ASSERT_TRUE(platform->evaluate_script("page-1", "boom", collect, ScriptWorld::Page).ok());
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(platform->run_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string> { "[1,2]", "error: ReferenceError: boom" }));
    auto scripts = platform->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1].world, ScriptWorld::Page);
}

// Checks what the handler learns about its caller, and that a reply settles exactly once, whether
// by answer, refusal or being dropped.
TEST_F(HeadlessPlatformTest, InvocationsCarryCallerWindowAndOrigin)
{
    ASSERT_TRUE(platform->create_child_view(page("page-1", "https://site.test/a")).ok());
    std::vector<Invocation> seen;
    platform->set_invoke_handler([&](Invocation call) {
        seen.push_back(call);
        seen.back().reply.reset(); // keep no reference, so the dropped reply below really drops
        if (call.command == "echo")
            call.reply->resolve(call.args_json);
        else if (call.command == "twice") {
            // The first settlement wins: the later resolve changes neither the failed state nor
            // the text "first".
            call.reply->reject("first");
            call.reply->resolve("\"second\"");
        }
        // Any other command drops its reply unsettled.
    });
    auto from_ui = platform->invoke("main", "echo", "{\"b\":1,\"a\":2}");
    auto from_page = platform->invoke("page-1", "twice");
    // The handler does nothing with this command, so the last reference to the reply goes away
    // with the call. That settles it as a failure naming the command, and the wait below can end.
    auto dropped = platform->invoke("page-1", "forgotten");
    ASSERT_TRUE(platform->run_until([&] { return from_ui->settled() && from_page->settled() && dropped->settled(); }));

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].window_label, "main");
    EXPECT_EQ(seen[0].origin.kind, OriginKind::Local);
    EXPECT_EQ(seen[0].origin.url, "zuvo://localhost/index.html");
    EXPECT_EQ(seen[1].caller_label, "page-1");
    EXPECT_EQ(seen[1].window_label, "main");
    EXPECT_EQ(seen[1].origin.kind, OriginKind::Remote);
    EXPECT_EQ(seen[1].origin.url, "https://site.test/a");

    EXPECT_EQ(*from_ui->ok, true);
    // The arguments come back with "b" still before "a", so the JSON text passes through without
    // being parsed and rewritten with sorted keys.
    EXPECT_EQ(from_ui->text, "{\"b\":1,\"a\":2}");
    EXPECT_EQ(*from_page->ok, false);
    EXPECT_EQ(from_page->text, "first");
    EXPECT_EQ(*dropped->ok, false);
    EXPECT_EQ(dropped->text, "Command forgotten was dropped without an answer");
}

// Raises engine events by hand and checks both the handler's answer and the platform's own rules,
// which decide some navigations before any handler is asked.
TEST_F(HeadlessPlatformTest, EngineEventsReachTheViewHandlers)
{
    std::vector<std::string> log;
    auto options = page("page-1");
    options.handlers.navigation = [&](const std::string& label, const std::string& url, bool main_frame) {
        log.push_back("nav " + label + " " + url + (main_frame ? " main" : " sub"));
        return url.starts_with("https:") ? NavigationDecision::Allow : NavigationDecision::Refuse;
    };
    options.handlers.page_load = [&](const std::string&, const std::string& url, LoadEvent event) {
        log.push_back(std::string(event == LoadEvent::Started ? "started " : "finished ") + url);
    };
    options.handlers.title = [&](const std::string&, const std::string& title) { log.push_back("title " + title); };
    options.handlers.download = [&](const std::string&, const DownloadRequest& request) -> std::optional<std::string> {
        log.push_back("download " + std::to_string(request.id) + " " + request.url);
        return "/tmp/x.bin";
    };
    ASSERT_TRUE(platform->create_child_view(options).ok());

    EXPECT_EQ(platform->raise_navigation("page-1", "https://a.test/"), NavigationDecision::Allow);
    EXPECT_EQ(platform->raise_navigation("page-1", "data:text/html,x", false), NavigationDecision::Refuse);
    // The interface scheme never reaches a page view's handler.
    EXPECT_EQ(platform->raise_navigation("page-1", "zuvo://localhost/index.html"), NavigationDecision::Refuse);
    // ...and the interface's views stay on the interface.
    EXPECT_EQ(platform->raise_navigation("main", "https://a.test/"), NavigationDecision::Refuse);
    // A query after the interface address does not make it foreign, so this is still allowed.
    EXPECT_EQ(platform->raise_navigation("main", "zuvo://localhost/index.html?page=x"), NavigationDecision::Allow);
    platform->raise_page_load("page-1", "https://a.test/", LoadEvent::Started);
    platform->raise_page_load("page-1", "https://a.test/", LoadEvent::Finished);
    platform->raise_title("page-1", "A");
    EXPECT_EQ(platform->raise_download("page-1", { 7, "https://a.test/f.bin", "f.bin" }), "/tmp/x.bin");
    EXPECT_EQ(*platform->current_url("page-1"), "https://a.test/");
    // Five navigations were raised but only two are logged: the one to the interface scheme and
    // the two on "main" were settled without the handler.
    EXPECT_EQ(log,
              (std::vector<std::string> {
                  "nav page-1 https://a.test/ main",
                  "nav page-1 data:text/html,x sub",
                  "started https://a.test/",
                  "finished https://a.test/",
                  "title A",
                  "download 7 https://a.test/f.bin",
              }));
}

TEST_F(HeadlessPlatformTest, WindowEventsTrackFocusAndDestroyedWindowsTakeTheirViews)
{
    // Opened without focus, so the focus found on this window later comes from the raised event.
    ASSERT_TRUE(platform->create_window({ .label = "browser-window-2", .focus = false }).ok());
    ASSERT_TRUE(platform->create_child_view(page("page-1")).ok());
    std::vector<std::string> seen;
    platform->set_window_event_handler([&](const WindowEvent& e) { seen.push_back(e.label); });

    platform->raise_window_event({ WindowEventKind::Focused, "browser-window-2", {}, {} });
    EXPECT_EQ(platform->focused_window_label(), "browser-window-2");
    EXPECT_FALSE(*platform->is_window_focused("main"));
    // A raised resize does three things: it updates the stored geometry, calls the window handler
    // and sends the window's own view an event with the new size.
    platform->raise_window_event({ WindowEventKind::Resized, "browser-window-2", {}, { 900, 700 } });
    EXPECT_EQ(platform->window_geometry("browser-window-2")->inner_size.width, 900);
    auto resized = platform->events_to("browser-window-2");
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].name, "zuvo://window-resized");
    EXPECT_EQ(resized[0].payload_json, "{\"width\":900.0,\"height\":700.0}");

    // Closing removes the window and its page view during the call, while the handler hears of it
    // later. The count therefore stays at 2, from focus and resize, until the loop runs.
    ASSERT_TRUE(platform->close_window("main").ok());
    EXPECT_FALSE(platform->has_view("page-1"));
    EXPECT_EQ(platform->window_labels(), (std::vector<std::string> { "browser-window-2" }));
    // Destruction is reported from the loop.
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(platform->run_until([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.back(), "main");
}

TEST_F(HeadlessPlatformTest, SplitOverlayFollowsItsWindow)
{
    std::vector<int> resized;
    SplitOverlayState state;
    state.first_pane_percent = 95;
    ASSERT_TRUE(platform->show_split_overlay("main", state, [&](int percent) { resized.push_back(percent); }).ok());
    EXPECT_EQ(platform->show_split_overlay("nowhere", state, nullptr).message(), "No window is labelled nowhere");
    ASSERT_TRUE(platform->split_overlay("main"));
    // The share asked for was 95, and the overlay stores 80, its upper limit.
    EXPECT_EQ(platform->split_overlay("main")->state.first_pane_percent, 80);
    platform->raise_split_resize("main", 42);
    EXPECT_EQ(resized, (std::vector<int> { 42 }));

    ASSERT_TRUE(platform->close_window("main").ok());
    EXPECT_FALSE(platform->split_overlay("main"));
    // The overlay went with its window, so this resize reaches no callback and the list keeps its
    // one entry.
    platform->raise_split_resize("main", 43);
    EXPECT_EQ(resized.size(), 1u);
}

TEST_F(HeadlessPlatformTest, PopoversKeepTheirContentAndReportButtons)
{
    std::vector<std::string> pressed;
    PopoverContent content;
    content.elements = { { PopoverElement::Kind::Button, "reveal:download-1", "Show in Files", { 246, 40, 118, 26 } } };
    ASSERT_TRUE(platform
                    ->show_popover("downloads-main", "main", { 1, 2, 3, 4 }, content,
                                   [&](const std::string& id) { pressed.push_back(id); })
                    .ok());
    EXPECT_TRUE(platform->is_popover_shown("downloads-main"));
    platform->raise_popover_button("downloads-main", "reveal:download-1");
    EXPECT_EQ(pressed, (std::vector<std::string> { "reveal:download-1" }));

    // Dismissing hides the popover but does not forget it, which is what lets the next show reuse
    // its content.
    platform->raise_popover_dismissed("downloads-main"); // a click outside
    EXPECT_FALSE(platform->is_popover_shown("downloads-main"));
    // No content means keep the old elements, while the anchor is replaced by the new one. Only
    // drop_popover below discards the popover altogether.
    ASSERT_TRUE(platform->show_popover("downloads-main", "main", { 5, 6, 7, 8 }, std::nullopt, nullptr).ok());
    EXPECT_EQ(platform->popover("downloads-main")->content.elements.size(), 1u); // kept
    EXPECT_EQ(platform->popover("downloads-main")->anchor, (Rect { 5, 6, 7, 8 }));
    ASSERT_TRUE(platform->drop_popover("downloads-main").ok());
    EXPECT_FALSE(platform->popover("downloads-main"));
}

// Items are found by id at any depth used here, and the kind must fit: history-menu exists, but as
// a submenu it cannot be checked.
TEST_F(HeadlessPlatformTest, MenuModelIsEditedById)
{
    ASSERT_TRUE(platform
                    ->set_application_menu({
                        MenuItem::submenu("view-menu", "View",
                                          { MenuItem::submenu("tab-position-menu", "Tabs Position",
                                                              { MenuItem::check("tab-position-left", "Left", true),
                                                                MenuItem::check("tab-position-top", "Top", false) }) }),
                        MenuItem::submenu("history-menu", "History", {}),
                    })
                    .ok());
    ASSERT_TRUE(platform->set_menu_item_checked("tab-position-top", true).ok());
    ASSERT_TRUE(
        platform->set_submenu_items("history-menu", { MenuItem::action("history-show-all", "Show All History") }).ok());
    EXPECT_EQ(platform->set_menu_item_checked("history-menu", true).message(), "No check item has the id history-menu");
    EXPECT_EQ(platform->set_submenu_items("nope", {}).message(), "No submenu has the id nope");

    auto menu = platform->application_menu();
    // The path is View, then Tabs Position, then its second item, Top, which started unchecked.
    EXPECT_TRUE(menu[0].children[0].children[1].checked);
    ASSERT_EQ(menu[1].children.size(), 1u);
    EXPECT_EQ(menu[1].children[0].id, "history-show-all");
}

} // namespace
