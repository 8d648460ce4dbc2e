// Menus and dialogs of the GTK platform: the application menu bar of every browser
// window, context menus, message dialogs and the open and save panels.

#include "platform/gtk/gtk_internal.h"

#include "platform/menu_model.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace zuvo::platform {

bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers)
{
    if (text.empty())
        return false;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        if (plus == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    // "Ctrl++": the key itself is "+".
    if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        parts.pop_back();
        parts.back() = "+";
    }
    unsigned mods = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto& m = parts[i];
        if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Ctrl" || m == "Control" || m == "Cmd"
            || m == "Command")
            mods |= GDK_CONTROL_MASK;
        else if (m == "Shift")
            mods |= GDK_SHIFT_MASK;
        else if (m == "Alt" || m == "Option")
            mods |= GDK_MOD1_MASK;
        else if (m == "Super" || m == "Meta")
            mods |= GDK_SUPER_MASK;
        else
            return false;
    }
    const std::string& name = parts.back();
    guint keyval = 0;
    if (name.size() == 1) {
        keyval = gdk_unicode_to_keyval(gunichar(std::tolower(static_cast<unsigned char>(name[0]))));
    } else if (name == "PageDown" || name == "PageUp") {
        keyval = name == "PageDown" ? GDK_KEY_Page_Down : GDK_KEY_Page_Up;
    } else {
        keyval = gdk_keyval_from_name(name.c_str());
        if (keyval == GDK_KEY_VoidSymbol)
            return false;
    }
    if (!keyval)
        return false;
    *key = keyval;
    *modifiers = GdkModifierType(mods);
    return true;
}

namespace {

// The symbol the key that types `key` gives with Shift held, on the current keyboard layout;
// 0 when no key types it.
guint shifted_keyval(guint key)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!keymap || !gdk_keymap_get_entries_for_keyval(keymap, key, &keys, &count) || count == 0)
        return 0;
    guint shifted = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, keys[0].keycode, GDK_SHIFT_MASK, keys[0].group, &shifted, nullptr,
                                             nullptr, nullptr))
        shifted = 0;
    g_free(keys);
    return shifted;
}

struct MenuItemData {
    GtkPlatform* platform;
    std::string id;
    StandardItem standard;
    std::string window_label;
};

void free_item_data(gpointer data, GClosure*)
{
    delete static_cast<MenuItemData*>(data);
}

const char* editing_command(StandardItem item)
{
    switch (item) {
    case StandardItem::Undo:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::Redo:
        return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::Cut:
        return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::Copy:
        return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::Paste:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::SelectAll:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
        return nullptr;
    }
}

void on_item_activate(GtkMenuItem* item, gpointer data)
{
    auto* info = static_cast<MenuItemData*>(data);
    if (info->standard == StandardItem::Quit) {
        info->platform->quit();
        return;
    }
    if (info->standard != StandardItem::None) {
        // Accelerators take keys before the web view, so edit items forward them.
        WindowEntry* window = info->platform->find_window(info->window_label);
        GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window->window)) : nullptr;
        const char* command = editing_command(info->standard);
        if (focus && WEBKIT_IS_WEB_VIEW(focus) && command)
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
        else if (focus && GTK_IS_EDITABLE(focus))
            g_signal_emit_by_name(focus,
                                  info->standard == StandardItem::Cut        ? "cut-clipboard"
                                      : info->standard == StandardItem::Copy ? "copy-clipboard"
                                                                             : "paste-clipboard");
        return;
    }
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        // The model, not GTK's toggle, decides the check: the core sets it.
        MenuItem* model = find_menu_item(const_cast<std::vector<MenuItem>&>(info->platform->menu_model()), info->id);
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), model && model->checked);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
    }
    info->platform->activate_menu_item(info->id);
}

struct StandardSpec {
    const char* text;
    const char* accelerator;
};

