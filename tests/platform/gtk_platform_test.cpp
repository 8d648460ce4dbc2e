// The GTK platform for real, under Xvfb: the interface from the custom scheme under its
// policy, the bridge both ways, page views over a loopback server, private website data
// and snapshots.

#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "support/folders.h"
#include "support/http_server.h"
#include "support/time_limits.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <thread>

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

namespace {

// Upper bound for the waits below, each of which ends as soon as its condition holds. A generous
// value therefore costs time only when something fails. It must stay well above the slowest key in
// the key mark tests, which keeps the interface busy for 12 s.
const auto kLimit = zuvo::testing::wait_limit();

// 'sha256-…' of a script's text, as a policy names it.
std::string hash_source(const std::string& script)
{
    // The policy wants the base64 form of the raw digest, so the 32 bytes are fetched with
    // g_checksum_get_digest; the hex text that GChecksum also offers would not match.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), gssize(script.size()));
    guint8 digest[32];
    // Goes in as the room in `digest` and comes back as the number of bytes written, which is 32
    // for SHA-256. The encoding below uses the returned value.
    gsize length = sizeof(digest);
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    // 32 bytes become 44 characters. GLib allocates the text, so it is copied into the std::string
    // before g_free releases it.
    gchar* base64 = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return source;
}

// One constant feeds both the page and its policy, because the hash covers every byte between the
// script tags. A space or newline added on one side alone would make the engine refuse the script.
const std::string kHashedInline = "window.hashedRan = true;";

// Runs on each load of the interface, so every window that gets that far makes one test_echo and
// one test_fail call without the test asking. Its results are left on `window`, where the tests
// poll for them: the echoed answer, the text of the rejection and the payloads of the pings.
const std::string kAppScript = R"(
window.appRan = true;
window.pings = [];
window.__ZUVO__.listen('browser://ping', (e) => window.pings.push(e.payload));
window.__ZUVO__.invoke('test_echo', { b: 1, a: [2, 'x'] }).then((v) => { window.echoed = v; });
window.__ZUVO__.invoke('test_fail').catch((e) => { window.failText = e; });
)";

// One platform serves all tests of a suite, while each test gets a fixture object of its own and
// so starts with empty `calls`. GtkKeyMarkTest inherits the suite functions, and googletest runs
// them for that suite too: the platform is deleted and a second one made in the same process, in
// the same static members.
class GtkPlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The environment has to be ready before the platform starts GTK, which reads it then. The
        // memory backend keeps settings out of the user's own store, and the final 0 lets a value
        // already set win. The variable after it is forced with 1, since the simulated keys depend
        // on it.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        // Keys simulated with XSendEvent arrive as core events, which XInput2 would ignore.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zuvo-gtk-test-XXXXXX";
        s_root = mkdtemp(pattern);
        PlatformOptions options;
        options.data_dir = s_root / "data";
        options.cache_dir = s_root / "cache";
        // TearDown closes the windows after each test, so the last window goes many times while
        // the platform has to live on for the next test.
        options.quit_on_last_window_closed = false;
        auto created = create_gtk_platform(options);
        // A failure here leaves this function with s_platform still null. The assertion in SetUp
        // then fails each test before it can use the pointer, and the delete at the end of the
        // suite does nothing.
        ASSERT_TRUE(created.ok()) << created.message();
        // The static takes ownership as a raw pointer, so the platform dies in TearDownTestSuite,
        // at a known moment, and not among the static destructors at exit.
        s_platform = std::move(created.value()).release();
        // The provider captures nothing and uses only statics, since it is set once and outlives
        // the fixture objects. Any path other than /app.js gets the HTML page, so a mistyped path
        // shows up as a page and not as an error.
        s_platform->set_asset_provider([](const std::string& path) -> std::optional<AssetResponse> {
            s_asset_requests.push_back(path);
            if (path == "/app.js")
                return AssetResponse { kAppScript, "text/javascript", {} };
            // Three scripts test three rules of the policy: an inline one with no hash, an inline
            // one whose hash is listed, and an external one from the same origin. Only the last
            // two may run.
            std::string html = "<!doctype html><html><head><title>ui</title>"
                               "<script>window.inlineRan = true;</script>"
                               "<script>"
                + kHashedInline
                + "</script>"
                  "<script src=\"/app.js\"></script></head><body></body></html>";
            // 'self' admits /app.js and the hash admits the one inline script with exactly that
            // text. Adding 'unsafe-inline' would not help the first inline script, because engines
            // ignore it once a hash is present.
            std::string policy = "default-src 'self'; script-src 'self' " + hash_source(kHashedInline);
            return AssetResponse { html, "text/html", { { "Content-Security-Policy", policy } } };
        });
    }

    static void TearDownTestSuite()
    {
        // The platform goes before its folder does: its data and cache directories lie inside
        // s_root, and a live engine could still be writing there while the folder is removed.
        delete s_platform;
        s_platform = nullptr;
        if (auto error = zuvo::testing::remove_test_folder(s_root); !error.empty())
            ADD_FAILURE() << "could not remove " << s_root << ": " << error;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_platform);
        // The handler captures this fixture, which is a new object for each test, so it has to be
        // set again every time for calls to land in the current test's list.
        s_platform->set_invoke_handler([this](Invocation call) { on_invoke(std::move(call)); });
    }

    void TearDown() override
    {
        for (auto& label : s_platform->window_labels())
            (void)s_platform->close_window(label);
        // The condition is never true, so this simply turns the loop for 50 ms. Work left queued
        // by the closing of the windows can run before the next test opens a window under the same
        // label.
        run_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }

    Platform& app() { return *s_platform; }

    // Evaluates a script and turns the loop until its answer arrives.
    Result<std::string> eval(const std::string& label, const std::string& script,
                             ScriptWorld world = ScriptWorld::Browser)
    {
        // Held by a shared pointer that the callback copies: if the wait below gives up, a late
        // answer still has somewhere to go after this function's locals are gone.
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        auto status = app().evaluate_script(
            label, script, [answer](Result<std::string> r) { *answer = std::move(r); }, world);
        // A script can fail twice over: at once, for example when the label is unknown, or later
        // in its answer. Both come back through the same Result, so callers need only one check.
        if (!status.ok())
            return status.error();
        if (!run_loop_until([&] { return answer->has_value(); }, kLimit))
            return Error { "no answer to " + script };
        // The value is the script's result as JSON text. A script that yields the string hi
        // answers with its quotes included, and one that yields true answers the bare word, which
        // is why the expected strings in the tests carry escaped quotes.
        return std::move(**answer);
    }

    // Polls a script until it answers `expected`.
    bool eventually(const std::string& label, const std::string& script, const std::string& expected,
                    ScriptWorld world = ScriptWorld::Browser)
    {
        // The deadline is checked between attempts only, and each attempt may itself wait up to
        // kLimit for its answer. A view that stops answering can therefore hold this for about
        // twice the limit.
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = eval(label, script, world);
            // A failed answer is not the end: the view may not exist yet or may be between pages,
            // so the script is simply tried again. The comparison is on exact JSON text, so a
            // string has to be expected with its quotes.
            if (answer.ok() && answer.value() == expected)
                return true;
            run_loop_until([] { return false; }, std::chrono::milliseconds(50));
        }
        return false;
    }

    void open_main()
    {
        // An ASSERT in a helper returns from the helper and not from the test that called it. The
        // failure is recorded, but the caller runs on unless it asks HasFatalFailure, as the key
        // mark tests do after their own opening helper.
        ASSERT_TRUE(app().create_window({ .label = "main", .width = 800, .height = 600 }).ok());
        // The flag is set by /app.js, so seeing it proves the whole chain at once: the window, the
        // scheme, the asset provider and a policy that lets the external script run.
        ASSERT_TRUE(eventually("main", "window.appRan === true", "true")) << "the interface never ran its script";
    }

    // Filled by the handlers of a view and read by the test. It is shared by pointer because the
    // view keeps its handlers until TearDown closes it, after the locals of the test body have
    // gone. Several views may share one record if their URLs differ.
    struct Loads {
        std::vector<std::string> finished;
        std::vector<std::string> navigations;
        std::vector<std::string> subframe_navigations;
        std::vector<std::string> new_windows;
    };

    // The view is placed in the window labelled "main", which has to exist before the options are
    // used. Tests change the returned options where they need more, such as a download handler, a
    // rule list or private data.
    ChildViewOptions page_view(const std::string& label, const std::string& url, std::shared_ptr<Loads> loads)
    {
        ChildViewOptions options;
        options.label = label;
        options.window_label = "main";
        options.url = url;
        // Position 40, 30 and size 320 by 240. Tests rely on these numbers: the page's inner size,
        // the reported bounds and the size of the snapshot are compared with them.
        options.bounds = { 40, 30, 320, 240 };
        options.handlers.page_load = [loads](const std::string&, const std::string& url, LoadEvent event) {
            if (event == LoadEvent::Finished)
                loads->finished.push_back(url);
        };
        // The main frame and the subframes are recorded apart, so a test can demand exactly one
        // page navigation while the frames inside it navigate too. The URL is noted before the
        // decision, so a refused navigation would be listed as well.
        options.handlers.navigation = [loads](const std::string&, const std::string& url, bool main_frame) {
            (main_frame ? loads->navigations : loads->subframe_navigations).push_back(url);
            return NavigationDecision::Allow;
        };
        options.handlers.new_window
            = [loads](const std::string&, const std::string& url) { loads->new_windows.push_back(url); };
        return options;
    }

    bool loaded(const std::shared_ptr<Loads>& loads, const std::string& url)
    {
        // The record only grows, so this stays true for a URL once it has finished. Loading the
        // same URL a second time would return at once without waiting, which is why tests give
        // each load a URL of its own, if only by a query such as ?first.
        return run_loop_until(
            [&] { return std::find(loads->finished.begin(), loads->finished.end(), url) != loads->finished.end(); },
            kLimit);
    }

    void on_invoke(Invocation call)
    {
        // Noted before it is answered, so a test that has seen the answer in the page will find
        // the call in the list. The fields are copied, since `call` ends with this function.
        calls.push_back(
            { call.caller_label, call.window_label, call.origin.kind, call.origin.url, call.command, call.args_json });
        if (call.command == "test_echo") {
            // Answered from another thread, as asynchronous commands do.
            std::thread([reply = call.reply] { reply->resolve("{\"z\":1,\"y\":[true]}"); }).detach();
        } else if (call.command == "test_fail") {
            // Commands answer in two ways: a rejection carries plain text, which the script's
            // catch receives as it is, while resolve takes JSON text.
            call.reply->reject("Nope: it failed");
        } else if (call.command == "page_hello") {
            // The inner quotes make this the JSON string hi. A command with no branch here, such
            // as test_claim, is recorded but gets no answer, which is enough for tests that only
            // count calls.
            call.reply->resolve("\"hi\"");
        }
    }

    struct Call {
        std::string caller, window;
        OriginKind origin;
        std::string url, command, args;
    };
    // In order of arrival, beginning with the two calls the interface script makes on loading. A
    // reference into it lasts only until the next call is appended.
    std::vector<Call> calls;

    static inline Platform* s_platform = nullptr;
    static inline std::filesystem::path s_root;
    // Not cleared between tests, so it also holds what earlier windows asked for. Tests look for a
    // path in it or compare its size before and after a step, and do not count on exact contents.
    static inline std::vector<std::string> s_asset_requests;
};

