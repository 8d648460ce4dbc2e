/*
 * Runs the whole browser inside the test process and lets tests watch it and ask it questions. The
 * temporary folders come first, since launching reads s_root; then the platform, the state and the
 * app are made and shared through raw static pointers until shutdown. The waits on windows and
 * scripts turn the main loop themselves, which is what lets windows close and answers arrive.
 * Questions to the interface go through eval as scripts, and eventually repeats a probe until it
 * holds or the time limit passes. Shutdown runs the other way: windows first, folders last.
 */
#include "e2e_harness.h"

#include "browser/launch.h"
#include "config/embedded_assets.h"
#include "core/paths.h"
#include "core/pools.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "session.h"
#include "support/folders.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

namespace zuvo::e2e {

using namespace zuvo::platform;

// The title goes into the markup unescaped, twice, so it must be plain text without HTML's special
// characters.
zuvo::testing::HttpResponse page(const std::string& title)
{
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title
                 + "</h1></body></html>" };
}

// Escapes only quotes and backslashes, so the text must be a single line. The selector a[b="c"]
// becomes "a[b=\"c\"]", which can stand inside a script as one argument.
std::string js_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::set<pid_t> web_processes()
{
    // Parents are gathered for all processes before any is judged, because a web process may be a
    // grandchild of this one, and the steps between can come later in the listing.
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then passed over.
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        names[pid] = line.substr(open + 1, close - open - 1);
        // In "12 (x) S 7 ..." the parent's id starts four characters after the closing bracket,
        // past a space, the one-letter state and another space; atoi stops at the space that
        // follows it.
        parents[pid] = std::atoi(line.c_str() + close + 4);
    }
    std::set<pid_t> found;
    for (const auto& [pid, name] : names) {
        // The kernel keeps only 15 characters of a process name, hence the cut-off spelling.
        if (!name.starts_with("WebKitWebProces"))
            continue;
        // Climbs from parent to parent until it meets this process. It gives up at process 1, or
        // at 0 when a parent is not in the map because it ended during the scan.
        for (pid_t up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == ::getpid()) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

void BrowserHarness::make_dirs(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    s_root = mkdtemp(pattern.data());
    for (auto dir : { "data", "cache", "config", "run" })
        std::filesystem::create_directories(s_root / dir);
    // The XDG rules ask that the runtime directory be open to its owner alone.
    std::filesystem::permissions(s_root / "run", std::filesystem::perms::owner_all);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s_root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (s_root / "run").c_str(), 1);
}

void BrowserHarness::remove_dirs()
{
    // A non-fatal failure, so the rest of the teardown still runs.
    if (auto error = zuvo::testing::remove_test_folder(s_root); !error.empty())
        ADD_FAILURE() << "could not remove " << s_root << ": " << error;
}

// A failed ASSERT leaves only this function, so callers must look at HasFatalFailure before they
// use the browser. Needs make_dirs to have run.
void BrowserHarness::launch_browser(const std::vector<std::string>& args)
{
    auto data_dir = ensure_app_data_dir();
    ASSERT_TRUE(data_dir.ok()) << data_dir.message();
    PlatformOptions options;
    options.data_dir = data_dir.value();
    options.cache_dir = s_root / "cache" / "zuvo";
    // Tests close the last window and go on turning the loop, so that must not end the platform.
    options.quit_on_last_window_closed = false;
    auto created = create_gtk_platform(options);
    ASSERT_TRUE(created.ok()) << created.message();
    // Ownership passes to the static pointer here; shut_down_browser deletes it.
    s_platform = std::move(created.value()).release();
    s_platform->set_asset_provider(config::make_asset_provider(config::embedded_asset_source()));
    s_state = new BrowserState();
    s_app = new BrowserApp(*s_platform, *s_state);
    auto launch = parse_args(args);
    ASSERT_TRUE(launch.ok()) << launch.message();
    ASSERT_FALSE(s_app->start(launch).has_value()) << "start-up failed";
}

