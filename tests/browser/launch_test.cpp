/*
 * Follows a launch from its argument list to a browser window: parsing, the request the interface
 * takes once, the event for a second launch, and the Unix socket that carries arguments between
 * processes. The window tests drive the real functions against a headless platform with two
 * browser windows, while the socket tests use real sockets, locks, threads and a child process in
 * a directory of their own. The remembered focus and the hold on second launches are reached
 * without the fixture's state, so they outlive a platform. A test that changes them has to undo
 * that itself.
 */
#include "browser/launch.h"

#include "commands/launch.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "services/launch.h"
#include "setup.h"
#include "single_instance.h"
#include "windows.h"
#include "../support/table_call.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// Folds the three outcomes of a parse into one string that a table can compare: an error, success
// without a request, and a request. An accepted empty address gives "", which stays distinct from
// "none".
std::string describe(const LaunchArgs& result)
{
    if (!result.ok())
        return "error: " + result.message();
    // Success can still hold no request, as when the program is started without arguments, so the
    // inner value needs a test of its own.
    if (!result.value())
        return "none";
    return std::string(result.value()->is_private ? "private " : "") + result.value()->url;
}

TEST(LaunchArgsTest, CommandLineTable)
{
    struct Case {
        // The arguments after the program name, which the loop puts in front.
        std::vector<std::string> args;
        std::string parsed; // parse_args
        std::string launched; // parse_launch_args
    };
    // The two columns differ where parsing accepts text that still has to become an address:
    // "localhost:8080" gets http, "example.com" gets https, plain words become a search, and ""
    // passes the first parser but not the second. The last row fixes which error wins: the second
    // address is reported before the unknown option behind it is reached.
    const std::vector<Case> cases = {
        { {}, "none", "none" },
        { { "https://a.test/x" }, "https://a.test/x", "https://a.test/x" },
        { { "example.com" }, "example.com", "https://example.com/" },
        { { "--private", "example.com" }, "private example.com", "private https://example.com/" },
        { { "example.com", "--private" }, "private example.com", "private https://example.com/" },
        { { "--private", "example.com", "--private" }, "private example.com", "private https://example.com/" },
        { { "hello" }, "hello", "https://duckduckgo.com/search?q=hello" },
        { { "two words" }, "two words", "https://duckduckgo.com/search?q=two+words" },
        { { "localhost:8080" }, "localhost:8080", "http://localhost:8080/" },
        { { "" }, "", "error: Enter a web address or search term" },
        { { "--private" }, "error: Usage: zuvo [--private] <url>", "error: Usage: zuvo [--private] <url>" },
        { { "a.test", "b.test" }, "error: Usage: zuvo [--private] <url>", "error: Usage: zuvo [--private] <url>" },
        { { "-" }, "error: Unknown option: -", "error: Unknown option: -" },
        { { "--" }, "error: Unknown option: --", "error: Unknown option: --" },
        { { "--privatex", "a.test" }, "error: Unknown option: --privatex", "error: Unknown option: --privatex" },
        { { "a.test", "--bad" }, "error: Unknown option: --bad", "error: Unknown option: --bad" },
        { { "a.test", "b.test", "--bad" },
          "error: Usage: zuvo [--private] <url>",
          "error: Usage: zuvo [--private] <url>" },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = { "/usr/bin/zuvo" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The brackets keep an empty argument visible in a failure: "[]" is one empty argument,
        // while no text at all means no arguments.
        std::string name;
        for (const auto& a : c.args)
            name += "[" + a + "]";
        SCOPED_TRACE(name);
        EXPECT_EQ(describe(parse_args(args)), c.parsed);
        EXPECT_EQ(describe(parse_launch_args(args)), c.launched);
    }
    // Addresses the rule refuses are refused here with its sentence.
    auto refused = parse_launch_args({ "zuvo", "file:///etc/passwd" });
    ASSERT_FALSE(refused.ok());
    // The wording belongs to the address rule, so only the presence of a sentence is checked here.
    EXPECT_FALSE(refused.message().empty());
}

// Gives each test two open browser windows, "main" and "browser-window-3". `state` belongs to the
// fixture object and SetUp does not renew it, so a test that calls TearDown and SetUp by hand
// keeps the same one.
class LaunchPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_main_thread_for_tests();
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { {}, {}, false });
        // Both windows open without focus, so a test that raises no Focused event exercises the
        // choice made when no window was ever focused.
        ASSERT_TRUE(app->create_window({ .label = "main", .focus = false }).ok());
        ASSERT_TRUE(app->create_window({ .label = "browser-window-3", .focus = false }).ok());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the platform goes first, and only then is the main thread's record
        // reset for the next one.
        app.reset();
        reset_main_thread_for_tests();
    }

    // Runs the command through the command table in the name of `caller`, so a test chooses who
    // asks and the command's own check of the caller is part of what is tested.
    Result<Json> take(const std::string& caller)
    {
        return zuvo::testing::call_command("take_launch_request", { Caller { caller, caller, {} }, *app, state });
    }

    std::vector<std::string> launch_events(const std::string& label)
    {
        std::vector<std::string> payloads;
        // A window can receive other events too; filtering by name keeps them out of the counts
        // and comparisons.
        for (const auto& event : app->events_to(label)) {
            if (event.name == "browser://launch-request")
                payloads.push_back(event.payload_json);
        }
        return payloads;
    }

    std::unique_ptr<HeadlessPlatform> app;
    BrowserState state;
};