TEST_F(GtkPlatformTest, InterfaceRunsFromTheSchemeUnderItsPolicy)
{
    open_main();
    EXPECT_EQ(*eval("main", "typeof window.inlineRan"), "\"undefined\""); // refused: no hash in the policy
    EXPECT_EQ(*eval("main", "window.hashedRan === true"), "true"); // admitted by its hash
    // The engine has to treat the custom scheme as a secure origin, or web features limited to
    // secure contexts would be missing from the interface.
    EXPECT_EQ(*eval("main", "window.isSecureContext"), "true");
    EXPECT_EQ(*eval("main", "location.href"), "\"zuvo://localhost/index.html\"");
    EXPECT_NE(std::find(s_asset_requests.begin(), s_asset_requests.end(), "/app.js"), s_asset_requests.end());
    // The array is turned into JSON by the script and its text is encoded again as the answer,
    // hence the two levels of escaping. The last element shows that the bridge object is frozen,
    // so a script cannot replace its members.
    EXPECT_EQ(*eval("main", "JSON.stringify([__ZUVO__.label, __ZUVO__.windowLabel, Object.isFrozen(__ZUVO__)])"),
              "\"[\\\"main\\\",\\\"main\\\",true]\"");
}

TEST_F(GtkPlatformTest, BridgeCallsReachTheHandlerAndAreAnswered)
{
    open_main();
    // Both answers are awaited before `calls` is read. The echo is resolved on another thread, so
    // the order in which the two arrive is not fixed, and neither wait relies on it.
    ASSERT_TRUE(eventually("main", "window.failText", "\"Nope: it failed\""));
    // The reply was written with z before y, and script objects keep the order in which their keys
    // were added. An answer that was parsed and sorted on its way would put y first.
    ASSERT_TRUE(eventually("main", "JSON.stringify(window.echoed)", "\"{\\\"z\\\":1,\\\"y\\\":[true]}\""));
    ASSERT_GE(calls.size(), 2u);
    // Picks the echo from the first two calls whichever came first. The size check above has to
    // stay an ASSERT, because both elements may be read here.
    const Call& echo = calls[0].command == "test_echo" ? calls[0] : calls[1];
    EXPECT_EQ(echo.command, "test_echo");
    EXPECT_EQ(echo.caller, "main");
    EXPECT_EQ(echo.window, "main");
    EXPECT_EQ(echo.origin, OriginKind::Local);
    EXPECT_EQ(echo.url, "zuvo://localhost/index.html");
    EXPECT_EQ(echo.args, "{\"b\":1,\"a\":[2,\"x\"]}"); // the caller's bytes, key order kept
}

TEST_F(GtkPlatformTest, EventsReachTheInterfaceInOrder)
{
    open_main();
    // The payload holds an apostrophe, double quotes and a closing script tag: the characters that
    // would end a string or a script early if the payload were pasted into source text without
    // escaping.
    ASSERT_TRUE(app().emit_event("main", "browser://ping", "{\"n\":1,\"s\":\"it's \\\"quoted\\\" </script>\"}").ok());
    // Events may also be sent from a worker. Joining it before the next event fixes the order: the
    // object was sent before the thread began, 2 by the thread, and the other event after it.
    std::thread worker([&] { (void)app().emit_event("main", "browser://ping", "2"); });
    worker.join();
    // A different name, so the ping listener must not see it. The expected list below holds
    // exactly the two pings.
    ASSERT_TRUE(app().emit_event("main", "browser://other", "3").ok());
    ASSERT_TRUE(eventually("main", "JSON.stringify(window.pings)",
                           "\"[{\\\"n\\\":1,\\\"s\\\":\\\"it's \\\\\\\"quoted\\\\\\\" </script>\\\"},2]\""));
    EXPECT_EQ(app().emit_event("nobody", "browser://ping", "1").message(), "No web view is labelled nobody");

    // A menu item chosen while the interface still loads: its events wait for the first listener.
    ASSERT_TRUE(app().emit_event("main", "browser://late", "1").ok());
    ASSERT_TRUE(app().emit_event("main", "browser://late", "2").ok());
    // Neither late event had a listener when it was sent, and both must arrive in order once this
    // one is added. The final 1 gives the script a plain result, whatever `listen` returns.
    ASSERT_TRUE(
        eval("main", "window.late = []; window.__ZUVO__.listen('browser://late', (e) => late.push(e.payload)); 1")
            .ok());
    EXPECT_TRUE(eventually("main", "JSON.stringify(window.late)", "\"[1,2]\""));
    // One more event after the kept ones have been handed over: it must arrive after them, and
    // they must not be delivered a second time.
    ASSERT_TRUE(app().emit_event("main", "browser://late", "3").ok());
    EXPECT_TRUE(eventually("main", "JSON.stringify(window.late)", "\"[1,2,3]\""));
}

