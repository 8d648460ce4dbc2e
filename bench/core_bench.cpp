// Core utilities: strict JSON parsing (duplicate-key checks, our own value builder) next to
// nlohmann's own parser on the same text; a whole bookmark tree's bridge call read by the reader
// for large texts next to the strict reader; Ctrl+Tab's call at 10 and 1,000 tabs read as the
// bridge reads it next to the strict reader; the main-thread hand-off round trip next to the same
// trip to a pool thread.
#include "commands/binding.h"
#include "core/json.h"
#include "core/main_thread.h"
#include "core/pools.h"
#include "platform/platform.h"

#include <atomic>
#include "interleaved.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <string>
#include <thread>
#include <vector>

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

// Ctrl+Tab's call as the interface sends it: the window's cycle order, every tab id, in the
// arguments' text. Read as the bridge reads each call (the name and the arguments' text, then
// the arguments), next to the strict reader the bridge used for calls under 1 MB before.
std::string cycle_call(int tabs)
{
    zuvo::Json ids = zuvo::Json::array();
    for (int i = 1; i <= tabs; ++i)
        ids.push_back("tab-" + std::to_string(i));
    zuvo::Json args { { "backwards", false }, { "orderedTabIds", ids }, { "knownRevision", 1234 } };
    return zuvo::to_compact_json(zuvo::Json::array({ "cycle_tab", zuvo::to_compact_json(args) }));
}

// The order as the bridge binds it for the command.
std::vector<std::string> ordered_ids(const std::string& args_json)
{
    auto payload = zuvo::bridge::Payload::from_text(args_json);
    auto ids = zuvo::bridge::bind_arg<std::optional<std::vector<std::string>>>("cycle_tab", "orderedTabIds", payload);
    return std::move(**ids);
}

// The arguments read by the strict reader, as the bridge read them before.
std::vector<std::string> strict_ordered_ids(const std::string& args_json)
{
    auto args = zuvo::parse_json(args_json);
    std::vector<std::string> ids;
    for (const auto& id : (*args)["orderedTabIds"])
        ids.push_back(id.get<std::string>());
    return ids;
}

void cycle_call_read(benchmark::State& state)
{
    std::string text = cycle_call(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto call = zuvo::platform::read_call(text);
        benchmark::DoNotOptimize(ordered_ids(call->args_json));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(cycle_call_read)->Arg(10)->Arg(1000);

void reference_strict_cycle_call_read(benchmark::State& state)
{
    std::string text = cycle_call(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto call = zuvo::parse_json(text);
        benchmark::DoNotOptimize(strict_ordered_ids((*call)[1].get<std::string>()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(reference_strict_cycle_call_read)->Arg(10)->Arg(1000);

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

ZUVO_BENCHMARK_INTERLEAVED_MAIN()
