// The GTK platform: start-up, the main loop, browser windows and their events, and
// the native input hooks (gestures, keys GTK cannot bind).

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_platform.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdio>

namespace zuvo::platform {

namespace {

GtkPlatform* g_platform = nullptr; // the one platform, for the GDK event hook

// The view a press goes to: the one under the pointer for a button, the one with the
// keyboard focus for a key; "" for none of ours.
std::string pressed_view(GdkEvent* event, GtkWidget* toplevel)
{
    GtkWidget* widget = event->type == GDK_BUTTON_PRESS ? gtk_get_event_widget(event)
        : GTK_IS_WINDOW(toplevel)                       ? gtk_window_get_focus(GTK_WINDOW(toplevel))
                                                        : nullptr;
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (WEBKIT_IS_WEB_VIEW(widget)) {
            ViewEntry* view = g_platform->find_view(WEBKIT_WEB_VIEW(widget));
            return view ? view->label : std::string();
        }
    }
    return {};
}

// The key mark of after_interface_keys: a key no keyboard makes, sent by this process.
bool is_key_mark(const GdkEventKey* event)
{
    return event->keyval == GDK_KEY_VoidSymbol && event->send_event && event->hardware_keycode == 0;
}

WindowEntry* window_of_event(GdkEvent* event)
{
    if (!g_platform || !event->any.window)
        return nullptr;
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk_window_get_toplevel(event->any.window), &widget);
    return widget && GTK_IS_WIDGET(widget) ? g_platform->find_window(GTK_WIDGET(widget)) : nullptr;
}

// Every press on our windows counts as a user gesture of the view it goes to; the event
// then goes on as usual.
void gdk_event_hook(GdkEvent* event, gpointer)
{
    // WebKit hands a key it did not take back to the window directly, never through the queue.
    // A key mark from the queue is one an input method put back before the interface saw it:
    // it goes on to the interface's view.
    if (event->type == GDK_KEY_PRESS && is_key_mark(&event->key)) {
        if (WindowEntry* entry = window_of_event(event); entry && entry->view)
            gtk_widget_event(GTK_WIDGET(entry->view), event);
        return;
    }
    // A modifier alone (Ctrl held before a shortcut) is no gesture.
    const bool counts = event->type == GDK_BUTTON_PRESS || (event->type == GDK_KEY_PRESS && !event->key.is_modifier);
    if (counts) {
        if (WindowEntry* entry = window_of_event(event)) {
            Gesture gesture;
            gesture.kind = event->type == GDK_BUTTON_PRESS ? GestureKind::ButtonPress : GestureKind::KeyPress;
            gesture.timestamp_ms = gdk_event_get_time(event);
            gesture.window_label = entry->label;
            gesture.view_label = pressed_view(event, entry->window);
            g_platform->deliver_gesture(gesture);
        }
    }
    gtk_main_do_event(event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    entry->platform->deliver_window_event({ WindowEventKind::CloseRequested, entry->label, {}, {} });
    // The window closes; the core cannot veto.
    return entry->platform->quit_with_last_window(entry) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    entry->platform->window_destroyed(entry);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    entry->platform->deliver_window_event({ WindowEventKind::Focused, entry->label, {}, {} });
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    entry->platform->deliver_window_event({ WindowEventKind::Unfocused, entry->label, {}, {} });
    return FALSE;
}

// Screen position of the window's content area (below the menu bar).
Point content_origin(WindowEntry* entry)
{
    int x = 0, y = 0, dx = 0, dy = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(entry->window))
        gdk_window_get_origin(gdk, &x, &y);
    gtk_widget_translate_coordinates(entry->overlay, entry->window, 0, 0, &dx, &dy);
    return { double(x + dx), double(y + dy) };
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    Point origin = content_origin(entry);
    if (int(origin.x) != entry->last_x || int(origin.y) != entry->last_y) {
        entry->last_x = int(origin.x);
        entry->last_y = int(origin.y);
        entry->platform->deliver_window_event({ WindowEventKind::Moved, entry->label, origin, {} });
    }
    return FALSE;
}

void on_overlay_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    if (allocation->width == entry->last_width && allocation->height == entry->last_height)
        return;
    entry->last_width = allocation->width;
    entry->last_height = allocation->height;
    entry->platform->deliver_window_event(
        { WindowEventKind::Resized, entry->label, {}, { double(allocation->width), double(allocation->height) } });
}

// The last keys the web views were given, to know WebKit's second pass of one (below).
struct KeySeen {
    std::string view;
    const void* widget = nullptr; // compared only: a reopened tab's new view has the old label
    guint32 time = 0;
    guint16 code = 0;
    GdkEventType type = GDK_NOTHING;
    guint keyval = 0;
    guint state = 0;
};
std::deque<KeySeen> g_keys_seen;