void BrowserHarness::launch_showing_tabs(const std::vector<std::string>& args)
{
    launch_browser(args);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(script_answers("document.querySelectorAll('.tab-row').length > 0", "true"))
        << "the interface never showed the tabs";
}

void BrowserHarness::close_windows(std::chrono::milliseconds settle)
{
    // The result of each close is ignored, since the wait below is what tells whether the windows
    // went.
    for (auto& label : s_platform->window_labels())
        (void)s_platform->close_window(label);
    if (!run_loop_until([] { return s_platform->window_labels().empty(); }, kLimit))
        zuvo::testing::report_timeout("the windows to close", kLimit);
    // Commands still running (a save the interface sent last) finish, as they do before a
    // quit: they hand their end to the main thread, and must not find the next start's
    // platform there. So do the waits they started: a page's icon still being fetched stores
    // it and fills the menus with the platform when its fetch ends. What closing set off runs
    // until the loop has nothing ready (a view's timers may keep it busy, so `settle` bounds
    // this); what it runs may start work of its own (a page's late answer to a script starts
    // the fetch of its icon), so the pools are looked at again after it, until they stay idle.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
        if (!run_loop_until([] { return zuvo::worker_pool().idle(); }, kLimit))
            zuvo::testing::report_timeout("the running commands to finish", kLimit);
        if (!run_loop_until([] { return zuvo::blocking_pool().idle(); }, kLimit))
            zuvo::testing::report_timeout("the running fetches and waits to finish", kLimit);
        run_loop_until([] { return !g_main_context_pending(nullptr); }, zuvo::testing::scaled(settle));
        if (zuvo::worker_pool().idle() && zuvo::blocking_pool().idle())
            return;
        // Looked at only after a full pass, and each wait inside has its own limit, so the whole
        // can last longer than kLimit.
        if (std::chrono::steady_clock::now() >= deadline) {
            zuvo::testing::report_timeout("the work set off by closing the windows to end", kLimit);
            return;
        }
    }
}

Result<std::string> BrowserHarness::eval(const std::string& script, const std::string& window)
{
    // Shared with the callback, because an answer may come after the wait has given up and this
    // function has returned; it then still has somewhere to be written.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    auto status
        = s_platform->evaluate_script(window, script, [answer](Result<std::string> r) { *answer = std::move(r); });
    if (!status.ok())
        return status.error();
    if (!run_loop_until([&] { return answer->has_value(); }, kLimit)) {
        zuvo::testing::note_seen("no answer from " + window + " to " + script);
        return Error { "no answer to " + script };
    }
    const auto& result = **answer;
    // Noted before the move below, as `result` refers to the very object that is moved out.
    zuvo::testing::note_seen(window + " answered " + (result.ok() ? result.value() : "error " + result.message())
                             + " to " + script);
    return std::move(**answer);
}

bool BrowserHarness::eventually(const std::function<bool()>& done, const std::string& what, std::source_location where)
{
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        // The loop turns meanwhile, so what is awaited can arrive; the pause only spaces the probes.
        run_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }
    // One last probe, for what came true during the final pause. A probe that waits itself, as
    // eval does, can carry the whole well past kLimit.
    if (done())
        return true;
    zuvo::testing::report_timeout(what, kLimit, where);
    return false;
}

void BrowserHarness::wait_handled(const std::string& window)
{
    auto idle = [] {
        if (!run_loop_until([] { return !g_main_context_pending(nullptr); }, kLimit))
            zuvo::testing::report_timeout("the main loop to have nothing ready", kLimit);
    };
    // The order matters: the sync brings in the events of earlier input, the first idle hands them
    // on, and only then is the script sent, so that it queues behind them. A step that times out
    // is reported and the next ones still run.
    gdk_display_sync(gdk_display_get_default());
    idle();
    if (!eval("true", window).ok())
        zuvo::testing::report_timeout("the interface of " + window + " to answer", kLimit);
    idle();
}

