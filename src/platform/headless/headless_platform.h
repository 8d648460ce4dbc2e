#pragma once
// The platform layer without a display: a GLib main loop and a record of every native
// request, with hooks that script the engine's answers and raise its events. Command
// tests run against it fast and exactly.

#include "platform/platform.h"
#include "platform/registry.h"

#include <chrono>
#include <map>
#include <mutex>

typedef struct _GMainLoop GMainLoop;

namespace zuvo::platform {

class HeadlessPlatform final : public Platform {
public:
    // One native request as the core made it, in call order. `detail` holds the
    // arguments as text (URL, script, event name and payload, bounds...).
    struct Request {
        std::string op;
        std::string label;
        std::string detail;
    };

    struct ViewState {
        ChildViewOptions options; // as created (handlers included)
        bool is_window_view = false;
        Rect bounds;
        bool visible = true;
        std::string url;
        double zoom = 1;
        double opacity = 1;
        bool inspector_open = false;
        std::vector<std::string> rule_lists;
    };

    struct WindowState {
        WindowOptions options;
        std::string title;
        WindowGeometry geometry;
    };

    struct SentEvent {
        std::string label;
        std::string name;
        std::string payload_json;
    };

    struct ScriptRequest {
        std::string label;
        std::string script;
        ScriptWorld world;
        bool with_reply;
    };

    // The outcome of a call made with invoke(), filled when the reply arrives.
    struct InvokeOutcome {
        std::mutex mutex;
        std::optional<bool> ok;
        std::string text;
        bool settled()
        {
            std::lock_guard guard(mutex);
            return ok.has_value();
        }
    };

    explicit HeadlessPlatform(PlatformOptions options = {});
    ~HeadlessPlatform() override;

    // ---- Inspecting what was asked ----
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& op) const;
    void clear_requests();
    std::optional<ViewState> view(const std::string& label) const;
    std::optional<WindowState> window(const std::string& label) const;
    std::vector<SentEvent> events() const;
    std::vector<SentEvent> events_to(const std::string& label) const;
    std::vector<ScriptRequest> scripts() const;
    std::vector<MessageDialogOptions> message_dialogs() const;
    std::vector<FileDialogOptions> file_dialogs() const;

    // ---- Scripting the engine's answers (delivered from the main loop) ----
    // Default: "" (no value).
    void set_script_responder(std::function<Result<std::string>(const ScriptRequest&)> responder);
    // Scripts for which `hang` holds never answer, like a page that busy-loops: their
    // callbacks are kept, unrun, until release_hung_scripts() or the platform's end.
    void set_script_hang(std::function<bool(const ScriptRequest&)> hang);
    // Drops the kept callbacks unrun, as an engine does when the page goes.
    void release_hung_scripts();
    // Default: the view's size (at least 1 by 1), opaque white.
    void set_snapshot_responder(std::function<Result<Image>(const std::string& label)> responder);
    // The next opacity change holds the main thread this long before it takes effect.
    void stall_next_opacity_change(std::chrono::milliseconds stall);
    // Defaults: false, cancelled, cancelled, nothing chosen.
    void set_message_dialog_responder(std::function<bool(const MessageDialogOptions&)> responder);
    // While held, message dialogs stay up unanswered, as a user who has not decided yet;
    // answer_held_message_dialogs() answers them all.
    void hold_message_dialogs(bool hold);
    void answer_held_message_dialogs(bool answer);
    // The same for save panels: held ones stay open until answer_held_save_panels() answers
    // each with what the save-panel responder gives.
    void hold_save_panels(bool hold);
    void answer_held_save_panels();
    std::size_t held_save_panel_count() const;
    void set_open_panel_responder(std::function<std::vector<std::string>(const FileDialogOptions&)> responder);
    void set_save_panel_responder(std::function<std::optional<std::string>(const FileDialogOptions&)> responder);
    void set_popup_menu_responder(std::function<std::optional<std::string>(const std::vector<MenuItem>&)> responder);
    // Default: refuses invalid JSON and an empty list like WebKit ("Empty extension.").
    void set_rule_list_compiler(std::function<Status(const std::string& identifier, const std::string& json)> compiler);
    // While held, compiles go on without end, as WebKit's can on a busy machine: nothing is
    // stored or answered until finish_held_rule_list_compiles() ends them all.
    void hold_rule_list_compiles(bool hold);
    void finish_held_rule_list_compiles();
    void set_installed_browsers(std::vector<InstalledApp> apps);
    // What download_received_bytes answers for a download; none forgets it.
    void set_download_received_bytes(std::uint64_t download_id, std::optional<std::uint64_t> bytes);
    // Launches of these ids fail with the text given, as a missing program would.
    void set_launch_failure(const std::string& app_id, std::string message);
    // Whether the view's committed document came over verified TLS. Default: false.
    void set_verified_tls(const std::string& label, bool verified);