// WebKit answers a key in two passes: the page's process says whether it took the key, and a
// key it did not take comes through the window again, for its view to pass on. When the
// keyboard moved to another view in between (Ctrl+L moves it while the Ctrl press is still on
// its way to the page), that second pass must still reach the view it came from, or WebKit
// drops that view's next key: the first letter typed after clicking back into the page.
// Only the current window's views are looked at; a key of another window passes as before.
bool returned_to_another_view(WindowEntry* entry, GdkEventKey* event)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry->window));
    for (auto it = g_keys_seen.rbegin(); it != g_keys_seen.rend(); ++it) {
        if (it->time != event->time || it->code != event->hardware_keycode || it->type != event->type)
            continue;
        ViewEntry* view = entry->platform->find_view(it->view);
        if (view && static_cast<const void*>(view->view) != it->widget)
            view = nullptr;
        if (view && (GTK_WIDGET(view->view) == focus || view->window_label != entry->label))
            return false;
        g_keys_seen.erase(std::next(it).base());
        // A closed view's key goes nowhere: given to the focused page it would arrive as a
        // press of its own (a Ctrl held down for the page's next letter).
        if (view)
            gtk_widget_event(GTK_WIDGET(view->view), reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return false;
}

// Whether `event` is WebKit's second pass of a key a view was given (the record stays).
bool given_to_a_view(GdkEventKey* event)
{
    return std::any_of(g_keys_seen.begin(), g_keys_seen.end(), [&](const KeySeen& seen) {
        return seen.time == event->time && seen.code == event->hardware_keycode && seen.type == event->type
            && seen.keyval == event->keyval && seen.state == event->state;
    });
}

// Keeps a key typed while the interface loads, for interface_ready, or while a key mark is on
// its way. A key coming back from a view was typed before either and goes its way.
bool held_for_interface(WindowEntry* entry, GdkEventKey* event)
{
    if ((!entry->holding_keys && !entry->mark_out) || given_to_a_view(event))
        return false;
    entry->held_keys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return true;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    return held_for_interface(entry, event) || returned_to_another_view(entry, event);
}

// Whether `event` is WebKit's second pass of a key `view` was given: the record of the first
// is taken, so each pass is told once.
bool second_pass_of(WebKitWebView* view, GdkEventKey* event)
{
    for (auto it = g_keys_seen.rbegin(); it != g_keys_seen.rend(); ++it) {
        if (it->widget == static_cast<const void*>(view) && it->time == event->time
            && it->code == event->hardware_keycode && it->type == event->type && it->keyval == event->keyval
            && it->state == event->state) {
            g_keys_seen.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

// GTK 3 cannot bind Ctrl+Tab and Ctrl+Shift+Tab as accelerators; the menu's items for them
// are matched here, as are the keypad's Page Down and Page Up.
bool window_accelerator(WindowEntry* entry, GdkEventKey* event)
{
    auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    // The keypad's Page Down and Page Up answer what the menu binds to the main keys.
    if (modifiers && (event->keyval == GDK_KEY_KP_Page_Down || event->keyval == GDK_KEY_KP_Page_Up))
        return entry->platform->activate_accelerator(
            event->keyval == GDK_KEY_KP_Page_Down ? GDK_KEY_Page_Down : GDK_KEY_Page_Up, modifiers);
    if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab && event->keyval != GDK_KEY_KP_Tab)
        return false;
    if (event->keyval == GDK_KEY_ISO_Left_Tab)
        modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
    return entry->platform->activate_accelerator(GDK_KEY_Tab, modifiers);
}

// While the interface holds the keyboard, every key goes to its view first, shortcuts too:
// its process takes keys in the order they were typed, so Ctrl+L never overtakes letters
// still on their way to the address field. A key the interface does not take comes back as
// WebKit's second pass, and only then do the menu's accelerators answer it. True when the
// key needs nothing more.
bool routed_to_interface(WindowEntry* entry, GdkEventKey* event)
{
    if (!entry->view || gtk_window_get_focus(GTK_WINDOW(entry->window)) != GTK_WIDGET(entry->view))
        return false;
    // The view is given its key's second pass too, before the accelerators answer it: a view
    // waits for the second pass of a key it handed back and lets its next key go untouched in
    // its place, so a pass taken by an accelerator lost the first letter typed after a
    // shortcut (and a key mark sent after it).
    second_pass_of(entry->view, event);
    if (gtk_widget_event(GTK_WIDGET(entry->view), reinterpret_cast<GdkEvent*>(event)))
        return true;
    // A second pass the view let go (or a key the view let go, its first pass alike to a second
    // one's to the millisecond) goes no further (the view would send it to its page again); the
    // accelerators answer it.
    if (!window_accelerator(entry, event))
        gtk_window_activate_key(GTK_WINDOW(entry->window), event);
    return true;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    if (is_key_mark(event)) {
        entry->platform->key_mark_returned(entry, event);
        return TRUE;
    }
    if (held_for_interface(entry, event) || returned_to_another_view(entry, event) || routed_to_interface(entry, event))
        return TRUE;
    return window_accelerator(entry, event);
}

// Overlay children (child web views) sit where the core put them, in overlay coordinates.
gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data)
{
    auto* platform = static_cast<GtkPlatform*>(data);
    if (drop_overlay_position(platform, widget, allocation) || status_toast_position(widget, allocation))
        return TRUE;
    if (!WEBKIT_IS_WEB_VIEW(widget))
        return FALSE;
    ViewEntry* entry = platform->find_view(WEBKIT_WEB_VIEW(widget));
    if (!entry)
        return FALSE;
    allocation->x = int(std::lround(entry->bounds.x));
    allocation->y = int(std::lround(entry->bounds.y));
    allocation->width = std::max(1, int(std::lround(entry->bounds.width)));
    allocation->height = std::max(1, int(std::lround(entry->bounds.height)));
    return TRUE;
}

WebKitWebsiteDataManager* data_manager(const std::filesystem::path& data, const std::filesystem::path& cache)
{
    return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
}

void serve_asset_cb(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<GtkPlatform*>(data)->serve_asset(request);
}

} // namespace

gboolean note_view_key(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    if (is_key_mark(event))
        return FALSE;
    auto* view = static_cast<ViewEntry*>(data);
    g_keys_seen.push_back(
        { view->label, widget, event->time, event->hardware_keycode, event->type, event->keyval, event->state });
    if (g_keys_seen.size() > 16)
        g_keys_seen.pop_front();
    if (view->is_window_view) {
        if (WindowEntry* window = view->platform->find_window(view->window_label))
            window->keys_unconfirmed = true;
    }
    return FALSE;
}

// The keys the interface's view was given before it let the keyboard go had all that time
// to be handled: a press that brings the keyboard back waits for none of them.
static gboolean forget_unconfirmed_keys(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    if (WindowEntry* window = view->platform->find_window(view->window_label))
        window->keys_unconfirmed = false;
    return FALSE;
}

gboolean hold_pointer_behind_keys(GtkWidget* widget, GdkEvent* event, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    WindowEntry* window = view->platform->find_window(view->window_label);
    if (!window || window->replaying_pointer)
        return FALSE;
    if (!window->holding_pointer) {
        // Only a press starts a hold, and only behind keys this view may still be handling (an
        // interface still loading has been given none).
        if (event->type != GDK_BUTTON_PRESS || (!window->keys_unconfirmed && !window->mark_out) || window->holding_keys
            || gtk_window_get_focus(GTK_WINDOW(window->window)) != widget)
            return FALSE;
        window->holding_pointer = true;
        window->held_pointer.push_back(gdk_event_copy(event));
        GtkPlatform* platform = view->platform;
        platform->after_interface_keys(window->label,
                                       [platform, label = window->label] { platform->release_held_pointer(label); });
        return TRUE;
    }
    window->held_pointer.push_back(gdk_event_copy(event));
    return TRUE;
}

Result<std::unique_ptr<Platform>> create_gtk_platform(PlatformOptions options)
{
    if (g_platform)
        return Error { "The GTK platform is already running" };
    if (!gtk_init_check(nullptr, nullptr))
        return Error { "Could not open a display for GTK" };
    auto platform = std::make_unique<GtkPlatform>(std::move(options));
    TRY(platform->initialise());
    return std::unique_ptr<Platform>(std::move(platform));
}

GtkPlatform::GtkPlatform(PlatformOptions options) : m_options(std::move(options))
{
    set_main_thread();
    m_loop.reset(g_main_loop_new(g_main_context_default(), FALSE));
}

Status GtkPlatform::initialise()
{
    if (m_options.data_dir.empty() || m_options.cache_dir.empty())
        return Error { "The platform needs a data and a cache directory" };
    std::error_code error;
    auto filters_dir = m_options.data_dir / "content-rule-lists";
    std::filesystem::create_directories(filters_dir, error);
    if (error)
        return Error { "Could not create " + filters_dir.string() + ": " + error.message() };

    m_filter_store.reset(webkit_user_content_filter_store_new(filters_dir.c_str()));

    g_platform = this;
    gdk_event_handler_set(gdk_event_hook, nullptr, nullptr);
    return {};
}

// Made with the first view, not with the platform: a rule-list look-up or compile started
// right after the platform then runs while they are made.
void GtkPlatform::ensure_web_contexts()
{
    if (m_page_context)
        return;
    std::error_code error;
    // Pages share one persistent store; private pages get ephemeral stores per view.
    auto pages_data = m_options.data_dir / "website-data";
    GObjectPtr<WebKitWebsiteDataManager> pages(data_manager(pages_data, m_options.cache_dir / "website-data"));
    std::filesystem::create_directories(pages_data, error);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(pages.get()),
                                                 (pages_data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // A page's web process may grow to this much; past it the process ends and its tab says
    // so, rather than one page taking the machine's memory. The engine reads a process's size
    // only at each poll: at its default of 30 s a page growing a gigabyte a second has taken
    // tens of gigabytes (and the kernel's out-of-memory killer, any process) before it is
    // read. Once a second, such a page ends below 3 GiB. The engine ends a process only past
    // a kill threshold of its own, which is off unless set: at the limit itself.
    constexpr guint kPageProcessMemoryLimitMiB = 2048;
    constexpr double kPageMemoryPollSeconds = 1;
    constexpr double kPageKillFraction = 1;
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageProcessMemoryLimitMiB);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kPageKillFraction);
    m_page_context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", pages.get(),
                                                         "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);

    // The interface keeps its storage apart, so clearing website data keeps its preferences.
    GObjectPtr<WebKitWebsiteDataManager> interface(
        data_manager(m_options.data_dir / "interface", m_options.cache_dir / "interface"));
    // Its web process measures its memory (reading every mapping of the process) each poll; at
    // the default of 30 s that was most of what an idle window spent. The interface's memory
    // grows only with what it is given to show, so it is measured every five minutes.
    constexpr double kInterfaceMemoryPollSeconds = 300;
    WebKitMemoryPressureSettings* interface_memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(interface_memory, kInterfaceMemoryPollSeconds);
    m_interface_context.reset(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", interface.get(),
                                        "memory-pressure-settings", interface_memory, nullptr)));
    webkit_memory_pressure_settings_free(interface_memory);
    // The interface is one document served from memory: it needs neither the page cache nor
    // the large memory cache a browsing context keeps.
    webkit_web_context_set_cache_model(m_interface_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(m_interface_context.get(), kInterfaceScheme, serve_asset_cb, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_interface_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kInterfaceScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kInterfaceScheme);
    connect_downloads();
}

