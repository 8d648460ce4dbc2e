// ZuvoSplitOverlay: the transparent divider view laid over a window's split panes. It
// outlines both panes, draws the grab handle, and turns divider drags into a first-pane
// percent. Only the divider's strip along the panes takes input; every other press, on the
// toolbar and the sidebar too, reaches the views below. Each window has its own.

#include "platform/gtk/gtk_internal.h"
#include "platform/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zuvo::platform {

// Leaves a closed path on the context and paints nothing: outline() strokes it and on_draw() fills
// it, each setting its own colour first.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // The radius is held to half the shorter side, so opposite corners cannot overlap. The 14 by
    // 56 handle gets min(7, 7, 28) = 7, which makes its short ends half circles; a zero-sized
    // rectangle gets radius 0.
    r = std::min({ r, w / 2, h / 2 });
    // Without a new sub-path, cairo would join any current point to the start of the first arc
    // with a stray line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

namespace {

// Half of the strong outline's line width of 3, so the stroke's outer edge falls on the pane's
// edge and not beyond it.
constexpr double kOutlineInset = 1.5;
constexpr double kOutlineRadius = 8;
constexpr double kHandleShort = 14;
constexpr double kHandleLong = 56;
constexpr double kHandleRadius = 7;

// One per overlay widget, which owns it as object data under "zuvo-split" and deletes it through
// free_data.
struct OverlayData {
    SplitOverlayState state;
    std::function<void(int)> on_resize;
};

OverlayData* data_of(GtkWidget* widget)
{
    return static_cast<OverlayData*>(g_object_get_data(G_OBJECT(widget), "zuvo-split"));
}

GType split_overlay_type()
{
    // The static local registers the type once for the process, since GObject refuses a second
    // type of the same name. Sizes are the drawing area's own because the type adds no fields.
    static GType type
        = g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "ZuvoSplitOverlay", sizeof(GtkDrawingAreaClass), nullptr,
                                        sizeof(GtkDrawingArea), nullptr, GTypeFlags(0));
    return type;
}

// Only the divider's strip takes input, and only where the panes are.
void update_input_shape(GtkWidget* widget)
{
    // There is no GdkWindow before the widget is realized, so an earlier call does nothing and the
    // "realize" handler makes up for it.
    GdkWindow* window = gtk_widget_get_window(widget);
    OverlayData* data = data_of(widget);
    if (!window || !data)
        return;
    const Rect strip = divider_hit_zone(data->state);
    // Edges round inward to whole pixels and the last one is counted in: a strip at x = 100.5, 9
    // wide, gives x0 = 101 and x1 = 109, so 9 columns.
    const int x0 = int(std::ceil(strip.x)), y0 = int(std::ceil(strip.y));
    const int x1 = int(std::floor(strip.x + strip.width)), y1 = int(std::floor(strip.y + strip.height));
    cairo_rectangle_int_t zone { x0, y0, std::max(x1 - x0 + 1, 0), std::max(y1 - y0 + 1, 0) };
    CairoRegionPtr region(cairo_region_create_rectangle(&zone));
    // Replaces the earlier input shape and leaves drawing alone, so the outlines stay visible
    // where presses pass through.
    gdk_window_input_shape_combine_region(window, region.get(), 0, 0);
}

void outline(cairo_t* cr, const Rect& pane, bool strong)
{
    // A pane 400 wide gets an outline 397 wide; one narrower than 3 is held at 0 instead of going
    // negative.
    rounded_rectangle(cr, pane.x + kOutlineInset, pane.y + kOutlineInset, std::max(pane.width - 2 * kOutlineInset, 0.0),
                      std::max(pane.height - 2 * kOutlineInset, 0.0), kOutlineRadius);
    cairo_set_source_rgba(cr, 1.0, 0.5, 0.24, strong ? 0.92 : 0.2);
    cairo_set_line_width(cr, strong ? 3 : 1);
    cairo_stroke(cr);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    OverlayData* data = data_of(widget);
    if (!data)
        return FALSE;
    const auto& s = data->state;
    // The second pane takes the opposite of the first pane's flag, so exactly one outline is
    // strong.
    outline(cr, s.first_pane_frame, s.first_pane_highlighted);
    outline(cr, s.second_pane_frame, !s.first_pane_highlighted);
    double c = divider_centre(s);
    if (s.side_by_side) {
        // The handle is centred on the span both panes cover together. With both at y = 80 and 600
        // high, t = 80, b = 680 and m = 380, so the handle runs from 352 to 408.
        double t = std::min(s.first_pane_frame.y, s.second_pane_frame.y);
        double b = std::max(s.first_pane_frame.y + s.first_pane_frame.height,
                            s.second_pane_frame.y + s.second_pane_frame.height);
        double m = t + (b - t) / 2;
        rounded_rectangle(cr, c - kHandleShort / 2, m - kHandleLong / 2, kHandleShort, kHandleLong, kHandleRadius);
    } else {
        double l = std::min(s.first_pane_frame.x, s.second_pane_frame.x);
        double r = std::max(s.first_pane_frame.x + s.first_pane_frame.width,
                            s.second_pane_frame.x + s.second_pane_frame.width);
        double m = l + (r - l) / 2;
        rounded_rectangle(cr, m - kHandleLong / 2, c - kHandleShort / 2, kHandleLong, kHandleShort, kHandleRadius);
    }
    cairo_set_source_rgba(cr, 1.0, 0.55, 0.29, 0.95);
    cairo_fill(cr);
    return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton*, gpointer)
{
    return TRUE; // a press on the divider is the overlay's
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer)
{
    OverlayData* data = data_of(widget);
    if (!data || !(event->state & GDK_BUTTON1_MASK))
        return FALSE;
    auto percent = divider_percent_at(data->state, data->state.side_by_side ? event->x : event->y);
    // Motion that yields no percent, or the one already stored, is consumed without a redraw or a
    // report, so a drag reports only when the whole number changes.
    if (!percent || *percent == data->state.first_pane_percent)
        return TRUE;
    // Stored before the callback runs, so the next motion compares with it and on_release()
    // reports it. The pane frames stay as the last show_split_overlay() gave them.
    data->state.first_pane_percent = *percent;
    gtk_widget_queue_draw(widget);
    if (data->on_resize)
        data->on_resize(*percent);
    return TRUE;
}

