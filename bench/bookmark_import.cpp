// bookmark_import: reading bookmark files that other tools and damaged files produce, next to
// a plain pass over the same bytes (counting '<' with memchr) as the reference of one run.
// Cases: unclosed anchors and folder titles (each end-tag search used to run to the end of
// the file), a file of unclosed comments' worth of tags, and a regular 10,000-bookmark file;
// each read by the scanner alone, imported whole into a fresh database, and imported as the
// browser runs the command: through the bridge on the headless platform with the application
// menu installed (the file read, the import, the tree to the other windows and the Bookmarks
// menu rebuilt; the interface keeps the tree it was answered, stored already). "!" after a
// command's time: it refused the file, with the sentence on standard error. Medians of three
// rounds, each path once in a round.
// Then 220,000 bookmarks read back from the database and written as the command's answer.
// Then, under a display, starts of the real program (`build/zuvo URL`, fresh profile each) with
// 220,000 bookmarks in its database against an empty profile, alternating: exec to the page
// loaded (its image requested from a loopback server), and to the start settled: the whole
// process tree takes no more than an idle window's CPU, so the interface's load of the tree is
// in it.
//   xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/bookmark_import [STARTS]
#include "bridge.h"
#include "browser/bookmarks_html.h"
#include "services/menu.h"
#include "platform/headless/headless_platform.h"
#include "services/bookmarks.h"

#ifdef ZUVO_BENCH_BROWSER_STARTS
#include "browser_process.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"
#include "support/images.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double zuvo_median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

template<typename F>
double median_ms(F&& run, int rounds = 3)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string repeat(const std::string& unit, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

std::string regular_file(int bookmarks)
{
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int folder = 0; folder < bookmarks / 100; ++folder) {
        html += "<DT><H3>Folder " + std::to_string(folder) + "</H3>\n<DL><p>\n";
        for (int i = 0; i < 100; ++i) {
            html += "<DT><A HREF=\"https://site" + std::to_string(i) + ".test/page/" + std::to_string(folder)
                + "\" ADD_DATE=\"1600000000\">Bookmark " + std::to_string(i) + "</A>\n<DD>About it\n";
        }
        html += "</DL><p>\n";
    }
    return html + "</DL><p>\n";
}

// One command through the bridge as the interface's view calls it, waited for.
std::pair<bool, std::string> call(zuvo::platform::HeadlessPlatform& app, const std::string& command,
                                  const std::string& args)
{
    auto outcome = app.invoke("main", command, args);
    if (!app.run_until([&] { return outcome->settled(); }))
        return { false, command + " never settled" };
    std::lock_guard guard(outcome->mutex);
    return { outcome->ok.value_or(false), outcome->text };
}

// `bookmarks` in one folder, as an import leaves them.
void fill_profile(const std::filesystem::path& database, int bookmarks)
{
    std::vector<zuvo::BookmarkNode> children;
    children.reserve(bookmarks);
    for (int i = 0; i < bookmarks; ++i)
        children.push_back(zuvo::BookmarkNode::bookmark("b" + std::to_string(i), "Bookmark " + std::to_string(i),
                                                        "https://site" + std::to_string(i % 1000) + ".test/page/"
                                                            + std::to_string(i)));
    auto db = zuvo::BrowserDatabase::open(database.string());
    if (!db
        || !db->save_bookmarks({ zuvo::BookmarkNode::folder("imported", "Imported Bookmarks", std::move(children)) }))
        std::fprintf(stderr, "could not fill %s\n", database.c_str());
}

// Reading the tree back as a start does (`load_bookmarks`: rows into nodes, folders given their
// children) and writing it as the command's answer, next to stepping the same rows and
// copying their texts alone.
void measure_tree_read(const std::filesystem::path& dir)
{
    constexpr int kBookmarks = 220000;
    const auto path = dir / "read.sqlite";
    fill_profile(path, kBookmarks);
    auto db = zuvo::BrowserDatabase::open(path.string());
    if (!db) {
        std::printf("\ntree read: skipped (%s)\n", db.message().c_str());
        return;
    }
    std::size_t read = 0;
    auto tree = db->load_bookmarks();
    std::size_t bytes = 0;
    std::size_t rows = 0;
    // Five rounds, each path once in turn.
    std::vector<double> loads, texts, through_values, references;
    for (int round = 0; round < 5; ++round) {
        loads.push_back(median_ms([&] { read = db->load_bookmarks()->front().children.size(); }, 1));
        texts.push_back(median_ms([&] { bytes = zuvo::to_json_text(*tree).text.size(); }, 1));
        through_values.push_back(median_ms([&] { bytes = zuvo::to_compact_json(zuvo::to_json(*tree)).size(); }, 1));
        references.push_back(median_ms(
            [&] {
                rows = 0;
                auto query = db->connection().prepare(
                    "SELECT b.id, b.parent_id, b.kind, b.title, b.url, b.description, f.data_url FROM bookmarks b LEFT "
                    "JOIN favicons f ON f.page_url = b.url ORDER BY b.parent_id, b.position, b.rowid");
                if (!query)
                    return;
                std::string copy;
                for (auto more = query->step(); more.ok() && *more; more = query->step()) {
                    for (int column = 0; column < 7; ++column)
                        if (auto value = query->column_optional_text(column); value.ok() && *value)
                            copy = std::move(**value);
                    ++rows;
                }
            },
            1));
    }
    const double load = zuvo_median(loads), text = zuvo_median(texts), through_value = zuvo_median(through_values),
                 reference = zuvo_median(references);
    std::printf(
        "\ntree read, %d bookmarks in one folder, medians of 5 rounds alternating: load_bookmarks %.1f ms (%zu read), the tree "
        "as the answer's text %.1f ms (%zu bytes; through a Json value %.1f ms); the rows stepped and their texts copied: %.1f ms (%zu "
        "rows)\n",
        kBookmarks, load, read, text, bytes, through_value, reference, rows);
}