    // ---- Raising engine events (run the handlers now, on the calling thread) ----
    NavigationDecision raise_navigation(const std::string& label, const std::string& url, bool is_main_frame = true);
    // Also records the URL as the view's current one.
    void raise_page_load(const std::string& label, const std::string& url, LoadEvent event);
    void raise_title(const std::string& label, const std::string& title);
    void raise_new_window(const std::string& label, const std::string& url);
    // A page's print(): whether its dialog would open.
    bool raise_print(const std::string& label);
    std::optional<std::string> raise_download(const std::string& label, const DownloadRequest& request);
    void raise_download_finished(const std::string& label, const DownloadFinished& finished);
    // Updates focus and geometry; Destroyed removes the window as a user's close would.
    void raise_window_event(const WindowEvent& event);
    void raise_gesture(const Gesture& gesture);
    void raise_menu_item(const std::string& id);
    // A window's split overlay as last shown (nothing once removed), and a divider drag on it.
    struct SplitOverlayRecord {
        std::string window_label;
        SplitOverlayState state;
    };
    std::optional<SplitOverlayRecord> split_overlay(const std::string& window_label) const;
    std::size_t split_overlay_count() const;
    void raise_split_resize(const std::string& window_label, int percent);
    // The tab drop overlay: where the pointer is, in the overlay's coordinates (the overlay
    // is as large as its page view was when shown), and what is alive of it.
    struct DropOverlayRecord {
        std::string view_label;
        std::string window_label;
        bool folder_drag = false;
        Size size;
    };
    void set_drop_pointer(Point pointer);
    std::optional<DropOverlayRecord> drop_overlay() const;
    int drop_overlays_alive() const;
    int drop_timers_alive() const;
    // A window's status toast as last shown; nothing once hidden or gone with its window.
    std::optional<StatusToast> status_toast(const std::string& window_label) const;
    // Popovers as last shown; pressing one of their buttons, or a click outside.
    struct PopoverRecord {
        std::string view_label;
        Rect anchor;
        PopoverContent content;
        bool shown = false;
    };
    std::optional<PopoverRecord> popover(const std::string& key) const;
    void raise_popover_button(const std::string& key, const std::string& button_id);
    void raise_popover_dismissed(const std::string& key);
    // A call from a web view's bridge, as its script would make it.
    std::shared_ptr<InvokeOutcome> invoke(const std::string& caller_label, const std::string& command,
                                          const std::string& args_json = "{}");

    // Turns the main loop until `done` holds or `limit` passes; answers `done()`. The limit only
    // bounds a wait that fails: a sanitizer build on a busy machine runs work such as a
    // 250,000-bookmark import ten times slower than a release build.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

    // ---- Platform ----
    void run() override;
    void quit() override;

    Status create_window(const WindowOptions& options) override;
    Status close_window(const std::string& label) override;
    Status focus_window(const std::string& label) override;
    Status show_window(const std::string& label) override;
    Status interface_ready(const std::string& label) override;
    void after_keys_so_far(const std::string& label, std::function<void()> then) override;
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
    // At the next turn of the loop while the view is shown; once it is shown again while hidden.
    Status after_view_drawn(const std::string& label, std::function<void()> then) override;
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
    // Answered as evaluate_script is, recorded as "call_async_script".
    Status call_async_script(const std::string& label, const std::string& body, ScriptCallback callback,
                             ScriptWorld world) override;
    Status set_zoom(const std::string& label, double zoom) override;
    Result<double> zoom(const std::string& label) override;
    Status snapshot(const std::string& label, std::function<void(Result<Image>)> callback) override;
    Status show_inspector(const std::string& label) override;
    Status close_inspector(const std::string& label) override;
    Result<bool> is_inspector_open(const std::string& label) override;

    void set_invoke_handler(InvokeHandler handler) override;
    Status emit_event(const std::string& label, const std::string& name, const std::string& payload_json) override;
    void set_asset_provider(AssetProvider provider) override;
    // The provider's answer for a path, as a web view would receive it.
    std::optional<AssetResponse> fetch_asset(const std::string& path);