StandardSpec standard_spec(StandardItem item)
{
    switch (item) {
    case StandardItem::Quit:
        return { "Quit", "Ctrl+Q" };
    case StandardItem::Undo:
        return { "Undo", "Ctrl+Z" };
    case StandardItem::Redo:
        return { "Redo", "Ctrl+Shift+Z" };
    case StandardItem::Cut:
        return { "Cut", "Ctrl+X" };
    case StandardItem::Copy:
        return { "Copy", "Ctrl+C" };
    case StandardItem::Paste:
        return { "Paste", "Ctrl+V" };
    case StandardItem::SelectAll:
        return { "Select All", "Ctrl+A" };
    default:
        return { "", "" };
    }
}

// Submenus below the menu bar's own menus are filled when they first open, and a long one
// shows kMenuChunk items followed by a "More" submenu with the rest: a bookmark tree of any
// size or depth costs only what is on screen, and no walk over it recurses.
constexpr std::size_t kMenuChunk = kMenuLevelItems;

struct LazyMenu {
    GtkPlatform* platform;
    const std::vector<MenuItem>* items; // in the platform's model
    std::size_t start;
    GtkAccelGroup* accels;
    std::string window_label;
    bool eager; // a menu bar's own menu: filled at once, for its accelerators
    bool filled = false;
    // Given new items while open: it keeps showing the old ones, which `retired` keeps alive
    // for the widgets built from them, until it closes.
    bool stale = false;
    std::vector<std::shared_ptr<const std::vector<MenuItem>>> retired;
};

void fill_menu(LazyMenu* lazy, GtkWidget* shell);
void destroy_children(GtkWidget* shell);

// Builds the menu's items again from the model, now or when it next opens.
void refill(LazyMenu* lazy, GtkWidget* menu)
{
    destroy_children(menu);
    lazy->filled = false;
    lazy->stale = false;
    lazy->retired.clear();
    if (lazy->eager || gtk_widget_get_visible(menu))
        fill_menu(lazy, menu);
}

void on_lazy_menu_show(GtkWidget* menu, gpointer data)
{
    auto* lazy = static_cast<LazyMenu*>(data);
    if (lazy->stale)
        refill(lazy, menu);
    if (!lazy->filled)
        fill_menu(lazy, menu);
}

// A stale menu is built again once it has closed, after the item chosen in it has run.
void on_lazy_menu_hide(GtkWidget* menu, gpointer data)
{
    if (!static_cast<LazyMenu*>(data)->stale)
        return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer held) -> gboolean {
            auto* menu = GTK_WIDGET(held);
            auto* lazy = static_cast<LazyMenu*>(g_object_get_data(G_OBJECT(menu), "zuvo-lazy"));
            // A menu whose item went meanwhile (its window closed) is left to go with it.
            if (lazy && lazy->stale && !gtk_widget_get_visible(menu) && gtk_menu_get_attach_widget(GTK_MENU(menu)))
                refill(lazy, menu);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(menu), g_object_unref);
}

// A submenu widget for `items` from `start`, filled now or when it first opens.
GtkWidget* new_submenu(GtkPlatform* platform, const std::vector<MenuItem>* items, std::size_t start,
                       GtkAccelGroup* accels, const std::string& window_label, bool fill_now)
{
    GtkWidget* submenu = gtk_menu_new();
    if (accels)
        gtk_menu_set_accel_group(GTK_MENU(submenu), accels);
    auto* lazy = new LazyMenu { platform, items, start, accels, window_label, fill_now };
    g_object_set_data_full(G_OBJECT(submenu), "zuvo-lazy", lazy,
                           [](gpointer data) { delete static_cast<LazyMenu*>(data); });
    g_signal_connect(submenu, "show", G_CALLBACK(on_lazy_menu_show), lazy);
    g_signal_connect(submenu, "hide", G_CALLBACK(on_lazy_menu_hide), lazy);
    if (fill_now)
        fill_menu(lazy, submenu);
    return submenu;
}