TEST_F(GtkPlatformTest, PageViewLoadsFromALoopbackServerAtItsBounds)
{
    HttpServer server;
    server.route(
        "/red.html",
        HttpResponse { 200, "text/html", {}, "<html><body style=\"margin:0;background:#ff0000\"></body></html>" });
    server.route("/blue.html",
                 HttpResponse { 200, "text/html", {}, "<html><body style=\"background:#0000ff\"></body></html>" });
    open_main();
    auto loads = std::make_shared<Loads>();
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-1", server.url("/red.html"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/red.html")));
    // Exactly one request, so creating the view with a URL and placing it did not load the page
    // twice.
    EXPECT_EQ(server.requests_for("/red.html").size(), 1u);
    EXPECT_EQ(*eval("page-tab-1", "[innerWidth, innerHeight].join('x')", ScriptWorld::Page), "\"320x240\"");
    // The extra parentheses around Rect are needed because the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(*app().view_bounds("page-tab-1"), (Rect { 40, 30, 320, 240 }));

    // The bridge lives only in the browser's isolated world of a page.
    EXPECT_EQ(*eval("page-tab-1", "typeof window.__ZUVO__", ScriptWorld::Page), "\"undefined\"");
    // Runs in the browser's world, the default of eval, where the bridge exists. `window.hello` is
    // set in that world too, so the wait below has to use the same one; the page's own scripts
    // would not see the variable.
    ASSERT_TRUE(eval("page-tab-1", "__ZUVO__.invoke('page_hello').then((v) => { window.hello = v; }); 1").ok());
    ASSERT_TRUE(eventually("page-tab-1", "window.hello", "\"hi\""));
    // The interface made its own calls when its script ran, before this view existed, so the last
    // one is the page's. This is a reference into the vector, good only while no further call
    // arrives.
    const Call& hello = calls.back();
    EXPECT_EQ(hello.caller, "page-tab-1");
    EXPECT_EQ(hello.window, "main");
    // The interface's calls are Local and a page's are Remote, with the page's own URL. This is
    // how a handler can tell the two apart when both use the same command.
    EXPECT_EQ(hello.origin, OriginKind::Remote);
    EXPECT_EQ(hello.url, server.url("/red.html"));

    // A page view is never let into the interface's scheme.
    ASSERT_TRUE(app().load_url("page-tab-1", "zuvo://localhost/index.html").ok());
    // The forbidden load reports success because it is turned away later. A second, permitted load
    // gives the test something definite to wait for: once it has finished, the first would have
    // left its trace in the record.
    ASSERT_TRUE(app().load_url("page-tab-1", server.url("/blue.html")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/blue.html")));
    for (auto& url : loads->navigations)
        EXPECT_FALSE(is_interface_url(url)) << url;
    EXPECT_EQ(*app().current_url("page-tab-1"), server.url("/blue.html"));
}

// A view asked for on a worker is made by a queued action; the main thread's layout of every
// tab may reach it first, and must neither fail nor be lost (it once failed a whole navigation).
TEST_F(GtkPlatformTest, BoundsForAViewStillBeingMadeFollowItsMaking)
{
    HttpServer server;
    server.route("/page.html", HttpResponse { 200, "text/html", {}, "<p>made</p>" });
    open_main();
    auto loads = std::make_shared<Loads>();
    // Capturing by reference is fine because the thread is joined before the locals go. The
    // options ask for 320 by 240 at 40, 30, so the bounds seen at the end can only come from the
    // later set_view_bounds.
    std::thread worker(
        [&] { EXPECT_TRUE(app().create_child_view(page_view("page-tab-9", server.url("/page.html"), loads)).ok()); });
    // The join does not turn the main loop, so the queued creation has not run when the bounds are
    // set on the next line. Turning the loop in between would lose the case under test.
    worker.join();
    EXPECT_TRUE(app().set_view_bounds("page-tab-9", { 10, 20, 200, 100 }).ok());
    ASSERT_TRUE(loaded(loads, server.url("/page.html")));
    // Polled, because the bounds given early are applied when the view is made or after it, and
    // not by the call that passed them.
    ASSERT_TRUE(run_loop_until(
        [&] {
            auto bounds = app().view_bounds("page-tab-9");
            return bounds.ok() && *bounds == Rect { 10, 20, 200, 100 };
        },
        kLimit));
    // A label that nobody asked for is still an error. The platform has to tell a view on its way
    // from one that does not exist, and not accept bounds for every name.
    EXPECT_EQ(app().set_view_bounds("page-never", { 0, 0, 1, 1 }).message(), "No web view is labelled page-never");
}

TEST_F(GtkPlatformTest, FramesAndNewWindowsReachTheirHandlers)
{
    HttpServer server;
    server.route(
        "/frames.html",
        HttpResponse { 200,
                       "text/html",
                       {},
                       "<html><body><iframe src=\"about:blank\"></iframe><iframe src=\"data:text/html,x\"></iframe>"
                       "<a id=\"out\" target=\"_blank\" href=\"/linked.html\">out</a></body></html>" });
    open_main();
    auto loads = std::make_shared<Loads>();
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-3", server.url("/frames.html"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/frames.html")));
    // The page itself is one navigation, though it holds two frames. These are listed apart below,
    // in the order in which they stand in the document.
    EXPECT_EQ(loads->navigations, (std::vector<std::string> { server.url("/frames.html") }));
    EXPECT_EQ(loads->subframe_navigations, (std::vector<std::string> { "about:blank", "data:text/html,x" }));

    // Scripts run by the platform count as user gestures, so the page may open windows.
    ASSERT_TRUE(
        eval("page-tab-3", "window.open('/opened.html'); document.getElementById('out').click(); 1", ScriptWorld::Page)
            .ok());
    // One request comes from window.open and one from the click on a link with a blank target, so
    // both ways of opening a window have to reach the same handler, in that order.
    ASSERT_TRUE(run_loop_until([&] { return loads->new_windows.size() == 2; }, kLimit));
    EXPECT_EQ(loads->new_windows,
              (std::vector<std::string> { server.url("/opened.html"), server.url("/linked.html") }));
    EXPECT_EQ(app().window_labels(), (std::vector<std::string> { "main" })); // no window of the page's own
    // The platform only reports the URL. Had it opened a view of its own for the new window, the
    // server would have seen a request for it.
    EXPECT_TRUE(server.requests_for("/opened.html").empty());
}

TEST_F(GtkPlatformTest, DownloadsGoWhereTheHandlerSaysButNeverOverAFile)
{
    HttpServer server;
    // The attachment header makes the engine download the answer where it might otherwise show it
    // as a page. The body is 100000 bytes long, so the size check below would notice a file cut
    // short.
    HttpResponse file { 200,
                        "application/octet-stream",
                        { { "Content-Disposition", "attachment; filename=\"data.bin\"" } },
                        std::string(100000, 'z') };
    // The same file under three paths, and the handler decides by path: /data.bin goes to a new
    // file, /again.bin to one that already exists, and /refused.bin nowhere.
    server.route("/data.bin", file);
    server.route("/again.bin", file);
    server.route("/refused.bin", file);
    server.route("/start.html", HttpResponse { 200, "text/html", {}, "<p>start</p>" });
    server.route("/after.html", HttpResponse { 200, "text/html", {}, "<p>after</p>" });
    open_main();

    auto folder = s_root / "downloads";
    std::filesystem::create_directories(folder);
    auto existing = folder / "kept.bin";
    {
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before any download looks at it.
        std::ofstream(existing) << "keep me";
    }

    auto loads = std::make_shared<Loads>();
    auto options = page_view("page-tab-4", server.url("/start.html"), loads);
    std::vector<DownloadRequest> asked;
    std::vector<DownloadFinished> finished;
    // An answer with a path accepts the download and names its destination, while an empty one
    // refuses it. Each request is recorded first, so `asked` counts the refused ones too.
    options.handlers.download = [&](const std::string&, const DownloadRequest& request) -> std::optional<std::string> {
        asked.push_back(request);
        if (request.url.ends_with("/refused.bin"))
            return std::nullopt;
        return request.url.ends_with("/data.bin") ? (folder / "data.bin").string() : existing.string();
    };
    options.handlers.download_finished
        = [&](const std::string&, const DownloadFinished& done) { finished.push_back(done); };
    ASSERT_TRUE(app().create_child_view(options).ok());
    ASSERT_TRUE(loaded(loads, server.url("/start.html")));

    ASSERT_TRUE(app().load_url("page-tab-4", server.url("/data.bin")).ok());
    // Waits for the report and not for a page load, since a navigation that turns into a download
    // does not finish as a page.
    ASSERT_TRUE(run_loop_until([&] { return finished.size() == 1; }, kLimit));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url, server.url("/data.bin"));
    EXPECT_EQ(asked[0].suggested_filename, "data.bin");
    // The id joins the report to the request that began it. A caller with several downloads under
    // way needs it, because their ends may come in any order.
    EXPECT_EQ(finished[0].id, asked[0].id);
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].final_path, (folder / "data.bin").string());
    EXPECT_EQ(std::filesystem::file_size(folder / "data.bin"), 100000u);

    // A destination that exists is never handed to WebKit, which would fail and delete
    // it: the accepted download ends as failed and the file stays.
    ASSERT_TRUE(app().load_url("page-tab-4", server.url("/again.bin")).ok());
    ASSERT_TRUE(run_loop_until([&] { return finished.size() == 2; }, kLimit));
    EXPECT_EQ(finished[1].url, server.url("/again.bin"));
    EXPECT_FALSE(finished[1].success);
    std::ifstream kept(existing);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");

    // A refused download is not reported at all.
    ASSERT_TRUE(app().load_url("page-tab-4", server.url("/refused.bin")).ok());
    ASSERT_TRUE(run_loop_until([&] { return asked.size() == 3; }, kLimit));
    // A report that should not come cannot be waited for. A full page load gives a wrong one time
    // to arrive, and the count is then checked to be still 2.
    ASSERT_TRUE(app().load_url("page-tab-4", server.url("/after.html")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/after.html")));
    EXPECT_EQ(finished.size(), 2u);
}

// The toplevel GDK window of the browser window with this title.
GdkWindow* toplevel_titled(const char* title)
{
    // The list is newly allocated but holds no references to its windows, so only its links are
    // freed.
    GList* toplevels = gtk_window_list_toplevels();
    GdkWindow* found = nullptr;
    // g_strcmp0 accepts null, which a window without a title returns. There is no early exit, so
    // the last match wins and tests give their windows distinct titles.
    for (GList* item = toplevels; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
            found = gtk_widget_get_window(GTK_WIDGET(item->data));
    g_list_free(toplevels);
    return found;
}

TEST_F(GtkPlatformTest, KeysAreGesturesAndReachMenuAccelerators)
{
    ASSERT_TRUE(app().create_window({ .label = "main", .title = "keys", .width = 800, .height = 600 }).ok());
    ASSERT_TRUE(app()
                    .set_application_menu({ MenuItem::submenu(
                        "file", "File",
                        { MenuItem::action("shortcut-new-tab", "New Tab", "CmdOrCtrl+T"),
                          MenuItem::action("shortcut-next-tab", "Next Tab", "Ctrl+Tab"),
                          MenuItem::action("shortcut-previous-tab", "Previous Tab", "Ctrl+Shift+Tab") }) })
                    .ok());
    std::vector<std::string> activated;
    std::vector<Gesture> gestures;
    app().set_menu_handler([&](const std::string& id) { activated.push_back(id); });
    app().set_gesture_handler([&](const Gesture& gesture) { gestures.push_back(gesture); });
    GdkWindow* window = nullptr;
    // A window has no GDK window until it is realized, and keys sent before it is on the screen
    // would be lost. The lookup is therefore repeated on each turn until the window can be seen.
    ASSERT_TRUE(
        run_loop_until([&] { return (window = toplevel_titled("keys")) && gdk_window_is_viewable(window); }, kLimit));

    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_t, GDK_CONTROL_MASK, GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_Tab, GDK_CONTROL_MASK, GDK_KEY_PRESS));
    // With Shift held, X delivers the Tab key as ISO_Left_Tab. The menu says Ctrl+Shift+Tab, so
    // the platform has to treat the two names as one key for this accelerator to fire.
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_ISO_Left_Tab,
                                      GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), GDK_KEY_PRESS));
    ASSERT_TRUE(run_loop_until([&] { return activated.size() == 3; }, kLimit));
    EXPECT_EQ(activated,
              (std::vector<std::string> { "shortcut-new-tab", "shortcut-next-tab", "shortcut-previous-tab" }));
    ASSERT_GE(gestures.size(), 3u);
    EXPECT_EQ(gestures[0].kind, GestureKind::KeyPress);
    EXPECT_EQ(gestures[0].window_label, "main");

    // Ctrl and Shift held alone are no gestures; the shortcut pressed after them is one (its
    // accelerator marks when every press before it has been handled).
    gestures.clear();
    // The state in a key event is the one before the press, so Control itself arrives with none
    // and Shift after it with Control.
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_Control_L, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_Shift_L, GDK_CONTROL_MASK, GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_t, GDK_CONTROL_MASK, GDK_KEY_PRESS));
    // The fourth activation in all, after the three above; `activated` is not cleared, only
    // `gestures` is. Once the accelerator has fired, the two earlier presses have been handled and
    // the count of one can be trusted.
    ASSERT_TRUE(run_loop_until([&] { return activated.size() == 4; }, kLimit));
    EXPECT_EQ(gestures.size(), 1u);
    // The platform outlives this test, and both handlers refer to its local vectors, so they are
    // taken off before it ends. The menu is emptied for the same reason: its accelerators would
    // catch keys in later tests.
    app().set_menu_handler(nullptr);
    app().set_gesture_handler(nullptr);
    ASSERT_TRUE(app().set_application_menu({}).ok());
}

