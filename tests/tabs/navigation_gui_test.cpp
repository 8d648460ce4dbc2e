// The navigation commands and find in page on real WebKitGTK page views under Xvfb, with
// pages from a loopback HTTP server; and a real mouse press on a page view reaching the
// gesture tracker through the platform's hook.

#include "commands/navigation.h"
#include "commands/tabs.h"

#include "browser/activation.h"
#include "core/main_thread.h"
#include "page_access.h"
#include "platform/gtk/gtk_platform.h"
#include "support/folders.h"
#include "support/answered.h"
#include "support/http_server.h"
#include "support/time_limits.h"

#include <glib.h>
#include "session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace zuvo;
using namespace zuvo::commands;
using namespace zuvo::testing::answering;
using namespace std::chrono_literals;
using zuvo::testing::answer_of;
using zuvo::testing::HttpRequest;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
using zuvo::testing::start_command;
namespace fs = std::filesystem;

// A real button press on the display at screen coordinates (defined at the end, away from
// the macros of the X headers).
bool press_pointer_at(int x, int y);

namespace {

const auto kLimit = zuvo::testing::scaled(30s);

const char* kFindPage = R"(<!doctype html><title>apple</title><body>
<p id="a">Apple pie</p><p id="b">apple tart</p><p id="c">APPLE juice</p>
<script>var apple = 1;</script><style>.apple { color: red }</style><noscript>apple</noscript>
<template>apple</template><div hidden>apple</div><div aria-hidden="true"><span>apple</span></div>
<p id="d">aaaa</p><p id="e">She said "hi\" there</p><p>ap<b>ple</b></p>
</body>)";

platform::Platform* s_app = nullptr;
BrowserState* s_state = nullptr;
HttpServer* s_server = nullptr;
fs::path s_root;

// The slow page answers only once the test lets it.
std::mutex s_slow_mutex;
std::condition_variable s_slow_released;
bool s_slow_release = false;

bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(2ms);
    }
    return true;
}

class NavigationGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/zuvo-nav-gui-XXXXXX";
        s_root = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", (s_root / "share").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 0);
        auto created = platform::create_gtk_platform({ s_root / "data", s_root / "cache", false });
        ASSERT_TRUE(created.ok()) << created.message();
        s_app = std::move(created.value()).release();
        s_app->set_asset_provider([](const std::string&) -> std::optional<platform::AssetResponse> {
            return platform::AssetResponse { "<!doctype html><title>ui</title>", "text/html", {} };
        });
        ASSERT_TRUE(s_app->create_window({ .label = "main", .width = 900, .height = 700 }).ok());
        s_state = new BrowserState;
        *s_state->filter_settings.lock() = FilterSettings {};
        (*s_state->filter_settings.lock())->enabled = false;
        *s_state->session_path.lock() = s_root / "session.json";
        s_state->view_bounds.lock()->emplace("main", ViewBounds { 10, 20, 600, 400 });
        install_user_activation_monitor(*s_app);

        s_server = new HttpServer;
        s_server->route("/a.html", HttpResponse { 200, "text/html", {}, "<!doctype html><title>A</title><p>page a" });
        s_server->route("/b.html", HttpResponse { 200, "text/html", {}, "<!doctype html><title>B</title><p>page b" });
        s_server->route("/find.html", HttpResponse { 200, "text/html", {}, kFindPage });
        s_server->route("/press.html",
                        HttpResponse { 200,
                                       "text/html",
                                       {},
                                       "<!doctype html><title>waiting</title><body style=\"margin:0;height:100vh\" "
                                       "onmousedown=\"document.title='pressed'\">press here" });
        s_server->route("/slow.html", [](const HttpRequest&) {
            std::unique_lock lock(s_slow_mutex);
            s_slow_released.wait_for(lock, 20s, [] { return s_slow_release; });
            return HttpResponse { 200, "text/html", {}, "<!doctype html><title>slow</title>" };
        });
    }

    static void TearDownTestSuite()
    {
        {
            std::lock_guard guard(s_slow_mutex);
            s_slow_release = true;
        }
        s_slow_released.notify_all();
        delete s_server;
        delete s_app;
        s_app = nullptr;
        delete s_state;
        s_state = nullptr;
        (void)zuvo::wait_for_session_writes();
        zuvo::testing::remove_test_folder(s_root);
    }

    CommandContext ctx() { return CommandContext { Caller { "main", "main", {} }, *s_app, *s_state }; }

    std::string new_tab()
    {
        auto c = ctx();
        auto snapshot = create_tab(c, false);
        EXPECT_TRUE(snapshot.ok()) << (snapshot.ok() ? "" : snapshot.message());
        return snapshot.ok() ? (*snapshot)["activeTabId"].get<std::string>() : "";
    }

    TabState tab(const std::string& id)
    {
        for (const auto& t : *s_state->tabs.lock()) {
            if (t.id == id)
                return t;
        }
        ADD_FAILURE() << "no tab " << id;
        return {};
    }

    std::string current_url(const std::string& id)
    {
        auto url = s_app->current_url("page-" + id);
        return url.ok() ? *url : "";
    }

    // The page's own answer to a script, as JSON text.
    std::string eval(const std::string& id, const std::string& script)
    {
        std::optional<std::string> answer;
        auto posted = s_app->evaluate_script(
            "page-" + id, script, [&](Result<std::string> r) { answer = r.ok() ? *r : "error: " + r.message(); },
            platform::ScriptWorld::Page);
        EXPECT_TRUE(posted.ok());
        EXPECT_TRUE(turn_until([&] { return answer.has_value(); }));
        return answer.value_or("");
    }

    // Loaded and reported: the page's document is the address, complete, and the tab is no
    // longer loading.
    bool settled_at(const std::string& id, const std::string& url)
    {
        const auto expected = to_compact_json(Json(url + " complete"));
        return turn_until([&] {
            return eval(id, "location.href + ' ' + document.readyState") == expected && !tab(id).loading
                && tab(id).url == url;
        });
    }

    // find_in_page answers by continuation while this thread turns the loop.
    Result<Json> find(const std::string& id, const std::string& query, bool backwards)
    {
        struct Outcome {
            std::atomic<bool> done { false };
            Result<Json> answer = Error { "not run" };
        };
        auto outcome = std::make_shared<Outcome>();
        auto c = ctx();
        find_in_page(c, bridge::Later([outcome](Result<Json> answer) {
                         outcome->answer = std::move(answer);
                         outcome->done = true;
                     }),
                     id, query, backwards);
        EXPECT_TRUE(turn_until([&] { return outcome->done.load(); }));
        return outcome->done ? outcome->answer : Result<Json>(Error { "no answer" });
    }
};

TEST_F(NavigationGui, AddressesLoadAndBackForwardReloadFollowThePage)
{
    const auto id = new_tab();
    auto c = ctx();
    const auto a = s_server->url("/a.html");
    const auto b = s_server->url("/b.html");

    // Shown at once, before the page has answered (the command's own answer may come after the page's).
    const auto sent = start_command("navigate", c, { { "tabId", id }, { "url", a } });
    EXPECT_EQ(tab(id).url, a);
    EXPECT_TRUE(tab(id).loading);
    ASSERT_TRUE(answer_of(sent).ok());
    ASSERT_TRUE(settled_at(id, a));
    EXPECT_EQ(eval(id, "document.title"), "\"A\"");

    ASSERT_TRUE(navigate(c, id, b).ok());
    ASSERT_TRUE(settled_at(id, b));
    EXPECT_TRUE(tab(id).can_go_back);

    ASSERT_TRUE(go_back(c, id).ok());
    EXPECT_EQ(tab(id).url, a);
    ASSERT_TRUE(turn_until([&] { return current_url(id) == a; }));
    EXPECT_TRUE(turn_until([&] { return eval(id, "document.title") == "\"A\""; }));
    EXPECT_TRUE(tab(id).can_go_forward);

    ASSERT_TRUE(go_forward(c, id).ok());
    ASSERT_TRUE(turn_until([&] { return current_url(id) == b; }));
    EXPECT_TRUE(turn_until([&] { return eval(id, "document.title") == "\"B\""; }));
    EXPECT_FALSE(tab(id).can_go_forward);

    const auto served = s_server->requests_for("/b.html").size();
    ASSERT_TRUE(reload(c, id).ok());
    EXPECT_TRUE(turn_until([&] { return s_server->requests_for("/b.html").size() > served; }));
    EXPECT_TRUE(settled_at(id, b));
}

