// Start-up of the real program, next to a bare one-view WebKitGTK program built from
// ../shared/tools/bare-webkit.cpp in the same run, both drawing their pages alike (in software
// where no compositing manager runs). Each start gets data, cache and runtime directories of
// its own. Two marks are timed from exec, the same for both programs: the request, when the
// loopback server sees the page's image request (the page makes it while it loads), and the
// painted frame, when the page's colour is read from the screen at a point inside both
// programs' page areas. Starts alternate between the two programs:
//   - fresh profiles: `zuvo URL` against `bare-webkit URL`;
//   - kept profiles, as a user starts again: each program keeps the profile of an untimed
//     first start; zuvo restores its session (the page's tab), the bare program opens the URL;
//   - the same with EasyList stored as the filter list;
//   - kept profiles with a saved session of 1, 30, 100 and 1,000 tabs, the page's tab active:
//     the other tabs must not load; against the bare program opening the page on its kept
//     profile, what the saved tabs add;
//   - a page asking for 100 new windows in one real (XTest) click: how many pages open.
// Memory is measured by bench/idle_memory, once settled and beside the same pages.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/startup [RUNS] [launch]
// ("launch" runs only the first three).

#include "browser_process.h"
#include "browser/filtering.h"
#include "core/files.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"
#include "support/images.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zuvo::testing::HttpRequest;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
using Clock = std::chrono::steady_clock;

using namespace zuvo::bench;

namespace {

const fs::path kBrowser = fs::path(ZUVO_BINARY_DIR) / "zuvo";
const fs::path kBareSource = fs::path(ZUVO_SOURCE_DIR) / ".." / "shared" / "tools" / "bare-webkit.cpp";
const fs::path kEasyList = fs::path(ZUVO_TESTDATA_DIR) / "easylist" / "easylist-202510221237.txt";

// The filter settings after an EasyList update, as the browser stores them.
std::optional<zuvo::FilterSettings> easylist_settings()
{
    auto list = zuvo::read_file(kEasyList, zuvo::kMaxFilterListBytes);
    if (!list)
        return std::nullopt;
    auto settings = zuvo::FilterSettings::starter();
    if (!settings || !zuvo::FilterSettings::replace_list(*settings, *list, 1700000000))
        return std::nullopt;
    return std::move(settings).value();
}

// Image requests seen by the server: how many, and when the last one came.
std::atomic<int> g_marks { 0 };
std::atomic<Clock::rep> g_last_mark { 0 };
std::atomic<int> g_background_loads { 0 };

// The page's background, looked for on screen at a point inside both programs' page areas
// (the bare window's whole area, the browser's page slot).
constexpr unsigned long kPageColour = 0x3a7bd5;
constexpr int kProbeX = 700, kProbeY = 450;

bool page_colour_on_screen(Display* display)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), kProbeX, kProbeY, 4, 4, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const bool painted = (XGetPixel(image, 2, 2) & 0xffffff) == kPageColour;
    XDestroyImage(image);
    return painted;
}

struct Marks {
    double request_ms = -1; // the page's image request at the server
    double painted_ms = -1; // the page's colour read from the screen
};

// Milliseconds from exec to the page's image request and to its painted frame, each negative
// when it did not come.
Marks time_to_marks(const Profile& profile, const std::vector<std::string>& args, pid_t* left_running = nullptr)
{
    static Display* display = XOpenDisplay(nullptr);
    Marks marks;
    const int before = g_marks.load();
    const auto start = Clock::now();
    const pid_t pid = profile.spawn(args);
    if (pid <= 0)
        return marks;
    std::optional<Clock::time_point> painted;
    const bool seen = wait_until(
        [&] {
            if (!painted && display && page_colour_on_screen(display))
                painted = Clock::now();
            return g_marks.load() > before && (painted || !display);
        },
        120s);
    if (g_marks.load() > before)
        marks.request_ms
            = std::chrono::duration<double, std::milli>(Clock::duration(g_last_mark.load()) - start.time_since_epoch())
                  .count();
    if (painted)
        marks.painted_ms = std::chrono::duration<double, std::milli>(*painted - start).count();
    (void)seen;
    if (left_running)
        *left_running = pid;
    else
        stop(pid);
    return marks;
}

