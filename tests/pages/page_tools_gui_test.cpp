// The page tools on real WebKitGTK page views under Xvfb, with pages from loopback HTTP and
// HTTPS servers: the security popover tells the truth about a page that tries to forge it
// and about a certificate the engine refused, the popover shows above the page and a real
// click outside closes it; tab icons found by the page's own declarations and stored, and
// nothing of a private tab.

#include "browser/database.h"
#include "commands/navigation.h"
#include "commands/security.h"
#include "core/main_thread.h"
#include "platform/gtk/gtk_internal.h"
#include "support/folders.h"
#include "support/http_server.h"
#include "support/images.h"
#include "support/later_answer.h"
#include "support/page_views.h"
#include "support/time_limits.h"
#include "webviews.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
namespace fs = std::filesystem;

// Real X input and screen pixels (defined at the end, away from the X headers' macros).
bool press_pointer_at(int x, int y);
// 0xRRGGBB of the screen at (x, y); -1 when it cannot be read.
long screen_pixel(int x, int y);

namespace {

// The longest time given to the main-loop waits and page evaluations below. It goes through
// scaled(), so change the thirty seconds here rather than giving single waits limits of their own.
const auto kLimit = zuvo::testing::scaled(std::chrono::seconds(30));

// A page that replaces what a probe in its own world would use: JSON.stringify and the
// location and secure-context getters, all claiming a validated bank.
const char* kForgingPage = R"(<!doctype html><title>forged</title>
<style>html,body{margin:0;height:100%;background:#ff0000}</style>
<script>
const forged = '{"origin":"https://bank.example","secureHttps":true,"location":"granted",' +
  '"camera":"granted","microphone":"granted","playingAudio":true}';
JSON.stringify = () => forged;
for (const [target, name, value] of [[window, "isSecureContext", true], [Location.prototype, "origin", "https://bank.example"],
    [Location.prototype, "protocol", "https:"], [location, "origin", "https://bank.example"], [location, "protocol", "https:"]]) {
  try { Object.defineProperty(target, name, { get: () => value, configurable: true }); } catch (e) {}
}
window.__zuvoSecurityPermissionState = { location: "granted", camera: "granted", microphone: "granted" };
</script><body>)";

Platform* s_app = nullptr;
// The object s_app owns, seen through its GTK type for popover_screen_rect and popover_texts. It
// must not be deleted on its own.
GtkPlatform* s_gtk = nullptr;
BrowserState* s_state = nullptr;
fs::path s_root;

// One platform, window and database serve the whole suite, because the setup is static. Between
// tests only the page views and tab records go, so stored favicon rows and a popover left open
// carry over into the next test.
class PageToolsGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zuvo-tools-gui-XXXXXX";
        s_root = mkdtemp(pattern);
        // Both variables are set before the platform exists, since libraries may read them once at
        // start. XDG_DATA_HOME is replaced (1), while a GSETTINGS_BACKEND given from outside is
        // kept (0). The memory backend keeps settings out of the user's own store.
        setenv("XDG_DATA_HOME", (s_root / "share").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 0);
        auto created = zuvo::testing::create_bare_platform(s_root);
        ASSERT_TRUE(created.ok()) << created.message();
        // release() ends the smart pointer's ownership; from here TearDownTestSuite has to delete
        // the platform.
        s_app = std::move(created.value()).release();
        // Gives null when the platform is not the GTK one, which SetUp then reports for each test.
        s_gtk = dynamic_cast<GtkPlatform*>(s_app);
        ASSERT_TRUE(s_app->create_window({ .label = "main", .width = 900, .height = 700 }).ok());
        s_state = new BrowserState;
        *s_state->filter_settings.lock() = FilterSettings {};
        (*s_state->filter_settings.lock())->enabled = false;
        // The same 900 by 700 as the window, so a page covers it from its top left corner. The
        // pixel and click coordinates of the forgery test rely on that.
        s_state->view_bounds.lock()->emplace("main", ViewBounds { 0, 0, 900, 700 });
        auto db = BrowserDatabase::open((s_root / "browser.sqlite").string());
        ASSERT_TRUE(db.ok()) << db.message();
        s_state->database.lock()->emplace(std::move(db).value());
    }
    static void TearDownTestSuite()
    {
        // The platform goes before the state: the tabs were opened with both, and work that still
        // runs while their views are destroyed may need the state.
        delete s_app;
        s_app = nullptr;
        delete s_state;
        s_state = nullptr;
        // The database file lies in this folder, so the folder goes last, after the state that
        // holds the open database.
        zuvo::testing::remove_test_folder(s_root);
    }
    // A failed ASSERT in the static setup only returns from that function, so each test checks the
    // pointers before it uses them.
    void SetUp() override { ASSERT_TRUE(s_app && s_gtk); }
    void TearDown() override
    {
        zuvo::testing::close_page_views(*s_app);
        s_state->tabs.lock()->clear();
    }

    // Returns the new tab's id, or an empty string on failure. The failure is recorded with EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string open(const std::string& url, bool is_private = false)
    {
        auto id = open_url_in_new_tab(*s_app, *s_state, url, is_private, "main", false);
        EXPECT_TRUE(id.ok()) << id.message();
        return id.ok() ? *id : "";
    }
    // The tab's document at `url` has been committed and has finished loading.
    bool finished(const std::string& id, const std::string& url)
    {
        return run_loop_until(
            [&] {
                // The committed address is compared as well as the loading flag, so a tab still
                // showing another document does not count. The match is exact: `url` must be
                // spelled as the engine reports it.
                auto committed = s_app->committed_page(page_label(id));
                if (!committed.ok() || committed.value().url != url)
                    return false;
                for (const auto& t : *s_state->tabs.lock())
                    if (t.id == id)
                        return !t.loading;
                return false;
            },
            kLimit);
    }
    // A command that answers by continuation, while this thread turns the main loop.
    template<typename F>
    Result<Json> command(F start)
    {
        auto [caught, later] = zuvo::testing::later_answer();
        // The caller carries the label of the main window, which the security commands accept. The
        // context is a local that lives until the wait below has ended.
        CommandContext ctx { Caller { "main", "main", {} }, *s_app, *s_state };
        start(ctx, later);
        // The answer needs the main loop, and this thread is the one that turns it; simply
        // blocking here would keep the answer from coming.
        EXPECT_TRUE(run_loop_until([&] { return caught->done.load(); }, kLimit));
        // After a timeout the answer slot has not been filled, so an error takes its place.
        return caught->done ? caught->answer : Result<Json>(Error { "no answer" });
    }
    Result<Json> security_info(const std::string& id)
    {
        return command([&](CommandContext& c, bridge::Later later) { commands::get_page_security_info(c, later, id); });
    }
    Result<Json> toggle(const Json& info)
    {
        // The JSON from security_info is read back into the typed form the command takes. The
        // anchor is x, y, width and height near the top left, well away from the point at (800,
        // 600) that the forgery test reads and clicks.
        return command([&](CommandContext& c, bridge::Later later) {
            commands::toggle_page_security_popover(c, later, { 100, 60, 28, 28 },
                                                   read_page_security_info(info).value());
        });
    }
    Result<Json> update(const Json& info)
    {
        return command([&](CommandContext& c, bridge::Later later) {
            commands::update_page_security_popover(c, later, { 100, 60, 28, 28 },
                                                   read_page_security_info(info).value());
        });
    }
    Result<Json> favicon(const std::string& id)
    {
        return command([&](CommandContext& c, bridge::Later later) { commands::get_tab_favicon(c, later, id); });
    }
    // Reads the database directly, past the favicon command, to see what was stored. A failed read
    // gives nullopt, just as a missing row does.
    std::optional<CachedFavicon> row(const std::string& page_url)
    {
        auto db = s_state->database.lock();
        auto cached = (*db)->favicon(page_url);
        return cached.ok() ? cached.value() : std::nullopt;
    }
};

