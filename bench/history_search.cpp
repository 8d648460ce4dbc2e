// The history search and list over 100,000 visits and 5,000 cached icons, through the
// browser database next to the same SQL through SQLite's C API in the same run; and the
// import of a 10,000-bookmark file.

#include "browser/bookmarks_html.h"
#include "browser/database.h"

#include <sqlite3.h>

#include "interleaved.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zuvo;

namespace {

// Times the history query of BrowserDatabase against the same SQL through SQLite's C API, both on
// one database file. The first history benchmark to run builds the shared Fixture, which fills the
// file and keeps one connection for each path. Separate benchmarks time each path alone;
// history_pair and history_apart run both in one loop and report medians and the overhead in
// percent as counters. The import and parse benchmarks use a generated bookmark file instead and
// do not touch the fixture.
constexpr int visit_count = 100000;
constexpr int icon_count = 5000;
// Cuts off both queries. The search for topic1 also matches topic10 to topic19, 11 of the 37
// topics or about 29,700 visits, so search and list each return 10,000 rows.
constexpr std::int64_t limit = 10000;

// One statement serves search and list: a null ?1 switches the filter off. The left join keeps
// visits without an icon and gives them a null data_url.
const char* search_sql
    = "SELECT h.id, h.url, h.title, h.visited_at, f.data_url FROM history_visits h LEFT JOIN favicons f ON "
      "f.page_url = h.url WHERE (?1 IS NULL OR h.title LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR h.url LIKE ?1 ESCAPE "
      "'\\' COLLATE NOCASE) ORDER BY h.id DESC LIMIT ?2";

std::filesystem::path make_temp_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-bench-XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer, so pattern is the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// dir is declared before db because the database file is opened inside it. The optional lets the
// constructor fill db late and the destructor close it early.
struct Fixture {
    std::filesystem::path dir = make_temp_directory();
    std::optional<BrowserDatabase> db;
    sqlite3* raw = nullptr;

    Fixture()
    {
        db.emplace(std::move(BrowserDatabase::open((dir / "browser.sqlite").string())).value());
        std::string fill = "BEGIN;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(visit_count)
            + ") INSERT INTO history_visits(url, title, visited_at) SELECT 'https://site' || (i % 2000) || "
              "'.example/page/' || i, 'Page ' || i || ' about topic' || (i % 37), 1700000000 + i FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(icon_count)
            + ") INSERT INTO favicons(page_url, icon_url, mime_type, data_url, updated_at) SELECT 'https://site' || "
              "((i * 20) % 2000) || '.example/page/' || (i * 20), 'https://icon.example/' || i, 'image/png', "
              "'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk' || i, 0 FROM n;"
              "COMMIT;";
        if (!db->connection().execute_batch(fill).ok())
            std::abort();
        // Opened after the commit, so this connection sees the filled tables. NOMUTEX leaves out
        // the connection's own lock, so only one thread at a time may use it.
        if (sqlite3_open_v2((dir / "browser.sqlite").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK)
            std::abort();
    }
    ~Fixture()
    {
        // Closing succeeds only when every statement on raw is finalized, which each benchmark
        // does after its loop. db is reset by hand because members are destroyed after this body,
        // when the directory would already be gone.
        sqlite3_close(raw);
        db.reset();
        std::filesystem::remove_all(dir);
    }
};

Fixture& fixture()
{
    // Built on the first call, which each history benchmark makes before its timed loop, so
    // filling the tables is in no figure. It is destroyed when the program exits.
    static Fixture instance;
    return instance;
}

// The same statement, rows read into the same entries, with nothing of our layer in between.
std::vector<HistoryEntry> raw_history(sqlite3_stmt* statement, const char* pattern)
{
    // SQLite refuses new bindings on a statement that is still being stepped, so it is reset
    // first. A reset keeps the old bindings, which is why the null is bound explicitly below.
    sqlite3_reset(statement);
    if (pattern)
        sqlite3_bind_text(statement, 1, pattern, -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, 1);
    sqlite3_bind_int64(statement, 2, limit);
    std::vector<HistoryEntry> entries;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        HistoryEntry entry;
        entry.id = std::to_string(sqlite3_column_int64(statement, 0));
        entry.url.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                         sqlite3_column_bytes(statement, 1));
        entry.title.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                           sqlite3_column_bytes(statement, 2));
        std::int64_t visited_at = sqlite3_column_int64(statement, 3);
        // A negative time becomes 0; cast directly, -1 would turn into 18446744073709551615.
        entry.visited_at = visited_at < 0 ? 0 : static_cast<std::uint64_t>(visited_at);
        // Null means that the join found no icon, and favicon stays empty, as for 19 of 20 visits
        // here.
        if (sqlite3_column_type(statement, 4) != SQLITE_NULL)
            entry.favicon.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 4)),
                                  sqlite3_column_bytes(statement, 4));
        entries.push_back(std::move(entry));
    }
    // Ends the statement's read transaction, so the raw connection holds no lock on the file
    // between calls.
    sqlite3_reset(statement);
    return entries;
}