// Builds the bare program with the line in its header; empty when it is absent or fails.
fs::path build_bare_program(const fs::path& directory)
{
    if (!fs::exists(kBareSource)) {
        std::printf("skipped: %s is absent (the bare WebKitGTK reference)\n", kBareSource.c_str());
        return {};
    }
    const fs::path out = directory / "bare-webkit";
    const std::string command = "g++ -O2 -std=c++20 '" + kBareSource.string() + "' -o '" + out.string()
        + "' $(pkg-config --cflags --libs webkit2gtk-4.1)";
    if (std::system(command.c_str()) != 0 || !fs::exists(out)) {
        std::printf("skipped: could not build %s\n", kBareSource.c_str());
        return {};
    }
    return out;
}

// A real pointer click at (x, y) on the display, as a user's arrives.
bool click_at(int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

std::string session_text(int tabs, const HttpServer& server)
{
    std::ostringstream text;
    text << R"({"version":1,"activeTabId":"tab-1","tabs":[)";
    for (int i = 1; i <= tabs; ++i) {
        if (i > 1)
            text << ',';
        const std::string url = i == 1 ? server.url("/page?session=" + std::to_string(tabs))
                                       : server.url("/background?" + std::to_string(i));
        text << R"({"id":"tab-)" << i << R"(","windowLabel":"main","url":")" << url << R"(","title":"Tab )" << i
             << R"(","active":)" << (i == 1 ? "true" : "false") << '}';
    }
    text << R"(]})";
    return text.str();
}

