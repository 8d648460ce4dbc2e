// Tab switching and start-up with a large restored session, against the same with 10 tabs in
// the same run, and with 100 (more rows than a screen shows). The real program restores a
// saved session of 10, 100 or 1,000 tabs (fresh profile each); then:
//   - start-up: main-thread CPU time and resident memory of the browser process when the
//     active tab's page has loaded, and again once start-up has settled (the whole process
//     tree under 30 ms of CPU in a second); the time from exec to the page's image request and
//     to the tab list drawn (its selected row read off the screen);
//   - switching: real (XTest) Ctrl+Tab and Ctrl+Shift+Tab between the first two tabs, 100 ms
//     apart, each timed from the key press to the moment the window title names the other
//     tab's page (the window's _NET_WM_NAME), median of many switches; the CPU per switch of
//     every process of the tree by role (the program, the interface's and the pages' web
//     processes, the network processes; see process_roles), with the browser's main thread
//     apart. Counting starts once the second tab's page has loaded and the whole tree has
//     settled again;
//   - twenty new blank tabs with real Ctrl+T presses: the web processes they start (none);
//   - quitting: a real Ctrl+Q, timed to the end of the browser's process;
// and the same switches, settled the same way, in bench/bare_tabs --switch (two bare WebKitGTK
// views of the same two pages swapped by the same keys): what a switch costs the engine
// itself; and in bare_tabs --switch-bar, where the keys also update a plain web document of
// 1,000 rows and an address field laid out around the pages: the least a web-drawn interface
// adds to a switch, the floor the browser is held to. Both sides draw every view alike (in
// software where no compositing manager runs). ROUNDS rounds alternate the five runs (zuvo 10,
// the floor, zuvo 1,000, the bare switch, zuvo 100); the summary gives the medians of the rounds.
// Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/tab_switch [SWITCHES] [ROUNDS]

#include "browser_process.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"
#include "support/images.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
const fs::path kBareTabs = fs::path(ZUVO_BINARY_DIR) / "bench" / "bare_tabs";

std::atomic<int> g_marks { 0 };
std::atomic<int> g_background_loads { 0 };

// A session of `tabs` tabs: the first two show "/one" and "/two", the others an address the
// server counts (none of them may load).
std::string session_text(int tabs, const HttpServer& server)
{
    std::ostringstream text;
    text << R"({"version":1,"activeTabId":"tab-1","tabs":[)";
    for (int i = 1; i <= tabs; ++i) {
        const std::string url = i == 1 ? server.url("/one")
            : i == 2                   ? server.url("/two")
                                       : server.url("/background?" + std::to_string(i));
        text << (i > 1 ? "," : "") << R"({"id":"tab-)" << i << R"(","url":")" << url << R"(","title":"Tab )" << i
             << R"("})";
    }
    text << "]}";
    return text.str();
}

// CPU seconds of the process's main thread (user and system).
double main_thread_cpu(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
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

double rss_mb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

int web_processes(pid_t root)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(root) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
            std::string command;
            std::getline(cmdline, command, '\0');
            if (command.find("WebKitWebProcess") != std::string::npos)
                ++count;
        }
    }
    return count;
}

// The browser's top-level window on the display, found by its process id.
class BrowserWindow {
public:
    explicit BrowserWindow(Display* display) : m_display(display)
    {
        m_pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        m_name_atom = XInternAtom(display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
    }

    bool find(pid_t pid)
    {
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return false;
        for (unsigned i = 0; i < count && !m_window; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], m_pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data)
                    == Success
                && data) {
                if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                    XWindowAttributes attributes;
                    if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable)
                        m_window = children[i];
                }
                XFree(data);
            }
        }
        if (children)
            XFree(children);
        if (m_window)
            XSelectInput(m_display, m_window, PropertyChangeMask);
        return m_window != 0;
    }

    std::string title()
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, m_window, m_name_atom, 0, 1024, False, m_utf8, &type, &format, &items, &after,
                               &data)
                == Success
            && data) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return text;
    }

    // Whether the interface has drawn its tabs: the selected row's tint (the light scheme's, a
    // fresh profile's) in the sidebar, where the active tab, the first, has its row.
    bool shows_selected_row()
    {
        XImage* image = XGetImage(m_display, m_window, 100, 100, 1, 250, AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool found = false;
        for (int y = 0; y < 250 && !found; ++y) {
            const unsigned long pixel = XGetPixel(image, 0, y);
            const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
            found = std::abs(r - 226) < 12 && std::abs(g - 211) < 12 && std::abs(b - 192) < 14;
        }
        XDestroyImage(image);
        return found;
    }

    void focus()
    {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    // Waits for the title to start with `prefix`, reading it at each change of the property.
    bool wait_for_title(const std::string& prefix, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (title().rfind(prefix, 0) != 0) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
            }
            if (Clock::now() > deadline)
                return false;
            const int fd = ConnectionNumber(m_display);
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval wait { 0, 5000 };
            ::select(fd + 1, &set, nullptr, nullptr, &wait);
        }
        return true;
    }

