// bookmark_import: reading bookmark files that other tools and damaged files produce, next to
// a plain pass over the same bytes (counting '<' with memchr) as the reference of one run.
// Cases: unclosed anchors and folder titles (each end-tag search used to run to the end of
// the file), a file of unclosed comments' worth of tags, and a regular 10,000-bookmark file;
// each read by the scanner alone, imported whole into a fresh database, and imported as the
// import command does it (the file read, the import, the tree to the other windows and the
// Bookmarks menu rebuilt) on the headless platform. "!" after a command's time: it refused
// the file, with the sentence on standard error.
#include "browser/bookmarks_html.h"
#include "platform/headless/headless_platform.h"
#include "services/bookmarks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace

int main()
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
    int n = 0;
    for (const auto& c : cases) {
        std::size_t found = 0;
        const double scan = median_ms([&] { found = zuvo::parse_bookmarks_html(c.html).size(); });
        const double import = median_ms(
            [&] {
                auto db = zuvo::BrowserDatabase::open((dir / ("b" + std::to_string(n++) + ".sqlite")).string());
                if (db)
                    (void)db->import_bookmarks_html(c.html);
            },
            1);
        const auto file = dir / ("f" + std::to_string(n) + ".html");
        std::ofstream(file, std::ios::binary) << c.html;
        bool command_ok = false;
        const double command = median_ms(
            [&] {
                zuvo::BrowserState state;
                auto db = zuvo::BrowserDatabase::open((dir / ("c" + std::to_string(n++) + ".sqlite")).string());
                if (!db)
                    return;
                *state.database.lock() = std::move(db).value();
                auto answer = zuvo::services::import_bookmarks_html(app, state, "main", file.string());
                command_ok = answer.ok();
                if (!answer)
                    std::fprintf(stderr, "%s: %s\n", c.name, answer.message().c_str());
            },
            1);
        std::size_t tags = 0;
        const double reference = median_ms([&] {
            tags = 0;
            const char* p = c.html.data();
            const char* end = p + c.html.size();
            while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
                ++tags;
                ++p;
            }
        });
        std::printf("%-36s %10zu %12.1f %14.1f %13.1f%s %12.2f   (%zu top-level nodes, %zu tags)\n", c.name,
                    c.html.size(), scan, import, command, command_ok ? " " : "!", reference, found, tags);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
