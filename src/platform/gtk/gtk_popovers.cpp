// Native popovers of the GTK platform: fixed-size content of labels and buttons shown
// below an anchor of a web view, closed by a click outside.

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

int points(double value)
{
    return std::isnan(value) ? 0 : int(std::lround(value));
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
        } else {
            child = gtk_label_new(element.text.c_str());
            gtk_label_set_xalign(GTK_LABEL(child), 0);
            gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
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
                              content = content ? std::move(content) : PopoverContent {};
                          } else if (gtk_popover_get_relative_to(GTK_POPOVER(entry->popover))
                                     != GTK_WIDGET(view->view)) {
                              gtk_popover_set_relative_to(GTK_POPOVER(entry->popover), GTK_WIDGET(view->view));
                          }
                          entry->view_label = view_label;
                          entry->on_button = std::move(on_button);
                          if (content)
                              fill(entry, *content);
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
                texts.emplace_back(gtk_label_get_text(GTK_LABEL(child->data)));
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
