// A browser killed while it rewrites "session.json" must leave a file that reads as either
// the session before that save or the one being saved.

#include "session.h"

#include "core/files.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

constexpr int kKills = 200;
constexpr auto kTimeLimit = std::chrono::seconds(90);
constexpr int kTabsPerSession = 150;

// Every tab of generation n names n, so a mix of two saves is visible.
std::vector<TabState> generation_tabs(std::uint64_t n)
{
    std::vector<TabState> tabs;
    for (int i = 0; i < kTabsPerSession; ++i) {
        auto tab = TabState::make("tab-" + std::to_string(i + 1), "https://site.test/" + std::to_string(i), i == 0);
        tab.title = "generation " + std::to_string(n) + " tab " + std::to_string(i);
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

// The generation the whole file holds; fails on any unreadable or mixed content.
std::optional<std::uint64_t> file_generation(const fs::path& path)
{
    auto text = read_file(path);
    if (!text)
        return std::nullopt;
    auto session = parse_session(*text);
    if (!session || session->tabs.size() != kTabsPerSession)
        return std::nullopt;
    const auto& title = session->tabs[0].title;
    const auto n = std::stoull(title.substr(std::string("generation ").size()));
    for (std::size_t i = 0; i < session->tabs.size(); ++i) {
        if (session->tabs[i].title != "generation " + std::to_string(n) + " tab " + std::to_string(i))
            return std::nullopt;
    }
    return n;
}

// The child: saves generations from `first` on and reports each finished save on the pipe.
[[noreturn]] void rewrite_forever(const fs::path& path, std::uint64_t first, int report_fd)
{
    BrowserState state;
    *state.session_path.lock() = path;
    for (std::uint64_t n = first;; ++n) {
        *state.tabs.lock() = generation_tabs(n);
        if (!persist_session(state) || !wait_for_session_writes())
            _exit(3);
        if (::write(report_fd, &n, sizeof(n)) != sizeof(n))
            _exit(4);
    }
}

TEST(SessionCrash, KilledWritersLeaveTheOldOrTheNewSession)
{
    std::string pattern = (fs::temp_directory_path() / "zuvo-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path path = dir / "session.json";
    {
        BrowserState state;
        *state.session_path.lock() = path;
        *state.tabs.lock() = generation_tabs(0);
        ASSERT_TRUE(persist_session(state).ok());
        ASSERT_TRUE(wait_for_session_writes().ok());
    }

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(500, 15000);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::uint64_t current = 0;
    int kills = 0;
    int mid_save_kills = 0;
    for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            rewrite_forever(path, current + 1, fds[1]);
        }
        ::close(fds[1]);
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;

        std::uint64_t confirmed = current;
        std::uint64_t n = 0;
        while (::read(fds[0], &n, sizeof(n)) == sizeof(n))
            confirmed = n;
        ::close(fds[0]);

        auto found = file_generation(path);
        ASSERT_TRUE(found.has_value()) << "unreadable session after kill " << kills;
        // The last confirmed save, or the one that was under way when the kill landed.
        ASSERT_TRUE(*found == confirmed || *found == confirmed + 1)
            << "file holds generation " << *found << ", last confirmed " << confirmed;
        if (*found == confirmed + 1)
            ++mid_save_kills;
        current = *found;
    }
    EXPECT_GE(kills, kKills) << "time limit reached";
    // Temporary files left by kills mid-write show that the kills landed inside saves.
    int interrupted_writes = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        interrupted_writes += entry.path().filename() != "session.json";
    RecordProperty("kills_between_rename_and_report", mid_save_kills);
    RecordProperty("interrupted_writes", interrupted_writes);
    std::printf("%d kills, %llu saves: %d after a rename, %d inside a write\n", kills,
                static_cast<unsigned long long>(current), mid_save_kills, interrupted_writes);
    fs::remove_all(dir);
}

} // namespace
