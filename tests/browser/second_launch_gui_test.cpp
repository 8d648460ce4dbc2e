// build/zuvo for real: a second launch hands its command line to the running browser and
// ends with status 0.

#include "core/files.h"
#include "session.h"
#include "support/checkout_paths.h"
#include "support/folders.h"
#include "support/http_server.h"
#include "support/time_limits.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <source_location>
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace zuvo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kBrowser = fs::path(ZUVO_BINARY_DIR) / "zuvo";

// Polls `done` until it holds; false (and says so, with `what`) after `limit` scaled by the
// tests' time factor.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::string& what = "a condition", std::source_location where = std::source_location::current())
{
    return zuvo::testing::wait_until(done, zuvo::testing::scaled(limit), what, where);
}

class SecondLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        if (!fs::exists(kBrowser))
            GTEST_SKIP() << kBrowser << " is not built";
        std::string pattern = (fs::temp_directory_path() / "zuvo-launch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env = {
            "HOME=" + (root / "home").string(),
            "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CACHE_HOME=" + (root / "cache").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "GSETTINGS_BACKEND=memory",
            "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        };
        for (const char* keep : { "DISPLAY", "WAYLAND_DISPLAY", "PATH", "XAUTHORITY" }) {
            if (const char* value = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + value);
        }
        session = root / "data" / "org.zuvo.Browser" / "session.json";
    }

    void TearDown() override
    {
        TearDownBrowser();
        if (!root.empty())
            zuvo::testing::remove_test_folder(root);
    }

    void TearDownBrowser()
    {
        if (first > 0) {
            ::kill(first, SIGTERM);
            int status = 0;
            if (!wait_until([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 10s,
                            "the browser to end on SIGTERM")) {
                ::kill(first, SIGKILL);
                ::waitpid(first, &status, 0);
            }
        }
        first = -1;
    }

    pid_t spawn(const std::vector<std::string>& args, const fs::path& output)
    {
        std::vector<std::string> argv_text = { kBrowser.string() };
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Runs a second launch to its end; answers its exit status, -1 when it did not end in time.
    int second_launch(const std::vector<std::string>& args)
    {
        pid_t pid = spawn(args, root / "second.out");
        int status = 0;
        if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s, "a second launch to end")) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string session_text_or_none()
    {
        auto text = read_file(session);
        return text ? *text : std::string("no session");
    }

    std::string first_output()
    {
        auto text = read_file(root / "first.out");
        return text ? *text : std::string();
    }

    fs::path root;
    fs::path session;
    std::vector<std::string> env;
    pid_t first = -1;
};

TEST_F(SecondLaunchTest, HandsItsCommandLineToTheRunningBrowserAndExitsZero)
{
    first = spawn({}, root / "first.out");
    ASSERT_GT(first, 0);
    // Start-up ends by writing the session; the socket is listening before that.
    ASSERT_TRUE(wait_until([&] { return fs::exists(session); }, 60s, "the browser to write its session"))
        << first_output();
    ASSERT_TRUE(fs::exists(root / "runtime" / "org.zuvo.Browser.sock"));

    EXPECT_EQ(second_launch({ "--bogus" }), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto output = first_output();
            zuvo::testing::note_seen("the running browser's output: " + output);
            return output.find("Could not handle zuvo arguments: Unknown option: --bogus\n") != std::string::npos;
        },
        10s, "the running browser to report the unknown option"))
        << first_output();

    EXPECT_EQ(second_launch({ "--private", "example.com" }), 0);
    EXPECT_EQ(second_launch({}), 0);
    // The running browser is still the only one, and still running.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);
    EXPECT_EQ(first_output().find("Could not handle"), first_output().rfind("Could not handle"));

    // The interface opens the request as a new tab and navigates it; the session then holds it.
    // A request sent before the interface listens is lost by design, so launch until one lands.
    auto holds_request = [&] {
        for (const auto& tab : read_session(session).tabs) {
            if (tab.url == "https://example.org/")
                return true;
        }
        return false;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 12 && !opened; ++attempt) {
        ASSERT_EQ(second_launch({ "example.org" }), 0);
        opened = wait_until(holds_request, 5s, "the session to hold the launched address");
    }
    EXPECT_TRUE(opened) << read_file(session).value() << first_output();
}

// The addresses of the saved session's tabs.
std::set<std::string> session_urls(const fs::path& session)
{
    std::set<std::string> urls;
    for (const auto& tab : read_session(session).tabs)
        urls.insert(tab.url);
    return urls;
}

// Two launches at the same moment on one profile: one browser, and both addresses open in it.
TEST_F(SecondLaunchTest, TwoLaunchesAtOnceMakeOneBrowserWithBothAddresses)
{
    zuvo::testing::HttpServer server;
    int rounds = 20;
    if (const char* env = std::getenv("ZUVO_LAUNCH_ROUNDS"))
        rounds = std::max(1, std::atoi(env));
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The last round's web processes may still be writing their last files there.
        ASSERT_EQ(zuvo::testing::remove_test_folder(root / "data"), "");
        const std::string a = server.url("/r" + std::to_string(round) + "a");
        const std::string b = server.url("/r" + std::to_string(round) + "b");
        server.route("/r" + std::to_string(round) + "a", zuvo::testing::HttpResponse { .body = "<title>A</title>a" });
        server.route("/r" + std::to_string(round) + "b", zuvo::testing::HttpResponse { .body = "<title>B</title>b" });
        pid_t one = spawn({ a }, root / "first.out");
        pid_t two = spawn({ b }, root / "first.out");
        ASSERT_GT(one, 0);
        ASSERT_GT(two, 0);
        // Exactly one of them hands over and ends with status 0; the other stays the browser.
        pid_t ended = -1;
        int status = 0;
        ASSERT_TRUE(wait_until(
            [&] {
                for (pid_t pid : { one, two }) {
                    if (::waitpid(pid, &status, WNOHANG) == pid) {
                        ended = pid;
                        return true;
                    }
                }
                return false;
            },
            60s))
            << first_output();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first_output();
        first = ended == one ? two : one;
        // Both addresses are loaded in that one browser: its requests reach the server and
        // its session holds both tabs.
        EXPECT_TRUE(
            wait_until([&] { return session_urls(session).contains(a) && session_urls(session).contains(b); }, 60s))
            << session_text_or_none() << first_output();
        EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the browser ended";
        EXPECT_TRUE(server.wait_for_request("/r" + std::to_string(round) + "a", 60000));
        EXPECT_TRUE(server.wait_for_request("/r" + std::to_string(round) + "b", 60000));
        TearDownBrowser();
    }
}