GtkWidget* new_item_widget(GtkPlatform* platform, const MenuItem& item, GtkAccelGroup* accels,
                           const std::string& window_label, bool fill_submenu)
{
    GtkWidget* widget = nullptr;
    std::string text = item.text;
    std::string accelerator = item.accelerator;
    switch (item.kind) {
    case MenuItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
    case MenuItem::Kind::Submenu:
        widget = gtk_menu_item_new_with_label(text.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  new_submenu(platform, &item.children, 0, accels, window_label, fill_submenu));
        break;
    case MenuItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
    case MenuItem::Kind::Standard: {
        auto spec = standard_spec(item.standard);
        text = spec.text;
        accelerator = spec.accelerator;
        widget = gtk_menu_item_new_with_label(text.c_str());
        break;
    }
    case MenuItem::Kind::Action:
        widget = gtk_menu_item_new_with_label(text.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == MenuItem::Kind::Submenu)
        g_object_set_data_full(G_OBJECT(widget), "zuvo-id", g_strdup(item.id.c_str()), g_free);
    if (item.kind != MenuItem::Kind::Separator && item.kind != MenuItem::Kind::Submenu) {
        g_object_set_data_full(G_OBJECT(widget), "zuvo-id", g_strdup(item.id.c_str()), g_free);
        auto* data = new MenuItemData { platform, item.id, item.standard, window_label };
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), data, free_item_data, GConnectFlags(0));
        auto bind = [&](const std::string& text, bool shown) {
            guint key = 0;
            GdkModifierType modifiers {};
            if (!accels || !parse_accelerator(text, &key, &modifiers))
                return;
            if (gtk_accelerator_valid(key, modifiers)) {
                gtk_widget_add_accelerator(widget, "activate", accels, key, modifiers,
                                           shown ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
                // GTK reports a shifted key by its shifted symbol (Ctrl+Shift+= arrives as
                // Ctrl+Shift+plus): that form is bound too, unseen.
                if (const guint shifted = shifted_keyval(key);
                    shifted && shifted != key && (modifiers & GDK_SHIFT_MASK))
                    gtk_widget_add_accelerator(widget, "activate", accels, shifted, modifiers, GtkAccelFlags(0));
            } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
                       shown && label && GTK_IS_ACCEL_LABEL(label))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers); // shown; keys handled by us
        };
        bind(accelerator, true);
        for (const auto& more : item.more_accelerators)
            bind(more, false);
    }
    gtk_widget_show(widget);
    return widget;
}

void fill_menu(LazyMenu* lazy, GtkWidget* shell)
{
    lazy->filled = true;
    const auto& items = *lazy->items;
    const std::size_t end = std::min(items.size(), lazy->start + kMenuChunk);
    for (std::size_t i = lazy->start; i < end; ++i)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell),
                              new_item_widget(lazy->platform, items[i], lazy->accels, lazy->window_label, false));
    if (end < items.size()) {
        GtkWidget* more = gtk_menu_item_new_with_label("More");
        gtk_menu_item_set_submenu(
            GTK_MENU_ITEM(more),
            new_submenu(lazy->platform, lazy->items, end, lazy->accels, lazy->window_label, false));
        gtk_widget_show(more);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), more);
    }
}

// The menu bar's own menus are filled at once, so that their accelerators work.
void fill_menubar(GtkPlatform* platform, GtkWidget* menubar, const std::vector<MenuItem>& menus, GtkAccelGroup* accels,
                  const std::string& window_label)
{
    for (const auto& item : menus)
        gtk_menu_shell_append(GTK_MENU_SHELL(menubar), new_item_widget(platform, item, accels, window_label, true));
}

void destroy_children(GtkWidget* shell)
{
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
    for (GList* child = children.get(); child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
}

// The built item with the id, if it was built; a walk over built widgets only.
GtkWidget* find_built_item(GtkWidget* menubar, const std::string& id)
{
    std::vector<GtkWidget*> shells { menubar };
    while (!shells.empty()) {
        GtkWidget* shell = shells.back();
        shells.pop_back();
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
        GtkWidget* found = nullptr;
        for (GList* child = children.get(); child && !found; child = child->next) {
            GtkWidget* widget = GTK_WIDGET(child->data);
            auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "zuvo-id"));
            if (item_id && id == item_id)
                found = widget;
            else if (GTK_IS_MENU_ITEM(widget))
                if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                    shells.push_back(submenu);
        }
        if (found)
            return found;
    }
    return nullptr;
}