GtkPlatform::~GtkPlatform()
{
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    std::vector<std::string> labels;
    for (auto& entry : m_windows)
        labels.push_back(entry.first);
    for (auto& label : labels)
        if (auto* entry = find_window(label))
            gtk_widget_destroy(entry->window);
    // Let queued work that points at this platform run before it goes.
    while (g_main_context_iteration(g_main_context_default(), FALSE)) { }
    for (auto& entry : m_popovers)
        delete entry.second; // their widgets went with their windows
    // The engine's objects go here, before the loop, rather than with the members.
    m_filters.clear();
    m_filter_store.reset();
    m_page_context.reset();
    m_interface_context.reset();
    m_loop.reset();
    g_platform = nullptr;
}

void GtkPlatform::run()
{
    g_main_loop_run(m_loop.get());
}

void GtkPlatform::quit()
{
    g_main_loop_quit(m_loop.get());
}

// ---- Lookup --------------------------------------------------------------------------

WindowEntry* GtkPlatform::find_window(const std::string& label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

WindowEntry* GtkPlatform::find_window(GtkWidget* toplevel)
{
    for (auto& entry : m_windows)
        if (entry.second->window == toplevel)
            return entry.second.get();
    return nullptr;
}

ViewEntry* GtkPlatform::find_entry(const std::string& label)
{
    auto it = m_views.find(label);
    return it == m_views.end() ? nullptr : it->second.get();
}

ViewEntry* GtkPlatform::find_view(const std::string& label)
{
    ViewEntry* entry = find_entry(label);
    if (!entry) {
        // A hidden window's interface view is made when the window shows, or here on first use.
        auto* window = find_window(label);
        if (!window || window->view || !window->pending_show)
            return nullptr;
        make_window_view(window, window->pending_show->bounds);
        return find_entry(label);
    }
    if (entry->deferred && !make_deferred_view(entry))
        return nullptr;
    return entry;
}

ViewEntry* GtkPlatform::find_view(WebKitWebView* view)
{
    auto it = m_views_by_widget.find(view);
    return it == m_views_by_widget.end() ? nullptr : it->second;
}

void GtkPlatform::add_view_entry(std::unique_ptr<ViewEntry> entry)
{
    erase_view_entry(entry->label);
    if (entry->view)
        m_views_by_widget[entry->view] = entry.get();
    auto label = entry->label;
    m_views[label] = std::move(entry);
}

void GtkPlatform::erase_view_entry(const std::string& label)
{
    auto it = m_views.find(label);
    if (it == m_views.end())
        return;
    if (it->second->view) {
        auto by_widget = m_views_by_widget.find(it->second->view);
        if (by_widget != m_views_by_widget.end() && by_widget->second == it->second.get())
            m_views_by_widget.erase(by_widget);
    }
    m_views.erase(it);
}

// ---- Windows -------------------------------------------------------------------------

namespace {

// A window asks for its usual size, but never more than the screen's free area, so a small
// screen shows all of it; it is never made smaller than its minimum for that.
std::pair<int, int> fitted_window_size(const WindowOptions& options)
{
    int width = options.width, height = options.height;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        width = std::max(std::min(width, area.width), options.min_width);
        height = std::max(std::min(height, area.height), options.min_height);
    }
    return { width, height };
}

} // namespace

