#pragma once
// The GTK platform's own types; only the files of this folder include this.

#include "platform/gtk/gtk_owners.h"
#include "platform/platform.h"
#include "platform/registry.h"

#include <gtk/gtk.h>
#include <map>
#include <unordered_map>
#include <webkit2/webkit2.h>

namespace zuvo::platform {

// The isolated script world of the browser's own scripts in page views.
inline constexpr const char* kBrowserWorld = "zuvo";
// The script message channel of the bridge.
inline constexpr const char* kBridgeChannel = "zuvo";
// How many events wait for an interface that does not listen yet (a menu item chosen while it
// loads), the oldest dropped first: a fresh interface asks the core for the state anyway.
constexpr std::size_t kEventsHeldForInterface = 64;
// How many calls of one page view the browser holds at once (read, waiting for a worker or the
// main thread, or for their answer). The browser's scripts in a page have a few out at most;
// one past it is answered at once, so that however fast calls come, what is kept for them
// (each one's text, its reply, a worker's turn) stays bounded.
constexpr std::size_t kPageCallsInFlight = 32;

class GtkPlatform;

struct PopoverEntry {
    GtkWidget* popover = nullptr; // null once GTK destroyed it with its window
    std::string view_label;
    std::function<void(const std::string&)> on_button;
    PopoverContent content; // what a popover made again after it closed shows
};

struct WindowEntry {
    GtkPlatform* platform = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* menubar = nullptr;
    GtkWidget* overlay = nullptr;
    GObjectPtr<GtkAccelGroup> accels;
    WebKitWebView* view = nullptr; // the interface view, main child of the overlay; made when first shown
    int last_x = INT32_MIN;
    int last_y = INT32_MIN;
    int last_width = -1;
    int last_height = -1;
    // The smallest area the interface is made for, and the menu bar's height the window's
    // minimum last counted above it.
    int min_width = 0;
    int min_height = 0;
    int counted_bar_height = -1;
    bool keys_wait_for_interface = false;
    // Made with show false and not shown yet: what show_window then does.
    struct PendingShow {
        bool focus = true;
        std::string interface_url;
        Rect bounds; // the interface view's
    };
    std::optional<PendingShow> pending_show;
    std::string interface_url; // what the interface view loads, again after its process died
    // Restarts of the interface since it last said it was ready: one that keeps dying before
    // then is not started again for ever.
    int unready_restarts = 0;
    // Events sent to a fresh interface before its document is there to take them, in their order
    // (the document's bridge keeps what comes before its listeners).
    bool restarting_interface = false;
    std::vector<std::pair<std::string, std::string>> events_for_fresh_interface;
    guint interface_backstop = 0; // passes the keys on for an interface that never gets ready
    // Keys typed while the interface loads (keys_wait_for_interface) or while a key mark is on
    // its way (after_interface_keys), owned, in their order.
    bool holding_keys = false;
    std::vector<GdkEvent*> held_keys;
    // The key mark sent behind the keys the interface's view was given, by its number, and what
    // runs once it comes back from the view (or its time is up).
    std::uint32_t mark_out = 0;
    guint mark_backstop = 0;
    int mark_checks = 0; // of the backstop, for the mark out
    bool mark_may_be_lost = false; // a grab came while it was out, or the view never sent it
    std::vector<std::function<void()>> after_keys;
    // The interface's view was given keys that no returned mark has confirmed handled yet. Its
    // process takes pointer presses apart from keys and could handle a press made after them
    // first: the press, and the pointer's events after it, wait behind a mark for them.
    bool keys_unconfirmed = false;
    bool holding_pointer = false;
    bool replaying_pointer = false;
    bool pointer_replayed = false; // since the last look, by finish_key_mark
    std::vector<GdkEvent*> held_pointer;
};

// Records the key a web view is given; the window's key handlers use it (gtk_platform.cpp).
gboolean note_view_key(GtkWidget* view, GdkEventKey* event, gpointer);
// Holds a pointer press on a window's interface view behind the keys it was given before
// (gtk_platform.cpp).
gboolean hold_pointer_behind_keys(GtkWidget* view, GdkEvent* event, gpointer);

struct ViewEntry {
    GtkPlatform* platform = nullptr;
    std::string label;
    std::string window_label;
    ViewKind kind = ViewKind::Interface;
    bool is_window_view = false;
    WebKitWebView* view = nullptr;
    Rect bounds;
    ViewHandlers handlers;
    std::string committed_uri; // origin of bridge calls
    bool load_committed = false; // the current load has replaced the document
    bool load_failed = false; // the current load failed, or shows the reason of a failure
    std::string error_page_uri; // the failed address whose page of the reason loads next
    // The back-forward item shown when the current load started, and whether the main frame
    // shows a document the core refused once it was there (one that is being left).
    GObjectPtr<WebKitBackForwardListItem> load_started_at;
    bool showing_refused = false;
    // Calls of this view not answered yet; only the main thread counts (kPageCallsInFlight).
    std::shared_ptr<std::size_t> calls_in_flight = std::make_shared<std::size_t>(0);
    // What a page view that has loaded nothing yet is made with: its engine view and widget
    // come on first use (a load, a script, focus), so a thousand restored tabs that stay off
    // screen cost no engine views, widgets or main-loop sources.
    struct Deferred {
        WebsiteData website_data = WebsiteData::Persistent;
        InitScripts init_scripts;
        bool focusable = true;
        std::optional<double> zoom;
    };
    std::unique_ptr<Deferred> deferred;
    const char* world() const { return kind == ViewKind::Page ? kBrowserWorld : nullptr; }
};

class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(PlatformOptions options);
    ~GtkPlatform() override;
    Status initialise();

