// ZuvoStatusToast: a window's status line over its pages. The interface's own view lies under
// the page views, so the line is drawn here, above them, in the interface's colours. It takes
// no input at all: clicks go through it to the page, and it can never hold the keyboard.

#include "platform/gtk/gtk_internal.h"
#include "platform/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zuvo::platform {

namespace {

// Shows, updates and removes a line of text, with an optional progress row, over a window's pages.
// m_status_toasts maps each window label to its widget, and the widget carries the toast it shows
// as object data. Showing a toast stores the new contents and asks for layout and drawing;
// status_toast_position then turns them into an allocation and on_toast_draw paints them. Both go
// through measure, so the drawn rows match the size that was worked out. Destroying the widget, by
// hiding or with its window, clears its map entry.
struct Rgba {
    // Components run from 0 to 1, as cairo takes them: 0xce / 255.0 is about 0.81.
    double r, g, b, a;
};

// The interface's light and dark tokens: surface, border, text, muted text, the track (a
// tint of the surface) and the accent.
struct Palette {
    // The track is mostly transparent (0x12 / 255.0 is about 7 percent), so it must be painted
    // after the surface it tints.
    Rgba surface, border, text, muted, track, accent;
};

constexpr Palette kLight { { 1, 1, 1, 1 },
                           { 0xce / 255.0, 0xce / 255.0, 0xce / 255.0, 1 },
                           { 0x4a / 255.0, 0x4a / 255.0, 0x4a / 255.0, 1 },
                           { 0x69 / 255.0, 0x69 / 255.0, 0x69 / 255.0, 1 },
                           { 0, 0, 0, 0x12 / 255.0 },
                           { 168 / 255.0, 73 / 255.0, 0, 1 } };
constexpr Palette kDark { { 0x1b / 255.0, 0x1b / 255.0, 0x1b / 255.0, 1 },
                          { 0x5a / 255.0, 0x5a / 255.0, 0x5a / 255.0, 1 },
                          { 0xbb / 255.0, 0xbb / 255.0, 0xbb / 255.0, 1 },
                          { 0x95 / 255.0, 0x95 / 255.0, 0x95 / 255.0, 1 },
                          { 1, 1, 1, 0x1a / 255.0 },
                          { 218 / 255.0, 120 / 255.0, 41 / 255.0, 1 } };

// Owned by the widget through its object data and freed by free_toast_data.
struct ToastData {
    StatusToast toast;
};

// Null for a widget that carries no toast, which is how status_toast_position tells other widgets
// apart.
ToastData* toast_data_of(GtkWidget* widget)
{
    return static_cast<ToastData*>(g_object_get_data(G_OBJECT(widget), "zuvo-toast"));
}

// The static registers the type once, since GObject refuses a second registration under the same
// name. It adds no fields, so the drawing area's own sizes serve.
GType status_toast_type()
{
    static GType type
        = g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "ZuvoStatusToast", sizeof(GtkDrawingAreaClass), nullptr,
                                        sizeof(GtkDrawingArea), nullptr, GTypeFlags(0));
    return type;
}

void set_source(cairo_t* cr, const Rgba& c)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The text is the interface's message: set as text, never parsed as markup.
GObjectPtr<PangoLayout> make_layout(GtkWidget* widget, const std::string& text)
{
    GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, nullptr));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in device units rather than points, so the font resolution does not
    // scale it.
    pango_font_description_set_absolute_size(font, kToastFontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // Pango needs valid UTF-8: bad bytes become replacement characters in a new string, which is
    // freed once the layout has its copy.
    gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
    return layout;
}

// The heights are kept beside the layouts because drawing needs them to place the progress row
// under the text.
struct Measured {
    GObjectPtr<PangoLayout> text;
    GObjectPtr<PangoLayout> percent; // with a progress row
    Size size;
    double text_height = 0;
    double row_height = 0;
};

double inset()
{
    return kToastBorder + kToastPaddingX;
}

