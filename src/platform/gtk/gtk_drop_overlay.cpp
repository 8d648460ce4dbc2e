// ZuvoTabDragOverlay: the drop zones shown over a page while a tab is dragged from the
// sidebar. The drag belongs to the interface's view, so the overlay never sees the pointer
// in events: it takes no input at all and polls the pointer every 25 ms instead.

#include "core/main_thread.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuvo::platform {

namespace {

struct DropData {
    std::string view_label;
    Rect frame; // the page view's frame when shown, kept if the view goes first
    bool folder_drag = false;
    DropPointerState pointer;
};

DropData* drop_data_of(GtkWidget* widget)
{
    return static_cast<DropData*>(g_object_get_data(G_OBJECT(widget), "zuvo-drop"));
}

GType drop_overlay_type()
{
    static GType type
        = g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "ZuvoTabDragOverlay", sizeof(GtkDrawingAreaClass),
                                        nullptr, sizeof(GtkDrawingArea), nullptr, GTypeFlags(0));
    return type;
}

Size size_of(GtkWidget* widget)
{
    return { double(gtk_widget_get_allocated_width(widget)), double(gtk_widget_get_allocated_height(widget)) };
}

gboolean on_drop_draw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    DropData* data = drop_data_of(widget);
    if (!data)
        return FALSE;
    const Size size = size_of(widget);
    if (data->pointer.target) {
        const Rect zone = drop_zone_rect(*data->pointer.target, size);
        rounded_rectangle(cr, zone.x, zone.y, std::max(zone.width, 0.0), std::max(zone.height, 0.0), 18);
        cairo_set_source_rgba(cr, 0.98, 0.49, 0.22, 0.22);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1.0, 0.54, 0.24, 0.3);
        cairo_set_line_width(cr, 13);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgba(cr, 1.0, 0.62, 0.3, 0.96);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    } else if (data->pointer.inside && data->folder_drag) {
        const Rect badge = folder_badge_rect(data->pointer.pointer, size);
        rounded_rectangle(cr, badge.x, badge.y, badge.width, badge.height, 9);
        cairo_set_source_rgba(cr, 0.996, 0.886, 0.886, 0.92);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.863, 0.149, 0.149, 0.98);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    return FALSE;
}

// Reads the pointer against the page view's frame and redraws when the zone, the inside flag
// or the position really changed. The frame, not the overlay's own allocation: GTK lays a new
// overlay out only at the next frame, and a quick drag's end (its start and its end handled
// in one turn of the loop, as a busy interface sends them) must still find the zone under the
// pointer rather than a widget of one pixel.
void update_from_pointer(GtkPlatform* platform, GtkWidget* widget)
{
    DropData* data = drop_data_of(widget);
    GtkWidget* container = gtk_widget_get_parent(widget); // the window's GtkOverlay, over the page views
    GdkWindow* window = container ? gtk_widget_get_window(container) : nullptr;
    if (!data || !window)
        return;
    if (ViewEntry* view = platform->find_entry(data->view_label))
        data->frame = view->bounds;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    double x = 0, y = 0;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    if (!gtk_widget_get_has_window(container)) {
        GtkAllocation origin;
        gtk_widget_get_allocation(container, &origin);
        x -= origin.x;
        y -= origin.y;
    }
    const Point local { x - data->frame.x, y - data->frame.y };
    if (update_drop_pointer(data->pointer, local, { data->frame.width, data->frame.height }, data->folder_drag))
        gtk_widget_queue_draw(widget);
}

void free_drop_data(gpointer data)
{
    delete static_cast<DropData*>(data);
}

} // namespace

bool drop_overlay_position(GtkPlatform* platform, GtkWidget* widget, GdkRectangle* allocation)
{
    DropData* data = drop_data_of(widget);
    if (!data)
        return false;
    if (ViewEntry* view = platform->find_view(data->view_label))
        data->frame = view->bounds;
    allocation->x = int(std::lround(data->frame.x));
    allocation->y = int(std::lround(data->frame.y));
    allocation->width = std::max(1, int(std::lround(data->frame.width)));
    allocation->height = std::max(1, int(std::lround(data->frame.height)));
    return true;
}

bool GtkPlatform::show_tab_drop_overlay(const std::string& view_label, bool folder_drag)
{
    if (!is_main_thread())
        return false;
    // One overlay at a time: an earlier one goes with its timer.
    (void)hide_tab_drop_overlay(true);
    ViewEntry* view = find_view(view_label);
    WindowEntry* window = view ? find_window(view->window_label) : nullptr;
    if (!view || !window || view->is_window_view || !gtk_widget_get_parent(GTK_WIDGET(view->view)))
        return false;
    GtkWidget* overlay = GTK_WIDGET(g_object_new(drop_overlay_type(), nullptr));
    // No window of its own: it draws into the one GtkOverlay gives it, which lets every press,
    // motion and drop through to the views below.
    gtk_widget_set_has_window(overlay, FALSE);
    auto* data = new DropData;
    data->view_label = view_label;
    data->frame = view->bounds;
    data->folder_drag = folder_drag;
    data->pointer.pointer = { 0, 0 };
    g_object_set_data_full(G_OBJECT(overlay), "zuvo-drop", data, free_drop_data);
    g_signal_connect(overlay, "draw", G_CALLBACK(on_drop_draw), nullptr);
    g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer platform) {
                         static_cast<GtkPlatform*>(platform)->forget_drop_overlay(w);
                     }),
                     this);
    gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), overlay); // above the page views
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(window->overlay), overlay, TRUE);
    gtk_widget_show(overlay);
    gtk_widget_queue_draw(overlay);
    m_drop_overlay = overlay;
    m_drop_timer = g_timeout_add(
        kDropPollMilliseconds,
        +[](gpointer platform) -> gboolean {
            auto* self = static_cast<GtkPlatform*>(platform);
            if (!self->m_drop_overlay) {
                self->m_drop_timer = 0;
                return G_SOURCE_REMOVE;
            }
            update_from_pointer(self, self->m_drop_overlay);
            return G_SOURCE_CONTINUE;
        },
        this);
    return true;
}

std::optional<DropTarget> GtkPlatform::hide_tab_drop_overlay(bool cancelled)
{
    if (!is_main_thread())
        return std::nullopt;
    if (m_drop_timer) {
        g_source_remove(m_drop_timer);
        m_drop_timer = 0;
    }
    GtkWidget* overlay = std::exchange(m_drop_overlay, nullptr);
    if (!overlay)
        return std::nullopt;
    std::optional<DropTarget> target;
    if (!cancelled) {
        update_from_pointer(this, overlay);
        if (DropData* data = drop_data_of(overlay))
            target = data->pointer.target;
    }
    gtk_widget_destroy(overlay);
    return target;
}

void GtkPlatform::forget_drop_overlay(GtkWidget* overlay)
{
    // Its window went first: the timer must not poll a widget that is gone.
    if (m_drop_overlay != overlay)
        return;
    m_drop_overlay = nullptr;
    if (m_drop_timer) {
        g_source_remove(m_drop_timer);
        m_drop_timer = 0;
    }
}

} // namespace zuvo::platform
