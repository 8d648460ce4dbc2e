// How long the GUI, end-to-end and start-up tests wait for what they expect, from one place.
// Every limit bounds a wait on a condition (the request, the text, the pixel, the file), so
// a passing test takes as long as the browser needs, however large the limits; only a
// failing one waits them out. One factor, ZUVO_TEST_TIME_SCALE in the environment, scales
// them all (and CTest's limit on each test, when configuring); its default is
// ZUVO_TEST_TIME_SCALE_DEFAULT (cmake/ZuvoTesting.cmake says why it is what it is).

#pragma once

#include <chrono>
#include <functional>
#include <source_location>
#include <string>

namespace zuvo::testing {

// ZUVO_TEST_TIME_SCALE, or the default when it is unset or not a positive number.
double time_scale();

// `limit` scaled by the factor.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

// The wait for a script's answer, a page, a window or a pixel: 20 s on an idle machine.
std::chrono::milliseconds wait_limit();

// Records what a probe of a wait saw (a script's answer, a pixel's colour), so that a wait
// that runs out of time, and any failed assertion after it, can say what it saw last.
void note_seen(std::string what);
std::string last_seen();

// Prints, on standard error, that `what` did not come within `limit`, with what was seen last.
void report_timeout(const std::string& what, std::chrono::milliseconds limit,
                    std::source_location where = std::source_location::current());

// Polls `done` from this thread (no main loop turns) every 20 ms until it holds; after
// `limit` (already scaled) reports the timeout and answers false.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what,
                std::source_location where = std::source_location::current());

} // namespace zuvo::testing