    void run() override;
    void quit() override;

    Status create_window(const WindowOptions& options) override;
    Status close_window(const std::string& label) override;
    Status focus_window(const std::string& label) override;
    Status show_window(const std::string& label) override;
    Status interface_ready(const std::string& label) override;
    void after_interface_keys(const std::string& label, std::function<void()> then) override;
    void run_due_work() override;
    Status set_window_title(const std::string& label, const std::string& title) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> focused_window_label() override;
    Result<bool> is_window_focused(const std::string& label) override;
    Result<WindowGeometry> window_geometry(const std::string& label) override;
    void set_window_event_handler(std::function<void(const WindowEvent&)> handler) override;

    Status create_child_view(ChildViewOptions options) override;
    Status close_view(const std::string& label) override;
    Status set_view_bounds(const std::string& label, const Rect& bounds) override;
    Status set_view_visible(const std::string& label, bool visible) override;
    Status raise_view(const std::string& label) override;
    Status focus_view(const std::string& label) override;
    Result<double> set_view_opacity(const std::string& label, double opacity) override;
    Result<Rect> view_bounds(const std::string& label) override;
    bool has_view(const std::string& label) override;
    std::vector<std::string> view_labels() override;

    Status load_url(const std::string& label, const std::string& url) override;
    Status reload(const std::string& label) override;
    Result<std::string> current_url(const std::string& label) override;
    Result<CommittedPage> committed_page(const std::string& label) override;

    Status evaluate_script(const std::string& label, const std::string& script, ScriptCallback callback,
                           ScriptWorld world) override;
    Status run_script(const std::string& label, const std::string& script, ScriptWorld world) override;
    Status set_zoom(const std::string& label, double zoom) override;
    Result<double> zoom(const std::string& label) override;
    Status snapshot(const std::string& label, std::function<void(Result<Image>)> callback) override;
    Status show_inspector(const std::string& label) override;
    Status close_inspector(const std::string& label) override;
    Result<bool> is_inspector_open(const std::string& label) override;

    void set_invoke_handler(InvokeHandler handler) override;
    Status emit_event(const std::string& label, const std::string& name, const std::string& payload_json) override;
    void set_asset_provider(AssetProvider provider) override;

    void compile_rule_list(const std::string& identifier, const std::string& json,
                           std::function<void(Status)> done) override;
    void lookup_rule_list(const std::string& identifier, std::function<void(Status)> done) override;
    // Puts the build's copy of the list into the store when the store has none.
    void place_prebuilt_rule_list(const std::string& identifier);
    void remove_rule_list(const std::string& identifier, std::function<void(Status)> done) override;
    void list_rule_lists(std::function<void(Result<std::vector<std::string>>)> done) override;
    Status add_rule_list_to_view(const std::string& label, const std::string& identifier) override;
    Status remove_rule_lists_from_view(const std::string& label) override;
    void clear_website_data(std::function<void(Status)> done) override;