TEST_F(GtkPlatformTest, KeysTypedWhileTheInterfaceLoadsReachItOnceReadyInTheirOrder)
{
    ASSERT_TRUE(
        app()
            .create_window(
                { .label = "main", .title = "waiting", .width = 800, .height = 600, .keys_wait_for_interface = true })
            .ok());
    // The script having run does not end the wait for keys. Only the call to interface_ready
    // further down does, so the recorder can be put in place first.
    ASSERT_TRUE(eventually("main", "window.appRan === true", "true"));
    ASSERT_TRUE(app().focus_view("main").ok());
    ASSERT_TRUE(eval("main", "window.typed = ''; addEventListener('keydown', (e) => { typed += e.key; }); 1").ok());
    GdkWindow* window = nullptr;
    ASSERT_TRUE(run_loop_until([&] { return (window = toplevel_titled("waiting")) && gdk_window_is_viewable(window); },
                               kLimit));
    for (guint key : { GDK_KEY_a, GDK_KEY_b, GDK_KEY_c }) {
        ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, key, GdkModifierType(0), GDK_KEY_PRESS));
        ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, key, GdkModifierType(0), GDK_KEY_RELEASE));
    }
    // Handled by the window and kept: the interface, asked after them, has none yet.
    ASSERT_TRUE(run_loop_until([] { return !g_main_context_pending(nullptr); }, kLimit));
    auto typed = eval("main", "typed");
    ASSERT_TRUE(typed.ok());
    // The answer is an empty JSON string. It shows that the listener is installed and has been
    // given nothing, where a missing variable would have made the script fail.
    EXPECT_EQ(typed.value(), "\"\"");

    ASSERT_TRUE(app().interface_ready("main").ok());
    // All three letters in the order typed. Keys handed over in another order, or one lost between
    // window and view, would change the text.
    EXPECT_TRUE(eventually("main", "typed", "\"abc\""));
    // From then on keys go straight through.
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_d, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(window, 10, 10, GDK_KEY_d, GdkModifierType(0), GDK_KEY_RELEASE));
    EXPECT_TRUE(eventually("main", "typed", "\"abcd\""));
}

// A window whose interface and page (view "page-keys") each record the letters they are given
// in `typed`, and GDK key presses typed into it.
class GtkKeyMarkTest : public GtkPlatformTest {
protected:
    void open_window(const char* title)
    {
        m_server.route("/keys.html", HttpResponse { 200, "text/html", {}, "<html><body>keys</body></html>" });
        ASSERT_TRUE(app().create_window({ .label = "main", .title = title, .width = 800, .height = 600 }).ok());
        ASSERT_TRUE(eventually("main", "window.appRan === true", "true"));
        auto loads = std::make_shared<Loads>();
        // The page has to be loaded before the recorder is put into it, because a listener added
        // to an earlier document would go away with it.
        ASSERT_TRUE(app().create_child_view(page_view("page-keys", m_server.url("/keys.html"), loads)).ok());
        ASSERT_TRUE(loaded(loads, m_server.url("/keys.html")));
        // Letters only: the mark that comes back behind the keys is a keydown of no key.
        const std::string record
            = "window.typed = ''; addEventListener('keydown', (e) => { if (e.key.length === 1) typed += e.key; }); 1";
        // The page's recorder lives in the page's world and the interface's in the browser's
        // world. `typed` has to be read back from the same world it was set in, so the tests pass
        // ScriptWorld::Page for the page alone.
        ASSERT_TRUE(eval("page-keys", record, ScriptWorld::Page).ok());
        ASSERT_TRUE(eval("main", record).ok());
        ASSERT_TRUE(run_loop_until(
            [&] { return (m_window = toplevel_titled(title)) && gdk_window_is_viewable(m_window); }, kLimit));
    }
    // Works on the window found by open_window, which has to come first. Each key is pressed and
    // released before the next, as in ordinary typing, and goes to whichever view has the
    // keyboard.
    void type(std::initializer_list<guint> keys)
    {
        for (guint key : keys) {
            ASSERT_TRUE(gdk_test_simulate_key(m_window, 10, 10, key, GdkModifierType(0), GDK_KEY_PRESS));
            ASSERT_TRUE(gdk_test_simulate_key(m_window, 10, 10, key, GdkModifierType(0), GDK_KEY_RELEASE));
        }
        // An idle queue means that GTK has handled the events on this side. The web process may
        // still be working through the keys, and the tests below depend on that gap.
        ASSERT_TRUE(run_loop_until([] { return !g_main_context_pending(nullptr); }, kLimit));
    }

private:
    // A member and not a local, so that the server is still there when TearDown closes the page
    // that came from it; googletest destroys the fixture after TearDown.
    HttpServer m_server;
    GdkWindow* m_window = nullptr;
};

