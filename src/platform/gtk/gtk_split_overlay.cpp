// ZuvoSplitOverlay: the transparent divider view laid over a window's split panes. It
// outlines both panes, draws the grab handle, and turns divider drags into a first-pane
// percent. Only the divider's zone takes input; every other press reaches the views below.

#include "platform/gtk/gtk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zuvo::platform {

namespace {

constexpr double kHitZone = 15;
constexpr double kGap = 6;
constexpr double kHalfGap = 3;
constexpr double kOutlineInset = 1.5;
constexpr double kOutlineRadius = 8;
constexpr double kHandleShort = 14;
constexpr double kHandleLong = 56;
constexpr double kHandleRadius = 7;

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
    static GType type
        = g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "ZuvoSplitOverlay", sizeof(GtkDrawingAreaClass), nullptr,
                                        sizeof(GtkDrawingArea), nullptr, GTypeFlags(0));
    return type;
}

double divider_centre(const SplitOverlayState& s)
{
    return s.side_by_side ? (s.first_pane_frame.x + s.first_pane_frame.width + s.second_pane_frame.x) / 2
                          : (s.first_pane_frame.y + s.first_pane_frame.height + s.second_pane_frame.y) / 2;
}

// Only the divider's zone, across the whole overlay, takes input.
void update_input_shape(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    OverlayData* data = data_of(widget);
    if (!window || !data)
        return;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    double c = divider_centre(data->state);
    cairo_rectangle_int_t zone;
    if (data->state.side_by_side)
        zone = { int(std::ceil(c - kHitZone)), 0, int(std::floor(c + kHitZone) - std::ceil(c - kHitZone)) + 1, height };
    else
        zone = { 0, int(std::ceil(c - kHitZone)), width, int(std::floor(c + kHitZone) - std::ceil(c - kHitZone)) + 1 };
    CairoRegionPtr region(cairo_region_create_rectangle(&zone));
    gdk_window_input_shape_combine_region(window, region.get(), 0, 0);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    r = std::min({ r, w / 2, h / 2 });
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void outline(cairo_t* cr, const Rect& pane, bool strong)
{
    rounded_rect(cr, pane.x + kOutlineInset, pane.y + kOutlineInset, std::max(pane.width - 2 * kOutlineInset, 0.0),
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
    outline(cr, s.first_pane_frame, s.first_pane_highlighted);
    outline(cr, s.second_pane_frame, !s.first_pane_highlighted);
    double c = divider_centre(s);
    if (s.side_by_side) {
        double t = std::min(s.first_pane_frame.y, s.second_pane_frame.y);
        double b = std::max(s.first_pane_frame.y + s.first_pane_frame.height,
                            s.second_pane_frame.y + s.second_pane_frame.height);
        double m = t + (b - t) / 2;
        rounded_rect(cr, c - kHandleShort / 2, m - kHandleLong / 2, kHandleShort, kHandleLong, kHandleRadius);
    } else {
        double l = std::min(s.first_pane_frame.x, s.second_pane_frame.x);
        double r = std::max(s.first_pane_frame.x + s.first_pane_frame.width,
                            s.second_pane_frame.x + s.second_pane_frame.width);
        double m = l + (r - l) / 2;
        rounded_rect(cr, m - kHandleLong / 2, c - kHandleShort / 2, kHandleLong, kHandleShort, kHandleRadius);
    }
    cairo_set_source_rgba(cr, 1.0, 0.55, 0.29, 0.95);
    cairo_fill(cr);
    return FALSE;
}

// The first pane's share for a pointer at `p` along the split's axis; nothing when the
// panes are too small to divide.
std::optional<int> percent_at(const SplitOverlayState& s, double p)
{
    const Rect& a = s.first_pane_frame;
    const Rect& b = s.second_pane_frame;
    double start = s.side_by_side ? std::min(a.x, b.x) : std::min(a.y, b.y);
    double end = s.side_by_side ? std::max(a.x + a.width, b.x + b.width) : std::max(a.y + a.height, b.y + b.height);
    double usable = end - start - kGap;
    if (usable <= 1)
        return std::nullopt;
    double raw = std::round((p - start - kHalfGap) / usable * 100); // halves away from zero
    raw = std::clamp(raw, double(INT16_MIN), double(INT16_MAX));
    return std::clamp(int(raw), 20, 80);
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
    auto percent = percent_at(data->state, data->state.side_by_side ? event->x : event->y);
    if (!percent || *percent == data->state.first_pane_percent)
        return TRUE;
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

Status GtkPlatform::show_split_overlay(const std::string& window_label, const SplitOverlayState& state,
                                       std::function<void(int)> on_resize)
{
    return run_action(
        "show_split_overlay", m_registry.check_window(window_label),
        [this, window_label, state, on_resize = std::move(on_resize)]() mutable -> Status {
            auto* window = find_window(window_label);
            if (!window)
                return Error { no_window_error(window_label) };
            if (m_split_overlay && m_split_window != window_label)
                (void)remove_split_overlay();
            if (!m_split_overlay) {
                // Made on top of the views present now; later views stack above it.
                m_split_overlay = GTK_WIDGET(g_object_new(split_overlay_type(), nullptr));
                g_object_set_data_full(G_OBJECT(m_split_overlay), "zuvo-split", new OverlayData, free_data);
                gtk_widget_set_halign(m_split_overlay, GTK_ALIGN_FILL);
                gtk_widget_set_valign(m_split_overlay, GTK_ALIGN_FILL);
                gtk_widget_add_events(m_split_overlay,
                                      GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
                g_signal_connect(m_split_overlay, "draw", G_CALLBACK(on_draw), nullptr);
                g_signal_connect(m_split_overlay, "button-press-event", G_CALLBACK(on_press), nullptr);
                g_signal_connect(m_split_overlay, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
                g_signal_connect(m_split_overlay, "button-release-event", G_CALLBACK(on_release), nullptr);
                g_signal_connect_after(m_split_overlay, "size-allocate", G_CALLBACK(on_overlay_allocate), nullptr);
                g_signal_connect_after(m_split_overlay, "realize",
                                       G_CALLBACK(+[](GtkWidget* w, gpointer) { update_input_shape(w); }), nullptr);
                // The window's destruction takes the overlay with it.
                g_signal_connect(m_split_overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer platform) {
                                     auto* self = static_cast<GtkPlatform*>(platform);
                                     self->forget_split_overlay();
                                 }),
                                 this);
                gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), m_split_overlay);
                gtk_widget_show(m_split_overlay);
                m_split_window = window_label;
            }
            OverlayData* data = data_of(m_split_overlay);
            data->state = state;
            data->state.first_pane_percent = std::clamp(state.first_pane_percent, 20, 80);
            data->on_resize = std::move(on_resize);
            update_input_shape(m_split_overlay);
            gtk_widget_queue_draw(m_split_overlay);
            return {};
        });
}

void GtkPlatform::forget_split_overlay()
{
    m_split_overlay = nullptr;
    m_split_window.clear();
}

Status GtkPlatform::remove_split_overlay()
{
    return run_action("remove_split_overlay", {}, [this]() -> Status {
        if (GtkWidget* overlay = m_split_overlay)
            gtk_widget_destroy(overlay); // its "destroy" empties the slot
        return {};
    });
}

} // namespace zuvo::platform