TEST_F(LaunchPlatformTest, TakeLaunchRequestOnceAndOnlyFromTheInterface)
{
    *state.launch_request.lock() = LaunchRequest { "https://a.test/", true };
    // Both refused callers come before the successful one, so the take below also proves that a
    // refusal leaves the request in place.
    EXPECT_EQ(take("page-tab-1").message(), "Launch arguments are only available to the trusted browser UI");
    EXPECT_EQ(take("address-suggestions-main").message(),
              "Launch arguments are only available to the trusted browser UI");
    // The further window gets the request here: being a browser window is enough, it need not be
    // "main".
    auto first = take("browser-window-3");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(to_compact_json(*first), R"({"url":"https://a.test/","private":true})");
    // The first take emptied the slot. A later caller gets null, which is a success and not an
    // error.
    EXPECT_TRUE(take("main")->is_null());

    *state.launch_request.lock() = LaunchRequest { "https://b.test/", false };
    // Once the lock is poisoned the command reports an error, even though a request is stored
    // behind it.
    state.launch_request.poison();
    EXPECT_EQ(take("main").message(), "Launch request is unavailable");
}

TEST_F(LaunchPlatformTest, SecondLaunchGoesToTheFocusedBrowserWindow)
{
    app->raise_window_event({ WindowEventKind::Focused, "browser-window-3", {}, {} });
    // Drops what has been recorded so far, so that the single focus_window request counted below
    // can only come from the second launch.
    app->clear_requests();
    handle_second_launch(*app, { "zuvo", "--private", "example.com" }, "/home/someone");
    EXPECT_EQ(launch_events("browser-window-3"),
              std::vector<std::string> { R"({"url":"https://example.com/","private":true})" });
    EXPECT_TRUE(launch_events("main").empty());
    ASSERT_EQ(app->requests("focus_window").size(), 1u);
    EXPECT_EQ(app->requests("focus_window")[0].label, "browser-window-3");
}

TEST_F(LaunchPlatformTest, SecondLaunchWithoutFocusGoesToMainAndWithoutUrlOnlyRaises)
{
    // Without an address the launch still raises a window but sends no event.
    handle_second_launch(*app, { "zuvo" }, "/");
    ASSERT_EQ(app->requests("focus_window").size(), 1u);
    EXPECT_EQ(app->requests("focus_window")[0].label, "main");
    EXPECT_TRUE(launch_events("main").empty());

    handle_second_launch(*app, { "zuvo", "a.test" }, "/");
    EXPECT_EQ(launch_events("main").size(), 1u);
}

// While the browser starts, its interface does not listen yet: second launches wait until
// the first interface has taken its own request, then reach it.
TEST_F(LaunchPlatformTest, SecondLaunchesDuringStartUpWaitForTheInterface)
{
    // From here on second launches are kept back. The hold does not belong to `app` or `state`, so
    // the successful take from "main" below is also what lifts it for later tests.
    services::hold_second_launches();
    handle_second_launch(*app, { "zuvo", "a.test" }, "/");
    handle_second_launch(*app, { "zuvo", "b.test" }, "/");
    EXPECT_TRUE(launch_events("main").empty());
    EXPECT_TRUE(take("page-tab-1").message().size() > 0); // a refused caller releases nothing
    EXPECT_TRUE(launch_events("main").empty());
    // This test stored no request of its own, so it is the act of taking, not finding something to
    // take, that releases the waiting launches.
    ASSERT_TRUE(take("main").ok());
    // The released launches may need turns of the event loop to arrive, hence the wait for both
    // instead of an immediate check.
    EXPECT_TRUE(app->run_until([&] { return launch_events("main").size() == 2; }));
    auto events = launch_events("main");
    // Sorted because the test does not rely on the order in which the two waiting launches arrive.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events,
              (std::vector<std::string> { R"({"url":"https://a.test/","private":false})",
                                          R"({"url":"https://b.test/","private":false})" }));
    // From then on they go out at once.
    handle_second_launch(*app, { "zuvo", "c.test" }, "/");
    // Checked without running the loop: once the hold is lifted, the event has been sent when the
    // call returns.
    EXPECT_EQ(launch_events("main").size(), 3u);
}

TEST_F(LaunchPlatformTest, BadSecondLaunchPrintsOneLineAndChangesNothing)
{
    app->clear_requests();
    ::testing::internal::CaptureStderr();
    handle_second_launch(*app, { "zuvo", "--bogus" }, "/");
    // Comparing the whole text, newline included, proves that nothing else is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not handle zuvo arguments: Unknown option: --bogus\n");
    EXPECT_TRUE(app->requests("focus_window").empty());
    EXPECT_TRUE(launch_events("main").empty());
}

// With no browser window focused (the user clicked the desktop), a second launch goes to the
// window the user focused last that is still open, whichever closed meanwhile.
TEST_F(LaunchPlatformTest, SecondLaunchWithoutFocusGoesToTheWindowFocusedLast)
{
    struct Case {
        const char* name;
        std::vector<std::pair<WindowEventKind, std::string>> events;
        std::string target;
    };
    // Losing focus does not erase the memory: in the second case the order is window 3, main,
    // window 3, and the launch goes to window 3 although it has since been unfocused. Closing
    // does: in the fourth case window 3 was focused last but is gone, so the launch falls back to
    // main, focused before it. With no focus remembered and main closed, the window still open is
    // used.
    const std::vector<Case> cases {
        { "the first window closed after a link opened another",
          { { WindowEventKind::Focused, "main" },
            { WindowEventKind::Focused, "browser-window-3" },
            { WindowEventKind::Destroyed, "main" },
            { WindowEventKind::Unfocused, "browser-window-3" } },
          "browser-window-3" },
        { "both open, the further window focused last",
          { { WindowEventKind::Focused, "browser-window-3" },
            { WindowEventKind::Focused, "main" },
            { WindowEventKind::Focused, "browser-window-3" },
            { WindowEventKind::Unfocused, "browser-window-3" } },
          "browser-window-3" },
        { "both open, main focused last",
          { { WindowEventKind::Focused, "browser-window-3" },
            { WindowEventKind::Focused, "main" },
            { WindowEventKind::Unfocused, "main" } },
          "main" },
        { "the window focused last closed",
          { { WindowEventKind::Focused, "main" },
            { WindowEventKind::Focused, "browser-window-3" },
            { WindowEventKind::Destroyed, "browser-window-3" } },
          "main" },
        { "main closed before any window was focused", { { WindowEventKind::Destroyed, "main" } }, "browser-window-3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs both windows open again, and an earlier case may have closed one, so the
        // platform is rebuilt by hand inside the test.
        TearDown();
        SetUp();
        int destroyed = 0;
        // Passes events on to the code under test, as the focus memory is fed by them. The count
        // rises only after an event has been handled, so whoever waits on it knows the closing has
        // been taken into account.
        app->set_window_event_handler([&](const WindowEvent& event) {
            handle_window_event(*app, state, event);
            destroyed += event.kind == WindowEventKind::Destroyed;
        });
        for (const auto& [kind, label] : c.events) {
            if (kind == WindowEventKind::Destroyed) {
                const int before = destroyed;
                ASSERT_TRUE(app->close_window(label).ok());
                // The Destroyed event may come only with a later turn of the loop. Launching
                // before it was handled would test the wrong state.
                ASSERT_TRUE(app->run_until([&] { return destroyed > before; }));
            } else {
                app->raise_window_event({ kind, label, {}, {} });
            }
        }
        app->clear_requests();
        ::testing::internal::CaptureStderr();
        handle_second_launch(*app, { "zuvo", "a.test" }, "/");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(launch_events(c.target), std::vector<std::string> { R"({"url":"https://a.test/","private":false})" });
        ASSERT_EQ(app->requests("focus_window").size(), 1u);
        EXPECT_EQ(app->requests("focus_window")[0].label, c.target);
        // The handler refers to this round's `destroyed`, so it is removed before the round ends
        // and the next one tears the platform down.
        app->set_window_event_handler(nullptr);
        // What the next case starts from: no window remembered.
        forget_browser_window_focus("main");
        forget_browser_window_focus("browser-window-3");
    }
}

// Only while the browser quits is no browser window open: the address is not taken silently.
TEST_F(LaunchPlatformTest, SecondLaunchWithNoWindowOpenSaysSo)
{
    ASSERT_TRUE(app->close_window("main").ok());
    ASSERT_TRUE(app->close_window("browser-window-3").ok());
    app->clear_requests();
    ::testing::internal::CaptureStderr();
    // The loop does not run between closing and launching: both windows must be out of the choice
    // as soon as close_window has returned.
    handle_second_launch(*app, { "zuvo", "a.test" }, "/");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not open https://a.test/: no browser window is open\n");
    EXPECT_TRUE(app->requests("focus_window").empty());
}

TEST(LaunchMessage, RoundTripsArgumentsExactly)
{
    // The empty arguments are the hard part: one and two trailing ones must stay different, and a
    // list holding a single "" must not come back as an empty list.
    const std::vector<std::vector<std::string>> lists = {
        { "zuvo" }, { "zuvo", "" }, { "zuvo", "", "" }, { "zuvo", "--private", "a b", "é" }, { "" },
    };
    for (const auto& args : lists) {
        std::string cwd;
        std::vector<std::string> decoded;
        ASSERT_TRUE(decode_launch_message(encode_launch_message("/home/u", args), cwd, decoded));
        EXPECT_EQ(cwd, "/home/u");
        EXPECT_EQ(decoded, args);
    }
    std::string cwd;
    std::vector<std::string> decoded;
    // Text that cannot be split into directory and arguments is reported by false, not by an empty
    // launch.
    EXPECT_FALSE(decode_launch_message("no separator", cwd, decoded));
}

// Collects what the listener hands over.
struct Received {
    // Guards `launches`, which the listener's side fills while the test waits on its own thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::vector<std::string>, std::string>> launches;

    // The callback keeps a pointer to this object, so a Received has to outlive the listener it
    // serves. Most tests get this by declaring it first, since locals are destroyed in reverse
    // order.
    InstanceListener::Callback callback()
    {
        return [this](std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(mutex);
            launches.emplace_back(std::move(args), std::move(cwd));
            changed.notify_all();
        };
    }
    // Waits for at least `count` launches and returns false after five seconds. Because "at least"
    // would hide a surplus, tests that care also check the exact size.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= count; });
    }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-instance-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string, and
        // `pattern` holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        socket = dir / "org.zuvo.Browser.sock";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    fs::path socket;
};

TEST_F(SingleInstanceTest, SecondLaunchReachesTheListener)
{
    // With no socket there, the answer is success with the value false: nobody is running, which
    // is the normal case for a first launch and not an error.
    EXPECT_EQ(notify_running_instance(socket, "/", { "zuvo" }).value(), false);
    Received received;
    auto listener = InstanceListener::start(socket, received.callback());
    ASSERT_TRUE(listener.ok()) << listener.message();
    struct stat info { };
    // lstat does not follow a symbolic link, so the socket itself must be at this path.
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits. What remains must be read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto handed = notify_running_instance(socket, "/work", { "zuvo", "--private", "a.test" });
    ASSERT_TRUE(handed.ok()) << handed.message();
    EXPECT_TRUE(*handed);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.launches[0].first, (std::vector<std::string> { "zuvo", "--private", "a.test" }));
    EXPECT_EQ(received.launches[0].second, "/work");

    // A second listener on a live socket is refused.
    EXPECT_FALSE(InstanceListener::start(socket, received.callback()).ok());
    listener.value().reset();
    // Ending the listener also removes its file, so the next start finds no stale socket.
    EXPECT_FALSE(fs::exists(socket));
}

// A socket file that nothing listens on, as a crashed instance leaves it.
void leave_stale_socket(const fs::path& path)
{
    // bind creates the file and close does not remove it, so the path stays behind with nobody
    // listening.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left out of the copy, so the path always ends in a
    // zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST_F(SingleInstanceTest, StaleSocketIsReplaced)
{
    leave_stale_socket(socket);
    // A dead socket counts the same as no socket: false, not an error.
    EXPECT_EQ(notify_running_instance(socket, "/", { "zuvo" }).value(), false);
    Received received;
    auto listener = InstanceListener::start(socket, received.callback());
    ASSERT_TRUE(listener.ok()) << listener.message();
    ASSERT_TRUE(notify_running_instance(socket, "/", { "zuvo", "x.test" }).value());
    EXPECT_TRUE(received.wait_for(1));
}

TEST_F(SingleInstanceTest, NonSocketAtThePathIsLeftAlone)
{
    {
        // The inner block closes the stream, so the text is on disk before the listener looks at
        // the path.
        std::ofstream(socket) << "user data";
    }
    Received received;
    // A stale socket may be replaced, but anything else at the path makes the start fail and must
    // still be there afterwards.
    EXPECT_FALSE(InstanceListener::start(socket, received.callback()).ok());
    EXPECT_TRUE(fs::is_regular_file(socket));
}

TEST_F(SingleInstanceTest, SocketPathPrefersTheRuntimeDirectory)
{
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* saved_cache = std::getenv("XDG_CACHE_HOME");
    // The values are copied because setenv and unsetenv below may invalidate what getenv returned.
    // After that the two pointers only tell whether a variable was set.
    std::string runtime = saved_runtime ? saved_runtime : "";
    std::string cache = saved_cache ? saved_cache : "";

    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(single_instance_socket_path().value(), dir / "org.zuvo.Browser.sock");

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // Without a runtime directory the path moves below the cache directory. The call also creates
    // the parent, which the test never makes, and closes it to other users with mode 0700.
    auto path = single_instance_socket_path();
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_EQ(path->parent_path(), dir / "cache" / "org.zuvo.Browser-runtime");
    struct stat info { };
    ASSERT_EQ(::stat(path->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Needs no else branch: the variable was unset above, which is already the state to restore.
    if (saved_runtime)
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (saved_cache)
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

// Connects as uid 65534 in a child and sends a launch without any check of its own.
// Exit status: 0 sent, 20 refused by the file's permissions, other values failures.
int send_as_other_user(const fs::path& socket)
{
    // A process that gives up root cannot take it back, so the change of user happens in a child
    // and the test keeps its own identity.
    pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user id is no longer root, setgid would be
        // refused. _exit leaves without running the exit handlers and buffers inherited from the
        // test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(errno == EACCES ? 20 : 21);
        const auto message = encode_launch_message("/", { "zuvo", "intruder.test" });
        // The listener may refuse and close before the message is through.
        if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())
            && errno != EPIPE && errno != ECONNRESET)
            _exit(22);
        ::shutdown(fd, SHUT_WR);
        char byte;
        (void)!::read(fd, &byte, 1); // until the listener closes the connection
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status; -1 cannot be confused with the codes above.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstanceTest, PeersOfAnotherUserAreRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    // mkdtemp creates the directory with mode 0700, which alone would stop the other user. Opening
    // it leaves the socket's own mode as the thing under test.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    Received received;
    auto listener = InstanceListener::start(socket, received.callback());
    ASSERT_TRUE(listener.ok());

    // The socket's mode keeps other users out.
    EXPECT_EQ(send_as_other_user(socket), 20);

    // With the file opened up, the peer check still refuses them.
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    ::testing::internal::CaptureStderr();
    // 0 only means that the client could connect and was not stopped while sending. Whether the
    // launch was accepted shows in `received` and on stderr below.
    EXPECT_EQ(send_as_other_user(socket), 0);
    // Our own launch after it is served, so the refused one has been handled by then.
    ASSERT_TRUE(notify_running_instance(socket, "/", { "zuvo", "own.test" }).value());
    ASSERT_TRUE(received.wait_for(1));
    const auto err = ::testing::internal::GetCapturedStderr();
    // Exactly one launch: the other user's message must not have reached the callback.
    ASSERT_EQ(received.launches.size(), 1u);
    EXPECT_EQ(received.launches[0].first, (std::vector<std::string> { "zuvo", "own.test" }));
    EXPECT_NE(err.find("Refused a second launch from another user (uid 65534)"), std::string::npos) << err;
}

// Two launches at the same moment: exactly one becomes the browser and the other's
// arguments reach it, also when they arrive before the winner serves.
TEST_F(SingleInstanceTest, SimultaneousLaunchesMakeOneBrowser)
{
    // Repeated because a single round may miss the unlucky interleavings.
    for (int round = 0; round < 20; ++round) {
        // Holds both threads until each has arrived, so that they compete for the socket as
        // closely as possible.
        std::barrier start(2);
        // Each thread writes only its own element and both are joined before the results are read,
        // so no lock is needed.
        Result<LaunchRole> roles[2] = { Error { "not run" }, Error { "not run" } };
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                roles[i] = hand_over_or_claim(socket, "/r", { "zuvo", "site" + std::to_string(i) + ".test" },
                                              std::chrono::seconds(10));
            });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_TRUE(roles[0].ok()) << roles[0].message();
        ASSERT_TRUE(roles[1].ok()) << roles[1].message();
        ASSERT_NE(roles[0]->handed_over, roles[1]->handed_over) << "round " << round;
        // The one that did not hand over is the winner. If roles[0] handed over, the winner is 1
        // and the launch expected below is 1 - 1 = 0, "site0.test".
        const int winner = roles[0]->handed_over ? 1 : 0;
        ASSERT_TRUE(roles[winner]->listener);
        // The loser's launch was queued before the winner serves.
        Received received;
        roles[winner]->listener->serve(received.callback());
        ASSERT_TRUE(received.wait_for(1)) << "round " << round;
        EXPECT_EQ(received.launches[0].first,
                  (std::vector<std::string> { "zuvo", "site" + std::to_string(1 - winner) + ".test" }));
        // `received` lives only for this round, so the listener that calls into it ends first.
        // This also frees the path for the next round.
        roles[winner]->listener.reset();
        EXPECT_FALSE(fs::exists(socket));
    }
}

// A process that holds the lock but never listens is waited for, then reported.
TEST_F(SingleInstanceTest, LockHolderThatDoesNotListenIsReported)
{
    const auto lock_path = socket.string() + ".lock";
    int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not to the process, so a lock taken here also shuts out
    // hand_over_or_claim when it opens the same file in this process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto role = hand_over_or_claim(socket, "/", { "zuvo" }, std::chrono::milliseconds(200));
    ASSERT_FALSE(role.ok());
    EXPECT_TRUE(role.message().starts_with("another browser holds ")) << role.message();
    ::close(held);
    // Closing the descriptor gave up the lock, though the lock file still exists. The held lock
    // decides, not the file's presence, so the same call now succeeds as the first instance.
    role = hand_over_or_claim(socket, "/", { "zuvo" }, std::chrono::milliseconds(200));
    ASSERT_TRUE(role.ok()) << role.message();
    EXPECT_FALSE(role->handed_over);
}

// Returns a connected descriptor that the caller must close, or -1 when connecting failed, in
// which case nothing is left open.
int connect_to(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client that trickles its message one byte at a time neither delays other launches nor
// keeps its connection beyond one deadline for the whole message.
TEST_F(SingleInstanceTest, SlowClientsNeitherBlockOthersNorStayForever)
{
    Received received;
    auto listener = InstanceListener::start(socket, received.callback());
    ASSERT_TRUE(listener.ok()) << listener.message();

    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        int fd = connect_to(socket);
        ASSERT_GE(fd, 0);
        // One byte starts a message without completing it, so the listener has to keep each of
        // these connections waiting for more.
        ASSERT_EQ(::send(fd, "/", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
    std::atomic<bool> closed_by_listener { false };
    std::atomic<bool> stop { false };
    std::thread trickle([&] {
        // One byte every 100 ms, never finishing: a per-read timeout would never fire.
        while (!stop) {
            // MSG_NOSIGNAL turns a connection closed by the other side into a failed send. Without
            // it SIGPIPE would end the whole test program.
            if (::send(slow[0], "x", 1, MSG_NOSIGNAL) != 1) {
                closed_by_listener = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    ASSERT_TRUE(notify_running_instance(socket, "/", { "zuvo", "fast.test" }).value());
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_FALSE(closed_by_listener) << "the fast launch was served only after the slow one ended";
    EXPECT_EQ(received.launches[0].first, (std::vector<std::string> { "zuvo", "fast.test" }));

    // The deadline covers the whole message: the trickling client is cut off.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed_by_listener && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    // The thread still sends on slow[0], so it must end before the descriptors are closed.
    trickle.join();
    EXPECT_TRUE(closed_by_listener);
    for (int fd : slow)
        ::close(fd);
    // None of the unfinished messages may have been passed on as a launch.
    EXPECT_EQ(received.launches.size(), 1u);
}

// Connections that are made and then say nothing, ten times as many as are read at once, do
// not stand before a launch: it is served while they are all still held.
TEST_F(SingleInstanceTest, SilentConnectionsDoNotDelayALaunch)
{
    Received received;
    auto listener = InstanceListener::start(socket, received.callback());
    ASSERT_TRUE(listener.ok()) << listener.message();
    std::vector<int> silent;
    // 640 connections are ten times 64. At two seconds for each group a launch behind them would
    // need about twenty seconds, far beyond the five that wait_for allows, so a plain queue fails
    // this test.
    for (int i = 0; i < 640; ++i) {
        int fd = connect_to(socket);
        // Both ends of an accepted connection live in this process and count towards its limit of
        // open files.
        ASSERT_GE(fd, 0) << "connection " << i;
        silent.push_back(fd);
    }
    ASSERT_TRUE(notify_running_instance(socket, "/", { "zuvo", "held.test" }).value());
    // Each silent connection keeps its slot for two seconds: served behind them all, the launch
    // would come after about twenty.
    EXPECT_TRUE(received.wait_for(1));
    for (int fd : silent)
        ::close(fd);
    // Closing the silent connections must not turn them into launches either.
    ASSERT_EQ(received.launches.size(), 1u);
    EXPECT_EQ(received.launches[0].first, (std::vector<std::string> { "zuvo", "held.test" }));
}

} // namespace