    void set_gesture_handler(std::function<void(const Gesture&)> handler) override;
    Status set_application_menu(std::vector<MenuItem> menus) override;
    std::vector<MenuItem> application_menu() override;
    std::optional<MenuItem::Kind> menu_item_kind(const std::string& id) override;
    Status set_submenu_items(const std::string& submenu_id, std::vector<MenuItem> items) override;
    Status set_menu_item_checked(const std::string& id, bool checked) override;
    void set_menu_handler(std::function<void(const std::string& id)> handler) override;
    Status popup_menu(const std::string& window_label, Point at, PopupSelection selection, std::vector<MenuItem> items,
                      std::function<void(std::optional<std::string>)> done) override;

    void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> done) override;
    void show_open_panel(FileDialogOptions options, std::function<void(std::vector<std::string>)> done) override;
    void show_save_panel(FileDialogOptions options, std::function<void(std::optional<std::string>)> done) override;

    Status show_split_overlay(const std::string& window_label, const SplitOverlayState& state,
                              std::function<void(int percent)> on_resize) override;
    Status remove_split_overlay(const std::string& window_label) override;
    bool show_tab_drop_overlay(const std::string& view_label, bool folder_drag) override;
    std::optional<DropTarget> hide_tab_drop_overlay(bool cancelled) override;
    // For tests: split overlays alive, and whether a drop overlay and its pointer timer are.
    std::size_t split_overlay_count() const;
    bool drop_overlay_alive() const { return m_drop_overlay != nullptr; }
    bool drop_timer_alive() const { return m_drop_timer != 0; }

    Status show_status_toast(const std::string& window_label, const StatusToast& toast) override;
    Status hide_status_toast(const std::string& window_label) override;

    Status show_popover(const std::string& key, const std::string& view_label, const Rect& anchor,
                        std::optional<PopoverContent> content,
                        std::function<void(const std::string&)> on_button) override;
    Status close_popover(const std::string& key) override;
    bool is_popover_shown(const std::string& key) override;
    Status drop_popover(const std::string& key) override;
    // The texts of a popover's labels and buttons in the order they were placed, and its
    // screen rectangle while shown; for tests that look at what the user sees.
    std::vector<std::string> popover_texts(const std::string& key);
    std::optional<Rect> popover_screen_rect(const std::string& key);

    Status reveal_file(const std::string& path) override;
    std::vector<InstalledApp> installed_browsers() override;
    std::optional<std::uint64_t> download_received_bytes(std::uint64_t download_id) override;
    Status launch_app(const std::string& app_id, const std::string& url) override;

    // ---- Used by the signal handlers of this folder (main thread only) ----
    WindowEntry* find_window(const std::string& label);
    WindowEntry* find_window(GtkWidget* toplevel);
    // The view with its engine view made, if it was still deferred; null when there is none.
    ViewEntry* find_view(const std::string& label);
    ViewEntry* find_view(WebKitWebView* view);
    // The entry as it is: a deferred page view keeps `view` null.
    ViewEntry* find_entry(const std::string& label);
    void window_destroyed(WindowEntry* entry);
    // Closing the last window quits: true when it did, the window hidden and reported
    // destroyed, its pages left to end with the process.
    bool quit_with_last_window(WindowEntry* entry);
    void deliver_window_event(const WindowEvent& event);
    void deliver_gesture(const Gesture& gesture);
    void activate_menu_item(const std::string& id);
    bool activate_accelerator(guint key, GdkModifierType modifiers);
    void handle_invocation(ViewEntry* entry, std::string_view message, WebKitScriptMessageReply* reply,
                           JSCContext* context);
    void serve_asset(WebKitURISchemeRequest* request);
    void rebuild_menubars();
    void fit_minimum_size(WindowEntry& window);
    void show_pending_window(WindowEntry* entry);
    void make_interface_ready(WindowEntry* entry);
    // The key mark came back through the window: the interface has handled every key before it.
    void key_mark_returned(WindowEntry* entry, GdkEventKey* mark);
    void finish_key_mark(WindowEntry* entry);
    // Gives held keys on, in their order, unless something holds them still.
    void release_held_keys(WindowEntry* entry);
    // Gives the held pointer events to the interface's view, in their order.
    void release_held_pointer(const std::string& window_label);
    void watch_interface_start(WindowEntry* entry);
    // The interface's web process died: a fresh interface takes the window's keys from here on.
    void restart_interface(WindowEntry* entry);
    // The fresh interface's document is there: the events sent meanwhile go to it.
    void pass_events_to_fresh_interface(ViewEntry* view);
    // The interface's document has loaded: its script has a while to get ready before the keys
    // held for it go on anyway.
    void hold_keys_for_script(WindowEntry* entry);
    void make_window_view(WindowEntry* entry, const Rect& bounds);
    void install_bridge(ViewEntry* entry, WebKitUserContentManager* manager);
    void connect_view_signals(ViewEntry* entry);
    Status emit_now(ViewEntry* entry, const std::string& name, const std::string& payload_json);
    void connect_downloads();
    void ensure_web_contexts();
    void forget_split_overlay(const std::string& window_label, GtkWidget* overlay);
    void forget_drop_overlay(GtkWidget* overlay);
    void forget_status_toast(const std::string& window_label, GtkWidget* widget);
    // Puts the window's status toast back on top after a view or overlay came above it.
    void raise_status_toast(const std::string& window_label);

    WebKitWebContext* page_context()
    {
        ensure_web_contexts();
        return m_page_context.get();
    }
    const std::vector<MenuItem>& menu_model() const { return m_menu; }
    std::map<std::string, ContentFilterPtr>& loaded_filters() { return m_filters; }