Status GtkPlatform::create_window(const WindowOptions& options)
{
    TRY(m_registry.add_window(options.label));
    return run_action("create_window", {}, [this, options]() -> Status {
        auto window = std::make_unique<WindowEntry>();
        auto* entry = window.get();
        entry->platform = this;
        entry->label = options.label;
        entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(entry->window), options.title.c_str());
        const auto size = fitted_window_size(options);
        gtk_window_set_default_size(GTK_WINDOW(entry->window), size.first, size.second);
        entry->min_width = options.min_width;
        entry->min_height = options.min_height;
        entry->keys_wait_for_interface = options.keys_wait_for_interface;
        entry->accels.reset(gtk_accel_group_new());
        gtk_window_add_accel_group(GTK_WINDOW(entry->window), entry->accels.get());

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        entry->menubar = gtk_menu_bar_new();
        entry->overlay = gtk_overlay_new();
        gtk_box_pack_start(GTK_BOX(box), entry->menubar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), entry->overlay, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(entry->window), box);

        g_signal_connect(entry->overlay, "get-child-position", G_CALLBACK(on_child_position), this);
        g_signal_connect(entry->overlay, "size-allocate", G_CALLBACK(on_overlay_allocate), entry);
        g_signal_connect(entry->window, "delete-event", G_CALLBACK(on_delete), entry);
        g_signal_connect(entry->window, "destroy", G_CALLBACK(on_destroy), entry);
        g_signal_connect(entry->window, "focus-in-event", G_CALLBACK(on_focus_in), entry);
        g_signal_connect(entry->window, "focus-out-event", G_CALLBACK(on_focus_out), entry);
        g_signal_connect(entry->window, "configure-event", G_CALLBACK(on_configure), entry);
        g_signal_connect(entry->window, "key-press-event", G_CALLBACK(on_key_press), entry);
        g_signal_connect(entry->window, "key-release-event", G_CALLBACK(on_key_release), entry);

        m_windows[options.label] = std::move(window);
        rebuild_menubars();
        // The window's own widgets are marked shown now; views added later show themselves.
        gtk_widget_show_all(box);
        if (m_menu.empty())
            gtk_widget_hide(entry->menubar);
        entry->pending_show = WindowEntry::PendingShow { options.focus,
                                                         interface_url(options.interface_path),
                                                         { 0, 0, double(options.width), double(options.height) } };
        // A window made hidden gets its interface view when shown: the pages made meanwhile
        // start their web processes first.
        if (options.show)
            show_pending_window(entry);
        return {};
    });
}