// Puts the model's check states on the built widgets without activating them.
void sync_checks(GtkWidget* menubar, std::vector<MenuItem>& model)
{
    std::vector<GtkWidget*> shells { menubar };
    while (!shells.empty()) {
        GtkWidget* shell = shells.back();
        shells.pop_back();
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
        for (GList* child = children.get(); child; child = child->next) {
            GtkWidget* widget = GTK_WIDGET(child->data);
            if (GTK_IS_CHECK_MENU_ITEM(widget)) {
                auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "zuvo-id"));
                MenuItem* item = id ? find_menu_item(model, id) : nullptr;
                g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                reinterpret_cast<gpointer>(on_item_activate), nullptr);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item && item->checked);
                g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                  reinterpret_cast<gpointer>(on_item_activate), nullptr);
            }
            if (GTK_IS_MENU_ITEM(widget))
                if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                    shells.push_back(submenu);
        }
    }
}

} // namespace

void GtkPlatform::rebuild_menubars()
{
    for (auto& [label, window] : m_windows) {
        destroy_children(window->menubar);
        fill_menubar(this, window->menubar, m_menu, window->accels.get(), label);
        gtk_widget_set_visible(window->menubar, !m_menu.empty());
        // Items added while the bar was hidden leave it measured as empty once shown: measure again.
        gtk_widget_queue_resize(window->menubar);
        fit_minimum_size(*window);
    }
}