// Keys typed after the core asked to hear when the interface has handled its keys wait until it
// has, however slowly it takes them, and then go to the view the core gave the keyboard to: a
// key the interface handles late still decides where the keys after it go.
TEST_F(GtkKeyMarkTest, KeysTypedWhileTheInterfaceCatchesUpGoWhereItsKeysLeaveTheKeyboard)
{
    open_window("marks");
    // The assertions in open_window leave only that function. Without this check the test would go
    // on with a window that may be null.
    ASSERT_FALSE(HasFatalFailure());
    // The interface takes 'i' and 'l' slowly; 'i' takes the keyboard back, as Ctrl+L does.
    ASSERT_TRUE(eval("main",
                     "addEventListener('keydown', (e) => {"
                     "  if (e.key !== 'i' && e.key !== 'l') return;"
                     "  const t = performance.now(); while (performance.now() - t < 300);"
                     "  if (e.key === 'i') __ZUVO__.invoke('test_claim'); }); 1")
                    .ok());
    auto window_focused = [&] {
        auto focused = app().is_window_focused("main");
        return focused.ok() && *focused;
    };
    // Counts over the whole test, so each round compares with the number it started from and does
    // not expect a fixed total.
    auto claims
        = [&] { return std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.command == "test_claim"; }); };
    // The expected texts grow from round to round, since `typed` is never emptied: after "hijk" in
    // the first round, the l of the second makes "hijkl". Each text has to include the letters of
    // the rounds before it.
    struct Round {
        std::initializer_list<guint> before, after;
        std::string interface_typed, page_typed;
    };
    // Letters of their own: keys simulated through GDK all carry the time 0, and a record of the
    // last test's "abcd", given to its closed views, took these same keys for their returns.
    const Round rounds[] = {
        // The claim among the keys before: the keyboard stays with the interface.
        { { GDK_KEY_h, GDK_KEY_i }, { GDK_KEY_j, GDK_KEY_k }, "hijk", "" },
        // No claim: the keyboard goes to the page, and so do the keys typed meanwhile.
        { { GDK_KEY_l }, { GDK_KEY_m, GDK_KEY_n }, "hijkl", "mn" },
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.interface_typed);
        // The second round leaves the keyboard with the page, so each round first gives it back to
        // the interface, where the keys before the mark have to go.
        ASSERT_TRUE(app().focus_view("main").ok());
        type(round.before);
        // Taken while the interface is still at work: 'i' sends its claim only after its 300 ms,
        // so the claim arrives later and counts as new. A quicker key could claim before this line
        // and look like no claim at all.
        const auto claims_before = claims();
        bool decided = false;
        // The callback stands for the core's decision, and runs once the interface has handled the
        // keys typed so far. With a claim among them the keyboard stays; without one it goes to
        // the page, and the keys held back follow it.
        app().after_interface_keys("main", [&] {
            decided = true;
            if (claims() == claims_before) {
                ASSERT_TRUE(app().focus_view("page-keys").ok());
            }
        });
        // Typed after the mark was asked for, so these must not be delivered until the decision is
        // made. In the second round m and n reach the page even though the interface had the
        // keyboard when they were pressed.
        type(round.after);
        ASSERT_TRUE(run_loop_until([&] { return decided; }, kLimit));
        // The texts streamed after the check are evaluated only when it fails, so the extra
        // scripts cost nothing in a good run.
        EXPECT_TRUE(eventually("main", "typed", "\"" + round.interface_typed + "\""))
            << *eval("main", "typed") << " (claims: " << claims() - claims_before
            << ", window focused: " << window_focused() << ")";
        EXPECT_TRUE(eventually("page-keys", "typed", "\"" + round.page_typed + "\"", ScriptWorld::Page))
            << *eval("page-keys", "typed", ScriptWorld::Page);
    }
    // Without the keyboard the interface has no keys on their way: nothing waits.
    bool ran = false;
    // The last round left the keyboard with the page. The callback therefore has to run before
    // this call returns, and `ran` is checked without turning the loop.
    app().after_interface_keys("main", [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// On a loaded machine the interface may take longer over the keys before a mark than the
// window's first look at it: while its process answers WebKit, the decision still waits for
// them. An interface stuck in one key is not waited for, nor one whose mark a grab (an open
// menu) may have taken: the keys typed after go where the decision sends them.
TEST_F(GtkKeyMarkTest, AKeyMarkWaitsForABusyInterfaceButNotForAStuckOne)
{
    open_window("slow marks");
    ASSERT_FALSE(HasFatalFailure());
    // Each of o to s takes 1.2 s, together more than a look's 5 s, and 's' takes the keyboard
    // back; 'v' is stuck for 12 s, far past WebKit's limit for an answer.
    ASSERT_TRUE(eval("main",
                     "addEventListener('keydown', (e) => {"
                     "  const busy = 'opqrs1234567'.includes(e.key) ? 1200 : e.key === 'v' ? 12000 : 0;"
                     "  const t = performance.now(); while (performance.now() - t < busy);"
                     "  if (e.key === 's' || e.key === '7') __ZUVO__.invoke('test_claim'); }); 1")
                    .ok());
    auto claims
        = [&] { return std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.command == "test_claim"; }); };
    struct Round {
        std::initializer_list<guint> before, after;
        std::string interface_typed, page_typed;
        bool grab = false;
    };
    // In the first round 's' claims the keyboard within the wait, so t stays with the interface.
    // In the second, v makes no claim and w and x go to the page. In the third, 7 does claim, but
    // the grab ends the wait before that, so 8 goes to the page: "wx" becomes "wx8".
    const Round rounds[] = {
        { { GDK_KEY_o, GDK_KEY_p, GDK_KEY_q, GDK_KEY_r, GDK_KEY_s }, { GDK_KEY_t }, "opqrst", "" },
        { { GDK_KEY_v }, { GDK_KEY_w, GDK_KEY_x }, "opqrstv", "wx" },
        // 8.4 s of keys, the last taking the keyboard back; a grab comes and goes meanwhile.
        { { GDK_KEY_1, GDK_KEY_2, GDK_KEY_3, GDK_KEY_4, GDK_KEY_5, GDK_KEY_6, GDK_KEY_7 },
          { GDK_KEY_8 },
          "opqrstv1234567",
          "wx8",
          true },
    };
    // Never shown: it exists only to take a GTK grab and drop it again, as an opening and closing
    // menu would. It is a toplevel, so it is destroyed at the end and does not stay in GTK's list
    // of windows.
    GtkWidget* grabber = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.interface_typed);
        ASSERT_TRUE(app().focus_view("main").ok());
        type(round.before);
        const auto claims_before = claims();
        bool decided = false;
        app().after_interface_keys("main", [&] {
            decided = true;
            if (claims() == claims_before) {
                ASSERT_TRUE(app().focus_view("page-keys").ok());
            }
        });
        // The grab falls after the mark was asked for and before the later keys, the only time at
        // which it could swallow the mark. Earlier there would be no mark to lose.
        if (round.grab) {
            gtk_grab_add(grabber);
            gtk_grab_remove(grabber);
        }
        type(round.after);
        ASSERT_TRUE(run_loop_until([&] { return decided; }, kLimit));
        // The page is asked first because the interface may still be inside its slow key, and it
        // answers no script until that ends. The check on the interface then waits for the rest of
        // its letters.
        EXPECT_TRUE(eventually("page-keys", "typed", "\"" + round.page_typed + "\"", ScriptWorld::Page))
            << *eval("page-keys", "typed", ScriptWorld::Page);
        EXPECT_TRUE(eventually("main", "typed", "\"" + round.interface_typed + "\""))
            << *eval("main", "typed") << " (claims: " << claims() - claims_before << ")";
    }
    gtk_widget_destroy(grabber);
}

