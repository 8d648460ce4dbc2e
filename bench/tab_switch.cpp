// Tab switching and start-up with a large restored session, against the same with 10 tabs in
// the same run, and with 100 (more rows than a screen shows). The real program restores a
// saved session of 10, 100 or 1,000 tabs (fresh profile each); then:
//   - start-up: main-thread CPU time and resident memory of the browser process when the
//     active tab's page has loaded, and again once start-up has settled; the time from exec to
//     the page's image request and to the tab list drawn (its selected row read off the screen);
//   - switching: real (XTest) Ctrl+Tab and Ctrl+Shift+Tab between the first two tabs, timed
//     from the key press to the moment the window title names the other tab's page (the
//     window's _NET_WM_NAME), median of many switches; the CPU per switch of every process of
//     the browser's tree (browser, the interface's and the pages' web processes, the network
//     process), with the browser's main thread apart;
//   - twenty new blank tabs with real Ctrl+T presses: the web processes they start (none);
//   - quitting: a real Ctrl+Q, timed to the end of the browser's process;
// then the same switches in bench/bare_tabs --switch (two bare WebKitGTK views of the same two
// pages swapped by the same keys): what a switch costs the engine itself; and in bare_tabs
// --switch-bar, where the keys also update a plain web document of 1,000 rows and an address
// field laid out around the pages: the least a web-drawn interface adds to a switch.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/tab_switch [SWITCHES]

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
    for (pid_t member : process_tree(pid)) {
        const double spent = (process_cpu(member) - process_before[member]) * 1000.0 / switches;
        figures.tree_cpu_per_switch_ms += spent;
        figures.role_cpu_per_switch_ms[process_role(member, pid)] += spent;
        // A process gone meanwhile reads as none touched.
        const auto faults = process_minor_faults(member);
        figures.role_pages_per_switch[process_role(member, pid)]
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
    // Start-up has settled when the main thread stops taking time.
    double cpu = main_thread_cpu(pid);
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(500ms);
        const double now = main_thread_cpu(pid);
        if (now - cpu < 0.02)
            break;
        cpu = now;
    }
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
    std::this_thread::sleep_for(500ms);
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
    wait_for_quiet_tree(pid, 500ms, 0.02, 60);
    window.focus();
    // As in the browser, the first visit to the second page is not counted.
    press(display, false);
    window.wait_for_title("Two", 30s);
    press(display, true);
    window.wait_for_title("One", 30s);
    std::this_thread::sleep_for(500ms);
    measure_switches(pid, window, display, switches, figures);
    stop(pid);
    return figures;
}

void print_switches(const Figures& f)
{
    std::printf(
        "switch to title: median %.1f ms (min %.1f, max %.1f) over %zu switches%s; CPU of all processes %.1f ms "
        "per switch:",
        median(f.switch_ms), f.switch_ms.empty() ? 0 : *std::min_element(f.switch_ms.begin(), f.switch_ms.end()),
        f.switch_ms.empty() ? 0 : *std::max_element(f.switch_ms.begin(), f.switch_ms.end()), f.switch_ms.size(),
        f.failed_switches ? (" (" + std::to_string(f.failed_switches) + " timed out)").c_str() : "",
        f.tree_cpu_per_switch_ms);
    for (const auto& [role, ms] : f.role_cpu_per_switch_ms)
        std::printf(" %s %.1f", role.c_str(), ms);
    std::printf(" (main thread %.1f)\n", f.cpu_per_switch_ms);
}