#ifdef ZUVO_BENCH_BROWSER_STARTS

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBrowser = fs::path(ZUVO_BINARY_DIR) / "zuvo";
std::atomic<int> g_marks { 0 };

// CPU seconds of a process (every thread) or of one of its threads, from /proc.
double cpu_seconds(const std::string& stat_path)
{
    std::ifstream stat(stat_path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Start {
    double loaded_ms = -1; // exec to the page's image request
    double settled_ms = -1; // exec to the start of its first quiet second
    double process_cpu = 0, main_cpu = 0; // seconds, the whole tree and the browser's main thread, when settled
};

Start start_once(const zuvo::testing::HttpServer& server, int bookmarks, const fs::path& filled)
{
    Start start;
    zuvo::bench::Profile profile("zuvo-bench-bookmark-start");
    if (bookmarks > 0)
        fs::copy_file(filled, profile.session_path().parent_path() / "browser.sqlite");
    const int before = g_marks.load();
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = profile.spawn({ kBrowser.string(), server.url("/page") });
    if (pid <= 0)
        return start;
    const auto since
        = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count(); };
    if (!zuvo::bench::wait_until([&] { return g_marks.load() > before; }, 120s)) {
        zuvo::bench::stop(pid);
        return start;
    }
    start.loaded_ms = since();
    // Settled: the whole process tree (the browser, the interface's and the page's web
    // processes, the network processes) took at most 30 ms of CPU in a whole second (an idle
    // window still takes a clock tick now and then, which made "none at all" a matter of luck);
    // the start ends where that second began.
    const std::string main_thread = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
    struct Sample {
        double at_ms, process, main;
    };
    std::deque<Sample> window { { since(), zuvo::bench::tree_cpu(pid), cpu_seconds(main_thread) } };
    while (since() < 180000) {
        std::this_thread::sleep_for(50ms);
        window.push_back({ since(), zuvo::bench::tree_cpu(pid), cpu_seconds(main_thread) });
        while (window.size() > 2 && window.back().at_ms - window[1].at_ms >= 1000)
            window.pop_front();
        if (window.back().at_ms - window.front().at_ms >= 1000
            && window.back().process - window.front().process <= 0.030) {
            start.settled_ms = window.front().at_ms;
            start.process_cpu = window.front().process;
            start.main_cpu = window.front().main;
            break;
        }
    }
    zuvo::bench::stop(pid);
    return start;
}

void measure_starts(int runs, const fs::path& dir)
{
    if (!std::getenv("DISPLAY") || !fs::exists(kBrowser)) {
        std::printf("\nstarts: skipped (needs a display and %s)\n", kBrowser.c_str());
        return;
    }
    constexpr int kBookmarks = 220000;
    const auto filled = dir / "filled.sqlite";
    fill_profile(filled, kBookmarks);
    zuvo::testing::HttpServer server;
    server.route("/page",
                 zuvo::testing::HttpResponse { 200,
                                               "text/html; charset=utf-8",
                                               { { "Cache-Control", "no-store" } },
                                               "<!doctype html><title>Start</title><img src=\"/mark.png\">" });
    server.route("/mark.png", [](const zuvo::testing::HttpRequest&) {
        ++g_marks;
        return zuvo::testing::HttpResponse {
            200, "image/png", { { "Cache-Control", "no-store" } }, zuvo::testing::tiny_png()
        };
    });
    std::printf("\nstarts of build/zuvo, %d each alternating, load average before: %s\n", runs, load_average().c_str());
    std::vector<double> loaded[2], settled[2], process_cpu[2], main_cpu[2];
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            const int bookmarks = which == 0 ? 0 : kBookmarks;
            auto start = start_once(server, bookmarks, filled);
            loaded[which].push_back(start.loaded_ms);
            settled[which].push_back(start.settled_ms);
            process_cpu[which].push_back(start.settled_ms < 0 ? -1 : start.process_cpu);
            main_cpu[which].push_back(start.settled_ms < 0 ? -1 : start.main_cpu);
            std::printf("  %7d bookmarks: page loaded %7.0f ms, settled %7.0f ms, CPU of the tree %.2f s (browser's "
                        "main thread %.2f s)\n",
                        bookmarks, start.loaded_ms, start.settled_ms, start.process_cpu, start.main_cpu);
            std::fflush(stdout);
        }
    }
    using zuvo::bench::median;
    const char* names[2] = { "empty profile", "220,000 bookmarks" };
    for (int which = 0; which < 2; ++which)
        std::printf("%-18s median: page loaded %7.0f ms, settled %7.0f ms, CPU of the tree %.2f s (browser's main "
                    "thread %.2f s)\n",
                    names[which], median(loaded[which]), median(settled[which]), median(process_cpu[which]),
                    median(main_cpu[which]));
    std::printf("ratio (220,000 / empty): page loaded %.2f, settled %.2f, CPU %.2f, main thread CPU %.2f\n",
                median(loaded[1]) / median(loaded[0]), median(settled[1]) / median(settled[0]),
                median(process_cpu[1]) / median(process_cpu[0]), median(main_cpu[1]) / median(main_cpu[0]));
    std::printf("load average after: %s\n", load_average().c_str());
}

