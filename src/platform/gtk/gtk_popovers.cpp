// Native popovers of the GTK platform: fixed-size content of labels, buttons and progress bars
// shown below an anchor of a web view, closed by a click outside.

#include "platform/gtk/gtk_internal.h"

#include <algorithm>
#include <cmath>

namespace zuvo::platform {

namespace {

struct ButtonData {
    PopoverEntry* entry;
    std::string id;
};

void on_button_clicked(GtkButton*, gpointer data)
{
    auto* button = static_cast<ButtonData*>(data);
    auto handler = button->entry->on_button; // the handler may replace the content
    if (handler)
        handler(std::string(button->id));
}

void free_button(gpointer data, GClosure*)
{
    delete static_cast<ButtonData*>(data);
}

void on_popover_destroyed(GtkWidget*, gpointer data)
{
    static_cast<PopoverEntry*>(data)->popover = nullptr;
}

// Without a compositing manager a closed popover that stays realized keeps its window over
// the page views, and what is later drawn in the overlay's windows beneath it (the status
// toast) no longer reaches the screen. A hidden popover goes; the next show makes it again.
void on_popover_hidden(GtkWidget* popover, gpointer)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* widget = GTK_WIDGET(data);
            if (!gtk_widget_get_visible(widget) && !gtk_widget_in_destruction(widget))
                gtk_widget_destroy(widget);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(popover), g_object_unref);
}

// A line padded with spaces into a name and a value ("Camera       Allowed") shows its value
// at a tab stop, so the values of several such lines stand in one column whatever the
// font. The label keeps the line as given for whoever reads it back.
constexpr int kValueColumn = 110;

void set_label_text(GtkLabel* label, const std::string& text)
{
    g_object_set_data_full(G_OBJECT(label), "zuvo-text", g_strdup(text.c_str()), g_free);
    const auto gap = text.find("   ");
    const auto value = gap == std::string::npos ? gap : text.find_first_not_of(' ', gap);
    if (gap == 0 || value == std::string::npos) {
        gtk_label_set_text(label, text.c_str());
        return;
    }
    PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, kValueColumn);
    gtk_label_set_text(label, (text.substr(0, gap) + "\t" + text.substr(value)).c_str());
    // GtkLabel has no tab stops of its own: they are set on the layout it draws.
    g_signal_connect_data(
        label, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
            pango_layout_set_tabs(gtk_label_get_layout(GTK_LABEL(widget)), static_cast<PangoTabArray*>(data));
            return FALSE;
        }),
        tabs, [](gpointer data, GClosure*) { pango_tab_array_free(static_cast<PangoTabArray*>(data)); },
        GConnectFlags(0));
}

const char* label_text(GtkLabel* label)
{
    auto* text = static_cast<const char*>(g_object_get_data(G_OBJECT(label), "zuvo-text"));
    return text ? text : gtk_label_get_text(label);
}

int points(double value)
{
    return std::isnan(value) ? 0 : int(std::lround(value));
}

// A bar for work of unknown length: it moves while it is shown, for as long as it lives.
constexpr guint kPulseInterval = 100; // ms

GtkWidget* running_bar(const std::string& name)
{
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    atk_object_set_name(gtk_widget_get_accessible(bar), name.c_str());
    const guint pulse = g_timeout_add(
        kPulseInterval,
        +[](gpointer data) -> gboolean {
            if (gtk_widget_get_mapped(GTK_WIDGET(data)))
                gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
            return G_SOURCE_CONTINUE;
        },
        bar);
    g_signal_connect(bar, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer source) { g_source_remove(GPOINTER_TO_UINT(source)); }),
                     GUINT_TO_POINTER(pulse));
    return bar;
}

void fill(PopoverEntry* entry, const PopoverContent& content)
{
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(entry->popover)))
        gtk_widget_destroy(old);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, std::max(1, points(content.size.width)),
                                std::max(1, points(content.size.height)));
    for (auto& element : content.elements) {
        GtkWidget* child;
        if (element.kind == PopoverElement::Kind::Button) {
            child = gtk_button_new_with_label(element.text.c_str());
            g_signal_connect_data(child, "clicked", G_CALLBACK(on_button_clicked), new ButtonData { entry, element.id },
                                  free_button, GConnectFlags(0));
        } else if (element.kind == PopoverElement::Kind::Progress) {
            child = running_bar(element.text);
        } else {
            child = gtk_label_new(nullptr);
            set_label_text(GTK_LABEL(child), element.text);
            gtk_label_set_xalign(GTK_LABEL(child), 0);
            // Cut in the middle: a long origin keeps its real domain, at the end, in sight, and a
            // file name its extension.
            gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_MIDDLE);
            // No wider than its frame: a label asks for its whole text's width otherwise, and the
            // fixed content, and the popover, grow to it.
            gtk_label_set_max_width_chars(GTK_LABEL(child), 1);
            gtk_widget_set_tooltip_text(child, element.text.c_str());
        }
        gtk_widget_set_size_request(child, std::max(1, points(element.frame.width)),
                                    std::max(1, points(element.frame.height)));
        gtk_fixed_put(GTK_FIXED(fixed), child, points(element.frame.x), points(element.frame.y));
    }
    gtk_container_add(GTK_CONTAINER(entry->popover), fixed);
    gtk_widget_show_all(fixed);
}

} // namespace