    void compile_rule_list(const std::string& identifier, const std::string& json,
                           std::function<void(Status)> done) override;
    void lookup_rule_list(const std::string& identifier, std::function<void(Status)> done) override;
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

    Status show_status_toast(const std::string& window_label, const StatusToast& toast) override;
    Status hide_status_toast(const std::string& window_label) override;

    Status show_popover(const std::string& key, const std::string& view_label, const Rect& anchor,
                        std::optional<PopoverContent> content,
                        std::function<void(const std::string&)> on_button) override;
    Status close_popover(const std::string& key) override;
    bool is_popover_shown(const std::string& key) override;
    Status drop_popover(const std::string& key) override;

    Status reveal_file(const std::string& path) override;
    std::vector<InstalledApp> installed_browsers() override;
    std::optional<std::uint64_t> download_received_bytes(std::uint64_t download_id) override;
    Status launch_app(const std::string& app_id, const std::string& url) override;

private:
    void record(std::string op, std::string label, std::string detail = {});
    ViewHandlers handlers_of(const std::string& label) const;
    void forget_window(const std::string& label);
    template<typename F>
    auto with_view(const std::string& label, F&& f) -> Status;
    Status answer_script(const char* op, const std::string& label, const std::string& script, ScriptWorld world,
                         ScriptCallback callback);

    PlatformOptions m_options;
    GMainLoop* m_loop = nullptr;
    LabelRegistry m_registry;

    mutable std::mutex m_mutex; // guards everything below
    std::vector<Request> m_requests;
    std::map<std::uint64_t, std::uint64_t> m_download_bytes;
    std::map<std::string, ViewState> m_views;
    std::map<std::string, std::vector<std::function<void()>>> m_after_drawn; // hidden views' waits
    std::map<std::string, WindowState> m_windows;
    std::optional<std::string> m_focused;
    std::vector<SentEvent> m_events;
    std::vector<ScriptRequest> m_scripts;
    std::vector<MessageDialogOptions> m_message_dialogs;
    std::vector<FileDialogOptions> m_file_dialogs;
    std::map<std::string, std::string> m_rule_store; // identifier -> rules
    std::vector<MenuItem> m_menu;
    std::vector<InstalledApp> m_browsers;
    std::map<std::string, std::string> m_launch_failures;
    std::map<std::string, bool> m_verified_tls;
    std::map<std::string, SplitOverlayRecord> m_split_overlays;
    std::map<std::string, std::function<void(int)>> m_split_resizes;
    std::optional<DropOverlayRecord> m_drop_overlay;
    Point m_drop_pointer { -1, -1 };
    int m_drop_overlays_alive = 0;
    int m_drop_timers_alive = 0;
    std::map<std::string, PopoverRecord> m_popovers;
    std::map<std::string, StatusToast> m_status_toasts;
    std::map<std::string, std::function<void(const std::string&)>> m_popover_buttons;

    std::function<Result<std::string>(const ScriptRequest&)> m_script_responder;
    std::function<bool(const ScriptRequest&)> m_script_hang;
    std::vector<ScriptCallback> m_hung_scripts;
    std::function<Result<Image>(const std::string&)> m_snapshot_responder;
    std::chrono::milliseconds m_opacity_stall {};
    std::function<bool(const MessageDialogOptions&)> m_message_responder;
    bool m_hold_message_dialogs = false;
    std::vector<std::function<void(bool)>> m_held_message_dialogs;
    bool m_hold_save_panels = false;
    std::vector<std::pair<FileDialogOptions, std::function<void(std::optional<std::string>)>>> m_held_save_panels;
    std::function<std::vector<std::string>(const FileDialogOptions&)> m_open_responder;
    std::function<std::optional<std::string>(const FileDialogOptions&)> m_save_responder;
    std::function<std::optional<std::string>(const std::vector<MenuItem>&)> m_popup_responder;
    std::function<Status(const std::string&, const std::string&)> m_rule_compiler;
    bool m_hold_rule_list_compiles = false;
    std::vector<std::function<void()>> m_held_rule_list_compiles;

    std::function<void(const WindowEvent&)> m_window_handler;
    std::function<void(const Gesture&)> m_gesture_handler;
    std::function<void(const std::string&)> m_menu_handler;
    InvokeHandler m_invoke_handler;
    AssetProvider m_asset_provider;
};

} // namespace zuvo::platform