void BM_HistorySearch_Database(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // The database takes the bare search text, the raw path a finished LIKE pattern with its
        // wildcards.
        auto found = f.db->history(std::string("topic1"), limit);
        benchmark::DoNotOptimize(found);
    }
}

void BM_HistorySearch_RawSqlite(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3_stmt* statement = nullptr;
    // Prepared once before the loop, so the raw figures hold binding, stepping and copying but no
    // SQL compilation.
    sqlite3_prepare_v2(f.raw, search_sql, -1, &statement, nullptr);
    for (auto _ : state) {
        auto found = raw_history(statement, "%topic1%");
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(statement);
}

void BM_HistoryList_Database(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // No search text asks for the unfiltered list, the counterpart of the null pattern in the
        // raw benchmark.
        auto found = f.db->history(std::nullopt, limit);
        benchmark::DoNotOptimize(found);
    }
}

void BM_HistoryList_RawSqlite(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(f.raw, search_sql, -1, &statement, nullptr);
    for (auto _ : state) {
        auto found = raw_history(statement, nullptr);
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(statement);
}

// Both paths alternately in one loop, so the ratio sees the same machine load.
void history_pair(benchmark::State& state, const char* search, const char* pattern)
{
    auto& f = fixture();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(f.raw, search_sql, -1, &statement, nullptr);
    // A null search stays an empty optional and asks for the whole list. Callers pass search and
    // pattern as a matching pair, both null or both for the same text.
    std::optional<std::string> ours;
    if (search)
        ours = search;
    // The time the library reports for a round covers both paths together, so each call is also
    // timed by itself and the result goes out through the counters.
    std::vector<double> database_times, raw_times;
    using Clock = std::chrono::steady_clock;
    auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    bool database_first = true;
    for (auto _ : state) {
        // The path that runs second finds warmer caches, so the order swaps every round.
        Result<std::vector<HistoryEntry>> a = std::vector<HistoryEntry>();
        std::vector<HistoryEntry> b;
        // The clock is read right after the call, so checking and freeing the rows falls outside
        // both samples.
        auto run_database = [&] {
            auto start = Clock::now();
            a = f.db->history(ours, limit);
            database_times.push_back(milliseconds(Clock::now() - start));
        };
        auto run_raw = [&] {
            auto start = Clock::now();
            b = raw_history(statement, pattern);
            raw_times.push_back(milliseconds(Clock::now() - start));
        };
        if (database_first) {
            run_database();
            run_raw();
        } else {
            run_raw();
            run_database();
        }
        database_first = !database_first;
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // ok is tested first because a failed result has no rows to count. Only the number of rows
        // is compared, not their content.
        if (!a.ok() || a->size() != b.size())
            state.SkipWithError("the two paths disagree");
    }
    sqlite3_finalize(statement);
    // Takes the upper middle value for an even count: 1, 2, 3, 4 gives 3. Without samples it gives
    // 0, which the division below guards against.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double database_ms = median(database_times), raw_ms = median(raw_times);
    state.counters["database_ms"] = database_ms;
    state.counters["raw_ms"] = raw_ms;
    // Extra time of the database path relative to the raw one: 6.3 ms against 6.0 ms gives 5
    // percent.
    state.counters["overhead_pct"] = raw_ms > 0 ? (database_ms / raw_ms - 1.0) * 100.0 : 0.0;
}

// The check on the paired loop, which makes each path follow the other's cache use: each path
// run apart, in blocks of ten calls of one path then ten of the other (the load still seen by
// both), each call timed on its own.
void history_apart(benchmark::State& state, const char* search, const char* pattern)
{
    auto& f = fixture();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(f.raw, search_sql, -1, &statement, nullptr);
    std::optional<std::string> ours;
    if (search)
        ours = search;
    std::vector<double> database_times, raw_times;
    using Clock = std::chrono::steady_clock;
    auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // One round makes 20 calls. Only the first call of a block finds the caches as the other path
    // left them, one sample in ten, which hardly moves a median.
    constexpr int block = 10;
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            auto start = Clock::now();
            auto found = f.db->history(ours, limit);
            database_times.push_back(milliseconds(Clock::now() - start));
            benchmark::DoNotOptimize(found);
        }
        for (int i = 0; i < block; ++i) {
            auto start = Clock::now();
            auto found = raw_history(statement, pattern);
            raw_times.push_back(milliseconds(Clock::now() - start));
            benchmark::DoNotOptimize(found);
        }
    }
    sqlite3_finalize(statement);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double database_ms = median(database_times), raw_ms = median(raw_times);
    // Same counter names as in the paired loop, so the two results can be laid side by side.
    state.counters["database_ms"] = database_ms;
    state.counters["raw_ms"] = raw_ms;
    state.counters["overhead_pct"] = raw_ms > 0 ? (database_ms / raw_ms - 1.0) * 100.0 : 0.0;
}