Measured measure(GtkWidget* widget, const StatusToast& toast)
{
    Measured m;
    const bool with_progress = toast.progress.has_value();
    // The lower bound leaves at least one pixel between the insets. Pango reads a negative width
    // as no wrapping at all.
    const double outer = std::max(toast_max_width(toast.slot, with_progress), 2 * inset() + 1);
    const double inner = outer - 2 * inset();
    const double vertical = 2 * (kToastBorder + kToastPaddingY);
    m.text = make_layout(widget, toast.text);
    pango_layout_set_wrap(m.text.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(m.text.get(), int(inner * PANGO_SCALE));
    int text_width = 0, text_height = 0;
    if (with_progress) {
        m.percent = make_layout(widget, std::to_string(toast_percent(*toast.progress)) + "%");
        int w = 0, h = 0;
        pango_layout_get_pixel_size(m.percent.get(), &w, &h);
        // The row is as tall as the taller of figure and track; drawing centres both in it.
        m.row_height = std::max<double>(h, kToastTrackHeight);
    }
    // A long text is cut with an ellipsis where the slot ends rather than left running off it.
    const double room = toast.slot.height - kToastBottom - vertical - (with_progress ? kToastRowGap + m.row_height : 0);
    // The floor keeps the height positive. Pango reads a negative one as a number of lines per
    // paragraph, so a slot too low for the text would otherwise change the meaning of the limit.
    pango_layout_set_height(m.text.get(), int(std::max(room, kToastFontSize) * PANGO_SCALE));
    // The height limit has no effect unless ellipsizing is on.
    pango_layout_set_ellipsize(m.text.get(), PANGO_ELLIPSIZE_END);
    // An empty layout still reports the height of one line, so it is not asked and both sizes stay
    // 0.
    if (!toast.text.empty())
        pango_layout_get_pixel_size(m.text.get(), &text_width, &text_height);
    m.text_height = text_height;
    // With progress the toast takes the full width, so it does not resize as the figure changes.
    // Without it, the toast shrinks to its text: 100 pixels of text give 100 plus both insets,
    // capped at outer.
    const double width = with_progress ? outer : std::min(outer, text_width + 2 * inset());
    double height = vertical + m.text_height;
    if (with_progress)
        height += kToastRowGap + m.row_height;
    // Rounded up so that a fraction never cuts the content: 120.5 becomes 121.
    m.size = { std::ceil(width), std::ceil(height) };
    return m;
}

gboolean on_toast_draw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    ToastData* data = toast_data_of(widget);
    if (!data)
        return FALSE;
    const Palette& colours = data->toast.dark ? kDark : kLight;
    const Measured m = measure(widget, data->toast);
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    // A stroke is centred on its path. Moving the path in by half the border keeps the whole line
    // inside the widget: a border of 1 runs along 0.5 and covers 0 to 1.
    const double half = kToastBorder / 2;
    rounded_rectangle(cr, half, half, width - kToastBorder, height - kToastBorder, kToastRadius);
    set_source(cr, colours.surface);
    // The path is kept for the border's stroke below.
    cairo_fill_preserve(cr);
    set_source(cr, colours.border);
    cairo_set_line_width(cr, kToastBorder);
    cairo_stroke(cr);

    const double left = inset();
    const double top = kToastBorder + kToastPaddingY;
    set_source(cr, colours.text);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, m.text.get());

    // Without progress measure leaves percent null, so drawing has to end here.
    if (!data->toast.progress)
        return FALSE;
    const double row_top = top + m.text_height + kToastRowGap;
    const double right = width - inset();
    int percent_width = 0, percent_height = 0;
    pango_layout_get_pixel_size(m.percent.get(), &percent_width, &percent_height);
    // A minimum width is reserved for the figure, so the track keeps its length between 5% and
    // 100% while the text fits. With 40 reserved and 28 used, the text starts 28 from the right
    // edge and the track still stops short of all 40.
    const double figure = std::max<double>(kToastPercentWidth, percent_width);
    set_source(cr, colours.muted);
    cairo_move_to(cr, right - percent_width, row_top + (m.row_height - percent_height) / 2);
    pango_cairo_show_layout(cr, m.percent.get());

    // A toast too narrow for both gets an empty track rather than a negative width.
    const double track_width = std::max(right - figure - kToastPercentGap - left, 0.0);
    const double track_top = row_top + (m.row_height - kToastTrackHeight) / 2;
    cairo_save(cr);
    rounded_rectangle(cr, left, track_top, track_width, kToastTrackHeight, kToastTrackHeight / 2);
    // The clip gives the plain rectangle of the filled part the track's rounded ends; the restore
    // below lifts it.
    cairo_clip_preserve(cr);
    set_source(cr, colours.track);
    cairo_fill(cr);
    // The same percentage as the figure's, so bar and text agree: 25 on a track of 200 fills 50.
    const double filled = track_width * toast_percent(*data->toast.progress) / 100.0;
    cairo_rectangle(cr, left, track_top, filled, kToastTrackHeight);
    set_source(cr, colours.accent);
    cairo_fill(cr);
    cairo_restore(cr);
    return FALSE;
}

