// Page views in real WebKitGTK under Xvfb, with pages from loopback HTTP servers: placement
// and parking, private website data, zoom, the main-frame policy with frames, the filtering
// gate and downloads.

#include "webviews.h"

#include "services/downloads.h"
#include "core/main_thread.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "support/folders.h"
#include "support/http_server.h"
#include "support/images.h"
#include "support/page_views.h"
#include "support/time_limits.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
using zuvo::testing::tiny_png;
namespace fs = std::filesystem;

namespace {

// Drives page views in one platform and one BrowserState shared by the suite, with pages served
// from loopback. A test sets routes, opens a tab, then runs the main loop until a condition holds
// or kLimit passes, because loads, titles and downloads arrive through that loop. Results are read
// from three sides: the tab record, script run in the page, and the server's request log. After
// each test the views are closed and the tabs cleared, but the downloads list stays, so a test
// that counts entries relies on no earlier test having downloaded.
const auto kLimit = zuvo::testing::scaled(std::chrono::seconds(30));

// A failed result and an empty string look the same here. That suits polling, where a script that
// could not run yet simply does not match.
std::string text_of(const Result<std::string>& result)
{
    return result.ok() ? result.value() : std::string();
}

// Answers one request with a download that promises far more than it sends, then hangs up:
// the engine accepts the download, then the transfer breaks.
class TruncatingServer {
public:
    // The socket is already listening when the constructor returns, so url() can be loaded at
    // once, even before the thread reaches accept.
    TruncatingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at zero, so bind picks a free one and getsockname has to read it back.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        // Serves a single connection and ends; a second request to this server would get no
        // answer.
        m_thread = std::thread([this] {
            int client = ::accept(m_listener, nullptr, nullptr);
            // accept also fails when the destructor shuts the listener down, which lets the thread
            // end if no client ever came.
            if (client < 0)
                return;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            // Ten body bytes follow the headers against a promised 1000000, so closing the socket
            // breaks the transfer. The header gives no file name, which leaves the name to the
            // address. MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Content-Disposition: attachment\r\nContent-Length: 1000000\r\n\r\n0123456789";
            (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // The shutdown comes first because it wakes a thread still blocked in accept; without it the
    // join could wait forever.
    ~TruncatingServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/files/broken.bin"; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Owned by the suite: released from its smart pointer in SetUpTestSuite and deleted in
// TearDownTestSuite.
Platform* s_app = nullptr;
BrowserState* s_state = nullptr;
fs::path s_root;

class PageViewsGui : public ::testing::Test {
protected:
    // The order matters: the folders, the user-dirs file and the environment must be in place
    // before the platform is created, since GLib keeps the user directories it has once read.
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zuvo-pages-gui-XXXXXX";
        s_root = mkdtemp(pattern);
        services::install_downloads(); // as start-up does
        // Before GLib reads any user directory: downloads go to a folder of this run.
        fs::create_directories(s_root / "config");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything reads it.
        std::ofstream(s_root / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (s_root / "Downloads").string() << "\"\n";
        setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (s_root / "share").c_str(), 1);
        // The last argument is 0, so a backend already chosen in the environment is kept, unlike
        // the two folders above.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        auto created = zuvo::testing::create_bare_platform(s_root);
        ASSERT_TRUE(created.ok()) << created.message();
        s_app = std::move(created.value()).release();
        // The label "main" ties things together: open() passes it for new tabs and view_bounds is
        // keyed by it below.
        ASSERT_TRUE(s_app->create_window({ .label = "main", .width = 900, .height = 700 }).ok());
        s_state = new BrowserState;
        *s_state->filter_settings.lock() = FilterSettings {};
        (*s_state->filter_settings.lock())->enabled = false;
        // The slot that an active page fills. Its width of 600 is also the CSS width the zoom test
        // starts from.
        s_state->view_bounds.lock()->emplace("main", ViewBounds { 10, 20, 600, 400 });
    }
    // The state is deleted after the platform, so it still exists while the platform is being
    // destroyed. The folder goes last.
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
        delete s_state;
        s_state = nullptr;
        zuvo::testing::remove_test_folder(s_root);
    }
    void SetUp() override { ASSERT_TRUE(s_app); }
    void TearDown() override
    {
        zuvo::testing::close_page_views(*s_app);
        s_state->tabs.lock()->clear();
        // Runs the loop so that download monitors can finish, which keeps one test's transfer from
        // reaching into the next.
        run_loop_until([] { return services::running_download_monitors() == 0; }, kLimit);
        (*s_state->filter_settings.lock())->enabled = false;
    }

    Platform& app() { return *s_app; }
    BrowserState& state() { return *s_state; }

    // Uses EXPECT because ASSERT cannot return from a function with a value. On failure the id is
    // empty, no tab matches it, and the caller's loaded() check fails as well.
    std::string open(const std::string& url, bool is_private = false)
    {
        auto id = open_url_in_new_tab(app(), state(), url, is_private, "main", false);
        EXPECT_TRUE(id.ok()) << id.message();
        return id.ok() ? *id : "";
    }
    // Returns a copy taken at the moment of the call, so code that waits for a change must call it
    // again each time.
    std::optional<TabState> tab(const std::string& id)
    {
        for (const auto& t : *state().tabs.lock())
            if (t.id == id)
                return t;
        return std::nullopt;
    }
    // Waits until the tab has finished loading `url`.
    // Waits until the tab has finished loading `url` and its document is that page's.
    bool loaded(const std::string& id, const std::string& url)
    {
        return run_loop_until(
            [&]() -> bool {
                // The cheap record checks come first, so script runs only once they agree. An
                // unknown id counts as not loaded and waits out the limit.
                auto t = tab(id);
                return t && t->url == url && !t->loading && document_url(id) == url;
            },
            kLimit);
    }
    std::string document_url(const std::string& id)
    {
        // Script results arrive as JSON text, so a string carries its quotes and the first and
        // last characters are cut off. A document still loading gives "" in quotes, which becomes
        // empty. The size check keeps size() - 2 from wrapping when the script failed and the text
        // is empty.
        auto href = text_of(eval(id, "document.readyState === 'complete' ? location.href : ''"));
        return href.size() >= 2 ? href.substr(1, href.size() - 2) : href;
    }
    Result<std::string> eval(const std::string& id, const std::string& script)
    {
        return zuvo::testing::eval_in_page(app(), page_label(id), script, kLimit);
    }
    // `wanted` is compared with JSON text: 600 for a number, but a string would need its quotes.
    // The last value seen is returned, so a timeout shows in the test's message what the page
    // really held.
    std::string eval_until(const std::string& id, const std::string& script, const std::string& wanted)
    {
        std::string last;
        run_loop_until(
            [&] {
                last = text_of(eval(id, script));
                return last == wanted;
            },
            kLimit);
        return last;
    }
    // Each test gets a new fixture object and so a new server, with no routes or logged requests
    // left over. It outlives TearDown, so the views close before it stops.
    HttpServer server;
};

TEST_F(PageViewsGui, PageViewFillsTheSlotAndAnotherTabParksIt)
{
    server.route("/one.html", HttpResponse { 200, "text/html", {}, "<title>One</title><p>one" });
    server.route("/two.html", HttpResponse { 200, "text/html", {}, "<title>Two</title><p>two" });
    const auto first = open(server.url("/one.html"));
    ASSERT_TRUE(loaded(first, server.url("/one.html")));
    // The title is waited for separately, as it may reach the tab record after the load has
    // finished.
    ASSERT_TRUE(run_loop_until([&] { return tab(first)->title == "One"; }, kLimit));
    EXPECT_EQ(app().view_bounds(page_label(first)).value(), (Rect { 10, 20, 600, 400 }));
    EXPECT_TRUE(tab(first)->active);

    const auto second = open(server.url("/two.html"));
    ASSERT_TRUE(loaded(second, server.url("/two.html")));
    EXPECT_FALSE(tab(first)->active);
    EXPECT_EQ(app().view_bounds(page_label(second)).value(), (Rect { 10, 20, 600, 400 }));
    // Parking moves the view to 20000, 20000 but keeps its size of 600 by 400, so the page is not
    // laid out again for another width.
    EXPECT_EQ(app().view_bounds(page_label(first)).value(), (Rect { 20000, 20000, 600, 400 }));
    // Parked, not closed: the first page keeps its document.
    EXPECT_EQ(text_of(eval(first, "document.title")), "\"One\"");
}

// The private tab goes first, so the cookie already exists when the normal tab loads. Both pages
// share a host and the cookie's path is /, so a shared store would send it with the second
// request.
TEST_F(PageViewsGui, PrivateCookiesStayOutOfNormalTabs)
{
    server.route("/set.html", HttpResponse { 200, "text/html", { { "Set-Cookie", "secret=1; Path=/" } }, "set" });
    server.route("/read.html", HttpResponse { 200, "text/html", {}, "read" });
    const auto secret = open(server.url("/set.html"), true);
    ASSERT_TRUE(loaded(secret, server.url("/set.html")));
    // Shows that the cookie was really stored; without this the checks on the normal tab would
    // prove nothing.
    EXPECT_EQ(text_of(eval(secret, "document.cookie")), "\"secret=1\"");

    const auto normal = open(server.url("/read.html"));
    ASSERT_TRUE(loaded(normal, server.url("/read.html")));
    ASSERT_EQ(server.requests_for("/read.html").size(), 1u);
    EXPECT_EQ(server.requests_for("/read.html")[0].header("cookie"), "");
    EXPECT_EQ(text_of(eval(normal, "document.cookie")), "\"\"");
}

TEST_F(PageViewsGui, ZoomChangesThePagesCssWidth)
{
    server.route("/wide.html", HttpResponse { 200, "text/html", {}, "<title>w</title>" });
    const auto id = open(server.url("/wide.html"));
    ASSERT_TRUE(loaded(id, server.url("/wide.html")));
    // Waits for the unzoomed layout first, so the later change of width can only come from the
    // zoom.
    EXPECT_EQ(eval_until(id, "window.innerWidth", "600"), "600");
    // Two steps of 0.1 take the zoom from 1.0 through 1.1 to 1.2.
    ASSERT_TRUE(adjust_active_zoom(app(), state(), "zoom-in", "main").ok());
    ASSERT_TRUE(adjust_active_zoom(app(), state(), "zoom-in", "main").ok());
    EXPECT_DOUBLE_EQ(tab(id)->zoom, 1.2);
    // 600 CSS pixels at 1.2 are 500, give or take the engine's rounding.
    EXPECT_EQ(eval_until(id, "Math.abs(window.innerWidth - 500) <= 1", "true"), "true");
    ASSERT_TRUE(adjust_active_zoom(app(), state(), "zoom-reset", "main").ok());
    EXPECT_EQ(eval_until(id, "window.innerWidth", "600"), "600");
}

TEST_F(PageViewsGui, FramesLoadWhileOtherSchemesAreRefusedInTheMainFrame)
{
    // A second server has its own port and so another origin, which is why the frame reports back
    // with postMessage rather than touching its parent.
    HttpServer other;
    other.route("/frame.html",
                HttpResponse { 200, "text/html", {}, "<script>parent.postMessage('framed', '*')</script>" });
    server.route("/frames.html",
                 HttpResponse {
                     200,
                     "text/html",
                     {},
                     "<title>frames</title><script>window.addEventListener('message', e => { if (e.data === 'framed') "
                     "window.__framed = true; });</script><iframe src=\""
                         + other.url("/frame.html")
                         + "\"></iframe>"
                           "<iframe src=\"about:blank\"></iframe><iframe src=\"data:text/html,<p>data\"></iframe>" });
    const auto id = open(server.url("/frames.html"));
    ASSERT_TRUE(loaded(id, server.url("/frames.html")));
    EXPECT_EQ(eval_until(id, "window.__framed === true", "true"), "true");
    // Counts iframe elements only; the message above is what proves that the HTTP frame ran.
    EXPECT_EQ(text_of(eval(id, "document.querySelectorAll('iframe').length")), "3");

    for (const std::string refused : { "data:text/html,<title>data</title>", "file:///etc/hostname" }) {
        // The call itself succeeds for a refused address. The refusal shows only later, when the
        // view's address goes back.
        ASSERT_TRUE(app().load_url(page_label(id), refused).ok());
        // The view shows the asked address while the load is pending, and its document's again
        // once the load is refused.
        EXPECT_EQ(text_of(app().current_url(page_label(id))), refused);
        // Declared outside the lambda so that the failure message can print the last address seen.
        std::string shown;
        ASSERT_TRUE(run_loop_until(
            [&] {
                shown = text_of(app().current_url(page_label(id)));
                return shown == server.url("/frames.html");
            },
            kLimit))
            << refused << " left the view at " << shown;
        EXPECT_EQ(document_url(id), server.url("/frames.html")) << refused;
        EXPECT_EQ(text_of(eval(id, "document.title")), "\"frames\"") << refused;
    }
}

TEST_F(PageViewsGui, FilteringGateLoadsOnlyOnceTheRulesAreIn)
{
    // With no-store a cached image cannot stand in for a request, so the request log tells what
    // the engine really fetched.
    server.route("/blocked.png", HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, tiny_png() });
    server.route("/allowed.png", HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, tiny_png() });
    server.route(
        "/filtered.html",
        HttpResponse {
            200,
            "text/html",
            {},
            "<title>filtered</title><img id=blocked src=\"/blocked.png\"><img id=allowed src=\"/allowed.png\">" });
    {
        // The braces release the lock before the tab is opened, as opening may need the settings
        // itself.
        auto settings = state().filter_settings.lock();
        (*settings)->enabled = true;
        (*settings)->compiled_rules = R"([{"trigger":{"url-filter":"blocked\\.png"},"action":{"type":"block"}}])";
    }
    const auto id = open(server.url("/filtered.html"));
    ASSERT_TRUE(loaded(id, server.url("/filtered.html")));
    // The ids serve as global variables in the page. An image that is complete with a natural
    // width of 0 has failed to load, which is how a blocked one looks.
    EXPECT_EQ(eval_until(id,
                         "document.readyState === 'complete' && allowed.naturalWidth > 0 "
                         "&& blocked.complete && blocked.naturalWidth === 0",
                         "true"),
              "true");
    EXPECT_TRUE(server.requests_for("/blocked.png").empty());
    EXPECT_EQ(server.requests_for("/allowed.png").size(), 1u);
    // A single request shows that the page was not loaded once early and then again with the
    // rules.
    EXPECT_EQ(server.requests_for("/filtered.html").size(), 1u);