// The window's smallest size is the interface's smallest area with the menu bar above it:
// the bar lives inside the window here, so a minimum that ignored it would cut the bottom
// of the interface and of the page off.
void GtkPlatform::fit_minimum_size(WindowEntry& window)
{
    int bar = 0;
    if (gtk_widget_get_visible(window.menubar))
        gtk_widget_get_preferred_height(window.menubar, nullptr, &bar);
    if (bar == window.counted_bar_height)
        return;
    window.counted_bar_height = bar;
    GdkGeometry hints {};
    hints.min_width = window.min_width;
    hints.min_height = window.min_height + bar;
    gtk_window_set_geometry_hints(GTK_WINDOW(window.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkPlatform::activate_menu_item(const std::string& id)
{
    if (id.empty())
        return;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(m_handlers_mutex);
        handler = m_menu_handler;
    }
    if (handler)
        handler(id);
}

bool GtkPlatform::activate_accelerator(guint key, GdkModifierType modifiers)
{
    std::vector<const MenuItem*> pending;
    for (auto it = m_menu.rbegin(); it != m_menu.rend(); ++it)
        pending.push_back(&*it);
    while (!pending.empty()) {
        const MenuItem* item = pending.back();
        pending.pop_back();
        auto answers = [&](const std::string& text) {
            guint item_key = 0;
            GdkModifierType item_modifiers {};
            return parse_accelerator(text, &item_key, &item_modifiers) && item_key == key
                && item_modifiers == modifiers;
        };
        if (!item->id.empty() && item->enabled
            && (answers(item->accelerator)
                || std::any_of(item->more_accelerators.begin(), item->more_accelerators.end(), answers))) {
            const std::string id = item->id; // the handler may replace the model
            activate_menu_item(id);
            return true;
        }
        for (auto child = item->children.rbegin(); child != item->children.rend(); ++child)
            pending.push_back(&*child);
    }
    return false;
}

Status GtkPlatform::set_application_menu(std::vector<MenuItem> menus)
{
    return run_action("set_application_menu", {}, [this, menus = std::move(menus)]() mutable -> Status {
        m_menu = std::move(menus);
        rebuild_menubars();
        return {};
    });
}

std::optional<MenuItem::Kind> GtkPlatform::menu_item_kind(const std::string& id)
{
    auto answer = run_query<std::optional<MenuItem::Kind>>([this, &id]() -> Result<std::optional<MenuItem::Kind>> {
        const MenuItem* item = find_menu_item(m_menu, id);
        return item ? std::optional<MenuItem::Kind>(item->kind) : std::nullopt;
    });
    return answer.ok() ? answer.value() : std::nullopt;
}

std::vector<MenuItem> GtkPlatform::application_menu()
{
    auto answer = run_query<std::vector<MenuItem>>([this]() -> Result<std::vector<MenuItem>> { return m_menu; });
    return answer.ok() ? answer.value() : std::vector<MenuItem> {};
}

Status GtkPlatform::set_submenu_items(const std::string& submenu_id, std::vector<MenuItem> items)
{
    auto answer = run_query<bool>([this, submenu_id, items = std::move(items)]() mutable -> Result<bool> {
        MenuItem* current = find_menu_item(m_menu, submenu_id);
        if (!current || current->kind != MenuItem::Kind::Submenu)
            return Error { "No submenu has the id " + submenu_id };
        // Items that did not change keep their widgets.
        if (current->children == items)
            return true;
        // Moved, not copied: the widgets of a menu left open point into these items.
        auto retired = std::make_shared<const std::vector<MenuItem>>(std::move(current->children));
        current->children = std::move(items);
        // Only this submenu's widgets change: the rest of every bar stays as it is.
        for (auto& window : m_windows) {
            GtkWidget* item = find_built_item(window.second->menubar, submenu_id);
            GtkWidget* submenu
                = item && GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
            auto* lazy = submenu ? static_cast<LazyMenu*>(g_object_get_data(G_OBJECT(submenu), "zuvo-lazy")) : nullptr;
            if (!lazy)
                continue;
            // A menu open under the user's pointer stays as it is until it closes: rebuilt under
            // the pointer, it would drop the click meant for the item there.
            if (gtk_widget_get_visible(submenu)) {
                lazy->stale = true;
                lazy->retired.push_back(retired);
                continue;
            }
            refill(lazy, submenu);
        }
        return true;
    });
    if (!answer.ok())
        return answer.error();
    return {};
}

Status GtkPlatform::set_menu_item_checked(const std::string& id, bool checked)
{
    auto answer = run_query<bool>([this, id, checked]() -> Result<bool> {
        TRY(set_check_state(m_menu, id, checked));
        for (auto& window : m_windows)
            sync_checks(window.second->menubar, m_menu);
        return true;
    });
    if (!answer.ok())
        return answer.error();
    return {};
}

// ---- Context menus -------------------------------------------------------------------

namespace {

struct PopupState {
    std::function<void(std::optional<std::string>)> done;
    std::optional<std::string> chosen;
};

// The button held down when a menu opened, and when that was (monotonic microseconds).
struct HeldButton {
    guint button = 0;
    gint64 opened = 0;
};

// The button the pointer holds down over the window, 0 for none.
guint held_button(GtkWidget* window)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType mask {};
    if (!pointer || !gtk_widget_get_window(window))
        return 0;
    gdk_window_get_device_position(gtk_widget_get_window(window), pointer, nullptr, nullptr, &mask);
    if (mask & GDK_BUTTON3_MASK)
        return 3;
    if (mask & GDK_BUTTON1_MASK)
        return 1;
    if (mask & GDK_BUTTON2_MASK)
        return 2;
    return 0;
}

// The interface's view had the press that asked for the menu, and the menu takes its release.
// A view left without it keeps that button down, and its page takes the next press of another
// button for a chord, with no pointerdown: the first drag or press after the menu went
// nowhere. The view is given the release as the menu opens (behind the press, should the press
// still wait behind keys).
void release_in_view(GtkWidget* view, guint button)
{
    GdkWindow* window = gtk_widget_get_window(view);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!window || !pointer)
        return;
    double x = 0, y = 0;
    GdkModifierType state {};
    gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(window, int(x), int(y), &root_x, &root_y);
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.window = GDK_WINDOW(g_object_ref(window));
    release->button.send_event = TRUE;
    release->button.time = gtk_get_current_event_time();
    release->button.x = x;
    release->button.y = y;
    release->button.x_root = root_x;
    release->button.y_root = root_y;
    release->button.state = state;
    release->button.button = button;
    gdk_event_set_device(release, pointer);
    gtk_widget_event(view, release);
    gdk_event_free(release);
}

// The menu shows while the button that asked for it is still down. Shown without the press
// (it is asked for later, by the interface), GTK would take that button's release for a
// click that misses every item and close the menu at once. That release, right after the
// menu opened, is let go unless it lands on an item: pressing, moving onto an item and
// letting go still chooses it.
gboolean on_popup_first_release(GtkWidget* menu, GdkEventButton* event, gpointer data)
{
    const auto held = *static_cast<HeldButton*>(data);
    if (event->button != held.button)
        return FALSE;
    g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(on_popup_first_release), data);
    if (g_get_monotonic_time() - held.opened > G_USEC_PER_SEC)
        return FALSE;
    for (GtkWidget* widget = gtk_get_event_widget(reinterpret_cast<GdkEvent*>(event)); widget;
         widget = gtk_widget_get_parent(widget)) {
        if (GTK_IS_MENU_ITEM(widget))
            return FALSE;
    }
    return TRUE;
}