// The interface view's load, for a window holding the keys typed while it starts.
static WindowEntry* window_of_interface(ViewEntry* view)
{
    WindowEntry* window = view->platform->find_window(view->window_label);
    return window && window->holding_keys ? window : nullptr;
}

static void on_interface_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    if (event == WEBKIT_LOAD_COMMITTED)
        view->platform->pass_events_to_fresh_interface(view);
    if (WindowEntry* window = window_of_interface(view); window && event == WEBKIT_LOAD_FINISHED)
        view->platform->hold_keys_for_script(window);
}

static gboolean on_interface_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    // A load replaced by another is not a failure: the other one goes on.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    if (WindowEntry* window = window_of_interface(view)) {
        std::fprintf(stderr, "the interface of %s did not load (%s): its keys go on\n", window->label.c_str(),
                     error ? error->message : uri);
        view->platform->make_interface_ready(window);
    }
    if (WindowEntry* window = view->platform->find_window(view->window_label)) {
        window->restarting_interface = false;
        window->events_for_fresh_interface.clear();
    }
    return FALSE;
}

static void on_interface_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    WindowEntry* window = view->platform->find_window(view->window_label);
    if (!window)
        return;
    // A process ended on purpose was meant to stay ended.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        view->platform->make_interface_ready(window);
    else
        view->platform->restart_interface(window);
    // The keys it was given, and a mark behind them, went with the process; what is typed from
    // here on waits for the fresh interface.
    window->keys_unconfirmed = false;
    if (window->mark_out)
        view->platform->finish_key_mark(window);
}

// WebKit hands a key the interface did not take back through GTK, which gives it to the grab
// while one lasts (an open menu, say): a key mark out meanwhile may never come back.
static void on_interface_grab_notify(GtkWidget*, gboolean was_grabbed, gpointer data)
{
    auto* view = static_cast<ViewEntry*>(data);
    WindowEntry* window = view->platform->find_window(view->window_label);
    if (window && !was_grabbed && window->mark_out)
        window->mark_may_be_lost = true;
}

void GtkPlatform::make_window_view(WindowEntry* entry, const Rect& bounds)
{
    auto view = std::make_unique<ViewEntry>();
    view->platform = this;
    view->label = entry->label;
    view->window_label = entry->label;
    view->kind = ViewKind::Interface;
    view->is_window_view = true;
    view->bounds = bounds;
    entry->view = new_web_view(view.get(), WebsiteData::Persistent, {});
    view->view = entry->view;
    gtk_container_add(GTK_CONTAINER(entry->overlay), GTK_WIDGET(entry->view));
    connect_view_signals(view.get());
    for (const char* signal : { "button-press-event", "button-release-event", "motion-notify-event" })
        g_signal_connect(entry->view, signal, G_CALLBACK(hold_pointer_behind_keys), view.get());
    g_signal_connect(entry->view, "focus-out-event", G_CALLBACK(forget_unconfirmed_keys), view.get());
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_interface_load_changed), view.get());
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_interface_load_failed), view.get());
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_interface_process_ended), view.get());
    g_signal_connect(entry->view, "grab-notify", G_CALLBACK(on_interface_grab_notify), view.get());
    gtk_widget_show(GTK_WIDGET(entry->view));
    add_view_entry(std::move(view));
}

void GtkPlatform::show_pending_window(WindowEntry* entry)
{
    auto pending = std::exchange(entry->pending_show, std::nullopt);
    if (!pending)
        return;
    if (!entry->view)
        make_window_view(entry, pending->bounds);
    gtk_widget_show(entry->window);
    if (pending->focus)
        gtk_window_present(GTK_WINDOW(entry->window));
    entry->interface_url = pending->interface_url;
    webkit_web_view_load_uri(entry->view, entry->interface_url.c_str());
    watch_interface_start(entry);
}