void print_figures(const char* what, const std::vector<double>& ms)
{
    std::printf("  %-44s median %7.0f ms  (", what, median(ms));
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (ms[i] < 0)
            std::printf("%sno page in 120 s", i ? " " : "");
        else
            std::printf("%s%.0f", i ? " " : "", ms[i]);
    }
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const bool launch_only = argc > 2 && std::string(argv[2]) == "launch";
    if (!std::getenv("DISPLAY")) {
        std::printf("skipped: needs a display (xvfb-run -a)\n");
        return 0;
    }
    if (!fs::exists(kBrowser)) {
        std::printf("skipped: %s is not built\n", kBrowser.c_str());
        return 0;
    }

    HttpServer server;
    const HttpResponse page { 200,
                              "text/html; charset=utf-8",
                              { { "Cache-Control", "no-store" } },
                              "<!doctype html><title>Start</title><body style=\"background:#3a7bd5\"><p>Loaded.</p>"
                              "<img src=\"/mark.png\"></body>" };
    server.route("/page", page);
    server.route("/background", [page](const HttpRequest&) {
        ++g_background_loads;
        return page;
    });
    server.route("/mark.png", [](const HttpRequest&) {
        g_last_mark = Clock::now().time_since_epoch().count();
        ++g_marks;
        return HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, zuvo::testing::tiny_png() };
    });

    Profile scratch("zuvo-startup");
    const fs::path bare = build_bare_program(scratch.session_path().parent_path());
    const std::string url = server.url("/page");

    const auto report = [&](const char* what, const std::vector<Marks>& ours, const std::vector<Marks>& theirs) {
        std::vector<double> ours_request, ours_painted, theirs_request, theirs_painted;
        for (const auto& m : ours) {
            ours_request.push_back(m.request_ms);
            ours_painted.push_back(m.painted_ms);
        }
        for (const auto& m : theirs) {
            theirs_request.push_back(m.request_ms);
            theirs_painted.push_back(m.painted_ms);
        }
        std::printf("%s\n", what);
        std::fflush(stdout);
        print_figures("zuvo: exec to the page's request", ours_request);
        print_figures("zuvo: exec to the page painted", ours_painted);
        if (!bare.empty()) {
            print_figures("bare-webkit: exec to the page's request", theirs_request);
            print_figures("bare-webkit: exec to the page painted", theirs_painted);
            std::printf("  ratio: request %.2f, painted %.2f\n", median(ours_request) / median(theirs_request),
                        median(ours_painted) / median(theirs_painted));
        }
        std::printf("  load average now %.1f\n", load_average());
    };

    // The bare program is held open after its load (it would otherwise quit before its frame
    // is read from the screen); each start ends once both marks came.
    std::printf("Start-up, %d cold starts each, alternating, load average %.1f\n", runs, load_average());
    {
        std::vector<Marks> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            {
                Profile profile("zuvo-startup");
                ours.push_back(time_to_marks(profile, { kBrowser.string(), url }));
            }
            if (!bare.empty()) {
                Profile profile("zuvo-startup");
                theirs.push_back(time_to_marks(profile, { bare.string(), url, "1", "60000" }));
            }
        }
        report("Fresh profiles: zuvo URL (the starter rule list, compiled at build time, put in the store) "
               "against bare-webkit URL",
               ours, theirs);
    }

    // The start every user has after the first: the profile kept from an untimed first start,
    // the browser restoring its session (the page's tab) as a user starts it again. `prepare`
    // readies zuvo's profile before that first start.
    const auto kept_starts = [&](const char* what, const std::function<void(const Profile&)>& prepare) {
        Profile kept_ours("zuvo-startup");
        Profile kept_theirs("zuvo-startup");
        prepare(kept_ours);
        (void)time_to_marks(kept_ours, { kBrowser.string(), url });
        if (!bare.empty())
            (void)time_to_marks(kept_theirs, { bare.string(), url, "1", "60000" });
        std::vector<Marks> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(time_to_marks(kept_ours, { kBrowser.string() }));
            if (!bare.empty())
                theirs.push_back(time_to_marks(kept_theirs, { bare.string(), url, "1", "60000" }));
        }
        report(what, ours, theirs);
    };
    kept_starts("Kept profiles: zuvo restoring its session of the page's tab against bare-webkit URL",
                [](const Profile&) {});

    // The same with EasyList stored as the filter list (its compiled form in WebKit's store
    // since the untimed first start): a start must not grow with the list.
    if (auto settings = easylist_settings()) {
        kept_starts("Kept profiles, EasyList stored (filtering.json of 7 MB): zuvo restoring its session against "
                    "bare-webkit URL",
                    [&](const Profile& profile) {
                        const auto file = profile.session_path().parent_path() / "filtering.json";
                        if (auto stored = zuvo::FilterSettings::persist(*settings, file); !stored)
                            std::printf("could not store EasyList: %s\n", stored.message().c_str());
                    });
    } else {
        std::printf("EasyList start skipped: %s is absent\n", kEasyList.c_str());
    }
    if (launch_only)
        return 0;

    // A user's next start with a saved session: each tab count has a kept profile of its own,
    // readied by an untimed start with that session (the interface keeps its own record of
    // the tabs beside the session file); the file is written again before each start, as the
    // browser rewrites it as it quits.
    std::printf("Kept profiles with a saved session, %d starts each, alternating with bare-webkit URL on a kept "
                "profile\n",
                runs);
    for (int tabs : { 1, 30, 100, 1000 }) {
        Profile kept_ours("zuvo-startup");
        Profile kept_theirs("zuvo-startup");
        const std::string session = session_text(tabs, server);
        std::ofstream(kept_ours.session_path()) << session;
        (void)time_to_marks(kept_ours, { kBrowser.string() });
        if (!bare.empty())
            (void)time_to_marks(kept_theirs, { bare.string(), url, "1", "60000" });
        const int background_before = g_background_loads.load();
        std::vector<Marks> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            std::ofstream(kept_ours.session_path(), std::ios::trunc) << session;
            ours.push_back(time_to_marks(kept_ours, { kBrowser.string() }));
            if (!bare.empty())
                theirs.push_back(time_to_marks(kept_theirs, { bare.string(), url, "1", "60000" }));
        }
        const std::string what = std::to_string(tabs) + " saved tabs, the page's tab active";
        report(what.c_str(), ours, theirs);
        if (g_background_loads.load() != background_before)
            std::printf("  (%d loads of tabs not on screen)\n", g_background_loads.load() - background_before);
    }

    // One click on a page that asks for 100 windows in its mousedown handler: the click is the
    // page's request for "/down"; each opened tab or window loads "/child".
    server.route("/flood",
                 HttpResponse { 200,
                                "text/html; charset=utf-8",
                                { { "Cache-Control", "no-store" } },
                                "<!doctype html><title>Flood</title><style>html,body{margin:0;height:100%}</style>"
                                "<body><script>document.addEventListener('mousedown',()=>{"
                                "fetch('/down');for(let i=0;i<100;i++)window.open('/child?'+i);});</script></body>" });
    server.route("/down", HttpResponse { 204, "", {}, "" });
    server.route("/child", HttpResponse { 200, "text/html; charset=utf-8", {}, "<title>Child</title>" });
    {
        Profile profile("zuvo-startup");
        const pid_t pid = profile.spawn({ kBrowser.string(), server.url("/flood") });
        wait_until([&] { return !server.requests_for("/flood").empty(); }, 120s);
        std::this_thread::sleep_for(3s);
        click_at(900, 600);
        const bool clicked = server.wait_for_request("/down", 10000);
        std::this_thread::sleep_for(5s);
        std::printf("One click on a page opening 100 windows: %s, %zu page(s) opened\n",
                    clicked ? "the click reached the page" : "the click did not reach the page",
                    server.requests_for("/child").size());
        stop(pid);
    }
    return 0;
}
