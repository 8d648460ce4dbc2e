// Core utilities: strict JSON parsing (duplicate-key checks, our own value builder) next to
// nlohmann's own parser on the same text; a whole bookmark tree's bridge call read by the reader
// for large texts next to the strict reader; the main-thread hand-off round trip next to the same
// trip to a pool thread.
#include "core/json.h"
#include "core/main_thread.h"
#include "core/pools.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <string>
#include <thread>

namespace {

std::string session_like(int tabs)
{
    zuvo::Json doc;
    doc["version"] = 1;
    doc["activeTabId"] = "tab-1";
    doc["tabs"] = zuvo::Json::array();
    for (int i = 0; i < tabs; ++i)
        doc["tabs"].push_back({ { "id", "tab-" + std::to_string(i) },
                                { "url", "https://example.org/page/" + std::to_string(i) },
                                { "title", "A page title number " + std::to_string(i) },
                                { "zoom", 1.25 } });
    return zuvo::to_pretty_json(doc);
}

void strict_parse(benchmark::State& state)
{
    std::string text = session_like(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zuvo::parse_json(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(strict_parse)->Arg(10)->Arg(1000);

void reference_nlohmann_parse(benchmark::State& state)
{
    std::string text = session_like(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zuvo::Json::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(reference_nlohmann_parse)->Arg(10)->Arg(1000);

// A bridge call that saves a whole bookmark tree, as the interface sends it: the command's name
// and its arguments as JSON text, 220,000 bookmarks in one folder (about 39 MB). The bridge reads
// a call over 1 MB with the reader for large texts; the strict reader is the reference.
std::string bookmark_save_call(int bookmarks)
{
    zuvo::Json children = zuvo::Json::array();
    for (int i = 0; i < bookmarks; ++i)
        children.push_back({ { "id", "bookmark-1700000000000000000-" + std::to_string(i) },
                             { "type", "bookmark" },
                             { "title", "Bookmark " + std::to_string(i) + " \"quoted\"" },
                             { "url", "https://example.org/some/path/" + std::to_string(i) + "?q=a&b=c" } });
    zuvo::Json folder { { "id", "folder-1" }, { "type", "folder" }, { "title", "Imported" }, { "children", children } };
    zuvo::Json args { { "bookmarks", zuvo::Json::array({ folder }) } };
    return zuvo::to_compact_json(zuvo::Json::array({ "save_bookmarks", zuvo::to_compact_json(args) }));
}

void large_call_parse(benchmark::State& state)
{
    std::string text = bookmark_save_call(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zuvo::parse_large_json(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(large_call_parse)->Arg(220000)->Unit(benchmark::kMillisecond);

void reference_strict_call_parse(benchmark::State& state)
{
    std::string text = bookmark_save_call(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zuvo::parse_json(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(reference_strict_call_parse)->Arg(220000)->Unit(benchmark::kMillisecond);

// The benchmark thread acts as a worker; a second thread turns the GLib default context.
void main_thread_round_trip(benchmark::State& state)
{
    zuvo::reset_main_thread_for_tests();
    std::atomic<bool> stop = false;
    std::atomic<bool> ready = false;
    std::thread main_loop([&] {
        g_main_context_acquire(g_main_context_default());
        zuvo::set_main_thread();
        ready = true;
        while (!stop)
            g_main_context_iteration(nullptr, TRUE);
        g_main_context_release(g_main_context_default());
    });
    while (!ready)
        std::this_thread::yield();
    for (auto _ : state)
        benchmark::DoNotOptimize(zuvo::call_on_main([] { return 1; }));
    stop = true;
    g_main_context_wakeup(g_main_context_default());
    main_loop.join();
    zuvo::reset_main_thread_for_tests();
}
BENCHMARK(main_thread_round_trip)->UseRealTime();

// The same closure-and-answer trip to a thread of a one-thread pool instead of the GLib loop.
void reference_pool_round_trip(benchmark::State& state)
{
    zuvo::ThreadPool pool("bench", 1, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.submit([] { return 1; }).receive());
}
BENCHMARK(reference_pool_round_trip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
