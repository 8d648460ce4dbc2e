/*
 * Reads the screen in two ways: as pixels, and by walking the widget trees of the GTK toplevels
 * this process owns. The tree searches share the depth-first walk in find_widget, which ends at
 * the first widget its predicate accepts; a predicate that refuses everything turns the same walk
 * into a count. The pixel and pointer probes also note what they saw, so that a wait that runs out
 * can tell. All of it calls GTK or GDK, so it belongs on the thread that runs the GTK loop.
 */
#include "screen_probe.h"

#include "support/time_limits.h"
#include "x_input.h"

#include <cstdlib>
#include <functional>
#include <string>

GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match)
{
    if (match(root))
        return root;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        struct Walk {
            const std::function<bool(GtkWidget*)>* match;
            GtkWidget** found;
        } walk { &match, &found };
        // The forall call cannot be stopped early, so once something is found the callback skips
        // the remaining siblings. It is a plain C callback and can capture nothing, which is why
        // its state travels through Walk.
        gtk_container_forall(
            GTK_CONTAINER(root),
            [](GtkWidget* child, gpointer data) {
                auto* w = static_cast<Walk*>(data);
                if (!*w->found)
                    *w->found = find_widget(child, *w->match);
            },
            &walk);
    }
    return found;
}

GtkWidget* find_in_shown_windows(const std::function<bool(GtkWidget*)>& match)
{
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l && !found; l = l->next) {
        // Only the toplevel has to be mapped; the widget found inside it may still be hidden.
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = find_widget(GTK_WIDGET(l->data), match);
    }
    g_list_free(toplevels);
    return found;
}

namespace {

// `match` on every toplevel's tree (or on `root`'s) until it answers true.
GtkWidget* search(GtkWidget* root, const std::function<bool(GtkWidget*)>& match)
{
    // Without a root, unmapped toplevels are searched too.
    if (root)
        return find_widget(root, match);
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l && !found; l = l->next)
        found = find_widget(GTK_WIDGET(l->data), match);
    g_list_free(toplevels);
    return found;
}

} // namespace

Colour colour_at(int x, int y)
{
    const auto pixels = screen_pixels(x, y, 1, 1);
    if (pixels.empty()) {
        zuvo::testing::note_seen("no pixel readable at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        return { -1, -1, -1 };
    }
    // Red, green and blue from high to low, anything above them masked off: 0x00c80000 gives {
    // 200, 0, 0 }.
    const Colour colour { int((pixels[0] >> 16) & 0xff), int((pixels[0] >> 8) & 0xff), int(pixels[0] & 0xff) };
    zuvo::testing::note_seen("the pixel at (" + std::to_string(x) + ", " + std::to_string(y) + ") was rgb("
                             + std::to_string(colour[0]) + "," + std::to_string(colour[1]) + ","
                             + std::to_string(colour[2]) + ")");
    return colour;
}

bool near(Colour a, Colour b, int tolerance)
{
    // The tolerance is inclusive and per channel: with 6, 206 is near 200 and 207 is not.
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

int widgets_of_type(const char* type_name, GtkWidget* root)
{
    int count = 0;
    search(root, [&](GtkWidget* w) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(w), type_name) == 0)
            ++count;
        // Refusing every widget keeps the walk going through the whole tree, so hidden widgets
        // count as well.
        return false;
    });
    return count;
}

std::string web_view_uri_under_pointer()
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Null when the pointer is over no window of this process. GTK keeps the owning widget in a
    // GdkWindow's user data.
    GdkWindow* under = seat ? gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), nullptr, nullptr) : nullptr;
    gpointer data = nullptr;
    if (under)
        gdk_window_get_user_data(under, &data);
    // What lies under the pointer, for a wait that runs out: the widgets from there up.
    std::string chain;
    for (auto* widget = static_cast<GtkWidget*>(data); widget; widget = gtk_widget_get_parent(widget)) {
        chain += std::string(chain.empty() ? "" : " < ") + G_OBJECT_TYPE_NAME(widget);
        if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "WebKitWebView") != 0)
            continue;
        gchar* uri = nullptr;
        g_object_get(widget, "uri", &uri, nullptr);
        std::string out = uri ? uri : "";
        g_free(uri);
        zuvo::testing::note_seen("under the pointer: a web view showing \"" + out + "\"");
        return out;
    }
    zuvo::testing::note_seen("under the pointer: " + (chain.empty() ? std::string("no widget of ours") : chain));
    return {};
}

bool popup_window_shown()
{
    bool shown = false;
    GList* toplevels = gtk_window_list_toplevels();
    // A closed popup can stay in the toplevel list, so its type alone does not show that it is on
    // screen.
    for (GList* l = toplevels; l && !shown; l = l->next)
        shown = gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_POPUP
            && gtk_widget_get_mapped(GTK_WIDGET(l->data));
    g_list_free(toplevels);
    return shown;
}

GtkWidget* mapped_widget_of_type(const char* type_name)
{
    return search(nullptr, [&](GtkWidget* w) {
        return g_strcmp0(G_OBJECT_TYPE_NAME(w), type_name) == 0 && gtk_widget_get_mapped(w);
    });
}
