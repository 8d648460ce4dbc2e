// The session file is rewritten whole after every tab change, on the session writer's
// thread. persist_session and its write for 10, 100 and 1,000 tabs, and what the caller (the
// main thread) pays for a save, next to the same bytes written and renamed without any flush
// (what the write would cost without its crash safety) and to the serialisation alone.

#include "session.h"

#include "interleaved.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

fs::path bench_dir()
{
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "zuvo-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

std::vector<TabState> tabs_of(std::int64_t count)
{
    std::vector<TabState> tabs;
    for (std::int64_t i = 0; i < count; ++i) {
        auto tab = TabState::make("tab-" + std::to_string(i + 1),
                                  "https://www.example" + std::to_string(i % 50) + ".test/articles/" + std::to_string(i)
                                      + "?ref=session&page=2",
                                  i == 0);
        tab.title = "An article about a topic, number " + std::to_string(i) + " — with a dash";
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

// Each save after a change as the browser makes them: a switch (another tab active, the
// tabs' text taken again from the save before) or a title (every tab's text made again).
void BM_PersistSession(benchmark::State& bench)
{
    const bool title_changes = bench.range(1) == 1;
    BrowserState state;
    *state.session_path.lock() = bench_dir() / "session.json";
    *state.tabs.lock() = tabs_of(bench.range(0));
    std::int64_t round = 0;
    for (auto _ : bench) {
        {
            auto tabs = state.tabs.lock();
            auto& changed = (*tabs)[1];
            if (title_changes)
                changed.title = "Renamed " + std::to_string(++round);
            else
                std::swap((*tabs)[0].active, changed.active);
        }
        if (!persist_session(state) || !wait_for_session_writes())
            bench.SkipWithError("persist_session failed");
    }
    bench.SetLabel(std::string(title_changes ? "after a title, " : "after a switch, ")
                   + std::to_string(fs::file_size(bench_dir() / "session.json")) + " bytes");
}

// What the caller waits for: the session is taken and handed over; the writer thread makes
// the newest one's text and writes it behind it.
void BM_PersistSessionCaller(benchmark::State& bench)
{
    BrowserState state;
    *state.session_path.lock() = bench_dir() / "caller.json";
    *state.tabs.lock() = tabs_of(bench.range(0));
    for (auto _ : bench) {
        if (!persist_session(state))
            bench.SkipWithError("persist_session failed");
    }
    (void)wait_for_session_writes();
}

// Reference: write the same text to a temporary file and rename it, without fsync.
void BM_UnflushedWriteAndRename(benchmark::State& bench)
{
    const auto text = session_text(session_from_state(tabs_of(bench.range(0)), {}));
    const auto path = bench_dir() / "plain.json";
    const auto temp = bench_dir() / "plain.json.tmp";
    for (auto _ : bench) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            bench.SkipWithError("write failed");
        ::close(fd);
        ::rename(temp.c_str(), path.c_str());
    }
}

// Reference: building the text alone.
void BM_SerialiseOnly(benchmark::State& bench)
{
    const auto tabs = tabs_of(bench.range(0));
    for (auto _ : bench)
        benchmark::DoNotOptimize(session_text(session_from_state(tabs, {})));
}

BENCHMARK(BM_PersistSession)
    ->ArgsProduct({ { 10, 100, 1000 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_PersistSessionCaller)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UnflushedWriteAndRename)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SerialiseOnly)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    auto arguments = zuvo::bench::interleaved_arguments(argc, argv);
    int count = int(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(bench_dir());
    return 0;
}