// A drag always ends with one report of the final value.
gboolean on_release(GtkWidget* widget, GdkEventButton*, gpointer)
{
    OverlayData* data = data_of(widget);
    // A press and release without movement also ends here and reports the stored percent again.
    if (data && data->on_resize)
        data->on_resize(data->state.first_pane_percent);
    return TRUE;
}

void on_overlay_allocate(GtkWidget* widget, GdkRectangle*, gpointer)
{
    update_input_shape(widget);
}

void free_data(gpointer data)
{
    delete static_cast<OverlayData*>(data);
}

} // namespace

// The first call for a window builds the overlay; later calls reuse the widget and replace its
// state and callback.
Status GtkPlatform::show_split_overlay(const std::string& window_label, const SplitOverlayState& state,
                                       std::function<void(int)> on_resize)
{
    return run_action(
        "show_split_overlay", m_registry.check_window(window_label),
        [this, window_label, state, on_resize = std::move(on_resize)]() mutable -> Status {
            auto* window = find_window(window_label);
            if (!window)
                return Error { no_window_error(window_label) };
            // This inserts an empty slot for a new label, so it comes after the window check: a
            // failed call must leave nothing for split_overlay_count() to count.
            GtkWidget*& overlay = m_split_overlays[window_label];
            if (!overlay) {
                // Made on top of the views present now; later views stack above it.
                overlay = GTK_WIDGET(g_object_new(split_overlay_type(), nullptr));
                // The data is attached before any signal is connected, so the handlers find it
                // from their first run.
                g_object_set_data_full(G_OBJECT(overlay), "zuvo-split", new OverlayData, free_data);
                // The widget keeps its own copy of the label, by which the "destroy" handler finds
                // the map slot.
                g_object_set_data_full(G_OBJECT(overlay), "zuvo-split-window", g_strdup(window_label.c_str()), g_free);
                gtk_widget_set_halign(overlay, GTK_ALIGN_FILL);
                gtk_widget_set_valign(overlay, GTK_ALIGN_FILL);
                gtk_widget_add_events(overlay,
                                      GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
                g_signal_connect(overlay, "draw", G_CALLBACK(on_draw), nullptr);
                g_signal_connect(overlay, "button-press-event", G_CALLBACK(on_press), nullptr);
                g_signal_connect(overlay, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
                g_signal_connect(overlay, "button-release-event", G_CALLBACK(on_release), nullptr);
                // Runs after the widget's default handling, when the new size is already in
                // effect.
                g_signal_connect_after(overlay, "size-allocate", G_CALLBACK(on_overlay_allocate), nullptr);
                g_signal_connect_after(overlay, "realize",
                                       G_CALLBACK(+[](GtkWidget* w, gpointer) { update_input_shape(w); }), nullptr);
                // The window's destruction takes the overlay with it.
                g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer platform) {
                                     auto* self = static_cast<GtkPlatform*>(platform);
                                     auto* label = static_cast<const char*>(
                                         g_object_get_data(G_OBJECT(w), "zuvo-split-window"));
                                     self->forget_split_overlay(label ? label : "", w);
                                 }),
                                 this);
                gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), overlay);
                // The overlay's own window, shaped to the divider's strip, takes the presses
                // there; the full-size window GtkOverlay wraps it in must let the rest through
                // to the toolbar, the sidebar and the pages.
                gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(window->overlay), overlay, TRUE);
                gtk_widget_show(overlay);
                // The new overlay was just added on top, so the toast is raised over it again.
                // Later calls do not restack anything and skip this.
                raise_status_toast(window_label);
            }
            OverlayData* data = data_of(overlay);
            data->state = state;
            // The caller's percent is brought into range here, so a release without a drag also
            // reports a value within the limits.
            data->state.first_pane_percent = std::clamp(state.first_pane_percent, kMinPanePercent, kMaxPanePercent);
            data->on_resize = std::move(on_resize);
            // The strip depends on the state, so new state needs a new shape even when the
            // widget's size has not changed.
            update_input_shape(overlay);
            gtk_widget_queue_draw(overlay);
            return {};
        });
}

void GtkPlatform::forget_split_overlay(const std::string& window_label, GtkWidget* overlay)
{
    auto found = m_split_overlays.find(window_label);
    // The slot goes only if it still holds this very widget, so the end of an older overlay cannot
    // drop a newer one under the same label.
    if (found != m_split_overlays.end() && found->second == overlay)
        m_split_overlays.erase(found);
}

// Removing an overlay that does not exist succeeds, and the window itself is not checked.
Status GtkPlatform::remove_split_overlay(const std::string& window_label)
{
    return run_action("remove_split_overlay", {}, [this, window_label]() -> Status {
        auto found = m_split_overlays.find(window_label);
        if (found != m_split_overlays.end() && found->second)
            gtk_widget_destroy(found->second); // its "destroy" empties the slot
        // Erases by key because the destroy above may already have removed the entry and left the
        // iterator invalid; a missing key is harmless.
        m_split_overlays.erase(window_label);
        return {};
    });
}

std::size_t GtkPlatform::split_overlay_count() const
{
    return m_split_overlays.size();
}

} // namespace zuvo::platform