TEST_F(GtkPlatformTest, RuleListsAreStoredAndBlockInTheirViews)
{
    // Turns a call that answers through a callback into one that returns its Status. `start` is
    // handed the callback and passes it on to the platform call under test; a missing answer
    // becomes an error like any other.
    auto wait_status = [&](auto start) -> Status {
        std::optional<Status> done;
        start([&](Status status) { done = status; });
        if (!run_loop_until([&] { return done.has_value(); }, kLimit))
            return Error { "no answer from the rule list store" };
        return *done;
    };
    // A raw string, so the two backslashes reach the JSON parser, which makes them one. The filter
    // is then the regular expression blocked\.js, in which the dot matches only a dot.
    const std::string rules = R"([{"trigger":{"url-filter":"blocked\\.js"},"action":{"type":"block"}}])";
    ASSERT_TRUE(wait_status([&](auto done) { app().compile_rule_list("test-list", rules, done); }).ok());
    EXPECT_FALSE(wait_status([&](auto done) { app().compile_rule_list("empty-list", "[]", done); }).ok());
    EXPECT_TRUE(wait_status([&](auto done) { app().lookup_rule_list("test-list", done); }).ok());
    EXPECT_FALSE(wait_status([&](auto done) { app().lookup_rule_list("never-stored", done); }).ok());
    std::optional<Result<std::vector<std::string>>> listed;
    app().list_rule_lists([&](Result<std::vector<std::string>> ids) { listed = std::move(ids); });
    ASSERT_TRUE(run_loop_until([&] { return listed.has_value(); }, kLimit));
    ASSERT_TRUE(listed->ok());
    // Looks for the one name and does not compare the whole list, so other stored lists would not
    // disturb the test.
    EXPECT_NE(std::find(listed->value().begin(), listed->value().end(), "test-list"), listed->value().end());

    HttpServer server;
    server.route(
        "/filtered.html",
        HttpResponse {
            200,
            "text/html",
            {},
            "<html><head><script src=\"/blocked.js\"></script><script src=\"/allowed.js\"></script></head></html>" });
    server.route("/blocked.js", HttpResponse { 200, "text/javascript", {}, "window.blockedRan = true;" });
    server.route("/allowed.js", HttpResponse { 200, "text/javascript", {}, "window.allowedRan = true;" });
    open_main();
    auto loads = std::make_shared<Loads>();
    // Begins on a blank page so that the list can be added before anything worth blocking is
    // requested.
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-5", "about:blank", loads)).ok());
    EXPECT_EQ(app().add_rule_list_to_view("page-tab-5", "never-stored").message(),
              "Rule list never-stored is not loaded");
    ASSERT_TRUE(app().add_rule_list_to_view("page-tab-5", "test-list").ok());
    ASSERT_TRUE(app().load_url("page-tab-5", server.url("/filtered.html")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/filtered.html")));
    // An undefined element joins as an empty string, so "true," means that the first script ran
    // and the second did not.
    EXPECT_EQ(*eval("page-tab-5", "[window.allowedRan, window.blockedRan].join()", ScriptWorld::Page), "\"true,\"");

    // A list given at creation is in before the view's first load; one not loaded makes no view.
    auto refused = page_view("page-tab-6", server.url("/filtered.html"), loads);
    refused.rule_list = "never-stored";
    EXPECT_EQ(app().create_child_view(refused).message(), "Rule list never-stored is not loaded");
    EXPECT_FALSE(app().has_view("page-tab-6"));
    // The query makes this a new URL for `loaded`: the plain one is already in the shared record
    // from the first view, and waiting for it would end at once.
    auto made = page_view("page-tab-6", server.url("/filtered.html?first"), loads);
    made.rule_list = "test-list";
    ASSERT_TRUE(app().create_child_view(made).ok());
    ASSERT_TRUE(loaded(loads, server.url("/filtered.html?first")));
    EXPECT_EQ(*eval("page-tab-6", "[window.allowedRan, window.blockedRan].join()", ScriptWorld::Page), "\"true,\"");
    // Covers both views. The rule stops the request before it leaves, so the server saw nothing; a
    // script fetched but not run would fail here.
    EXPECT_TRUE(server.requests_for("/blocked.js").empty());

    ASSERT_TRUE(wait_status([&](auto done) { app().remove_rule_list("test-list", done); }).ok());
    EXPECT_FALSE(wait_status([&](auto done) { app().lookup_rule_list("test-list", done); }).ok());
}

// Declared ahead of its definition further down, because the next test already needs it.
GtkWidget* find_widget_of_type(GtkWidget* widget, const char* type_name);

TEST_F(GtkPlatformTest, WindowMadeHiddenLoadsItsPagesAndShowsWithItsInterfaceLater)
{
    HttpServer server;
    server.route("/early.html", HttpResponse { 200, "text/html", {}, "<html><body>early</body></html>" });
    auto toplevel_shown = [] {
        bool shown = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            shown = shown || gtk_widget_get_visible(GTK_WIDGET(item->data));
        g_list_free(toplevels);
        return shown;
    };
    // The list of requests carries over from earlier tests, so the test notes its size here and
    // later checks that it has not grown.
    const auto assets_before = s_asset_requests.size();
    ASSERT_TRUE(app().create_window({ .label = "main", .width = 800, .height = 600, .show = false }).ok());
    auto loads = std::make_shared<Loads>();
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-1", server.url("/early.html"), loads)).ok());
    // The page loads while the window is hidden and its interface not asked for.
    ASSERT_TRUE(loaded(loads, server.url("/early.html")));
    EXPECT_FALSE(toplevel_shown());
    EXPECT_EQ(s_asset_requests.size(), assets_before);
    // Nor is its interface view made yet (its engine view would start ahead of the page's);
    // what is sent to it meanwhile goes nowhere, as to an interface that has not loaded. A
    // window whose interface view is asked for before it shows gets it then (focus, below).
    auto interface_view = [] {
        GtkWidget* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        // The interface is the main child of the window's GtkOverlay, and gtk_bin_get_child
        // returns only that child. Page views laid over it are not mistaken for it, and the answer
        // is null while it has not been made.
        for (GList* item = toplevels; item; item = item->next)
            if (GtkWidget* overlay = find_widget_of_type(GTK_WIDGET(item->data), "GtkOverlay"))
                found = gtk_bin_get_child(GTK_BIN(overlay));
        g_list_free(toplevels);
        return found;
    };
    EXPECT_EQ(interface_view(), nullptr);
    EXPECT_TRUE(app().emit_event("main", "zuvo://early", "{}").ok());

    // Showing the window is what makes the interface view and starts its load, so the widget can
    // be checked straight away while its script has to be waited for.
    ASSERT_TRUE(app().show_window("main").ok());
    EXPECT_TRUE(toplevel_shown());
    ASSERT_NE(interface_view(), nullptr);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(interface_view()), "WebKitWebView");
    ASSERT_TRUE(eventually("main", "window.appRan === true", "true")) << "the interface never ran its script";
    EXPECT_TRUE(app().show_window("main").ok()); // shown once; nothing more
    EXPECT_EQ(app().show_window("nobody").message(), "No window is labelled nobody");

    // The keyboard given to a hidden window's interface (a first start's address field) is
    // its own when the window shows.
    ASSERT_TRUE(
        app().create_window({ .label = "other", .title = "other", .width = 640, .height = 480, .show = false }).ok());
    // Asking for focus makes the interface view although the window is still hidden, and the
    // choice has to survive until the window is shown.
    ASSERT_TRUE(app().focus_view("other").ok());
    ASSERT_TRUE(app().show_window("other").ok());
    GtkWidget* other = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "other") == 0)
            other = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    ASSERT_TRUE(other);
    // Returns the window's own focus widget, whether or not the window manager has made that
    // window the active one, so the check does not depend on which window is in front.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(other));
    ASSERT_TRUE(focus);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(focus), "WebKitWebView");
}

TEST_F(GtkPlatformTest, WindowEventsReachTheCoreAndTheInterface)
{
    std::vector<WindowEvent> events;
    app().set_window_event_handler([&](const WindowEvent& event) { events.push_back(event); });
    auto seen = [&](WindowEventKind kind, const std::string& label) {
        return std::any_of(events.begin(), events.end(), [&](auto& e) { return e.kind == kind && e.label == label; });
    };
    ASSERT_TRUE(app().create_window({ .label = "main", .title = "events", .width = 800, .height = 600 }).ok());
    ASSERT_TRUE(eventually("main", "window.appRan === true", "true"));
    ASSERT_TRUE(
        eval("main",
             "window.sizes = []; __ZUVO__.listen('zuvo://window-resized', (e) => sizes.push(e.payload.width)); 1")
            .ok());

    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* events_window = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "events") == 0)
            events_window = GTK_WINDOW(item->data);
    g_list_free(toplevels);
    ASSERT_TRUE(events_window);
    // Resized through GTK and not through the platform, as a user or window manager would do it,
    // so the platform has to notice the change by itself.
    gtk_window_resize(events_window, 900, 640);
    ASSERT_TRUE(run_loop_until(
        [&] {
            return std::any_of(events.begin(), events.end(),
                               [](auto& e) { return e.kind == WindowEventKind::Resized && e.size.width == 900; });
        },
        kLimit));
    EXPECT_TRUE(eventually("main", "sizes.includes(900)", "true"));
    EXPECT_EQ(app().window_geometry("main")->inner_size.width, 900);

    // A user's close asks first, then the window goes with its views; the core's close only reports the end.
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-6", "about:blank", std::make_shared<Loads>())).ok());
    // Asks GTK to close the window as its close button would, so the request passes through the
    // platform's handler. After the wait below `events_window` is gone and must not be used.
    gtk_window_close(events_window);
    ASSERT_TRUE(run_loop_until([&] { return seen(WindowEventKind::Destroyed, "main"); }, kLimit));
    EXPECT_TRUE(seen(WindowEventKind::CloseRequested, "main"));
    EXPECT_FALSE(app().has_view("page-tab-6"));
    EXPECT_TRUE(app().window_labels().empty());

    // A window wider and taller than the screen asks for no more than the screen's area.
    ASSERT_TRUE(app().create_window({ .label = "browser-window-7", .width = 30000, .height = 20000 }).ok());
    // The size is known only after the window has been laid out, so the comparison with the screen
    // waits until the width is above zero.
    ASSERT_TRUE(
        run_loop_until([&] { return app().window_geometry("browser-window-7")->inner_size.width > 0; }, kLimit));
    GdkRectangle screen;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    EXPECT_LE(app().window_geometry("browser-window-7")->inner_size.width, screen.width);
    EXPECT_LE(app().window_geometry("browser-window-7")->inner_size.height, screen.height);
    ASSERT_TRUE(app().close_window("browser-window-7").ok());
    ASSERT_TRUE(run_loop_until([&] { return seen(WindowEventKind::Destroyed, "browser-window-7"); }, kLimit));
    // The core already knows of a close it ordered. Being asked about it again could make it start
    // the same close twice.
    EXPECT_FALSE(seen(WindowEventKind::CloseRequested, "browser-window-7"));
    // The handler refers to this test's local list, and the platform lives on, so it is taken off
    // before the test ends.
    app().set_window_event_handler(nullptr);
}