TEST_F(PageToolsGui, APageCannotForgeItsOriginOrConnection)
{
    HttpServer server;
    server.route("/forge", HttpResponse { 200, "text/html", {}, kForgingPage });
    const auto id = open(server.url("/forge"));
    ASSERT_TRUE(finished(id, server.url("/forge")));
    // The forgery is live in the page's own world.
    auto in_page = zuvo::testing::eval_in_page(*s_app, page_label(id), "JSON.stringify({})", kLimit);
    ASSERT_TRUE(in_page.ok());
    // The control for this test: an untouched JSON.stringify({}) would give "{}". Without this
    // check, a forgery that failed to install would let the expectations below pass for nothing.
    EXPECT_NE(in_page.value().find("bank.example"), std::string::npos);

    auto info = security_info(id);
    ASSERT_TRUE(info.ok()) << info.message();
    const auto origin = "http://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(info.value()["origin"], origin);
    EXPECT_EQ(info.value()["secureHttps"], false);
    EXPECT_EQ(info.value()["playingAudio"], false);
    // A later probe reports what the queries answered, not what the page wrote.
    ASSERT_TRUE(run_loop_until(
        [&] {
            // Each turn sends a new probe, and command() turns the main loop again inside this
            // wait. Early answers may still say "unknown", because permission queries settle after
            // the probe that starts them.
            auto again = security_info(id);
            return again.ok() && again.value()["location"] != "unknown";
        },
        kLimit));
    auto settled = security_info(id).value();
    for (const char* key : { "location", "camera", "microphone" }) {
        const auto state = settled[key].get<std::string>();
        // "granted", the value the page wrote, is the one state that must not appear. "unknown"
        // stays allowed because the wait above looked at location alone, so the other two may not
        // have settled.
        EXPECT_TRUE(state == "prompt" || state == "denied" || state == "unsupported" || state == "unknown")
            << key << " " << state;
    }

    // The page is red everywhere; once it shows, the popover must cover part of it.
    auto geometry = s_app->window_geometry("main").value();
    // A screen point inside the page, 100 pixels from its right and bottom edges: with the
    // window's content at (0, 0) it is (800, 600).
    const int outside_x = int(geometry.inner_position.x) + 800, outside_y = int(geometry.inner_position.y) + 600;
    // A finished load does not mean the page is painted, so the red of its style sheet is awaited
    // on the screen first.
    ASSERT_TRUE(run_loop_until([&] { return screen_pixel(outside_x, outside_y) == 0xff0000; }, kLimit));

    ASSERT_EQ(toggle(settled).value(), Json(true));
    ASSERT_TRUE(run_loop_until([&] { return s_gtk->popover_screen_rect("page-security").has_value(); }, kLimit));
    auto texts = s_gtk->popover_texts("page-security");
    // Must be an ASSERT, since the lines after it index up to 9.
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0], "Page security");
    EXPECT_EQ(texts[1], origin);
    EXPECT_EQ(texts[3], "!  Not a validated HTTPS connection");
    EXPECT_EQ(texts[9], "Audio        Not playing");

    // Drawn above the page view, not under it.
    EXPECT_TRUE(run_loop_until(
        [&] {
            const auto rect = s_gtk->popover_screen_rect("page-security");
            if (!rect)
                return false;
            // Samples the popover's centre. An unreadable pixel gives -1, which is also "not red",
            // so it has to be ruled out by itself.
            const long inside = screen_pixel(int(rect->x + rect->width / 2), int(rect->y + rect->height / 2));
            return inside != 0xff0000 && inside != -1;
        },
        kLimit));
    // The page must still be red beside the popover; otherwise a page that had vanished would pass
    // the check above.
    EXPECT_EQ(screen_pixel(outside_x, outside_y), 0xff0000);

    // A real click in the page closes it; the next update sees that and creates nothing.
    ASSERT_TRUE(press_pointer_at(outside_x, outside_y));
    ASSERT_TRUE(run_loop_until([&] { return !s_app->is_popover_shown("page-security"); }, kLimit));
    EXPECT_EQ(update(settled).value(), Json(false));
    EXPECT_FALSE(s_app->is_popover_shown("page-security"));
}

