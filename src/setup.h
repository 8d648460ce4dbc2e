#pragma once
// Start-up: from a constructed platform to the running browser. The command line has been
// parsed (launch.h) and a second launch has already handed off before this runs.

#include "browser/launch.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

namespace bridge {
class Dispatcher;
}

inline constexpr int kStartupFailureStatus = 101;

// Prints "Failed to setup app: …" for a failed start-up and answers its exit status.
int report_setup_failure(const Error& error);

// Begins reading the filter settings; run before the window is made. A large file (EasyList's
// runs to megabytes) is read on a worker, which calls `when_read` when done: the first pages'
// loads wait for it (BrowserState::after_filter_settings_read), not the main thread.
Status start_reading_filter_settings(BrowserState& state, std::function<void()> when_read);

// The setup hook, once, with "main" open: ties the state to its files, restores the saved
// tabs into "main", opens the launch address in a tab of its own (or, with neither, one blank
// tab), lays the page views out and writes the session.
Status setup_app(platform::Platform& app, BrowserState& state, const LaunchArgs& launch);

// A second launch's arguments, on a worker thread: raises the focused browser window (or
// "main") and hands it the request.
void handle_second_launch(platform::Platform& app, const std::vector<std::string>& args,
                          const std::string& working_directory);

// Window events of every window: a further browser window's destruction cleans up its tabs.
void handle_window_event(platform::Platform& app, BrowserState& state, const platform::WindowEvent& event);

class BrowserApp {
public:
    BrowserApp(platform::Platform& app, BrowserState& state);
    ~BrowserApp();

    // Installs the hooks and the command dispatcher, creates "main" and runs setup_app.
    // On failure prints "Failed to setup app: …", says so in a window until the user closes
    // it, and answers the exit status.
    std::optional<int> start(const LaunchArgs& launch);

private:
    int fail_start(const Error& error);
    // Says why start-up failed in a window; the loop quits once it is answered (true at once
    // on a platform that answers it at once).
    std::shared_ptr<bool> show_start_failure(const Error& error);
    // On the main thread once the worker has read the filter settings.
    void finish_filter_settings_read();

    platform::Platform& m_app;
    BrowserState& m_state;
    std::unique_ptr<bridge::Dispatcher> m_dispatcher;
    // Work posted to the main thread finds it gone once the app is.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace zuvo