    // From a worker, as the asynchronous tab commands open tabs: still loaded, still filtered.
    Result<std::string> from_worker = Error { "not yet" };
    std::atomic<bool> done { false };
    std::thread worker([&] {
        from_worker = open_url_in_new_tab(app(), state(), server.url("/filtered.html?worker"), false, "main", false);
        done = true;
    });
    // The loop has to keep running here, since the worker's call may need the main thread; joining
    // straight away could leave both waiting. `from_worker` is written before the flag is set, so
    // it can be read afterwards.
    ASSERT_TRUE(run_loop_until([&] { return done.load(); }, kLimit));
    worker.join();
    ASSERT_TRUE(from_worker.ok()) << from_worker.message();
    ASSERT_TRUE(loaded(*from_worker, server.url("/filtered.html?worker")));
    EXPECT_EQ(
        eval_until(*from_worker, "allowed.naturalWidth > 0 && blocked.complete && blocked.naturalWidth === 0", "true"),
        "true");
    EXPECT_TRUE(server.requests_for("/blocked.png").empty());
}

TEST_F(PageViewsGui, DownloadsGetUniqueFilesAndLeaveUserFilesAlone)
{
    const std::string body(256 * 1024, 'z');
    server.route("/files/data.bin",
                 HttpResponse { 200,
                                "application/octet-stream",
                                { { "Content-Disposition", "attachment; filename=\"data.bin\"" } },
                                body });
    TruncatingServer broken;
    const auto downloads = s_root / "Downloads";
    fs::create_directories(downloads);
    // Takes the plain name before any download starts, so the first download has to become "data
    // (1).bin".
    std::ofstream(downloads / "data.bin") << "the user's own file";

    server.route("/start.html", HttpResponse { 200, "text/html", {}, "<title>start</title>" });
    const auto id = open(server.url("/start.html"));
    ASSERT_TRUE(loaded(id, server.url("/start.html")));
    // Pass i waits for more than i requests and entries: at least one in the first pass, two in
    // the second.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(app().load_url(page_label(id), server.url("/files/data.bin")).ok());
        ASSERT_TRUE(
            run_loop_until([&] { return server.requests_for("/files/data.bin").size() > std::size_t(i); }, kLimit));
        // Its download listed before the next starts, so each takes the next free name.
        ASSERT_TRUE(run_loop_until([&] { return state().downloads.lock()->size() > std::size_t(i); }, kLimit));
    }
    ASSERT_TRUE(app().load_url(page_label(id), broken.url()).ok());
    // The count is checked too, because a list whose third entry has not appeared yet could also
    // have nothing downloading.
    auto finished = [&] {
        auto list = state().downloads.lock();
        return list->size() == 3 && std::none_of(list->begin(), list->end(), [](const DownloadEntry& e) {
                   return e.status == DownloadStatus::Downloading;
               });
    };
    ASSERT_TRUE(run_loop_until(finished, kLimit));

    // Newest entries come first: list[2] is the first data.bin download, list[1] the second and
    // list[0] the broken one.
    std::vector<DownloadEntry> list = *state().downloads.lock();
    EXPECT_EQ(list[2].path, downloads / "data (1).bin");
    EXPECT_EQ(list[1].path, downloads / "data (2).bin");
    // Listed under the names they were saved as.
    EXPECT_EQ(list[2].filename, "data (1).bin");
    EXPECT_EQ(list[1].filename, "data (2).bin");
    for (int i : { 1, 2 }) {
        EXPECT_EQ(list[i].status, DownloadStatus::Completed) << i;
        EXPECT_EQ(list[i].bytes_received, body.size()) << i;
        EXPECT_EQ(fs::file_size(list[i].path), body.size()) << i;
    }
    EXPECT_EQ(list[0].filename, "broken.bin");
    // Only 10 of the promised 1000000 bytes came, so the entry must not count as completed.
    EXPECT_EQ(list[0].status, DownloadStatus::Failed);
    std::ifstream kept(downloads / "data.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own file");
    // The page stays where it was.
    EXPECT_EQ(document_url(id), server.url("/start.html"));
}

} // namespace