private:
    WebKitWebView* new_web_view(ViewEntry* entry, WebsiteData data, const InitScripts& init_scripts);
    void destroy_view(ViewEntry* entry);
    bool make_deferred_view(ViewEntry* entry);

    PlatformOptions m_options;
    LabelRegistry m_registry;
    GMainLoopPtr m_loop;
    GObjectPtr<WebKitWebContext> m_page_context;
    GObjectPtr<WebKitWebContext> m_interface_context;
    GObjectPtr<WebKitUserContentFilterStore> m_filter_store;
    std::map<std::string, ContentFilterPtr> m_filters;

    std::map<std::string, std::unique_ptr<WindowEntry>> m_windows;
    std::map<std::string, std::unique_ptr<ViewEntry>> m_views; // window views included
    // The same entries by widget: a window's layout asks for every child's place, so the
    // look-up must not walk all views (with a thousand tabs that walk made each layout
    // quadratic).
    std::unordered_map<WebKitWebView*, ViewEntry*> m_views_by_widget;
    void add_view_entry(std::unique_ptr<ViewEntry> entry);
    void erase_view_entry(const std::string& label);
    std::vector<MenuItem> m_menu;
    std::map<std::string, PopoverEntry*> m_popovers; // owned
    std::map<std::string, GtkWidget*> m_split_overlays; // window label -> its ZuvoSplitOverlay
    GtkWidget* m_drop_overlay = nullptr; // the ZuvoTabDragOverlay being shown
    guint m_drop_timer = 0; // its pointer poll
    std::map<std::string, GtkWidget*> m_status_toasts; // window label -> its ZuvoStatusToast

    // Handlers may be set from any thread; read on the main thread.
    std::mutex m_handlers_mutex;
    std::function<void(const WindowEvent&)> m_window_handler;
    std::function<void(const Gesture&)> m_gesture_handler;
    std::function<void(const std::string&)> m_menu_handler;
    InvokeHandler m_invoke_handler;
    AssetProvider m_asset_provider;
};

// A rounded rectangle path, the corner radius capped at half the shorter side.
void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius);
// Places the tab drop overlay over its page view; false for any other overlay child.
bool drop_overlay_position(GtkPlatform* platform, GtkWidget* widget, GdkRectangle* allocation);

// Places a window's status toast in the bottom right corner of its page slot; false for any
// other overlay child.
bool status_toast_position(GtkWidget* widget, GdkRectangle* allocation);

// Script of the bridge for one web view.
std::string bridge_script(const std::string& label, const std::string& window_label);

// Converts a cairo image surface (premultiplied ARGB32) to straight RGBA.
Image image_from_surface(cairo_surface_t* surface);

// "CmdOrCtrl+Shift+T" -> key and modifiers; false when it cannot be parsed.
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers);

} // namespace zuvo::platform