// The first widget of a registered type under `widget`, depth first.
GtkWidget* find_widget_of_type(GtkWidget* widget, const char* type_name)
{
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), type_name) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    // The GTK callback is a plain C function and cannot capture, so the name going in and the
    // widget coming out travel in one struct behind its data pointer.
    struct Search {
        const char* name;
        GtkWidget* found;
    } search { type_name, nullptr };
    // forall also visits the internal children that foreach leaves out, so a widget that a
    // container keeps for its own use is found too.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* s = static_cast<Search*>(data);
            // The walk cannot be stopped from inside, so the children after the first match are
            // passed over here. Without the test a later search could replace the result with
            // null.
            if (!s->found)
                s->found = find_widget_of_type(child, s->name);
        },
        &search);
    return search.found;
}

TEST_F(GtkPlatformTest, SplitOverlayTakesOnlyTheDividerAndReportsDrags)
{
    ASSERT_TRUE(app().create_window({ .label = "main", .title = "split", .width = 800, .height = 600 }).ok());
    ASSERT_TRUE(eventually("main", "window.appRan === true", "true"));
    std::vector<int> reported;
    SplitOverlayState state;
    // The panes cover 0 to 397 and 403 to 800, which leaves a divider of 6 points centred on x
    // 400. The share comes from the 794 points left for the panes: 397 / 794 is 50 percent.
    state.first_pane_frame = { 0, 0, 397, 600 };
    state.second_pane_frame = { 403, 0, 397, 600 };
    ASSERT_TRUE(app().show_split_overlay("main", state, [&](int percent) { reported.push_back(percent); }).ok());

    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* split_window = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "split") == 0)
            split_window = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    ASSERT_TRUE(split_window);
    GtkWidget* overlay = find_widget_of_type(split_window, "ZuvoSplitOverlay");
    ASSERT_TRUE(overlay);
    GdkWindow* window = toplevel_titled("split");
    // A press sent before the overlay has its full width would be measured against the wrong
    // layout, so the test waits for the 800 points first.
    ASSERT_TRUE(run_loop_until(
        [&] { return gtk_widget_get_mapped(overlay) && gtk_widget_get_allocated_width(overlay) == 800; }, kLimit));

    // 16 points beside the divider's centre (x 400) a press goes to the interface below.
    ASSERT_TRUE(gdk_test_simulate_button(window, 416, 300, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(window, 416, 300, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    // 15 points beside it the overlay takes it, and a release reports the current share.
    ASSERT_TRUE(gdk_test_simulate_button(window, 415, 300, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(window, 415, 300, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    ASSERT_TRUE(run_loop_until([&] { return !reported.empty(); }, kLimit));
    // One report only, so the press at 416 went past the overlay. The value is the current share
    // of 50 and not the 52 that x 415 would give, since a press without movement must not shift
    // the divider.
    EXPECT_EQ(reported, (std::vector<int> { 50 }));

    // A drag to x 600 of the 800-point split gives (600 - 3) / 794 = 75 percent.
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    // The event owns a reference to its window and gdk_event_free gives it back, so one is taken
    // here. Without it the overlay's window would lose a reference it still needs.
    motion->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(overlay)));
    motion->motion.x = 600;
    motion->motion.y = 300;
    // The held button makes this motion a drag; without it the pointer would merely be passing
    // over the divider.
    motion->motion.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(motion, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Delivered straight to the widget, so it has been handled when the call returns and the
    // result can be checked without turning the loop. The x is measured in the overlay's own
    // window.
    gtk_widget_event(overlay, motion);
    gtk_widget_event(overlay, motion); // the same share again reports nothing
    gdk_event_free(motion);
    EXPECT_EQ(reported, (std::vector<int> { 50, 75 }));

    ASSERT_TRUE(app().remove_split_overlay("main").ok());
    EXPECT_FALSE(find_widget_of_type(split_window, "ZuvoSplitOverlay"));
}

GtkWidget* window_titled(const char* title)
{
    // The same search as toplevel_titled, but it returns the widget, which exists before the
    // window is realized. With no match the result is null.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
            found = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    return found;
}

// The topmost of a GtkOverlay's children.
GtkWidget* topmost_child(GtkWidget* overlay)
{
    GtkWidget* last = nullptr;
    // GtkOverlay visits its main child first and then the others from the bottom up, so the last
    // one written is the topmost. With no children the result stays null.
    gtk_container_forall(
        GTK_CONTAINER(overlay), [](GtkWidget* child, gpointer data) { *static_cast<GtkWidget**>(data) = child; },
        &last);
    return last;
}

TEST_F(GtkPlatformTest, StatusToastSitsInTheSlotCornerAboveLaterViewsWithoutTakingInput)
{
    ASSERT_TRUE(app().create_window({ .label = "main", .title = "toast", .width = 800, .height = 600 }).ok());
    ASSERT_TRUE(eventually("main", "window.appRan === true", "true"));
    GtkWidget* top = window_titled("toast");
    ASSERT_TRUE(top);
    StatusToast toast { "Saved.", std::nullopt, false, { 100, 50, 600, 500 } };
    ASSERT_TRUE(app().show_status_toast("main", toast).ok());
    GtkWidget* widget = find_widget_of_type(top, "ZuvoStatusToast");
    ASSERT_TRUE(widget);
    GtkWidget* overlay = gtk_widget_get_parent(widget);
    // Measures the toast's lower right corner in the overlay's coordinates: its origin is
    // translated and its size added. It returns false while the two widgets cannot be related, so
    // that the waits below try again.
    auto corner = [&](int& right, int& bottom) {
        int x = -1, y = -1;
        if (!gtk_widget_translate_coordinates(widget, overlay, 0, 0, &x, &y))
            return false;
        right = x + gtk_widget_get_allocated_width(widget);
        bottom = y + gtk_widget_get_allocated_height(widget);
        return true;
    };
    int right = 0, bottom = 0;
    ASSERT_TRUE(
        run_loop_until([&] { return gtk_widget_get_mapped(widget) && corner(right, bottom) && right == 682; }, kLimit));
    // The slot ends at x 700 and y 550, and the toast keeps 18 points from the right edge and 15
    // from the bottom, which gives 682 and 535.
    EXPECT_EQ(bottom, 535);
    // A widget that takes no focus and has no GDK window of its own leaves keys and clicks to what
    // lies beneath it.
    EXPECT_FALSE(gtk_widget_get_can_focus(widget));
    EXPECT_FALSE(gtk_widget_get_has_window(widget));

    // A page view made or raised afterwards stays under it.
    ChildViewOptions page;
    page.label = "page-later";
    page.window_label = "main";
    // The same rectangle as the toast's slot, so a page placed above the toast would hide it
    // completely.
    page.bounds = { 100, 50, 600, 500 };
    ASSERT_TRUE(app().create_child_view(page).ok());
    EXPECT_EQ(topmost_child(overlay), widget);
    // Raising a view puts it above the other pages, so the platform has to restore the toast to
    // the top after this as well as after a creation.
    ASSERT_TRUE(app().raise_view("page-later").ok());
    EXPECT_EQ(topmost_child(overlay), widget);

    // A progress row makes it min(340, 60% of the slot) wide; the slot moving moves it along.
    toast.progress = ToastProgress { 1, 4 };
    // This slot ends at x 800 and y 480, so the same margins give 782 and 465. Sixty percent of
    // 800 is 480, and the limit of 340 decides the width.
    toast.slot = { 0, 80, 800, 400 };
    ASSERT_TRUE(app().show_status_toast("main", toast).ok());
    EXPECT_EQ(find_widget_of_type(top, "ZuvoStatusToast"), widget) << "shown again, not made anew";
    ASSERT_TRUE(run_loop_until([&] { return corner(right, bottom) && right == 782 && bottom == 465; }, kLimit));
    EXPECT_EQ(gtk_widget_get_allocated_width(widget), 340);

    ASSERT_TRUE(app().hide_status_toast("main").ok());
    EXPECT_FALSE(find_widget_of_type(top, "ZuvoStatusToast"));
    ASSERT_TRUE(app().hide_status_toast("main").ok()) << "hiding twice is nothing";
    EXPECT_EQ(app().show_status_toast("nobody", toast).message(), "No window is labelled nobody");
}

TEST_F(GtkPlatformTest, PopoversOpenAtAnAnchorAndClose)
{
    open_main();
    PopoverContent content;
    // The elements are placed by hand inside this area: 18 points of margin and 344 of width leave
    // another 18 on the right of the 380.
    content.size = { 380, 168 };
    content.elements = { { PopoverElement::Kind::Label, "", "Downloads", { 18, 14, 344, 22 } },
                         { PopoverElement::Kind::Button, "view-all", "View All Downloads", { 18, 126, 344, 30 } } };
    EXPECT_FALSE(app().is_popover_shown("downloads-main"));
    // The third argument is the anchor rectangle in the window, and the popover may come up on a
    // later turn of the loop, hence the wait that follows.
    ASSERT_TRUE(app().show_popover("downloads-main", "main", { 700, 10, 28, 28 }, content, nullptr).ok());
    ASSERT_TRUE(run_loop_until([&] { return app().is_popover_shown("downloads-main"); }, kLimit));
    ASSERT_TRUE(app().close_popover("downloads-main").ok());
    ASSERT_TRUE(run_loop_until([&] { return !app().is_popover_shown("downloads-main"); }, kLimit));
    // Shown again with the content it keeps, then dropped for good.
    ASSERT_TRUE(app().show_popover("downloads-main", "main", { 600, 10, 28, 28 }, std::nullopt, nullptr).ok());
    ASSERT_TRUE(run_loop_until([&] { return app().is_popover_shown("downloads-main"); }, kLimit));
    ASSERT_TRUE(app().drop_popover("downloads-main").ok());
    // Checked without turning the loop: dropping a popover takes effect at once, unlike closing
    // it, which is waited for above.
    EXPECT_FALSE(app().is_popover_shown("downloads-main"));
    EXPECT_EQ(app().show_popover("x", "nobody", {}, std::nullopt, nullptr).message(), "No web view is labelled nobody");
}

TEST_F(GtkPlatformTest, SnapshotHoldsThePagePixels)
{
    HttpServer server;
    // Two bands of 120 points fill the view's height of 240 exactly, red above and blue below, so
    // a picture that was flipped or shifted would show the wrong colour.
    server.route(
        "/split.html",
        HttpResponse { 200,
                       "text/html",
                       {},
                       "<html><body style=\"margin:0\"><div style=\"height:120px;background:rgb(255,0,0)\"></div>"
                       "<div style=\"height:120px;background:rgb(0,0,255)\"></div></body></html>" });
    open_main();
    auto loads = std::make_shared<Loads>();
    ASSERT_TRUE(app().create_child_view(page_view("page-tab-2", server.url("/split.html"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/split.html")));

    auto pixel = [](const Image& image, int x, int y) {
        // Four bytes for each pixel and no padding between rows. At 320 wide the pixel at 10, 10
        // begins at byte (10 * 320 + 10) * 4 = 12840. The conversion to size_t keeps the product
        // from overflowing an int on a large image.
        const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    std::optional<Image> shot;
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    // A finished load does not mean that the page has been painted, so pictures are taken until
    // one shows red in the middle of the upper band, at 160, 60 for a full-sized image.
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<Result<Image>> answer;
        ASSERT_TRUE(app().snapshot("page-tab-2", [&](Result<Image> r) { answer = std::move(r); }).ok());
        ASSERT_TRUE(run_loop_until([&] { return answer.has_value(); }, kLimit));
        // The order of the conditions matters: the answer has to be good and the image not empty
        // before a pixel is read from its buffer.
        if (answer->ok() && answer->value().width > 0
            && pixel(answer->value(), answer->value().width / 2, answer->value().height / 4)
                == std::array<int, 4> { 255, 0, 0, 255 }) {
            shot = std::move(answer->value());
            break;
        }
        run_loop_until([] { return false; }, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shot) << "the snapshot never showed the page";
    EXPECT_EQ(shot->width, 320);
    EXPECT_EQ(shot->height, 240);
    EXPECT_EQ(shot->rgba.size(), size_t(320 * 240 * 4));
    // One point in each band. Red and blue would change places if the bytes came back in the BGRA
    // order that cairo uses on little-endian machines.
    EXPECT_EQ(pixel(*shot, 10, 10), (std::array<int, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(pixel(*shot, 300, 200), (std::array<int, 4> { 0, 0, 255, 255 }));
}

TEST_F(GtkPlatformTest, PrivateViewCookiesStayOutOfNormalViews)
{
    HttpServer server;
    // Path=/ makes the cookie go with every request to this server. Without a shared path, its
    // absence from the echo requests would prove nothing.
    auto setter = [](std::string cookie) {
        return HttpResponse { 200, "text/html", { { "Set-Cookie", cookie + "; Path=/" } }, "<p>set</p>" };
    };
    server.route("/set-private", setter("private=1"));
    server.route("/set-normal", setter("normal=1"));
    server.route("/echo-normal", HttpResponse { 200, "text/html", {}, "<p>echo</p>" });
    server.route("/echo-private", HttpResponse { 200, "text/html", {}, "<p>echo</p>" });
    open_main();
    auto loads = std::make_shared<Loads>();

    auto secret = page_view("page-private", server.url("/set-private"), loads);
    // Set before the view is made, since a view gets its data store at creation. The private view
    // loads first, so its cookie already exists when the normal ones are opened.
    secret.website_data = WebsiteData::Ephemeral;
    ASSERT_TRUE(app().create_child_view(secret).ok());
    ASSERT_TRUE(loaded(loads, server.url("/set-private")));
    ASSERT_TRUE(app().create_child_view(page_view("page-normal", server.url("/set-normal"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/set-normal")));

    // A third view with ordinary data, so the cookie it sends was set through another view and
    // shows that normal views share a store. The private view is reused below because its store
    // belongs to it alone.
    ASSERT_TRUE(app().create_child_view(page_view("page-reader", server.url("/echo-normal"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/echo-normal")));
    ASSERT_TRUE(app().load_url("page-private", server.url("/echo-private")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/echo-private")));

    auto normal = server.requests_for("/echo-normal");
    auto private_ = server.requests_for("/echo-private");
    // The counts are asserted because the elements are read just after. All cookies belong to the
    // same host, so a leak either way would show as a second name in the header.
    ASSERT_EQ(normal.size(), 1u);
    ASSERT_EQ(private_.size(), 1u);
    EXPECT_EQ(normal[0].header("cookie"), "normal=1"); // a normal view shares the normal store...
    EXPECT_EQ(private_[0].header("cookie"), "private=1"); // ...and the private view keeps its own
}

// Clearing website data reaches the open private views' own stores as well as the shared one.
TEST_F(GtkPlatformTest, ClearingWebsiteDataEmptiesPrivateViewsToo)
{
    HttpServer server;
    auto setter = [](std::string cookie) {
        return HttpResponse { 200, "text/html", { { "Set-Cookie", cookie + "; Path=/" } }, "<p>set</p>" };
    };
    server.route("/set-private", setter("private=1"));
    server.route("/set-normal", setter("normal=1"));
    server.route("/echo-private", HttpResponse { 200, "text/html", {}, "<p>echo</p>" });
    server.route("/echo-normal", HttpResponse { 200, "text/html", {}, "<p>echo</p>" });
    open_main();
    auto loads = std::make_shared<Loads>();
    auto secret = page_view("page-private", server.url("/set-private"), loads);
    secret.website_data = WebsiteData::Ephemeral;
    ASSERT_TRUE(app().create_child_view(secret).ok());
    ASSERT_TRUE(loaded(loads, server.url("/set-private")));
    // Both views stay open through the clearing. A private store ends with its view, so closing
    // the page first would empty it without testing anything.
    ASSERT_TRUE(app().create_child_view(page_view("page-normal", server.url("/set-normal"), loads)).ok());
    ASSERT_TRUE(loaded(loads, server.url("/set-normal")));

    auto cleared = std::make_shared<std::optional<Status>>();
    app().clear_website_data([cleared](Status status) { *cleared = std::move(status); });
    // Clearing covers several stores and answers once through its callback. The loads below must
    // not start sooner, or they could still carry the old cookies.
    ASSERT_TRUE(run_loop_until([&] { return cleared->has_value(); }, kLimit));
    ASSERT_TRUE(cleared->value().ok()) << cleared->value().message();

    ASSERT_TRUE(app().load_url("page-private", server.url("/echo-private")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/echo-private")));
    ASSERT_TRUE(app().load_url("page-normal", server.url("/echo-normal")).ok());
    ASSERT_TRUE(loaded(loads, server.url("/echo-normal")));
    auto private_ = server.requests_for("/echo-private");
    auto normal = server.requests_for("/echo-normal");
    ASSERT_EQ(private_.size(), 1u);
    ASSERT_EQ(normal.size(), 1u);
    // An empty value means that no cookie was sent. The same views are used as before, so each had
    // a cookie to send until the clearing.
    EXPECT_EQ(private_[0].header("cookie"), "");
    EXPECT_EQ(normal[0].header("cookie"), "");
}

} // namespace