private:
    Display* m_display;
    Window m_window = 0;
    Atom m_pid_atom, m_name_atom, m_utf8;
};

void press(Display* display, bool backwards)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode tab = XKeysymToKeycode(display, XK_Tab);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (backwards)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, False, CurrentTime);
    if (backwards)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

struct Figures {
    double start_ms = -1;
    double rows_ms = -1; // exec to the tab list drawn; negative when it never showed
    double start_cpu = 0, start_rss = 0;
    double settled_cpu = 0, settled_rss = 0;
    int settled_web_processes = 0;
    bool settled = true; // the tree got quiet before the switches were counted
    std::vector<double> switch_ms;
    double cpu_per_switch_ms = 0; // the browser's main thread
    double tree_cpu_per_switch_ms = 0; // every process of the tree
    std::map<std::string, double> role_cpu_per_switch_ms;
    std::map<std::string, double> role_pages_per_switch; // pages touched for the first time
    int failed_switches = 0;
    int background_loads = 0;
    int blank_tab_web_processes = 0; // started by 20 new blank tabs; -1 when they did not open
    double quit_ms = -1; // Ctrl+Q to the process's end; negative when it did not end in 60 s
};

// Switches back and forth between the first two tabs with real key presses, each timed to the
// title naming the other page, and the CPU of every process of the tree over all of them.
void measure_switches(pid_t pid, BrowserWindow& window, Display* display, int switches, Figures& figures)
{
    const double cpu_before = main_thread_cpu(pid);
    const auto tree = process_tree(pid);
    std::map<pid_t, double> process_before;
    std::map<pid_t, unsigned long long> faults_before;
    for (pid_t member : tree) {
        process_before[member] = process_cpu(member);
        faults_before[member] = process_minor_faults(member);
    }
    for (int i = 0; i < switches; ++i) {
        const bool backwards = i % 2 == 1;
        const auto pressed = Clock::now();
        press(display, backwards);
        if (window.wait_for_title(backwards ? "One" : "Two", 10s))
            figures.switch_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        else
            ++figures.failed_switches;
        std::this_thread::sleep_for(100ms);
    }
    const double cpu_after = main_thread_cpu(pid);
    figures.cpu_per_switch_ms = (cpu_after - cpu_before) * 1000.0 / switches;
    // Processes started during the switches count from zero.
    for (const auto& [member, role] : process_roles(pid)) {
        const double spent = (process_cpu(member) - process_before[member]) * 1000.0 / switches;
        figures.tree_cpu_per_switch_ms += spent;
        figures.role_cpu_per_switch_ms[role] += spent;
        // A process gone meanwhile reads as none touched.
        const auto faults = process_minor_faults(member);
        figures.role_pages_per_switch[role]
            += double(faults > faults_before[member] ? faults - faults_before[member] : 0) / switches;
    }
}

