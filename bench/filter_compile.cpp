// filter_compile [LIST_FILE] [ROUNDS]: our EasyList compile next to WebKitGTK's compile of its
// output into its store and the look-up of the stored list, in one run: ROUNDS rounds (default
// 3), each compiling the list ours, with one site exception, then WebKit's, then looking it up;
// the figures are the medians. WebKit's compile is the larger part of a list update; ours is
// given as its share. Needs a display: xvfb-run -a.

#include "browser/filtering.h"
#include "browser/siphash.h"
#include "filter_compiler/compiler.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "support/checkout_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace zuvo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs one asynchronous store operation to its answer and times it.
template<typename Start>
Result<double> timed(platform::Platform& app, Start start)
{
    std::optional<Status> done;
    auto began = Clock::now();
    start([&](Status s) { done = std::move(s); });
    if (!platform::run_loop_until([&] { return done.has_value(); }, std::chrono::minutes(5)))
        return Error { "no answer from WebKit" };
    double elapsed = ms_since(began);
    if (!done->ok())
        return done->error();
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path file
        = argc > 1 ? fs::path(argv[1]) : fs::path(ZUVO_TESTDATA_DIR) / "easylist" / "easylist-202510221237.txt";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    setenv("GSETTINGS_BACKEND", "memory", 0);
    char pattern[] = "/tmp/zuvo-bench-filter-XXXXXX";
    fs::path root = mkdtemp(pattern);
    auto created = platform::create_gtk_platform({ root / "data", root / "cache", false });
    if (!created.ok()) {
        std::fprintf(stderr, "%s (run under xvfb-run -a)\n", created.message().c_str());
        return 1;
    }
    auto& app = *created.value();

    std::vector<double> ours, ours_with_exception, webkit, lookups;
    filters::CompileReport report;
    for (int round = 0; round < rounds; ++round) {
        auto began = Clock::now();
        auto r = filters::compile_filter_list(text);
        ours.push_back(ms_since(began));
        if (!r.ok()) {
            std::fprintf(stderr, "compile failed: %s\n", r.message().c_str());
            return 1;
        }
        report = std::move(r).value();
        began = Clock::now();
        if (!compile(text, { "example.com" }).ok())
            return 1;
        ours_with_exception.push_back(ms_since(began));
        std::string id = rule_list_identifier(report.rules_json);
        auto compiled = timed(app, [&](auto done) { app.compile_rule_list(id, report.rules_json, done); });
        if (!compiled.ok()) {
            std::fprintf(stderr, "WebKit refused the list: %s\n", compiled.message().c_str());
            return 1;
        }
        webkit.push_back(*compiled);
        auto found = timed(app, [&](auto done) { app.lookup_rule_list(id, done); });
        if (!found.ok())
            return 1;
        lookups.push_back(*found);
    }
    std::size_t rules = filters::count_content_rules(report.rules_json).value();
    std::printf("list %s: %zu bytes\n", file.c_str(), text.size());
    std::printf("candidate lines %zu, accepted %zu, rejected %zu, rules %zu\n",
                report.accepted_rules + report.rejected.size(), report.accepted_rules, report.rejected.size(), rules);
    std::printf("medians of %d rounds, each path once in a round:\n", rounds);
    std::printf("our compile:                          %9.1f ms  (%.1f%% of WebKit's compile)\n", median(ours),
                100.0 * median(ours) / median(webkit));
    std::printf("our compile with one site exception:  %9.1f ms\n", median(ours_with_exception));
    std::printf("WebKitGTK compile of the output:      %9.1f ms\n", median(webkit));
    std::printf("look-up of the stored list:           %9.1f ms\n", median(lookups));
    // The store keeps the compiled list in files of its own: what one list costs the profile's disk.
    std::uintmax_t stored = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data" / "content-rule-lists", error)) {
        std::error_code unreadable;
        if (entry.is_regular_file(unreadable))
            stored += entry.file_size(unreadable);
    }
    std::printf("the compiled list in WebKit's store:  %9.1f MB\n", double(stored) / (1024 * 1024));
    created.value().reset();
    fs::remove_all(root);
    return 0;
}