void free_toast_data(gpointer data)
{
    delete static_cast<ToastData*>(data);
}

} // namespace

// Returns false and leaves the allocation untouched for a widget that is no toast.
bool status_toast_position(GtkWidget* widget, GdkRectangle* allocation)
{
    ToastData* data = toast_data_of(widget);
    if (!data)
        return false;
    const Rect frame = toast_frame(data->toast.slot, measure(widget, data->toast).size);
    allocation->x = int(std::lround(frame.x));
    allocation->y = int(std::lround(frame.y));
    allocation->width = std::max(1, int(std::lround(frame.width)));
    allocation->height = std::max(1, int(std::lround(frame.height)));
    return true;
}

// Index -1 moves the toast to the end of the overlay's children, which is the top.
// create_child_view and raise_view call this after placing a view there. Without a toast or a
// window it does nothing.
void GtkPlatform::raise_status_toast(const std::string& window_label)
{
    auto found = m_status_toasts.find(window_label);
    WindowEntry* window = find_window(window_label);
    if (found != m_status_toasts.end() && window)
        gtk_overlay_reorder_overlay(GTK_OVERLAY(window->overlay), found->second, -1);
}

Status GtkPlatform::show_status_toast(const std::string& window_label, const StatusToast& toast)
{
    return run_action(
        "show_status_toast", m_registry.check_window(window_label), [this, window_label, toast]() -> Status {
            WindowEntry* window = find_window(window_label);
            if (!window)
                return Error { no_window_error(window_label) };
            // A reference into the map: the first toast of a window inserts a null slot here and
            // fills it below. The window is looked up first, so a missing one leaves no slot
            // behind.
            GtkWidget*& widget = m_status_toasts[window_label];
            if (!widget) {
                widget = GTK_WIDGET(g_object_new(status_toast_type(), nullptr));
                // No window of its own and no focus: presses, motion and keys all
                // reach what lies under it.
                gtk_widget_set_has_window(widget, FALSE);
                gtk_widget_set_can_focus(widget, FALSE);
                // Attached before the widget joins the overlay, because positioning and drawing
                // both read it.
                g_object_set_data_full(G_OBJECT(widget), "zuvo-toast", new ToastData, free_toast_data);
                g_object_set_data_full(G_OBJECT(widget), "zuvo-toast-window", g_strdup(window_label.c_str()), g_free);
                g_signal_connect(widget, "draw", G_CALLBACK(on_toast_draw), nullptr);
                // Also runs when the window takes the widget down with it, so the map keeps no
                // dangling pointer.
                g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer platform) {
                                     auto* label = static_cast<const char*>(
                                         g_object_get_data(G_OBJECT(w), "zuvo-toast-window"));
                                     static_cast<GtkPlatform*>(platform)->forget_status_toast(label ? label : "", w);
                                 }),
                                 this);
                // The overlay takes the floating reference and owns the widget; the map holds a
                // plain pointer.
                gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), widget);
                gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(window->overlay), widget, TRUE);
                gtk_widget_show(widget);
            }
            toast_data_of(widget)->toast = toast;
            raise_status_toast(window_label);
            // New text can change the size; the redraw covers changes that do not, such as colours
            // or progress.
            gtk_widget_queue_resize(widget);
            gtk_widget_queue_draw(widget);
            return {};
        });
}

// Hiding a toast that is not there succeeds.
Status GtkPlatform::hide_status_toast(const std::string& window_label)
{
    return run_action("hide_status_toast", {}, [this, window_label]() -> Status {
        auto found = m_status_toasts.find(window_label);
        if (found != m_status_toasts.end() && found->second)
            gtk_widget_destroy(found->second); // its "destroy" empties the slot
        // The destroy handler may already have erased the entry and made found invalid, so this
        // goes by label. It also removes a slot left null.
        m_status_toasts.erase(window_label);
        return {};
    });
}

void GtkPlatform::forget_status_toast(const std::string& window_label, GtkWidget* widget)
{
    auto found = m_status_toasts.find(window_label);
    // Compares the widget too, so the end of an old one cannot drop the entry of its successor.
    if (found != m_status_toasts.end() && found->second == widget)
        m_status_toasts.erase(found);
}

} // namespace zuvo::platform