Figures measure(int tabs, int switches, const HttpServer& server, Display* display)
{
    Figures figures;
    Profile profile("zuvo-tab-switch");
    std::ofstream(profile.session_path()) << session_text(tabs, server);
    const int background_before = g_background_loads.load();
    const int before = g_marks.load();
    const auto start = Clock::now();
    const pid_t pid = profile.spawn({ kBrowser.string() });
    if (pid <= 0)
        return figures;
    if (!wait_until([&] { return g_marks.load() > before; }, 120s)) {
        stop(pid);
        return figures;
    }
    figures.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.start_cpu = main_thread_cpu(pid);
    figures.start_rss = rss_mb(pid);

    BrowserWindow window(display);
    if (wait_until([&] { return window.find(pid); }, 30s)
        && wait_until([&] { return window.shows_selected_row(); }, 60s))
        figures.rows_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!window.wait_for_title("One", 60s)) {
        std::printf("  (%d tabs: the window never showed the first page's title)\n", tabs);
        stop(pid);
        return figures;
    }
    // Start-up has settled when the whole tree stops taking time: the interface's web process
    // works on the restored tabs after the browser's main thread is done with them.
    figures.settled = wait_for_quiet_tree(pid, 1s, 0.03, 60);
    figures.settled_cpu = main_thread_cpu(pid);
    figures.settled_rss = rss_mb(pid);
    figures.settled_web_processes = web_processes(pid);
    window.focus();

    // The first visit to tab 2 loads its page: not counted.
    press(display, false);
    if (!window.wait_for_title("Two", 60s))
        std::printf("  (%d tabs: the second tab's page never showed its title)\n", tabs);
    press(display, true);
    window.wait_for_title("One", 30s);
    figures.settled = wait_for_quiet_tree(pid, 1s, 0.03, 60) && figures.settled;
    measure_switches(pid, window, display, switches, figures);
    figures.background_loads = g_background_loads.load() - background_before;

    // Twenty new blank tabs (real Ctrl+T presses): none may start a web process.
    const int web_before = web_processes(pid);
    const KeyCode t_key = XKeysymToKeycode(display, XK_t);
    const KeyCode control_key = XKeysymToKeycode(display, XK_Control_L);
    for (int i = 0; i < 20; ++i) {
        XTestFakeKeyEvent(display, control_key, True, CurrentTime);
        XTestFakeKeyEvent(display, t_key, True, CurrentTime);
        XTestFakeKeyEvent(display, t_key, False, CurrentTime);
        XTestFakeKeyEvent(display, control_key, False, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(300ms);
    }
    // The tabs are in once the session names the last of them.
    const std::string last_id = "\"tab-" + std::to_string(tabs + 20) + "\"";
    const bool opened = wait_until(
        [&] {
            std::ifstream session(profile.session_path());
            std::string text((std::istreambuf_iterator<char>(session)), std::istreambuf_iterator<char>());
            return text.find(last_id) != std::string::npos;
        },
        60s);
    std::this_thread::sleep_for(2s);
    figures.blank_tab_web_processes = opened ? web_processes(pid) - web_before : -1;

    // Quit with a real Ctrl+Q, timed to the process's end.
    const auto quit_pressed = Clock::now();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, q, True, CurrentTime);
    XTestFakeKeyEvent(display, q, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    int status = 0;
    if (wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s))
        figures.quit_ms = std::chrono::duration<double, std::milli>(Clock::now() - quit_pressed).count();
    stop(pid);
    return figures;
}

// The same switches in bare_tabs: two WebKitGTK views of the same pages, one shown, swapped by
// the same keys, with no interface to redraw and no session to keep. What a switch costs the
// engine itself.
// With bar_rows, the keys also update that many rows' plain document behind the pages.
Figures measure_bare(int switches, const HttpServer& server, Display* display, int bar_rows = 0)
{
    Figures figures;
    Profile profile("zuvo-tab-switch-bare");
    const pid_t pid = profile.spawn(
        bar_rows ? std::vector<std::string> { kBareTabs.string(), "--switch-bar", std::to_string(bar_rows),
                                              server.url("/one"), server.url("/two") }
                 : std::vector<std::string> { kBareTabs.string(), "--switch", server.url("/one"), server.url("/two") });
    if (pid <= 0)
        return figures;
    BrowserWindow window(display);
    if (!wait_until([&] { return window.find(pid); }, 30s) || !window.wait_for_title("One", 60s)) {
        std::printf("  (bare_tabs never showed the first page's title)\n");
        stop(pid);
        return figures;
    }
    // Settled when the whole tree stops taking time: the second view loads beside the first.
    figures.settled = wait_for_quiet_tree(pid, 1s, 0.03, 60);
    window.focus();
    // As in the browser, the first visit to the second page is not counted.
    press(display, false);
    window.wait_for_title("Two", 30s);
    press(display, true);
    window.wait_for_title("One", 30s);
    figures.settled = wait_for_quiet_tree(pid, 1s, 0.03, 60) && figures.settled;
    measure_switches(pid, window, display, switches, figures);
    stop(pid);
    return figures;
}