// Interfaces in a row that may die before they get ready and still be started again.
constexpr int kInterfaceRestartLimit = 3;

void GtkPlatform::restart_interface(WindowEntry* entry)
{
    // Without an interface the window is a picture of the last one: its keys, menus and title
    // do nothing. The tabs and their pages live on in the core, and a fresh interface asks for
    // them as on a first start.
    if (entry->unready_restarts >= kInterfaceRestartLimit) {
        std::fprintf(stderr,
                     "the fresh interface of %s stopped %d times in a row before it was ready: it is not "
                     "started again\n",
                     entry->label.c_str(), entry->unready_restarts);
        entry->restarting_interface = false;
        entry->events_for_fresh_interface.clear();
        make_interface_ready(entry);
        return;
    }
    ++entry->unready_restarts;
    entry->restarting_interface = true;
    if (entry->interface_backstop)
        g_source_remove(std::exchange(entry->interface_backstop, 0));
    webkit_web_view_load_uri(entry->view, entry->interface_url.c_str());
    watch_interface_start(entry);
}

// How long a window keeps the keys typed while its interface starts, counted from the end of
// the interface document's load, before it passes them on anyway: an interface whose script
// never gets so far must not hold them for good. A load that fails or a web process that ends
// passes them on at once; a slow machine's load, however long, keeps them. Far above what a
// loaded machine takes from the document to its tabs.
constexpr guint kInterfaceReadyLimitSeconds = 60;

void GtkPlatform::watch_interface_start(WindowEntry* entry)
{
    entry->holding_keys = entry->keys_wait_for_interface;
}

void GtkPlatform::pass_events_to_fresh_interface(ViewEntry* view)
{
    WindowEntry* window = find_window(view->window_label);
    if (!window || !window->restarting_interface)
        return;
    window->restarting_interface = false;
    for (auto& [name, payload] : std::exchange(window->events_for_fresh_interface, {}))
        (void)emit_now(view, name, payload);
}

void GtkPlatform::hold_keys_for_script(WindowEntry* entry)
{
    if (entry->interface_backstop)
        g_source_remove(entry->interface_backstop);
    entry->interface_backstop = g_timeout_add_seconds(
        kInterfaceReadyLimitSeconds,
        [](gpointer data) -> gboolean {
            auto* window = static_cast<WindowEntry*>(data);
            window->interface_backstop = 0;
            window->platform->make_interface_ready(window);
            return G_SOURCE_REMOVE;
        },
        entry);
}

void GtkPlatform::make_interface_ready(WindowEntry* entry)
{
    if (entry->interface_backstop)
        g_source_remove(std::exchange(entry->interface_backstop, 0));
    entry->holding_keys = false;
    release_held_keys(entry);
}

void GtkPlatform::release_held_keys(WindowEntry* entry)
{
    // Each key goes the way a key typed now goes: through the window's handlers, to the view
    // holding the keyboard or to the menu's accelerators. One of them may make the window hold
    // keys again; the rest then wait on.
    while (!entry->holding_keys && !entry->mark_out && !entry->held_keys.empty()) {
        GdkEvent* key = entry->held_keys.front();
        entry->held_keys.erase(entry->held_keys.begin());
        gtk_main_do_event(key);
        gdk_event_free(key);
    }
}

void GtkPlatform::release_held_pointer(const std::string& window_label)
{
    WindowEntry* entry = find_window(window_label);
    if (!entry)
        return;
    entry->holding_pointer = false;
    entry->replaying_pointer = true;
    for (GdkEvent* event : std::exchange(entry->held_pointer, {})) {
        gtk_main_do_event(event);
        gdk_event_free(event);
        entry->pointer_replayed = true;
    }
    entry->replaying_pointer = false;
}

// A key mark that has not come back is looked after this often. While the interface's web
// process answers WebKit (which finds it unresponsive when it leaves one event unanswered
// for seconds) it is busy with the keys before the mark, however slowly a loaded machine
// lets it go: the window waits on. A hung interface, or a mark that may be lost (a grab may
// have taken it, or the view never sent it), lets the keys go at the next look; a minute of
// looks is the most a mark is waited for.
constexpr guint kKeyMarkCheckMs = 5000;
constexpr int kKeyMarkChecks = 12;

