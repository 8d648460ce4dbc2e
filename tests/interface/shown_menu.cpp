/*
 * Finds the GTK menus now on screen and gives the places of their items in screen coordinates, for
 * the pointer to aim at. The pop-up lookups go through each_shown_menu, whose visitor returns true
 * to stop, and pick items with item_in; the menu bar is searched through the widget tree instead.
 * Results are copied numbers, true only until the menu moves, changes or closes.
 */
#include "shown_menu.h"
#include "screen_probe.h"

#include <gtk/gtk.h>

#include <functional>

namespace {

// Calls `visit` with each shown pop-up menu until it answers true.
bool each_shown_menu(const std::function<bool(GtkWidget* menu)>& visit)
{
    bool done = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window && !done; window = window->next) {
        // GTK gives each pop-up menu, an open submenu included, a toplevel of its own with the
        // menu as its child.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            done = visit(child);
    }
    g_list_free(toplevels);
    return done;
}

GtkWidget* item_in(GtkWidget* menu, const std::string& label)
{
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = items; entry && !found; entry = entry->next) {
        auto* item = GTK_WIDGET(entry->data);
        // The whole label must match, and the first match wins; g_strcmp0 also accepts the null of
        // an item without a text label.
        if (GTK_IS_MENU_ITEM(item) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), label.c_str()) == 0)
            found = item;
    }
    g_list_free(items);
    return found;
}

} // namespace

std::optional<MenuItemOnScreen> menu_item_on_screen(const std::string& label)
{
    std::optional<MenuItemOnScreen> found;
    each_shown_menu([&](GtkWidget* menu) {
        GtkWidget* item = item_in(menu, label);
        if (!item)
            return false;
        GtkAllocation allocation;
        gtk_widget_get_allocation(item, &allocation);
        int x = 0, y = 0;
        // The allocation is relative to the item's GdkWindow, so that window's origin is added:
        // origin 300, offset 10 and width 120 give a centre of 370.
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        found = MenuItemOnScreen { x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2,
                                   bool(gtk_widget_is_sensitive(item)),
                                   (gtk_widget_get_state_flags(item) & GTK_STATE_FLAG_PRELIGHT) != 0 };
        return true;
    });
    return found;
}

std::optional<ScreenRect> menu_on_screen(const std::string& label)
{
    std::optional<ScreenRect> found;
    each_shown_menu([&](GtkWidget* menu) {
        if (!item_in(menu, label))
            return false;
        // The toplevel's window is measured, so the rectangle is that of the whole pop-up.
        GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        found = ScreenRect { x, y, gdk_window_get_width(window), gdk_window_get_height(window) };
        return true;
    });
    return found;
}

bool any_menu_shown()
{
    return each_shown_menu([](GtkWidget*) { return true; });
}

std::optional<std::pair<int, int>> menubar_item(const std::string& label)
{
    GtkWidget* item = find_in_shown_windows([&](GtkWidget* w) {
        // The parent check keeps out an item with the same label inside a menu.
        return GTK_IS_MENU_ITEM(w) && GTK_IS_MENU_BAR(gtk_widget_get_parent(w))
            && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), label.c_str()) == 0;
    });
    if (!item)
        return std::nullopt;
    GtkWidget* toplevel = gtk_widget_get_toplevel(item);
    int x = 0, y = 0, wx = 0, wy = 0;
    gtk_widget_translate_coordinates(item, toplevel, gtk_widget_get_allocated_width(item) / 2,
                                     gtk_widget_get_allocated_height(item) / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &wx, &wy);
    return std::make_pair(wx + x, wy + y);
}