void print_switches(const Figures& f)
{
    std::printf("switch to title: median %.1f ms (min %.1f, max %.1f) over %zu switches%s%s; CPU of all processes "
                "%.1f ms per switch:",
                median(f.switch_ms),
                f.switch_ms.empty() ? 0 : *std::min_element(f.switch_ms.begin(), f.switch_ms.end()),
                f.switch_ms.empty() ? 0 : *std::max_element(f.switch_ms.begin(), f.switch_ms.end()), f.switch_ms.size(),
                f.failed_switches ? (" (" + std::to_string(f.failed_switches) + " timed out)").c_str() : "",
                f.settled ? "" : " (never settled before them)", f.tree_cpu_per_switch_ms);
    for (const auto& [role, ms] : f.role_cpu_per_switch_ms)
        std::printf(" %s %.1f", role.c_str(), ms);
    std::printf(" (main thread %.1f)\n", f.cpu_per_switch_ms);
}

void print(int tabs, const Figures& f)
{
    if (f.start_ms < 0) {
        std::printf("  zuvo, %4d tabs: no page within 120 s\n", tabs);
        return;
    }
    std::printf("  zuvo, %4d tabs: first page %.0f ms, tab list drawn %.0f ms (%.0f ms after the page); main-thread "
                "CPU %.2f s, RSS %.0f MB at first page; settled %.2f s, %.0f MB, %d web processes; %d loads of tabs "
                "off screen\n",
                tabs, f.start_ms, f.rows_ms, f.rows_ms - f.start_ms, f.start_cpu, f.start_rss, f.settled_cpu,
                f.settled_rss, f.settled_web_processes, f.background_loads);
    std::printf("             ");
    print_switches(f);
    std::printf("             20 new blank tabs (Ctrl+T): %d web processes started; quit (Ctrl+Q to the process's "
                "end, %d tabs): %.0f ms\n",
                f.blank_tab_web_processes, tabs + 20, f.quit_ms);
    // A view drawn in software writes each update into a fresh buffer: a whole window's
    // repaint (1,200 by 800 pixels) is about 900 pages of 4 KB.
    std::printf("             pages touched per switch:");
    for (const auto& [role, pages] : f.role_pages_per_switch)
        std::printf(" %s %.0f", role.c_str(), pages);
    std::printf("\n");
}

// The medians over the rounds of one run's figures.
struct Summary {
    double switch_ms = 0, tree_cpu_ms = 0, main_thread_ms = 0, settled_cpu = 0, settled_rss = 0, rows_after_page = 0;
    std::map<std::string, double> role_cpu_ms;
    int unsettled = 0;
};

Summary summarise(const std::vector<Figures>& runs)
{
    Summary summary;
    std::vector<double> switch_ms, tree, main_thread, settled_cpu, settled_rss, rows;
    std::map<std::string, std::vector<double>> roles;
    for (const auto& f : runs) {
        if (f.switch_ms.empty())
            continue;
        switch_ms.push_back(median(f.switch_ms));
        tree.push_back(f.tree_cpu_per_switch_ms);
        main_thread.push_back(f.cpu_per_switch_ms);
        settled_cpu.push_back(f.settled_cpu);
        settled_rss.push_back(f.settled_rss);
        if (f.rows_ms > 0 && f.start_ms > 0)
            rows.push_back(f.rows_ms - f.start_ms);
        for (const auto& [role, ms] : f.role_cpu_per_switch_ms)
            roles[role].push_back(ms);
        summary.unsettled += f.settled ? 0 : 1;
    }
    summary.switch_ms = median(switch_ms);
    summary.tree_cpu_ms = median(tree);
    summary.main_thread_ms = median(main_thread);
    summary.settled_cpu = median(settled_cpu);
    summary.settled_rss = median(settled_rss);
    summary.rows_after_page = median(rows);
    for (auto& [role, values] : roles) {
        // A round where a role had no process counts as none of its time.
        values.resize(switch_ms.size(), 0.0);
        summary.role_cpu_ms[role] = median(values);
    }
    return summary;
}