TEST_F(NavigationGui, StopCancelsAPendingLoad)
{
    const auto id = new_tab();
    auto c = ctx();
    const auto a = s_server->url("/a.html");
    ASSERT_TRUE(navigate(c, id, a).ok());
    ASSERT_TRUE(settled_at(id, a));

    ASSERT_TRUE(navigate(c, id, s_server->url("/slow.html")).ok());
    ASSERT_TRUE(turn_until([&] { return !s_server->requests_for("/slow.html").empty(); }));
    EXPECT_TRUE(tab(id).loading) << current_url(id) << " " << tab(id).url;
    ASSERT_TRUE(stop_loading(c, id).ok());
    // The page's process may report the load's start after the stop was asked, on a busy
    // machine; its cancelled load then ends it again.
    EXPECT_TRUE(turn_until([&] { return !tab(id).loading; }));
    // Once the server answers after all, the page must not take the answer.
    {
        std::lock_guard guard(s_slow_mutex);
        s_slow_release = true;
    }
    s_slow_released.notify_all();
    turn_until([] { return false; }, 1500ms);
    EXPECT_EQ(eval(id, "document.title"), "\"A\"");
}

TEST_F(NavigationGui, FindCountsVisibleMatchesAndMovesTheSelection)
{
    const auto id = new_tab();
    auto c = ctx();
    const auto page = s_server->url("/find.html");
    ASSERT_TRUE(navigate(c, id, page).ok());
    ASSERT_TRUE(settled_at(id, page));

    struct Case {
        const char* query;
        std::uint64_t count;
    };
    const std::vector<Case> cases = {
        { "apple", 3 }, // the title, scripts, styles, hidden parts and a split word are not counted
        { "APPLE PIE", 1 },
        { "aa", 2 }, // without overlap
        { "said \"hi\\\" there", 1 },
        { "'); alert(1); ('", 0 },
        { "pear", 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        auto count = find(id, k.query, false);
        ASSERT_TRUE(count.ok()) << count.message();
        EXPECT_EQ(count->get<std::uint64_t>(), k.count);
    }

    const std::string selected
        = "(() => { const n = getSelection().anchorNode; return n ? n.parentElement.id : ''; })()";
    ASSERT_TRUE(eval(id, "getSelection().removeAllRanges(), 1") == "1");
    ASSERT_EQ(find(id, "apple", false)->get<std::uint64_t>(), 3u);
    EXPECT_EQ(eval(id, selected), "\"a\"");
    ASSERT_TRUE(find(id, "apple", false).ok());
    EXPECT_EQ(eval(id, selected), "\"b\"");
    ASSERT_TRUE(find(id, "apple", true).ok());
    EXPECT_EQ(eval(id, selected), "\"a\"");
    // An empty query answers 0 and leaves the selection where it was.
    EXPECT_EQ(find(id, "", false)->get<std::uint64_t>(), 0u);
    EXPECT_EQ(eval(id, selected), "\"a\"");
}

// The match a find moves to is marked for the browser's own colour (the find field holds the
// keyboard, and the page's selection is then pale); a find with nothing to find, and the empty
// query the find bar sends as it closes, take the mark away.
TEST_F(NavigationGui, TheFoundMatchIsMarkedUntilTheFindEnds)
{
    const auto id = new_tab();
    auto c = ctx();
    const auto page = s_server->url("/find.html");
    ASSERT_TRUE(navigate(c, id, page).ok());
    ASSERT_TRUE(settled_at(id, page));
    // The text the browser's mark holds, as the document's registry of marks knows it (how it
    // looks on the screen is the end-to-end test's).
    auto marked = [&] {
        return eval(id,
                    "[...(CSS.highlights.get('zuvo-find-match') ?? [])].map((range) => range.toString())"
                    ".join('|')");
    };
    ASSERT_EQ(marked(), "\"\"");
    ASSERT_EQ(find(id, "apple", false)->get<std::uint64_t>(), 3u);
    EXPECT_TRUE(turn_until([&] { return marked() == "\"Apple\""; })) << "no match marked: " << marked();
    ASSERT_EQ(find(id, "apple", false)->get<std::uint64_t>(), 3u);
    EXPECT_TRUE(turn_until([&] { return marked() == "\"apple\""; })) << "the mark did not move on: " << marked();
    ASSERT_EQ(find(id, "pear", false)->get<std::uint64_t>(), 0u);
    EXPECT_TRUE(turn_until([&] { return marked() == "\"\""; })) << "a mark stayed with nothing found";
    ASSERT_EQ(find(id, "apple", false)->get<std::uint64_t>(), 3u);
    EXPECT_TRUE(turn_until([&] { return marked() != "\"\""; }));
    ASSERT_EQ(find(id, "", false)->get<std::uint64_t>(), 0u);
    EXPECT_TRUE(turn_until([&] { return marked() == "\"\""; })) << "the mark stayed after the find ended";
    // The mark's colour came with the first match, in one sheet however many finds marked one.
    EXPECT_EQ(eval(id, "String(document.adoptedStyleSheets.length)"), "\"1\"");
}

TEST_F(NavigationGui, ARealPressOnAPageViewIsAGesture)
{
    const auto id = new_tab();
    auto c = ctx();
    const auto page = s_server->url("/press.html");
    ASSERT_TRUE(navigate(c, id, page).ok());
    ASSERT_TRUE(settled_at(id, page));
    // A clock that stands still: the press stays fresh however long the loop takes.
    const auto frozen = std::chrono::steady_clock::now();
    tracker().reset([frozen] { return frozen; });
    ASSERT_FALSE(page_has_gesture("page-" + id));

    auto geometry = s_app->window_geometry("main");
    ASSERT_TRUE(geometry.ok());
    auto bounds = s_app->view_bounds("page-" + id);
    ASSERT_TRUE(bounds.ok());
    const int x = static_cast<int>(geometry->inner_position.x + bounds->x + bounds->width / 2);
    const int y = static_cast<int>(geometry->inner_position.y + bounds->y + bounds->height / 2);
    ASSERT_TRUE(press_pointer_at(x, y));

    EXPECT_TRUE(turn_until([&] { return eval(id, "document.title") == "\"pressed\""; }));
    EXPECT_TRUE(page_has_gesture("page-" + id));
    // The press was the page's alone.
    EXPECT_FALSE(page_has_gesture("main"));
    tracker().reset({});
}

TEST_F(NavigationGui, DevtoolsOpenAndCloseOnTheActivePage)
{
    const auto id = new_tab();
    auto c = ctx();
    ASSERT_TRUE(navigate(c, id, s_server->url("/a.html")).ok());
    ASSERT_TRUE(settled_at(id, s_server->url("/a.html")));
    ASSERT_TRUE(toggle_devtools(c).ok());
    auto inspector_open = [&] {
        auto open = s_app->is_inspector_open("page-" + id);
        return open.ok() && *open;
    };
    EXPECT_TRUE(turn_until(inspector_open));
    ASSERT_TRUE(toggle_devtools(c).ok());
    EXPECT_TRUE(turn_until([&] { return !inspector_open(); }));
}

} // namespace

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

bool press_pointer_at(int x, int y)
{
    Display* display = gdk_x11_get_default_xdisplay();
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return true;
}
