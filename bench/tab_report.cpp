// A window's tab report at 1,000 tabs when one page's title changed: what the core makes and
// sends now (the changed tab, numbered from the last snapshot the window was sent) next to
// the whole numbered snapshot every report carried before, made from the same tabs.
#include "browser/tabs.h"
#include "core/json.h"

#include "interleaved.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

std::vector<zuvo::TabState> window_tabs(int count)
{
    std::vector<zuvo::TabState> tabs;
    for (int i = 0; i < count; ++i) {
        auto tab = zuvo::TabState::new_in_window("tab-" + std::to_string(i), "", i == 0, false, "main");
        tab.url = "https://example.org/articles/" + std::to_string(i) + "/a-page-with-a-longer-address";
        tab.title = "An article title of ordinary length, number " + std::to_string(i);
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

void change_report(benchmark::State& state)
{
    auto tabs = window_tabs(int(state.range(0)));
    zuvo::SnapshotRecords records;
    auto revision = records.record("main", zuvo::snapshot(tabs));
    std::size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        tabs[1].title = "Inbox (" + std::to_string(++n) + ")";
        auto change = records.change_since("main", revision, zuvo::snapshot(tabs));
        revision = change->revision;
        auto text = zuvo::to_compact_json(zuvo::Json(*change));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(change_report)->Arg(10)->Arg(1000);

void reference_whole_report(benchmark::State& state)
{
    auto tabs = window_tabs(int(state.range(0)));
    zuvo::SnapshotRecords records;
    std::size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        tabs[1].title = "Inbox (" + std::to_string(++n) + ")";
        auto now = zuvo::snapshot(tabs);
        auto text = zuvo::to_compact_json(zuvo::numbered_snapshot_json(now, records.record("main", now)));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(reference_whole_report)->Arg(10)->Arg(1000);

} // namespace

ZUVO_BENCHMARK_INTERLEAVED_MAIN()