void print_summary(const char* name, const Summary& s, const Summary& floor)
{
    std::printf("  %-30s switch to title %5.1f ms; CPU per switch %5.1f ms (ratio to the floor %.2f):", name,
                s.switch_ms, s.tree_cpu_ms, s.tree_cpu_ms / std::max(floor.tree_cpu_ms, 0.001));
    for (const auto& [role, ms] : s.role_cpu_ms)
        std::printf(" %s %.1f", role.c_str(), ms);
    std::printf(" (main thread %.1f)%s\n", s.main_thread_ms,
                s.unsettled ? (" (" + std::to_string(s.unsettled) + " round(s) never settled)").c_str() : "");
}

} // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!std::getenv("DISPLAY")) {
        std::printf("skipped: needs a display (xvfb-run -a)\n");
        return 0;
    }
    if (!fs::exists(kBrowser)) {
        std::printf("skipped: %s is not built\n", kBrowser.c_str());
        return 0;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("skipped: cannot open the display\n");
        return 0;
    }
    // A window can go between the listing of the display's windows and the read of one's
    // property (a tooltip or a popup closing): that read fails and the window is passed over,
    // where Xlib's own handler would end the bench.
    XSetErrorHandler([](Display* display, XErrorEvent* error) {
        if (error->error_code != BadWindow) {
            char text[160] = {};
            XGetErrorText(display, error->error_code, text, sizeof text);
            std::fprintf(stderr, "X error (request %d): %s\n", int(error->request_code), text);
        }
        return 0;
    });

    HttpServer server;
    auto page = [](const std::string& title) {
        return HttpResponse { 200,
                              "text/html; charset=utf-8",
                              { { "Cache-Control", "no-store" } },
                              "<!doctype html><title>" + title + "</title><body><p>" + title
                                  + "</p><img src=\"/mark.png\"></body>" };
    };
    server.route("/one", page("One"));
    server.route("/two", page("Two"));
    server.route("/background", [page](const HttpRequest&) {
        ++g_background_loads;
        return page("Background");
    });
    server.route("/mark.png", [](const HttpRequest&) {
        ++g_marks;
        return HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, zuvo::testing::tiny_png() };
    });

    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("Restored session start-up and tab switching, %d switches each, %d rounds alternating, load average "
                "%s\n",
                switches, rounds, load.c_str());
    const bool bare = fs::exists(kBareTabs);
    std::map<int, std::vector<Figures>> zuvo; // by restored tabs
    std::vector<Figures> bare_switch, floor;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d, load average %.1f\n", round + 1, load_average());
        zuvo[10].push_back(measure(10, switches, server, display));
        print(10, zuvo[10].back());
        if (bare) {
            floor.push_back(measure_bare(switches, server, display, 1000));
            std::printf("  bare_tabs --switch-bar 1000: ");
            print_switches(floor.back());
        }
        zuvo[1000].push_back(measure(1000, switches, server, display));
        print(1000, zuvo[1000].back());
        if (bare) {
            bare_switch.push_back(measure_bare(switches, server, display));
            std::printf("  bare_tabs --switch:          ");
            print_switches(bare_switch.back());
        }
        zuvo[100].push_back(measure(100, switches, server, display));
        print(100, zuvo[100].back());
        std::fflush(stdout);
    }

    const Summary floor_summary = summarise(floor);
    std::printf("Medians of %d rounds; the floor is bare_tabs --switch-bar 1000 (two bare views swapped by the same "
                "keys, and a plain web document of 1,000 rows and an address field updated by them):\n",
                rounds);
    for (int tabs : { 10, 100, 1000 }) {
        const Summary s = summarise(zuvo[tabs]);
        const std::string name = "zuvo, " + std::to_string(tabs) + " restored tabs";
        print_summary(name.c_str(), s, floor_summary);
        std::printf("  %-30s start-up settled: main thread %.2f s, RSS %.0f MB; tab list drawn %.0f ms after the "
                    "page\n",
                    "", s.settled_cpu, s.settled_rss, s.rows_after_page);
    }
    if (bare) {
        print_summary("bare_tabs --switch-bar 1000", floor_summary, floor_summary);
        print_summary("bare_tabs --switch", summarise(bare_switch), floor_summary);
    }
    std::ifstream loadavg_after("/proc/loadavg");
    std::getline(loadavg_after, load);
    std::printf("  load average after: %s\n", load.c_str());
    XCloseDisplay(display);
    return 0;
}