void BM_HistorySearch_Apart(benchmark::State& state)
{
    history_apart(state, "topic1", "%topic1%");
}
void BM_HistoryList_Apart(benchmark::State& state)
{
    history_apart(state, nullptr, nullptr);
}

void BM_HistorySearch_Pair(benchmark::State& state)
{
    history_pair(state, "topic1", "%topic1%");
}
void BM_HistoryList_Pair(benchmark::State& state)
{
    history_pair(state, nullptr, nullptr);
}

std::string bookmark_file(int count)
{
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    // Folders hold 100 bookmarks each, so count is rounded down to whole hundreds: 250 gives 200
    // bookmarks.
    for (int folder = 0; folder < count / 100; ++folder) {
        html += "    <DT><H3 ADD_DATE=\"1700000000\">Folder " + std::to_string(folder) + "</H3>\n    <DL><p>\n";
        for (int i = 0; i < 100; ++i) {
            // Numbers run on across folders, so every address is different: entry 7 of folder 3 is
            // 307.
            std::string n = std::to_string(folder * 100 + i);
            // The escaped ampersand and quotes give the parser entities to decode in every address
            // and title.
            html += "        <DT><A HREF=\"https://site" + n + ".example/path?q=" + n
                + "&amp;x=1\" ADD_DATE=\"1700000000\">Bookmark &quot;" + n + "&quot; title</A>\n";
        }
        html += "    </DL><p>\n";
    }
    return html + "</DL><p>\n";
}

void BM_ImportBookmarkFile10000(benchmark::State& state)
{
    const std::string html = bookmark_file(10000);
    auto dir = make_temp_directory();
    int run = 0;
    for (auto _ : state) {
        // Opening the database is left out of the time. Each round gets a new file,
        // import0.sqlite, import1.sqlite and so on, so no import meets the bookmarks of an earlier
        // one. db is destroyed at the end of the round, while the clock runs.
        state.PauseTiming();
        auto db
            = std::move(BrowserDatabase::open((dir / ("import" + std::to_string(run++) + ".sqlite")).string())).value();
        state.ResumeTiming();
        auto tree = db.import_bookmarks_html(html);
        // 10,000 bookmarks make 100 folders, expected as children of the tree's first node.
        if (!tree.ok() || tree->at(0).children.size() != 100)
            state.SkipWithError("import failed");
    }
    // Every database was closed at the end of its own round, so no file is open when the directory
    // goes.
    std::filesystem::remove_all(dir);
    state.counters["bytes"] = static_cast<double>(html.size());
}

// Parses the same text as the import benchmark but stores nothing, so the gap between the two
// figures shows what the rest of the import costs.
void BM_ParseBookmarkFile10000(benchmark::State& state)
{
    const std::string html = bookmark_file(10000);
    for (auto _ : state) {
        auto nodes = parse_bookmarks_html(html);
        benchmark::DoNotOptimize(nodes);
    }
}

} // namespace

BENCHMARK(BM_HistorySearch_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearch_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryList_Database)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryList_RawSqlite)->Unit(benchmark::kMillisecond);
// At least two seconds for the loops that report medians, so that these rest on more rounds.
BENCHMARK(BM_HistorySearch_Pair)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HistoryList_Pair)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HistorySearch_Apart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HistoryList_Apart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportBookmarkFile10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBookmarkFile10000)->Unit(benchmark::kMillisecond);

ZUVO_BENCHMARK_INTERLEAVED_MAIN()