TEST_F(PageToolsGui, ACertificateTheEngineRefusedIsNotAValidatedConnection)
{
    auto tls = zuvo::testing::make_self_signed_certificate(s_root.string());
    HttpServer server(tls);
    server.route("/secure", HttpResponse { 200, "text/html", {}, kForgingPage });
    const auto url = server.url("/secure");
    const auto id = open(url);
    // A refused address still becomes the committed one and finishes loading, so this wait
    // succeeds although the server delivers no document.
    ASSERT_TRUE(finished(id, url));
    // Declared outside the wait so that the last answer outlives it, both for the failure message
    // and for the checks that follow.
    Result<Json> info = Error { "not asked yet" };
    ASSERT_TRUE(run_loop_until(
        [&] {
            info = security_info(id);
            return info.ok() && info.value()["origin"] != "";
        },
        kLimit))
        << (info.ok() ? info.value().dump() : info.message());
    EXPECT_EQ(info.value()["origin"], "https://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(info.value()["secureHttps"], false);
    // The engine refused the certificate: the page itself was never asked for.
    EXPECT_TRUE(server.requests_for("/secure").empty());
    // toggle() closes a popover that is already shown. One left open by an earlier test would turn
    // the next toggle into a close, so it is closed first.
    ASSERT_TRUE(s_app->is_popover_shown("page-security") ? toggle(info.value()).ok() : true);
    ASSERT_EQ(toggle(info.value()).value(), Json(true));
    auto texts = s_gtk->popover_texts("page-security");
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[3], "!  Not a validated HTTPS connection");
    EXPECT_EQ(toggle(info.value()).value(), Json(false));
}

