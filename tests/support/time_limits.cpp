/*
 * Gives tests scaled time limits, a polling wait, and a record of the last thing observed. Probes
 * store their observation in one mutex-guarded string, which both a timed-out wait and a test
 * listener print, so a failure shows more than its condition. The listener empties the string as
 * each test starts, so nothing carries over.
 */
#include "support/time_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifndef ZUVO_TEST_TIME_SCALE_DEFAULT
#define ZUVO_TEST_TIME_SCALE_DEFAULT 3
#endif

namespace zuvo::testing {

namespace {

std::mutex s_seen_mutex;
std::string s_seen;

double read_scale()
{
    const double fallback = ZUVO_TEST_TIME_SCALE_DEFAULT;
    const char* text = std::getenv("ZUVO_TEST_TIME_SCALE");
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Stopping before the end of the text rejects input such as "2x", which would otherwise pass
    // as 2.
    if (*end != '\0' || !std::isfinite(value) || value <= 0) {
        std::fprintf(stderr, "ZUVO_TEST_TIME_SCALE=%s is not a positive number; using %g\n", text, fallback);
        return fallback;
    }
    return value;
}

// Every failed assertion says what the waits saw last: a wait that returned false to an
// ASSERT_TRUE otherwise only names its condition.
class SeenPrinter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { note_seen({}); }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed())
            return;
        if (auto seen = last_seen(); !seen.empty())
            std::fprintf(stderr, "  (last seen: %s)\n", seen.c_str());
    }
};

// Registered during static initialisation, before main runs the tests. The listener list takes
// ownership of the printer.
const bool s_printer_added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeenPrinter);
    return true;
}();

std::string seconds_text(std::chrono::milliseconds limit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(limit.count()) / 1000);
    return text;
}

} // namespace

double time_scale()
{
    // Read once, on first use; later changes to the environment have no effect.
    static const double scale = read_scale();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    // At scale 1.5, 25 ms becomes 37.5 and rounds to 38.
    return std::chrono::milliseconds(std::llround(double(limit.count()) * time_scale()));
}

std::chrono::milliseconds wait_limit()
{
    return scaled(std::chrono::seconds(20));
}

void note_seen(std::string what)
{
    constexpr std::size_t kMost = 600;
    // Counted in bytes, and cut before the lock is taken, so a long page text cannot flood the
    // failure output.
    if (what.size() > kMost)
        what = what.substr(0, kMost) + "…";
    std::lock_guard guard(s_seen_mutex);
    s_seen = std::move(what);
}

std::string last_seen()
{
    // Returns a copy, so callers print it without holding the lock.
    std::lock_guard guard(s_seen_mutex);
    return s_seen;
}

void report_timeout(const std::string& what, std::chrono::milliseconds limit, std::source_location where)
{
    const auto seen = last_seen();
    std::fprintf(stderr, "%s:%u: waited %s (time scale %g) for %s; last seen: %s\n", where.file_name(),
                 unsigned(where.line()), seconds_text(limit).c_str(), time_scale(), what.c_str(),
                 seen.empty() ? "nothing" : seen.c_str());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what,
                std::source_location where)
{
    // A steady clock keeps system time changes from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, as the condition may have come true during the final sleep; with a zero limit
    // this is the only check.
    if (done())
        return true;
    report_timeout(what, limit, where);
    return false;
}

} // namespace zuvo::testing
