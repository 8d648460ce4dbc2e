// Zuvo: `zuvo [--private] <url>`. A second launch hands its command line to the running
// browser and ends; the first builds the GTK platform, serves it the embedded interface
// and starts the browser in its window "main".

#include "browser/launch.h"
#include "browser/tabs.h"
#include "core/crash_evidence.h"
#include "core/main_thread.h"
#include "core/paths.h"
#include "core/pools.h"
#include "platform/gtk/gtk_platform.h"
#include "services/launch.h"
#include "session.h"
#include "setup.h"
#include "single_instance.h"

#if __has_include("config/embedded_assets.h")
#include "config/embedded_assets.h"
#define ZUVO_HAVE_EMBEDDED_ASSETS 1
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

namespace {

zuvo::platform::AssetProvider interface_assets()
{
#ifdef ZUVO_HAVE_EMBEDDED_ASSETS
    return zuvo::config::make_asset_provider(zuvo::config::embedded_asset_source());
#else
    return [](const std::string&) -> std::optional<zuvo::platform::AssetResponse> {
        return zuvo::platform::AssetResponse {
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zuvo</title></head>"
            "<body><h1>Zuvo</h1></body></html>",
            "text/html",
            { { "Content-Security-Policy", "default-src 'self'; script-src 'self'" } },
        };
    };
#endif
}

std::vector<std::string> arguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    // A fault leaves its backtrace on standard error (scripts/run also keeps it in a file and
    // raises the core size limit).
    zuvo::keep_crash_evidence("zuvo", false);
    // A bad command line at first start is ignored: the browser starts without a request.
    const auto launch = zuvo::parse_launch_args(argc, argv);

    // A running browser takes this launch; this process then ends without a window. Otherwise
    // this process claims the single-instance socket before anything else, so a launch at
    // the same moment finds it (and waits in its queue until the listener serves).
    std::unique_ptr<zuvo::InstanceListener> listener;
    auto socket_path = zuvo::single_instance_socket_path();
    if (socket_path) {
        std::error_code error;
        const auto cwd = std::filesystem::current_path(error).string();
        auto role = zuvo::hand_over_or_claim(*socket_path, cwd, arguments(argc, argv), std::chrono::seconds(15));
        if (role && role->handed_over)
            return 0;
        if (role) {
            listener = std::move(role->listener);
        } else if (role.message().rfind("another browser holds ", 0) == 0) {
            // Starting a second browser on the same profile would corrupt its files.
            std::fprintf(stderr, "Could not reach the running browser: %s\n", role.message().c_str());
            return 1;
        } else {
            std::fprintf(stderr, "Single-instance support is off: %s\n", role.message().c_str());
        }
    } else {
        std::fprintf(stderr, "Single-instance support is off: %s\n", socket_path.message().c_str());
    }

    // The web views keep their data in the data directory, so it must exist before the
    // platform; its failure is reported as start-up's.
    auto data_dir = zuvo::ensure_app_data_dir();
    if (!data_dir)
        return zuvo::report_setup_failure(data_dir.error());
    zuvo::platform::PlatformOptions options;
    options.data_dir = data_dir.value();
    options.cache_dir = options.data_dir / "cache";
    options.quit_on_last_window_closed = true;
    options.prebuilt_rule_lists.push_back(zuvo::platform::starter_rule_list());
    auto platform = zuvo::platform::create_gtk_platform(options);
    if (!platform.ok()) {
        std::fprintf(stderr, "error while running browser: %s\n", platform.message().c_str());
        return zuvo::kStartupFailureStatus;
    }
    auto& app = *platform.value();
    app.set_asset_provider(interface_assets());

    // Never destroyed: detached threads (download monitors) may use it until the process ends.
    auto& state = *new zuvo::BrowserState;

    if (listener) {
        // Launches that come while the browser starts wait for its interface.
        zuvo::services::hold_second_launches();
        listener->serve(
            [&app](std::vector<std::string> args, std::string cwd) { zuvo::handle_second_launch(app, args, cwd); });
    }

    zuvo::BrowserApp browser(app, state);
    if (auto status = browser.start(launch))
        return *status;
    app.run();

    // Title changes wait for the next turn of the loop, which will not come: save the state
    // as it is now, and let the session writer finish before the process ends.
    (void)zuvo::persist_session(state);
    (void)zuvo::wait_for_session_writes();
    listener.reset();
    zuvo::main_thread_stopped();
    // Quitting takes the same time whatever the number of tabs: work still running on the pools
    // (an icon fetch, a list download) gets a moment, then the process ends without taking its
    // views down one by one. Their web processes end with their connection to it, and a
    // database write cut short is a transaction SQLite rolls back.
    auto stopped = std::async(std::launch::async, [] { zuvo::shutdown_pools(); });
    (void)stopped.wait_for(std::chrono::seconds(2));
    std::fflush(nullptr);
    std::_Exit(0);
}