// `expected` is compared with the JSON text of the answer: a boolean is true, but the string 2
// must be given with its quotes, as "\"2\"". An error counts as not answered yet, so the script is
// asked again.
bool BrowserHarness::script_answers(const std::string& script, const std::string& expected, const std::string& window,
                                    std::source_location where)
{
    return eventually(
        [&] {
            auto answer = eval(script, window);
            return answer.ok() && answer.value() == expected;
        },
        window + " to answer " + expected + " to " + script, where);
}

std::optional<ScreenBox> BrowserHarness::screen_box(const std::string& selector, const std::string& window)
{
    auto geometry = s_platform->window_geometry(window);
    if (!geometry.ok())
        return std::nullopt;
    auto answer = eval("(() => { const r = document.querySelector(" + js_string(selector)
                           + ")?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height]"
                             ".map(Math.round).join(',') : ''; })()",
                       window);
    // The answer is a quoted string, so fewer than three characters means nothing between the
    // quotes: no such element.
    if (!answer.ok() || answer.value().size() < 3)
        return std::nullopt;
    auto text = answer.value().substr(1, answer.value().size() - 2);
    int values[4] = {};
    // Takes one number per turn from the front of the text: "10,20,300,40" gives 10 and leaves
    // "20,300,40". The last has no comma, so the whole rest is read. The script rounds the values,
    // so stoi meets whole numbers.
    for (int& value : values) {
        const auto comma = text.find(',');
        value = std::stoi(text.substr(0, comma));
        text = comma == std::string::npos ? "" : text.substr(comma + 1);
    }
    return ScreenBox { static_cast<int>(geometry->inner_position.x) + values[0],
                       static_cast<int>(geometry->inner_position.y) + values[1], values[2], values[3] };
}

// Answers a copy, which stays usable once the lock on the tabs is released.
std::optional<TabState> BrowserHarness::active_tab()
{
    auto tabs = s_state->tabs.lock();
    if (!tabs)
        return std::nullopt;
    for (auto& tab : *tabs)
        if (tab.window_label == "main" && tab.active)
            return tab;
    return std::nullopt;
}

std::optional<std::pair<int, int>> BrowserHarness::screen_point_of(const std::string& selector, double fx, double fy)
{
    auto geometry = s_platform->window_geometry("main");
    auto answer
        = eval("(() => { const r = document.querySelector(" + js_string(selector)
               + ")?.getBoundingClientRect(); return r ? `${r.left},${r.top},${r.width},${r.height}` : ''; })()");
    if (!geometry.ok() || !answer.ok())
        return std::nullopt;
    double box[4] = {};
    // The pattern includes the opening quote of the JSON string. With no matching element there
    // are no numbers to read, and the count falls short of 4.
    if (std::sscanf(answer.value().c_str(), "\"%lf,%lf,%lf,%lf\"", &box[0], &box[1], &box[2], &box[3]) != 4)
        return std::nullopt;
    // Fractions are kept until the sum is cut to whole pixels. A window at 100 with an element at
    // 10, 200 wide, and fx 0.5 gives 100 + 10 + 100 = 210.
    return std::make_pair(int(geometry->inner_position.x + box[0] + box[2] * fx),
                          int(geometry->inner_position.y + box[1] + box[3] * fy));
}

// An empty list means either that the window has no tabs or that the tabs could not be locked.
std::vector<std::string> BrowserHarness::tab_ids_of(const std::string& window)
{
    std::vector<std::string> ids;
    if (auto tabs = s_state->tabs.lock())
        for (auto& tab : *tabs)
            if (tab.window_label == window)
                ids.push_back(tab.id);
    return ids;
}

void BrowserHarness::shut_down_browser()
{
    // Skipped when the platform was never created, so a failed launch still gets its folders
    // removed. s_state is not freed and the pointers are not cleared here; the caller does both
    // before another start.
    if (s_platform) {
        close_windows(std::chrono::milliseconds(200));
        // The app goes first, as it was built on the platform.
        delete s_app;
        delete s_platform;
    }
    (void)zuvo::wait_for_session_writes();
    // Comes after the wait for session writes, so that none lands in a folder being removed.
    remove_dirs();
}

} // namespace zuvo::e2e