void on_popup_item(GtkMenuItem*, gpointer data)
{
    auto* state = static_cast<PopupState*>(g_object_get_data(G_OBJECT(data), "zuvo-popup"));
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(data), "zuvo-id"));
    if (state && id)
        state->chosen = id;
}

// Items with children open a submenu of them; only the leaves answer the popup.
void fill_popup_menu(GtkWidget* menu, const std::vector<MenuItem>& items, PopupState* popup)
{
    for (const auto& item : items) {
        GtkWidget* widget = item.kind == MenuItem::Kind::Separator ? gtk_separator_menu_item_new()
                                                                   : gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        if (item.kind == MenuItem::Kind::Submenu) {
            GtkWidget* submenu = gtk_menu_new();
            fill_popup_menu(submenu, item.children, popup);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        } else if (item.kind != MenuItem::Kind::Separator) {
            g_object_set_data(G_OBJECT(widget), "zuvo-popup", popup);
            g_object_set_data_full(G_OBJECT(widget), "zuvo-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_popup_item), widget);
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

void on_popup_closed(GtkMenuShell* menu, gpointer data)
{
    // An item's "activate" follows "deactivate": answer from the loop, after both.
    auto* state = static_cast<PopupState*>(data);
    post_later([state, menu = take_ref(menu)]() {
        std::unique_ptr<PopupState> owned(state);
        if (owned->done)
            owned->done(owned->chosen);
        gtk_widget_destroy(GTK_WIDGET(menu.get()));
    });
}

} // namespace

Status GtkPlatform::popup_menu(const std::string& window_label, Point at, PopupSelection selection,
                               std::vector<MenuItem> items, std::function<void(std::optional<std::string>)> done)
{
    auto state = std::make_shared<std::unique_ptr<PopupState>>(new PopupState { std::move(done), std::nullopt });
    return run_action(
        "popup_menu", m_registry.check_window(window_label),
        [this, window_label, at, selection, items = std::move(items), state]() -> Status {
            auto* window = find_window(window_label);
            if (!window)
                return Error { no_window_error(window_label) };
            PopupState* popup = state->release();
            GtkWidget* menu = gtk_menu_new();
            fill_popup_menu(menu, items, popup);
            g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_closed), popup);
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(GTK_WIDGET(window->view), window->window, int(at.x), int(at.y), &x, &y);
            GdkRectangle rect { x, y, 1, 1 };
            gtk_menu_attach_to_widget(GTK_MENU(menu), window->window, nullptr);
            gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(window->window), &rect, GDK_GRAVITY_NORTH_WEST,
                                   GDK_GRAVITY_NORTH_WEST, nullptr);
            if (guint button = held_button(window->window)) {
                if (window->view)
                    release_in_view(GTK_WIDGET(window->view), button);
                auto* held = new HeldButton { button, g_get_monotonic_time() };
                g_signal_connect_data(
                    menu, "button-release-event", G_CALLBACK(on_popup_first_release), held,
                    [](gpointer data, GClosure*) { delete static_cast<HeldButton*>(data); }, GConnectFlags(0));
            }
            // Like the desktop's own keyboard-opened menus: the first item starts selected.
            if (selection == PopupSelection::First)
                gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
            return {};
        });
}

// ---- Dialogs -------------------------------------------------------------------------

