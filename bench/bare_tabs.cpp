// The bare reference for N pages as tabs: ../shared/tools/bare-webkit.cpp with its N views
// laid out as the browser lays its tabs out, each at the window's full size, the first on
// screen and the others parked off screen (the bare program packs them side by side, each a
// tenth of the window wide, which is not the same work).
//   bare_tabs URL N HOLD_MS
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int g_pending = 0;
int g_hold_ms = 0;
gint64 g_start = 0;
GtkWidget* g_first = nullptr;

gboolean place(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer)
{
    allocation->x = child == g_first ? 0 : 20000;
    allocation->y = child == g_first ? 0 : 20000;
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

} // namespace

int main(int argc, char** argv)
{
    g_start = g_get_monotonic_time();
    if (argc < 4) {
        std::fprintf(stderr, "usage: bare_tabs URL N HOLD_MS\n");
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