void GtkPlatform::after_interface_keys(const std::string& label, std::function<void()> then)
{
    if (!is_main_thread()) {
        post_later([this, label, then = std::move(then)]() mutable { after_interface_keys(label, std::move(then)); });
        return;
    }
    WindowEntry* entry = find_window(label);
    // Only a view holding the keyboard is given keys; while the interface loads they wait for
    // it anyway.
    if (!entry || !entry->view || entry->holding_keys
        || gtk_window_get_focus(GTK_WINDOW(entry->window)) != GTK_WIDGET(entry->view)) {
        then();
        return;
    }
    entry->after_keys.push_back(std::move(then));
    if (entry->mark_out)
        return; // keys are held since that mark went: it comes back behind every key given
    // WebKit gives the interface's process its keys one at a time, in order, and hands each
    // one it did not take back to the window: a key no keyboard makes comes back once every
    // key before it has been handled.
    static std::uint32_t marks = 0;
    entry->mark_out = ++marks == 0 ? ++marks : marks;
    GdkEvent* mark = gdk_event_new(GDK_KEY_PRESS);
    mark->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry->window)));
    mark->key.send_event = TRUE;
    mark->key.time = entry->mark_out;
    mark->key.keyval = GDK_KEY_VoidSymbol;
    mark->key.string = g_strdup("");
    gdk_event_set_device(mark,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(entry->window))));
    // The view lets the mark go untouched, so that it never comes back, while it waits for the
    // second pass of a key it handed back that went elsewhere: the first look lets the keys go.
    const bool sent = gtk_widget_event(GTK_WIDGET(entry->view), mark);
    gdk_event_free(mark);
    entry->mark_checks = 0;
    entry->mark_may_be_lost = !sent || gtk_grab_get_current() != nullptr;
    entry->mark_backstop = g_timeout_add(
        kKeyMarkCheckMs,
        [](gpointer data) -> gboolean {
            auto* window = static_cast<WindowEntry*>(data);
            if (window->view && webkit_web_view_get_is_web_process_responsive(window->view) && !window->mark_may_be_lost
                && ++window->mark_checks < kKeyMarkChecks)
                return G_SOURCE_CONTINUE;
            window->mark_backstop = 0;
            window->platform->finish_key_mark(window);
            return G_SOURCE_REMOVE;
        },
        entry);
}

void GtkPlatform::key_mark_returned(WindowEntry* entry, GdkEventKey* mark)
{
    // The view that passed the mark on takes it once more to end its second pass, or it would
    // pass on the next real key untouched.
    if (entry->view)
        gtk_widget_event(GTK_WIDGET(entry->view), reinterpret_cast<GdkEvent*>(mark));
    // A mark whose time ran out came back late: the one out now is another.
    if (entry->mark_out && mark->time == entry->mark_out)
        finish_key_mark(entry);
}

void GtkPlatform::finish_key_mark(WindowEntry* entry)
{
    if (entry->mark_backstop)
        g_source_remove(std::exchange(entry->mark_backstop, 0));
    entry->mark_out = 0;
    // Every key given before the mark has been handled (or the wait for them is over).
    entry->keys_unconfirmed = false;
    auto waiting = std::exchange(entry->after_keys, {});
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i]();
        if (!std::exchange(entry->pointer_replayed, false))
            continue;
        // A press given on just now comes before what still waits (a page about to take the
        // keyboard): the view takes its next key after the press, so a mark sent now comes
        // back once the press has been handled. Keys typed meanwhile stay held for it.
        for (std::size_t next = i + 1; next < waiting.size(); ++next)
            after_interface_keys(entry->label, std::move(waiting[next]));
        if (entry->mark_out)
            return;
        break;
    }
    release_held_keys(entry);
}

void GtkPlatform::run_due_work()
{
    // Bounded: work that keeps adding work must not hold start-up.
    for (int turns = 0; turns < 1000 && g_main_context_iteration(g_main_context_default(), FALSE); ++turns) { }
}

Status GtkPlatform::show_window(const std::string& label)
{
    return run_action("show_window", m_registry.check_window(label), [this, label]() -> Status {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        show_pending_window(entry);
        return {};
    });
}

Status GtkPlatform::interface_ready(const std::string& label)
{
    return run_action("interface_ready", m_registry.check_window(label), [this, label]() -> Status {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        entry->unready_restarts = 0;
        make_interface_ready(entry);
        return {};
    });
}

bool GtkPlatform::quit_with_last_window(WindowEntry* entry)
{
    if (!m_options.quit_on_last_window_closed || m_registry.windows().size() != 1)
        return false;
    // Taking a thousand page views down one by one would make quitting cost what the tabs
    // number: the window goes from the screen now, and its views end with the process.
    gtk_widget_hide(entry->window);
    deliver_window_event({ WindowEventKind::Destroyed, entry->label, {}, {} });
    quit();
    return true;
}

void GtkPlatform::window_destroyed(WindowEntry* entry)
{
    std::string label = entry->label;
    g_signal_handlers_disconnect_by_data(entry->window, entry);
    g_signal_handlers_disconnect_by_data(entry->overlay, entry);
    g_signal_handlers_disconnect_by_data(entry->overlay, this);
    // The window takes its web views with it.
    std::vector<std::string> gone = m_registry.children_of(label);
    gone.push_back(label);
    for (auto& view_label : gone) {
        if (auto* view = find_entry(view_label)) {
            if (view->view) {
                g_signal_handlers_disconnect_by_data(view->view, view);
                g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view->view), view);
            }
            erase_view_entry(view_label);
        }
        m_registry.remove(view_label);
    }
    entry->accels.reset();
    if (entry->interface_backstop)
        g_source_remove(std::exchange(entry->interface_backstop, 0));
    if (entry->mark_backstop)
        g_source_remove(std::exchange(entry->mark_backstop, 0));
    entry->mark_out = 0;
    // What waited for the interface's keys still runs: their interface is gone with them.
    for (auto& then : std::exchange(entry->after_keys, {}))
        post_later(std::move(then));
    for (GdkEvent* key : std::exchange(entry->held_keys, {}))
        gdk_event_free(key);
    for (GdkEvent* event : std::exchange(entry->held_pointer, {}))
        gdk_event_free(event);
    // Free the entry once GTK is done with the destruction that called us.
    auto it = m_windows.find(label);
    if (it != m_windows.end()) {
        auto owned = std::make_shared<std::unique_ptr<WindowEntry>>(std::move(it->second));
        m_windows.erase(it);
        post_later([owned]() {});
    }
    post_later([this, label]() {
        deliver_window_event({ WindowEventKind::Destroyed, label, {}, {} });
        if (m_options.quit_on_last_window_closed && m_registry.windows().empty())
            quit();
    });
}