// Twenty second launches at once: twenty tabs, each loaded with its own address.
TEST_F(SecondLaunchTest, TwentySecondLaunchesAtOnceOpenTwentyTabs)
{
    zuvo::testing::HttpServer server;
    first = spawn({}, root / "first.out");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_until([&] { return fs::exists(session); }, 60s, "the browser to write its session"))
        << first_output();
    // The interface listens for launch requests once it has asked for its state; a request
    // before that is lost by design, so wait until one probe lands.
    server.route("/probe", zuvo::testing::HttpResponse { .body = "<title>probe</title>" });
    bool ready = false;
    for (int attempt = 0; attempt < 12 && !ready; ++attempt) {
        ASSERT_EQ(second_launch({ server.url("/probe") }), 0);
        ready = server.wait_for_request("/probe", 5000);
    }
    ASSERT_TRUE(ready) << first_output();

    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/page" + std::to_string(i);
        server.route(path, zuvo::testing::HttpResponse { .body = "<title>Page " + std::to_string(i) + "</title>" });
        urls.push_back(server.url(path));
    }
    std::vector<pid_t> launches;
    for (const auto& url : urls)
        launches.push_back(spawn({ url }, root / "second.out"));
    for (pid_t pid : launches) {
        int status = 0;
        ASSERT_TRUE(wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(server.wait_for_request("/page" + std::to_string(i), 60000)) << urls[i] << first_output();
    // Each address in a tab of its own, and no tab left blank by a request that lost its tab.
    EXPECT_TRUE(wait_until(
        [&] {
            std::set<std::string> pages;
            std::size_t page_tabs = 0;
            std::size_t blank = 0;
            for (const auto& tab : read_session(session).tabs) {
                if (tab.url.find("/page") != std::string::npos) {
                    pages.insert(tab.url);
                    ++page_tabs;
                }
                blank += tab.url.empty() ? 1 : 0;
            }
            // The first start's blank tab is the only one without an address.
            return pages.size() == 20 && page_tabs == 20 && blank == 1;
        },
        60s))
        << session_text_or_none();
}

TEST_F(SecondLaunchTest, UnusableDataDirectoryEndsStartUpWithStatus101)
{
    ASSERT_TRUE(write_file_atomically(root / "data", "a file where the data directory belongs").ok());
    pid_t pid = spawn({}, root / "first.out");
    int status = 0;
    ASSERT_TRUE(wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s)) << first_output();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_TRUE(first_output().starts_with("Failed to setup app: error encountered during setup hook: "))
        << first_output();
    EXPECT_FALSE(fs::exists(root / "runtime" / "org.zuvo.Browser.sock"));
}

// The shown X window named `name` under `from`, or 0.
Window shown_window_named(Display* display, Window from, const std::string& name)
{
    XWindowAttributes attributes {};
    char* title = nullptr;
    if (XGetWindowAttributes(display, from, &attributes) && attributes.map_state == IsViewable
        && XFetchName(display, from, &title) && title) {
        const bool match = name == title;
        XFree(title);
        if (match)
            return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = shown_window_named(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

// A damaged database: the browser says why in a window of its own, ends with 101 once the
// user closes it with Return, and leaves the file as it was.
TEST_F(SecondLaunchTest, DamagedDatabaseSaysWhyInAWindowAndEnds)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no display";
    // Windows come and go while the tree is read.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto database = root / "data" / "org.zuvo.Browser" / "browser.sqlite";
    const std::string garbage(8192, 'x');
    fs::create_directories(database.parent_path());
    ASSERT_TRUE(write_file_atomically(database, garbage).ok());
    pid_t pid = spawn({}, root / "first.out");
    Window shown = 0;
    ASSERT_TRUE(wait_until(
        [&] { return (shown = shown_window_named(display, DefaultRootWindow(display), "Zuvo could not start")) != 0; },
        60s, "the window saying why the browser could not start"))
        << first_output();
    XWindowAttributes attributes {};
    ASSERT_TRUE(XGetWindowAttributes(display, shown, &attributes));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, shown, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);
    int status = 0;
    // Return, as a user closes it, with the pointer over it; pressed again while it has not ended.
    ASSERT_TRUE(wait_until(
        [&] {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            const KeyCode enter = XKeysymToKeycode(display, XK_Return);
            XTestFakeKeyEvent(display, enter, True, CurrentTime);
            XTestFakeKeyEvent(display, enter, False, CurrentTime);
            XSync(display, False);
            const auto until = std::chrono::steady_clock::now() + 2s;
            while (std::chrono::steady_clock::now() < until) {
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    return true;
                std::this_thread::sleep_for(20ms);
            }
            return false;
        },
        60s, "the browser to end once its window was closed"));
    XCloseDisplay(display);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_NE(first_output().find("Failed to setup app: error encountered during setup hook: "), std::string::npos)
        << first_output();
    std::ifstream in(database, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

} // namespace