void print(int tabs, const Figures& f)
{
    if (f.start_ms < 0) {
        std::printf("  %4d tabs: no page within 120 s\n", tabs);
        return;
    }
    std::printf("  %4d tabs: first page %.0f ms, tab list drawn %.0f ms (%.0f ms after the page); main-thread CPU "
                "%.2f s, RSS %.0f MB at first page; settled %.2f s, %.0f MB, %d web processes; %d loads of tabs off "
                "screen\n",
                tabs, f.start_ms, f.rows_ms, f.rows_ms - f.start_ms, f.start_cpu, f.start_rss, f.settled_cpu,
                f.settled_rss, f.settled_web_processes, f.background_loads);
    std::printf("             switch to title: median %.1f ms (min %.1f, max %.1f) over %zu switches%s; "
                "main-thread CPU %.1f ms per switch\n",
                median(f.switch_ms),
                f.switch_ms.empty() ? 0 : *std::min_element(f.switch_ms.begin(), f.switch_ms.end()),
                f.switch_ms.empty() ? 0 : *std::max_element(f.switch_ms.begin(), f.switch_ms.end()), f.switch_ms.size(),
                f.failed_switches ? (" (" + std::to_string(f.failed_switches) + " timed out)").c_str() : "",
                f.cpu_per_switch_ms);
    std::printf("             20 new blank tabs (Ctrl+T): %d web processes started; quit (Ctrl+Q to the process's "
                "end, %d tabs): %.0f ms\n",
                f.blank_tab_web_processes, tabs + 20, f.quit_ms);
    std::printf("             CPU of all processes %.1f ms per switch:", f.tree_cpu_per_switch_ms);
    for (const auto& [role, ms] : f.role_cpu_per_switch_ms)
        std::printf(" %s %.1f", role.c_str(), ms);
    // A view drawn in software writes each update into a fresh buffer: a whole window's
    // repaint (1,200 by 800 pixels) is about 900 pages of 4 KB.
    std::printf("\n             pages touched per switch:");
    for (const auto& [role, pages] : f.role_pages_per_switch)
        std::printf(" %s %.0f", role.c_str(), pages);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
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
    std::printf("Restored session start-up and tab switching (%d switches each), load average %s\n", switches,
                load.c_str());
    const Figures reference = measure(10, switches, server, display);
    const Figures screenful = measure(100, switches, server, display);
    const Figures large = measure(1000, switches, server, display);
    const std::optional<Figures> bare
        = fs::exists(kBareTabs) ? std::optional(measure_bare(switches, server, display)) : std::nullopt;
    const std::optional<Figures> bare_bar
        = fs::exists(kBareTabs) ? std::optional(measure_bare(switches, server, display, 1000)) : std::nullopt;
    print(10, reference);
    print(100, screenful);
    print(1000, large);
    // Past a screenful of rows, what the tab list draws first no longer grows with the tabs.
    if (reference.rows_ms > 0 && screenful.rows_ms > 0 && large.rows_ms > 0)
        std::printf("  tab list drawn after the page, 10 / 100 / 1,000 tabs: %.0f / %.0f / %.0f ms\n",
                    reference.rows_ms - reference.start_ms, screenful.rows_ms - screenful.start_ms,
                    large.rows_ms - large.start_ms);
    if (!reference.switch_ms.empty() && !large.switch_ms.empty())
        std::printf("  ratio 1,000 / 10 tabs: switch %.2f, CPU of all processes per switch %.2f (main thread "
                    "%.2f), start-up CPU %.2f, RSS %.2f\n",
                    median(large.switch_ms) / median(reference.switch_ms),
                    large.tree_cpu_per_switch_ms / std::max(reference.tree_cpu_per_switch_ms, 0.001),
                    large.cpu_per_switch_ms / std::max(reference.cpu_per_switch_ms, 0.001),
                    large.settled_cpu / std::max(reference.settled_cpu, 0.001),
                    large.settled_rss / std::max(reference.settled_rss, 0.001));
    if (bare && !bare->switch_ms.empty()) {
        std::printf("  bare WebKitGTK, two views swapped by the same keys (bench/bare_tabs --switch): ");
        print_switches(*bare);
        if (!large.switch_ms.empty())
            std::printf("  ratio 1,000 tabs / bare: switch %.2f, CPU of all processes per switch %.2f\n",
                        median(large.switch_ms) / median(bare->switch_ms),
                        large.tree_cpu_per_switch_ms / std::max(bare->tree_cpu_per_switch_ms, 0.001));
    }
    if (bare_bar && !bare_bar->switch_ms.empty()) {
        std::printf("  the same with a plain web document of 1,000 rows and an address field updated by the keys "
                    "(bench/bare_tabs --switch-bar): ");
        print_switches(*bare_bar);
        if (!large.switch_ms.empty())
            std::printf("  ratio 1,000 tabs / bare with the document: CPU of all processes per switch %.2f\n",
                        large.tree_cpu_per_switch_ms / std::max(bare_bar->tree_cpu_per_switch_ms, 0.001));
    }
    std::ifstream loadavg_after("/proc/loadavg");
    std::getline(loadavg_after, load);
    std::printf("  load average after: %s\n", load.c_str());
    XCloseDisplay(display);
    return 0;
}