#endif

} // namespace

int main(int argc, char** argv)
{
    struct Case {
        const char* name;
        std::string html;
    };
    std::vector<Case> cases;
    cases.push_back({ "unclosed anchors, 80,000 (800 KB)", repeat("<a href=x>", 800000) });
    cases.push_back(
        { "unclosed anchors, 2.5 MB", repeat("<a href=x>", 2500000) + "<A HREF=\"https://a.test/\">A</A>" });
    cases.push_back(
        { "unclosed folder titles, 2.5 MB", repeat("<h3>t", 2500000) + "<DL><A HREF=\"https://a.test/\">A</A>" });
    cases.push_back(
        { "anchors then titles, 2.5 MB", repeat("<a href=x><h3>", 2500000) + "<A HREF=\"https://a.test/\">A</A>" });
    cases.push_back({ "10,000 bookmarks in 100 folders", regular_file(10000) });

    const auto dir = std::filesystem::temp_directory_path() / ("zuvo-bench-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%-36s %10s %12s %14s %14s %12s\n", "file", "bytes", "scan ms", "import ms", "command ms", "memchr ms");
    zuvo::platform::HeadlessPlatform app(zuvo::platform::PlatformOptions { dir / "data", dir / "cache", false });
    // The interface's window, which the commands take as their caller.
    (void)app.create_window({ .label = "main" });
    int n = 0;
    for (const auto& c : cases) {
        const auto file = dir / ("f" + std::to_string(n) + ".html");
        std::ofstream(file, std::ios::binary) << c.html;
        std::size_t found = 0;
        std::size_t tags = 0;
        bool command_ok = false;
        // Three rounds, each path once in turn, so that a busy machine weighs on all alike.
        std::vector<double> scans, imports, commands, references;
        for (int round = 0; round < 3; ++round) {
            scans.push_back(median_ms([&] { found = zuvo::parse_bookmarks_html(c.html).size(); }, 1));
            imports.push_back(median_ms(
                [&] {
                    auto db = zuvo::BrowserDatabase::open((dir / ("b" + std::to_string(n++) + ".sqlite")).string());
                    if (db)
                        (void)db->import_bookmarks_html(c.html);
                },
                1));
            commands.push_back(median_ms(
                [&] {
                    zuvo::BrowserState state;
                    auto db = zuvo::BrowserDatabase::open((dir / ("c" + std::to_string(n++) + ".sqlite")).string());
                    if (!db)
                        return;
                    *state.database.lock() = std::move(db).value();
                    (void)app.set_application_menu(zuvo::menu::build_application_menu());
                    zuvo::bridge::Dispatcher dispatcher(app, state);
                    dispatcher.install();
                    auto imported = call(app, "import_bookmarks_html",
                                         zuvo::to_compact_json(zuvo::Json { { "path", file.string() } }));
                    command_ok = imported.first;
                    if (!imported.first && round == 0)
                        std::fprintf(stderr, "%s: %s\n", c.name, imported.second.c_str());
                },
                1));
            references.push_back(median_ms(
                [&] {
                    tags = 0;
                    const char* p = c.html.data();
                    const char* end = p + c.html.size();
                    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
                        ++tags;
                        ++p;
                    }
                },
                1));
        }
        std::printf("%-36s %10zu %12.1f %14.1f %13.1f%s %12.2f   (%zu top-level nodes, %zu tags)\n", c.name,
                    c.html.size(), zuvo_median(scans), zuvo_median(imports), zuvo_median(commands),
                    command_ok ? " " : "!", zuvo_median(references), found, tags);
    }
    measure_tree_read(dir);
#ifdef ZUVO_BENCH_BROWSER_STARTS
    measure_starts(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5, dir);
#else
    (void)argc;
    (void)argv;
#endif
    std::filesystem::remove_all(dir);
    return 0;
}
