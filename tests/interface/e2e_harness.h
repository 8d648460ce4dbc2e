// The real browser in this test process under Xvfb, for the end-to-end tests of the
// interface: temporary XDG directories, the GTK platform and the app started as `zuvo`
// would start them, and scripts evaluated in the interface's web view of "main".

#pragma once

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"
#include "setup.h"
#include "support/http_server.h"
#include "support/time_limits.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace zuvo::e2e {

// The limit of every wait on a script's answer, a window or a pixel, scaled by the tests' time
// factor (support/time_limits.h).
inline const std::chrono::milliseconds kLimit = zuvo::testing::wait_limit();

// A small HTML page titled `title`.
zuvo::testing::HttpResponse page(const std::string& title);

// A JSON string literal for a script.
std::string js_string(const std::string& text);

// The web processes started under this one (the engine may start them through a sandbox).
std::set<pid_t> web_processes();

// A rectangle in screen coordinates.
struct ScreenBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int centre_x() const { return left + width / 2; }
    int centre_y() const { return top + height / 2; }
};

class BrowserHarness : public ::testing::Test {
protected:
    // A fresh "/tmp/<prefix>-XXXXXX" with data, cache, config and run folders, made the
    // XDG directories of this process (and GSettings kept in memory).
    static void make_dirs(const std::string& prefix);

    // Removes those directories, once WebKit's processes have stopped writing there
    // (support/folders.h); a failure when they cannot be removed.
    static void remove_dirs();

    // Creates the platform and the app on those directories and starts it with `args`.
    static void launch_browser(const std::vector<std::string>& args);

    // launch_browser, then waits until the interface shows the tabs.
    static void launch_showing_tabs(const std::vector<std::string>& args);

    // Opens tabs in "main" with Ctrl+T, pressed as a user presses it, until it has `count`.
    // Built with the X input helpers (tab_keys.cpp), for the tests that link them.
    static void open_tabs(std::size_t count);

    // Closes every window and turns the loop until the platform has none left (at most `settle`
    // more for what their closing sets off: a window's views going, the session written).
    static void close_windows(std::chrono::milliseconds settle);

    // Evaluates `script` in the interface of `window` and answers its value as JSON.
    static Result<std::string> eval(const std::string& script, const std::string& window = "main");

    // Turns the loop until `done` holds; after the time limit it prints where it waited, for
    // `what`, and what the probes saw last (support/time_limits.h), and answers false.
    static bool eventually(const std::function<bool()>& done, const std::string& what = "a condition",
                           std::source_location where = std::source_location::current());

    // Waits until everything sent before has been handled: the X server has taken the input
    // (a round trip), the loop has nothing ready, the interface of `window` has answered a
    // script (it handles what arrives in order) and the loop is idle again. What a test then
    // finds not to have happened (a second close, a menu closed) did not happen.
    static void wait_handled(const std::string& window = "main");

    static bool script_answers(const std::string& script, const std::string& expected,
                               const std::string& window = "main",
                               std::source_location where = std::source_location::current());

    // Where the first element matching `selector` in the interface of `window` lies on the
    // screen; none while there is no such element.
    static std::optional<ScreenBox> screen_box(const std::string& selector, const std::string& window = "main");

    static std::optional<TabState> active_tab();

    // The screen point at (`fx`, `fy`) of the box of the first element matching `selector`
    // (0.5, 0.5: its centre), in the interface of "main".
    static std::optional<std::pair<int, int>> screen_point_of(const std::string& selector, double fx = 0.5,
                                                              double fy = 0.5);

    // The ids of the core's tabs of `window`, in its order.
    static std::vector<std::string> tab_ids_of(const std::string& window);

    // Closes the windows, frees the app and the platform, lets the session writer finish and
    // removes the test's folders.
    static void shut_down_browser();

    static inline std::filesystem::path s_root;
    static inline platform::Platform* s_platform = nullptr;
    static inline BrowserState* s_state = nullptr;
    static inline BrowserApp* s_app = nullptr;
};

} // namespace zuvo::e2e
