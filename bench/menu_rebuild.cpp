// What the application menu costs on the main thread as the bookmark count grows, on the
// GTK platform with one browser window: a history visit and a title change with 0, 5,000 and
// 20,000 bookmarks, and a window painted after start-up's menu fill with 0, 10,000, 50,000
// and 220,000 bookmarks. Each figure stands next to the same step with no bookmarks in the
// same run: ROUNDS rounds (default 3) go through the bookmark counts in turn, and the figures
// are the medians of the rounds. Run under a display: xvfb-run -a ./build/bench/menu_rebuild [ROUNDS]

#include "services/history.h"
#include "services/menu.h"
#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zuvo;
using namespace std::chrono_literals;

namespace {

bool turn_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// CPU time of this thread (the main thread) in ms.
double thread_cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// N bookmarks in one folder, as an import leaves them.
std::vector<BookmarkNode> bookmark_tree(int count)
{
    if (count == 0)
        return {};
    std::vector<BookmarkNode> children;
    children.reserve(count);
    for (int i = 0; i < count; ++i)
        children.push_back(BookmarkNode::bookmark("b" + std::to_string(i), "Bookmark " + std::to_string(i),
                                                  "https://site" + std::to_string(i) + ".test/"));
    std::vector<BookmarkNode> top;
    top.push_back(BookmarkNode::folder("imported", "Imported Bookmarks", std::move(children)));
    return top;
}

struct Rig {
    std::filesystem::path dir;
    std::unique_ptr<platform::Platform> app;
    BrowserState state;
    bool ready = false;

    Rig(const std::filesystem::path& root, int bookmarks)
    {
        static int rigs = 0; // each rig starts from an empty profile of its own
        dir = root / ("rig-" + std::to_string(++rigs) + "-" + std::to_string(bookmarks));
        std::filesystem::create_directories(dir);
        auto made = platform::create_gtk_platform(
            { .data_dir = dir / "data", .cache_dir = dir / "cache", .quit_on_last_window_closed = false });
        if (!made.ok()) {
            std::fprintf(stderr, "%s\n", made.message().c_str());
            return;
        }
        app = std::move(made).value();
        auto db = BrowserDatabase::open((dir / "browser.sqlite").string());
        if (!db.ok())
            return;
        if (!db.value().save_bookmarks(bookmark_tree(bookmarks)).ok())
            return;
        *state.database.lock() = std::move(db).value();
        ready = app->set_application_menu(menu::build_application_menu()).ok();
    }

    ~Rig()
    {
        if (app) {
            for (const auto& label : app->window_labels())
                (void)app->close_window(label);
            turn_until([&] { return app->window_labels().empty(); }, 5s);
        }
        app.reset();
    }

    // From start-up's menu fill to the window's first frame, in wall ms.
    double open_window_and_paint()
    {
        const double start = wall_ms();
        if (!menu::refresh_browser_menus(*app, state).ok() || !app->create_window({ .label = "main" }).ok())
            return -1;
        bool drawn = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) {
            g_signal_connect_after(GTK_WIDGET(it->data), "draw",
                                   G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                       *static_cast<bool*>(data) = true;
                                       return FALSE;
                                   }),
                                   &drawn);
        }
        g_list_free(toplevels);
        if (!turn_until([&] { return drawn; }, 120s))
            return -1;
        return wall_ms() - start;
    }

    // Main-thread CPU ms of one step, median of `runs`.
    double step_ms(const std::function<void()>& step, int runs = 7)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double before = thread_cpu_ms();
            step();
            times.push_back(thread_cpu_ms() - before);
            while (g_main_context_iteration(nullptr, FALSE)) { }
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    char pattern[] = "/tmp/zuvo-bench-menus-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);

    {
        // Warm-up: the first window of the process pays for GTK's and WebKit's own start.
        Rig warm(root, 0);
        if (warm.ready)
            (void)warm.open_window_and_paint();
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? -1.0 : values[values.size() / 2];
    };
    const std::vector<int> painted_counts { 0, 10000, 50000, 220000 };
    const std::vector<int> change_counts { 0, 5000, 20000 };
    std::map<int, std::vector<double>> painted, visits, titles;
    for (int round = 0; round < rounds; ++round) {
        for (int count : painted_counts) {
            Rig rig(root, count);
            const double ms = rig.ready ? rig.open_window_and_paint() : -1;
            if (ms >= 0)
                painted[count].push_back(ms);
        }
        for (int count : change_counts) {
            Rig rig(root, count);
            if (!rig.ready || rig.open_window_and_paint() < 0)
                continue;
            int n = 0;
            visits[count].push_back(rig.step_ms([&] {
                services::record_history_visit(*rig.app, rig.state, "https://visit" + std::to_string(n++) + ".test/",
                                               "Visited");
            }));
            titles[count].push_back(rig.step_ms([&] {
                services::update_history_entry_title(*rig.app, rig.state, "https://visit0.test/",
                                                     "Title " + std::to_string(n++));
            }));
        }
    }

    std::printf("A window painted: start-up's menu fill, window creation and its first frame (wall ms, median of %d "
                "rounds)\n",
                rounds);
    for (int count : painted_counts) {
        if (painted[count].empty())
            std::printf("%7d bookmarks: could not start (no display?)\n", count);
        else
            std::printf("%7d bookmarks: %8.1f ms\n", count, median(painted[count]));
    }
    std::printf("\nMain-thread CPU of one history change, median of 7 in each round, median of %d rounds (ms)\n",
                rounds);
    std::printf("%9s %10s %14s\n", "bookmarks", "a visit", "a title change");
    for (int count : change_counts) {
        if (visits[count].empty())
            std::printf("%9d could not start (no display?)\n", count);
        else
            std::printf("%9d %10.2f %14.2f\n", count, median(visits[count]), median(titles[count]));
    }
    std::filesystem::remove_all(root);
    return 0;
}