TEST_F(PageToolsGui, IconsTheirPagesDeclareAreFoundAndStored)
{
    HttpServer server;
    const std::string png = zuvo::testing::tiny_png();
    // The mixed case of "Shortcut Icon" checks that rel is matched without regard to case, and the
    // relative href that the answer is made absolute.
    server.route(
        "/declared",
        HttpResponse {
            200, "text/html", {}, R"(<title>d</title><link rel="Shortcut Icon" href="/img/i.png"><p>declared)" });
    // Declares no icon, so the answer has to fall back to /favicon.ico at the server's root.
    server.route("/plain", HttpResponse { 200, "text/html", {}, "<title>p</title><p>plain" });
    server.route("/img/i.png", HttpResponse { 200, "image/png", {}, png });
    server.route("/favicon.ico", HttpResponse { 200, "image/png", {}, png });
    server.route("/secret",
                 HttpResponse {
                     200, "text/html", {}, R"(<title>s</title><link rel="icon" href="/private-icon.png"><p>secret)" });
    server.route("/private-icon.png", HttpResponse { 200, "image/png", {}, png });

    const auto declared = open(server.url("/declared"));
    ASSERT_TRUE(finished(declared, server.url("/declared")));
    auto answer = favicon(declared);
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer.value(), Json(server.url("/img/i.png")));
    auto cached = row(server.url("/declared"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->mime_type, "image/png");
    EXPECT_TRUE(cached->data_url && cached->data_url->starts_with("data:image/png;base64,iVBORw0KGgo"));

    const auto plain = open(server.url("/plain"));
    ASSERT_TRUE(finished(plain, server.url("/plain")));
    EXPECT_EQ(favicon(plain).value(), Json(server.url("/favicon.ico")));
    EXPECT_TRUE(row(server.url("/plain")).has_value());

    const auto secret = open(server.url("/secret"), true);
    ASSERT_TRUE(finished(secret, server.url("/secret")));
    // The private tab still gets its icon's address as an answer; what must be missing is the
    // stored row and, further down, the request for the image.
    EXPECT_EQ(favicon(secret).value(), Json(server.url("/private-icon.png")));
    EXPECT_FALSE(row(server.url("/secret")).has_value());
    // A load of its icon started with the page (the engine's own) comes before a request the
    // page makes once it has answered.
    server.route("/after", HttpResponse { 200, "text/plain", {}, "after" });
    // fetch returns a promise, so the script ends in a plain `true` to give the evaluation a
    // simple result at once.
    ASSERT_TRUE(zuvo::testing::eval_in_page(*s_app, page_label(secret), "fetch('/after'); true", kLimit).ok());
    ASSERT_TRUE(server.wait_for_request("/after"));
    EXPECT_TRUE(server.requests_for("/private-icon.png").empty());
}

} // namespace

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

// Coordinates count from the root window, and screen -1 means the one the pointer is on. True
// means only that the events were sent: XFlush does not wait for their effect, so callers have to
// poll for it.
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

long screen_pixel(int x, int y)
{
    Display* display = gdk_x11_get_default_xdisplay();
    if (!display)
        return -1;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    // The mask keeps the low 24 bits, so a pixel that was read lies between 0 and 0xffffff and
    // cannot be mistaken for -1.
    const long pixel = long(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}