namespace {

GtkWindow* parent_of(GtkPlatform* platform, const std::optional<std::string>& label)
{
    if (!label)
        return nullptr;
    WindowEntry* window = platform->find_window(*label);
    return window ? GTK_WINDOW(window->window) : nullptr;
}

struct MessageState {
    std::function<void(bool)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<MessageState> state(static_cast<MessageState*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (state->done)
        state->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// Lives until the dialog answers; holds the dialog's one reference until then.
struct FileState {
    bool save;
    std::function<void(std::vector<std::string>)> opened;
    std::function<void(std::optional<std::string>)> saved;
    GObjectPtr<GtkFileChooserNative> dialog;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<FileState> state(static_cast<FileState*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GTextListPtr files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
        for (GSList* file = files.get(); file; file = file->next)
            paths.emplace_back(static_cast<char*>(file->data));
    }
    if (state->save) {
        if (state->saved)
            state->saved(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
    } else if (state->opened) {
        state->opened(std::move(paths));
    }
}

void show_file_dialog(GtkPlatform* platform, const FileDialogOptions& options, FileState* state)
{
    GtkFileChooserAction action = state->save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : options.pick_directory              ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Without a title of its own GTK names the chooser after the executable.
    const std::string title = !options.title.empty() ? options.title
        : state->save                                ? "Save"
        : options.pick_directory                     ? "Choose a Folder"
                                                     : "Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent_of(platform, options.parent_window), action, nullptr, nullptr);
    state->dialog.reset(dialog);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    for (auto& filter_spec : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filter_spec.name.c_str());
        for (auto& extension : filter_spec.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (options.directory)
        gtk_file_chooser_set_current_folder(chooser, options.directory->c_str());
    if (state->save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!options.proposed_name.empty())
            gtk_file_chooser_set_current_name(chooser, options.proposed_name.c_str());
    } else {
        gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace

void GtkPlatform::show_message_dialog(MessageDialogOptions options, std::function<void(bool)> done)
{
    auto state = std::make_shared<std::unique_ptr<MessageState>>(new MessageState { std::move(done) });
    (void)run_action("show_message_dialog", {}, [this, options = std::move(options), state]() -> Status {
        const bool labelled = !options.confirm_label.empty();
        GtkButtonsType buttons = labelled              ? GTK_BUTTONS_NONE
            : options.buttons == MessageButtons::Ok    ? GTK_BUTTONS_OK
            : options.buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO
                                                       : GTK_BUTTONS_OK_CANCEL;
        GtkWidget* dialog = gtk_message_dialog_new(
            parent_of(this, options.parent_window), GTK_DIALOG_DESTROY_WITH_PARENT,
            labelled ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, buttons, "%s", options.text.c_str());
        if (labelled) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), options.confirm_label.c_str(), GTK_RESPONSE_OK);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
        gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
        // A word longer than a line (a link) breaks between characters: the dialog keeps a
        // readable width whatever the text holds.
        GList* labels = gtk_container_get_children(
            GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
        for (GList* item = labels; item; item = item->next) {
            if (GTK_IS_LABEL(item->data)) {
                gtk_label_set_line_wrap(GTK_LABEL(item->data), TRUE);
                gtk_label_set_line_wrap_mode(GTK_LABEL(item->data), PANGO_WRAP_WORD_CHAR);
                gtk_label_set_max_width_chars(GTK_LABEL(item->data), 60);
            }
        }
        g_list_free(labels);
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state->release());
        gtk_widget_show(dialog);
        return {};
    });
}

void GtkPlatform::show_open_panel(FileDialogOptions options, std::function<void(std::vector<std::string>)> done)
{
    auto state = std::make_shared<std::unique_ptr<FileState>>(new FileState { false, std::move(done), nullptr, {} });
    (void)run_action("show_open_panel", {}, [this, options = std::move(options), state]() -> Status {
        show_file_dialog(this, options, state->release());
        return {};
    });
}

void GtkPlatform::show_save_panel(FileDialogOptions options, std::function<void(std::optional<std::string>)> done)
{
    auto state = std::make_shared<std::unique_ptr<FileState>>(new FileState { true, nullptr, std::move(done), {} });
    (void)run_action("show_save_panel", {}, [this, options = std::move(options), state]() -> Status {
        show_file_dialog(this, options, state->release());
        return {};
    });
}

} // namespace zuvo::platform
