// The bare reference for N pages as tabs: ../shared/tools/bare-webkit.cpp with its N views
// laid out as the browser lays its tabs out, each at the window's full size, the first on
// screen and the others parked off screen (the bare program packs them side by side, each a
// tenth of the window wide, which is not the same work).
//   bare_tabs URL N HOLD_MS
// And the reference for a tab switch: two full-size views of two pages, one shown; Ctrl+Tab and
// Ctrl+Shift+Tab hide the shown one, show the other, give it the focus and name its page in the
// window's title, as the browser switches its tabs (with no interface to redraw).
//   bare_tabs --switch URL_A URL_B
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

int g_pending = 0;
int g_hold_ms = 0;
gint64 g_start = 0;
GtkWidget* g_first = nullptr;

bool g_switching = false;
GtkWidget* g_views[2] = {};

gboolean place(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer)
{
    const bool on_screen = g_switching || child == g_first;
    allocation->x = on_screen ? 0 : 20000;
    allocation->y = on_screen ? 0 : 20000;
    allocation->width = 1200;
    allocation->height = 800;
    return TRUE;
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
    gtk_widget_set_visible(shown, FALSE);
    gtk_widget_set_visible(g_first, TRUE);
    gtk_widget_grab_focus(g_first);
    show_title(GTK_WINDOW(window));
    return TRUE;
}

int run_switching(const char* first, const char* second)
{
    g_switching = true;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(place), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    const char* urls[2] = { first, second };
    for (int i = 0; i < 2; ++i) {
        g_views[i] = webkit_web_view_new();
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), g_views[i]);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(g_views[i]), urls[i]);
    }
    g_first = g_views[0];
    g_signal_connect_swapped(g_first, "notify::title", G_CALLBACK(show_title), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_set_visible(g_views[1], FALSE);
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
        return run_switching(first, second);
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: bare_tabs URL N HOLD_MS | bare_tabs --switch URL_A URL_B\n");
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
        GtkWidget* view = webkit_web_view_new();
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