void GtkPlatform::deliver_window_event(const WindowEvent& event)
{
    if (event.kind == WindowEventKind::Moved)
        (void)emit_event(event.label, "zuvo://window-moved",
                         "{\"x\":" + std::to_string(event.position.x) + ",\"y\":" + std::to_string(event.position.y)
                             + "}");
    if (event.kind == WindowEventKind::Resized)
        (void)emit_event(event.label, "zuvo://window-resized",
                         "{\"width\":" + std::to_string(event.size.width)
                             + ",\"height\":" + std::to_string(event.size.height) + "}");
    std::function<void(const WindowEvent&)> handler;
    {
        std::lock_guard guard(m_handlers_mutex);
        handler = m_window_handler;
    }
    if (handler)
        handler(event);
}

void GtkPlatform::deliver_gesture(const Gesture& gesture)
{
    std::function<void(const Gesture&)> handler;
    {
        std::lock_guard guard(m_handlers_mutex);
        handler = m_gesture_handler;
    }
    if (handler)
        handler(gesture);
}

Status GtkPlatform::close_window(const std::string& label)
{
    return run_action("close_window", m_registry.check_window(label), [this, label]() -> Status {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        gtk_widget_destroy(entry->window);
        return {};
    });
}

Status GtkPlatform::focus_window(const std::string& label)
{
    return run_action("focus_window", m_registry.check_window(label), [this, label]() -> Status {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        // A menu of its bar left open would lie under the raised window, its bar still holding
        // the keyboard: the first key typed after it closed went nowhere.
        if (entry->menubar)
            gtk_menu_shell_cancel(GTK_MENU_SHELL(entry->menubar));
        gtk_window_present(GTK_WINDOW(entry->window));
        return {};
    });
}

Status GtkPlatform::set_window_title(const std::string& label, const std::string& title)
{
    return run_action("set_window_title", m_registry.check_window(label), [this, label, title]() -> Status {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        gtk_window_set_title(GTK_WINDOW(entry->window), title.c_str());
        return {};
    });
}

std::vector<std::string> GtkPlatform::window_labels()
{
    return m_registry.windows();
}

std::optional<std::string> GtkPlatform::focused_window_label()
{
    auto answer = run_query<std::optional<std::string>>([this]() -> Result<std::optional<std::string>> {
        for (auto& entry : m_windows)
            if (gtk_window_is_active(GTK_WINDOW(entry.second->window)))
                return std::optional<std::string>(entry.first);
        return std::optional<std::string>();
    });
    return answer.ok() ? answer.value() : std::nullopt;
}

Result<bool> GtkPlatform::is_window_focused(const std::string& label)
{
    TRY(m_registry.check_window(label));
    return run_query<bool>([this, label]() -> Result<bool> {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        return bool(gtk_window_is_active(GTK_WINDOW(entry->window)));
    });
}

Result<WindowGeometry> GtkPlatform::window_geometry(const std::string& label)
{
    TRY(m_registry.check_window(label));
    return run_query<WindowGeometry>([this, label]() -> Result<WindowGeometry> {
        auto* entry = find_window(label);
        if (!entry)
            return Error { no_window_error(label) };
        WindowGeometry geometry;
        geometry.inner_position = content_origin(entry);
        geometry.inner_size = { double(gtk_widget_get_allocated_width(entry->overlay)),
                                double(gtk_widget_get_allocated_height(entry->overlay)) };
        geometry.scale_factor = gtk_widget_get_scale_factor(entry->window);
        return geometry;
    });
}

void GtkPlatform::set_window_event_handler(std::function<void(const WindowEvent&)> handler)
{
    std::lock_guard guard(m_handlers_mutex);
    m_window_handler = std::move(handler);
}

void GtkPlatform::set_gesture_handler(std::function<void(const Gesture&)> handler)
{
    std::lock_guard guard(m_handlers_mutex);
    m_gesture_handler = std::move(handler);
}

void GtkPlatform::set_invoke_handler(InvokeHandler handler)
{
    std::lock_guard guard(m_handlers_mutex);
    m_invoke_handler = std::move(handler);
}

void GtkPlatform::set_asset_provider(AssetProvider provider)
{
    std::lock_guard guard(m_handlers_mutex);
    m_asset_provider = std::move(provider);
}

void GtkPlatform::set_menu_handler(std::function<void(const std::string&)> handler)
{
    std::lock_guard guard(m_handlers_mutex);
    m_menu_handler = std::move(handler);
}

} // namespace zuvo::platform
