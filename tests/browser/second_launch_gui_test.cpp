// build/zuvo for real: a second launch hands its command line to the running browser and
// ends with status 0.

#include "core/files.h"
#include "session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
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

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

class SecondLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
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

    void TearDown() override {
        if (first > 0) {
            ::kill(first, SIGTERM);
            int status = 0;
            if (!wait_until([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 10s)) {
                ::kill(first, SIGKILL);
                ::waitpid(first, &status, 0);
            }
        }
        if (!root.empty())
            fs::remove_all(root);
    }

    pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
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
    int second_launch(const std::vector<std::string>& args) {
        pid_t pid = spawn(args, root / "second.out");
        int status = 0;
        if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string first_output() {
        auto text = read_file(root / "first.out");
        return text ? *text : std::string();
    }

    fs::path root;
    fs::path session;
    std::vector<std::string> env;
    pid_t first = -1;
};

TEST_F(SecondLaunchTest, HandsItsCommandLineToTheRunningBrowserAndExitsZero) {
    first = spawn({}, root / "first.out");
    ASSERT_GT(first, 0);
    // Start-up ends by writing the session; the socket is listening before that.
    ASSERT_TRUE(wait_until([&] { return fs::exists(session); }, 60s)) << first_output();
    ASSERT_TRUE(fs::exists(root / "runtime" / "org.zuvo.Browser.sock"));

    EXPECT_EQ(second_launch({ "--bogus" }), 0);
    EXPECT_TRUE(wait_until(
        [&] { return first_output().find("Could not handle zuvo arguments: Unknown option: --bogus\n") != std::string::npos; },
        10s))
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
        opened = wait_until(holds_request, 5s);
    }
    EXPECT_TRUE(opened) << read_file(session).value() << first_output();
}

TEST_F(SecondLaunchTest, UnusableDataDirectoryEndsStartUpWithStatus101) {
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

} // namespace
