// The bare reference for N pages as tabs: ../shared/tools/bare-webkit.cpp with its N views
// laid out as the browser lays its tabs out, each at the window's full size, the first on
// screen and the others parked off screen where the browser parks its tabs (the bare program
// packs them side by side, each a tenth of the window wide, which is not the same work).
// Every view draws as the browser's do: in software where no compositing manager runs (the
// engine's default, GL, otherwise); BARE_WEBKIT_DEFAULT_DRAWING=1 keeps the engine's default.
//   bare_tabs URL N HOLD_MS
// And the reference for a tab switch: two full-size views of two pages, one on screen and the
// other parked off it; Ctrl+Tab and Ctrl+Shift+Tab park the shown one, put the other in its
// place, give it the focus and name its page in the window's title, as the browser switches its
// tabs (with no interface to redraw).
//   bare_tabs --switch URL_A URL_B
// And the least a web-drawn interface adds to that switch: a third view behind the pages, a
// plain document (no framework) with ROWS rows and an address field, laid out as the browser's
// sidebar and toolbar around the pages and drawn as the browser draws its interface; the keys
// also move its selected row and set its address with one script call, which is all a switch
// changes there.
//   bare_tabs --switch-bar ROWS URL_A URL_B
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

int g_pending = 0;
int g_hold_ms = 0;
gint64 g_start = 0;
GtkWidget* g_first = nullptr;

GtkWidget* g_views[2] = {};
GtkWidget* g_bar = nullptr;

// The browser's page slot beside a 260-pixel sidebar and under a 48-pixel toolbar.
constexpr int kSlotX = 260;
constexpr int kSlotY = 48;

// Made as the browser makes its views: drawn in software where no compositing manager runs.
GtkWidget* new_view(WebKitWebContext* context = nullptr)
{
    GtkWidget* view = context ? webkit_web_view_new_with_context(context) : webkit_web_view_new();
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && !gdk_screen_is_composited(screen) && !std::getenv("BARE_WEBKIT_DEFAULT_DRAWING"))
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

gboolean place(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer)
{
    const bool on_screen = child == g_first || child == g_bar;
    const bool in_slot = g_bar && child != g_bar;
    allocation->x = on_screen ? (in_slot ? kSlotX : 0) : 20000;
    allocation->y = on_screen ? (in_slot ? kSlotY : 0) : 20000;
    allocation->width = 1200 - (in_slot ? kSlotX : 0);
    allocation->height = 800 - (in_slot ? kSlotY : 0);
    return TRUE;
}

// ROWS and URLS are put in by bar_document.
constexpr std::string_view kBarDocument = R"(<!doctype html><style>
body { margin: 0; font: 13px sans-serif; display: grid; height: 100vh;
       grid-template-columns: 260px 1fr; grid-template-rows: 48px 1fr; }
#tabs { grid-row: 1 / 3; overflow: auto; contain: strict; margin: 0; padding: 4px; list-style: none; }
#tabs li { padding: 6px 8px; border-radius: 6px; white-space: nowrap; contain: layout paint; }
#tabs li.active { background: #dde3f0; }
#bar { padding: 8px; contain: strict; }
#address { width: 100%; box-sizing: border-box; font: inherit; }
</style><ul id="tabs"></ul><div id="bar"><input id="address"></div><script>
const urls = [URLS];
const list = document.getElementById("tabs");
const rows = [];
for (let i = 0; i < ROWS; ++i) {
  const row = document.createElement("li");
  row.textContent = i % 2 ? "Two" : "One";
  rows.push(row);
  list.append(row);
}
let active = 0;
function select(i) {
  rows[active].className = "";
  rows[i].className = "active";
  active = i;
  document.getElementById("address").value = urls[i];
}
select(0);
</script>)";

std::string bar_document(int rows, const char* first, const char* second)
{
    auto quoted = [](const char* text) {
        char* escaped = g_strescape(text, nullptr);
        std::string result = std::string("\"") + escaped + "\"";
        g_free(escaped);
        return result;
    };
    std::string document(kBarDocument);
    auto put = [&document](std::string_view token, const std::string& text) {
        document.replace(document.find(token), token.size(), text);
    };
    put("URLS", quoted(first) + ", " + quoted(second));
    put("ROWS", std::to_string(rows));
    return document;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED || --g_pending > 0)
        return;
    std::printf("all loaded in %.0f ms\n", (g_get_monotonic_time() - g_start) / 1000.0);
    std::fflush(stdout);
    g_timeout_add(
        g_hold_ms,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void show_title(GtkWindow* window)
{
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(g_first));
    gtk_window_set_title(window, title ? title : "");
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer)
{
    if (!(event->state & GDK_CONTROL_MASK) || (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab))
        return FALSE;
    GtkWidget* shown = g_first;
    g_first = shown == g_views[0] ? g_views[1] : g_views[0];
    // Placed again by `place`, as the browser moves its page views between the slot and the
    // parking place rather than hiding them.
    gtk_widget_queue_resize(shown);
    gtk_widget_queue_resize(g_first);
    gtk_widget_grab_focus(g_first);
    show_title(GTK_WINDOW(window));
    if (g_bar)
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(g_bar), g_first == g_views[0] ? "select(0)" : "select(1)",
                                            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

int run_switching(const char* first, const char* second, int bar_rows)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(place), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    if (bar_rows > 0) {
        // Its own context, as an interface served by the program would have.
        WebKitWebContext* context = webkit_web_context_new();
        g_bar = new_view(context);
        g_object_unref(context);
        gtk_container_add(GTK_CONTAINER(overlay), g_bar);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(g_bar), bar_document(bar_rows, first, second).c_str(), nullptr);
    }
    const char* urls[2] = { first, second };
    for (int i = 0; i < 2; ++i) {
        g_views[i] = new_view();
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), g_views[i]);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(g_views[i]), urls[i]);
    }
    g_first = g_views[0];
    g_signal_connect_swapped(g_first, "notify::title", G_CALLBACK(show_title), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(g_first);
    gtk_main();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    g_start = g_get_monotonic_time();
    if (argc == 4 && std::string_view(argv[1]) == "--switch") {
        const char* first = argv[2];
        const char* second = argv[3];
        gtk_init(&argc, &argv);
        return run_switching(first, second, 0);
    }
    if (argc == 5 && std::string_view(argv[1]) == "--switch-bar") {
        const int rows = std::max(1, std::atoi(argv[2]));
        const char* first = argv[3];
        const char* second = argv[4];
        gtk_init(&argc, &argv);
        return run_switching(first, second, rows);
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bare_tabs URL N HOLD_MS | bare_tabs --switch URL_A URL_B | "
                     "bare_tabs --switch-bar ROWS URL_A URL_B\n");
        return 2;
    }
    const char* url = argv[1];
    const int n = std::atoi(argv[2]);
    g_hold_ms = std::atoi(argv[3]);
    g_pending = n;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(place), nullptr);
    for (int i = 0; i < n; ++i) {
        GtkWidget* view = new_view();
        if (i == 0)
            g_first = view;
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