Status GtkPlatform::show_popover(const std::string& key, const std::string& view_label, const Rect& anchor,
                                 std::optional<PopoverContent> content,
                                 std::function<void(const std::string&)> on_button)
{
    return run_action("show_popover", m_registry.check_view(view_label),
                      [this, key, view_label, anchor, content = std::move(content),
                       on_button = std::move(on_button)]() mutable -> Status {
                          ViewEntry* view = find_view(view_label);
                          if (!view)
                              return Error { no_view_error(view_label) };
                          PopoverEntry*& entry = m_popovers[key];
                          if (!entry)
                              entry = new PopoverEntry;
                          if (!entry->popover) {
                              entry->popover = gtk_popover_new(GTK_WIDGET(view->view));
                              gtk_popover_set_position(GTK_POPOVER(entry->popover), GTK_POS_BOTTOM);
                              gtk_popover_set_modal(GTK_POPOVER(entry->popover), TRUE); // a click outside closes it
                              g_signal_connect(entry->popover, "destroy", G_CALLBACK(on_popover_destroyed), entry);
                              g_signal_connect(entry->popover, "hide", G_CALLBACK(on_popover_hidden), entry);
                              if (!content)
                                  content = entry->content;
                          } else if (gtk_popover_get_relative_to(GTK_POPOVER(entry->popover))
                                     != GTK_WIDGET(view->view)) {
                              gtk_popover_set_relative_to(GTK_POPOVER(entry->popover), GTK_WIDGET(view->view));
                          }
                          entry->view_label = view_label;
                          entry->on_button = std::move(on_button);
                          if (content) {
                              fill(entry, *content);
                              entry->content = std::move(*content);
                          }
                          GdkRectangle rect { points(anchor.x), points(anchor.y), std::max(1, points(anchor.width)),
                                              std::max(1, points(anchor.height)) };
                          gtk_popover_set_pointing_to(GTK_POPOVER(entry->popover), &rect);
                          gtk_popover_popup(GTK_POPOVER(entry->popover));
                          return {};
                      });
}

Status GtkPlatform::close_popover(const std::string& key)
{
    return run_action("close_popover", {}, [this, key]() -> Status {
        auto it = m_popovers.find(key);
        if (it != m_popovers.end() && it->second->popover)
            gtk_popover_popdown(GTK_POPOVER(it->second->popover));
        return {};
    });
}

bool GtkPlatform::is_popover_shown(const std::string& key)
{
    auto answer = run_query<bool>([this, key]() -> Result<bool> {
        auto it = m_popovers.find(key);
        return it != m_popovers.end() && it->second->popover && gtk_widget_get_visible(it->second->popover);
    });
    return answer.ok() && answer.value();
}

Status GtkPlatform::drop_popover(const std::string& key)
{
    return run_action("drop_popover", {}, [this, key]() -> Status {
        auto it = m_popovers.find(key);
        if (it == m_popovers.end())
            return {};
        PopoverEntry* entry = it->second;
        m_popovers.erase(it);
        if (entry->popover) {
            g_signal_handlers_disconnect_by_data(entry->popover, entry);
            gtk_widget_destroy(entry->popover);
        }
        delete entry;
        return {};
    });
}

std::vector<std::string> GtkPlatform::popover_texts(const std::string& key)
{
    auto answer = run_query<std::vector<std::string>>([this, key]() -> Result<std::vector<std::string>> {
        std::vector<std::string> texts;
        auto it = m_popovers.find(key);
        if (it == m_popovers.end() || !it->second->popover)
            return texts;
        GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(it->second->popover));
        if (!fixed)
            return texts;
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(fixed)));
        for (GList* child = children.get(); child; child = child->next) {
            if (GTK_IS_LABEL(child->data))
                texts.emplace_back(label_text(GTK_LABEL(child->data)));
            else if (GTK_IS_BUTTON(child->data))
                texts.emplace_back(gtk_button_get_label(GTK_BUTTON(child->data)));
        }
        return texts;
    });
    return answer.ok() ? answer.value() : std::vector<std::string> {};
}

std::optional<Rect> GtkPlatform::popover_screen_rect(const std::string& key)
{
    auto answer = run_query<std::optional<Rect>>([this, key]() -> Result<std::optional<Rect>> {
        auto it = m_popovers.find(key);
        if (it == m_popovers.end() || !it->second->popover || !gtk_widget_get_mapped(it->second->popover))
            return std::optional<Rect> {};
        GtkWidget* popover = it->second->popover;
        GdkWindow* window = gtk_widget_get_window(popover);
        if (!window)
            return std::optional<Rect> {};
        GtkAllocation allocation;
        gtk_widget_get_allocation(popover, &allocation);
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        // A popover's own window, or its toplevel's when it draws there.
        if (gtk_widget_get_has_window(popover))
            return std::optional<Rect> { Rect { double(x), double(y), double(allocation.width),
                                                double(allocation.height) } };
        return std::optional<Rect> { Rect { double(x + allocation.x), double(y + allocation.y),
                                            double(allocation.width), double(allocation.height) } };
    });
    return answer.ok() ? answer.value() : std::nullopt;
}

} // namespace zuvo::platform
