#pragma once
// The application handle: everything the browser core asks of the desktop shell, and
// nothing else. Core code talks to windows, web views, dialogs and menus only through
// this interface; gtk/ implements it for users and headless/ for tests.
//
// Threads. The main thread is the one that created the Platform and calls run(); it
// runs the GLib default main context, so zuvo_core_util's main-thread hand-off works
// with either implementation.
// - Every method may be called from any thread.
// - Actions (methods returning Status) called on the main thread run at once. Called
//   elsewhere they are queued to the main thread in call order and return at once; the
//   label is checked against a thread-safe registry, so an unknown label still gives its
//   error text, but a later native failure is only printed to standard error.
// - Queries (methods returning a value) called off the main thread wait for the main
//   thread: never call one while holding a lock the main thread may take.
// - Every callback and handler (replies, engine events, dialogs) runs on the main thread.
//
// Labels. "main" and "browser-window-N" name a browser window and also the interface
// web view that fills it; child web views have labels of their own ("page-…",
// "address-suggestions-…"). Every label is unique among live windows and views.
//
// The script bridge seen from JavaScript. Interface views (the window's own view and
// child views of kind Interface) get it in the main world; page views get it only in
// the browser's isolated script world, where their initialization scripts run, so the
// page's own scripts cannot reach it:
//
//   window.__ZUVO__ = {                       // frozen
//     label: string,                          // this web view's label
//     windowLabel: string,                    // label of the window holding it
//     invoke(name: string, args?: object): Promise<any>,
//         // args defaults to {}; sent as JSON text. Resolves with the command's JSON
//         // value (null for none); rejects with the error text, a plain string.
//     listen(event: string, cb: (e: {event: string, payload: any}) => void): () => void,
//         // returns the unlisten function; cb runs for every event of that name sent
//         // to this web view, in the order sent. Events sent while nobody listens for
//         // their name (up to 64) go to the first listener, just after it subscribes.
//   }
//
// The shell's own facilities reach the core as ordinary invocations whose names start
// with "plugin:" (the command dispatcher of bridge.h checks access and serves them with
// the methods below): "plugin:window|set_title" {title}, "plugin:menu|popup" {x, y, items:
// [{id, text, enabled?}]} -> id or null, "plugin:dialog|open" {title?, filters?: [{name,
// extensions}], multiple?, directory?} -> path, [paths] or null, "plugin:dialog|save"
// {title?, filters?, defaultPath?} -> path or null.
// The platform itself sends every browser window's interface view the events
// "zuvo://window-moved" {x, y} and "zuvo://window-resized" {width, height}.

#include "core/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvo::platform {

// The interface's assets are served under this scheme; its documents are local content.
inline constexpr const char* kInterfaceScheme = "zuvo";
inline constexpr const char* kInterfaceOrigin = "zuvo://localhost";
// "index.html?x=1" -> "zuvo://localhost/index.html?x=1".
std::string interface_url(const std::string& path);
bool is_interface_url(const std::string& url);

// A content rule list compiled at build time, as the engine's store keeps it on disk.
struct PrebuiltRuleList {
    std::string identifier;
    std::string_view stored;
};

struct PlatformOptions {
    // Persistent page website data lives here (cookies, storage, the content rule list
    // store in data_dir/"content-rule-lists"); the interface's own storage in
    // data_dir/"interface". Tests pass temporary directories.
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    // The application quits when its last browser window is destroyed.
    bool quit_on_last_window_closed = true;
    // A look-up that finds none of these in the store puts it there first: a list made at
    // build time is then not compiled while a page waits for it.
    std::vector<PrebuiltRuleList> prebuilt_rule_lists;
};

struct Point {
    double x = 0;
    double y = 0;
};

enum class PopupSelection { None, First };

struct Size {
    double width = 0;
    double height = 0;
};

// Logical points, relative to the window's content area (below its menu bar).
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// ---- Windows -------------------------------------------------------------------------

struct WindowOptions {
    std::string label;
    std::string title = "Zuvo";
    int width = 1200;
    int height = 800;
    int min_width = 800;
    int min_height = 600;
    // Interface document path shown by the window's view: interface_url(interface_path).
    std::string interface_path = "index.html";
    bool focus = true;
    // False: the window and its interface view are made but shown, and the interface loaded,
    // only by show_window. Start-up makes the first page before, so that its web process
    // starts ahead of the interface's.
    bool show = true;
    // Keys typed at the window before interface_ready are kept for it rather than given to an
    // interface still loading, which would drop them.
    bool keys_wait_for_interface = false;
};

struct WindowGeometry {
    Point inner_position; // screen coordinates of the content area, logical points
    Size inner_size;
    double scale_factor = 1;
};

enum class WindowEventKind { Focused, Unfocused, Moved, Resized, CloseRequested, Destroyed };

struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    Point position; // Moved
    Size size; // Resized
};

// ---- Web views -----------------------------------------------------------------------

enum class ViewKind {
    Page, // a website: remote content, browser scripts in the isolated world
    Interface, // the browser's own interface (e.g. the suggestions popup)
};

enum class WebsiteData {
    Persistent, // the shared on-disk store of all ordinary page views
    Ephemeral, // private: nothing of it on disk, shared with no other view
};

enum class NavigationDecision { Allow, Refuse };
// Abandoned: a load that ended without a new document (it became a download, or failed or
// was stopped before the page changed); reported at the address still shown. Failed: the load
// failed and the view shows the engine's page of the reason at the address that failed.
enum class LoadEvent { Started, Finished, Abandoned, Failed };

struct DownloadRequest {
    std::uint64_t id = 0; // platform's own number, stable for the download's life
    std::string url;
    std::string suggested_filename;
};

struct DownloadFinished {
    std::uint64_t id = 0;
    std::string url;
    std::optional<std::string> final_path;
    bool success = false;
};

// Engine events of one child view; each receives the label of the view that raised it.
// A handler left empty means: allow navigation, refuse new windows and downloads.
struct ViewHandlers {
    // Every navigation of the view, main frame or not. Interface-scheme URLs are refused
    // for page views before this is asked. WebKitGTK tells frames apart only at the
    // response: is_main_frame is false for about:, data: and blob: documents asked for
    // while the view already shows a document (what iframes load), true otherwise; such a
    // document that the main frame does load is asked again, with true, at its response, or
    // (about: documents, which have none) once it is there: a refused one is then left for
    // the page it replaced, and its load ends as Abandoned at that page's address.
    std::function<NavigationDecision(const std::string& label, const std::string& url, bool is_main_frame)> navigation;
    std::function<void(const std::string& label, const std::string& url, LoadEvent event)> page_load;
    std::function<void(const std::string& label, const std::string& title)> title;
    // window.open or a link with a target: the view never opens a window itself.
    std::function<void(const std::string& label, const std::string& url)> new_window;
    // Answers an absolute destination path that does not exist yet, or nothing to refuse.
    std::function<std::optional<std::string>(const std::string& label, const DownloadRequest& request)> download;
    // Also fires after a failure.
    std::function<void(const std::string& label, const DownloadFinished& finished)> download_finished;
    // The page's own print(): whether its print dialog may open. Empty: it never does.
    std::function<bool(const std::string& label)> print;
};

enum class ScriptWorld {
    Browser, // where the view's bridge lives (isolated world for pages)
    Page, // the page's own main world
};

// A script run at document start, main frame only, before the page's own scripts, in every
// document the view loads. For interface views both worlds are the same.
struct InitScript {
    std::string source;
    ScriptWorld world = ScriptWorld::Browser;
    InitScript(std::string text, ScriptWorld in = ScriptWorld::Browser) : source(std::move(text)), world(in) { }
    InitScript(const char* text) : source(text) { }
    bool operator==(const InitScript&) const = default;
};

// The scripts of a view, in their order. Shared: every page view is made with the same few,
// and a thousand restored tabs waiting to be shown hold one copy of them, not a thousand.
using InitScripts = std::shared_ptr<const std::vector<InitScript>>;

struct ChildViewOptions {
    std::string label;
    std::string window_label;
    ViewKind kind = ViewKind::Page;
    // Page: an address to load (may be "about:blank"). Interface: an interface path.
    std::string url; // a page view given none loads nothing until load_url
    // Page: a rule list loaded by lookup_rule_list or compile_rule_list, added before the first
    // load; while it is not loaded the view is not made.
    std::string rule_list;
    WebsiteData website_data = WebsiteData::Persistent; // pages only
    bool focus = false;
    // False: the view never takes the keyboard, not even from a click (the suggestions
    // popup, while the address field keeps it).
    bool focusable = true;
    // Interface views only: no background of its own, the window shows through.
    bool transparent = false;
    Rect bounds;
    InitScripts init_scripts; // none when null
    ViewHandlers handlers;
};

// A web view's committed document as the engine knows it: its address (empty before the
// first commit), and whether it arrived over TLS with a certificate that verified without
// errors. Pages cannot change either.
struct CommittedPage {
    std::string url;
    bool verified_tls = false;
};

// Answer of a script evaluation: the completion value as JSON text, "" when it has none
// (undefined) or cannot be serialised; or the script's error text.
using ScriptCallback = std::function<void(Result<std::string>)>;

// Straight (not premultiplied) RGBA, rows top to bottom, device pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// ---- Command bridge ------------------------------------------------------------------

enum class OriginKind { Local, Remote };

struct Origin {
    OriginKind kind = OriginKind::Remote;
    std::string url; // the caller's committed address (also for local content)
};

// Settles one call exactly once; thread-safe. Later calls are ignored. A reply dropped
// unsettled rejects the call with "Command {} was dropped without an answer".
class Reply {
public:
    using Deliver = std::function<void(bool ok, std::string text)>;
    Reply(std::string command, Deliver deliver);
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void resolve(std::string json); // a JSON text
    void reject(std::string error); // a plain sentence
    bool settled() const;

private:
    bool settle(bool ok, std::string text);
    std::string m_command;
    Deliver m_deliver;
    std::atomic<bool> m_done { false };
};

struct Invocation {
    std::string caller_label;
    std::string window_label;
    Origin origin;
    std::string command;
    std::string args_json; // as sent: normally an object, but not guaranteed
    std::shared_ptr<Reply> reply;
};

using InvokeHandler = std::function<void(Invocation)>;

// A call as the interface's script sends it: the JSON array of the command's name and its
// arguments as JSON text. Nothing when the message is anything else.
struct CallText {
    std::string command;
    std::string args_json;
};
std::optional<CallText> read_call(std::string_view message);

// Interface assets: the provider gets the request path exactly as requested (leading
// "/", still percent-encoded, no query) and answers the body with its type and headers
// (Content-Security-Policy among them), or nothing for 404.
struct AssetResponse {
    std::string body;
    std::string mime_type;
    std::vector<std::pair<std::string, std::string>> headers;
};
using AssetProvider = std::function<std::optional<AssetResponse>(const std::string& path)>;

// ---- Native input, menus and dialogs -------------------------------------------------

enum class GestureKind { ButtonPress, KeyPress };

struct Gesture {
    GestureKind kind;
    std::uint32_t timestamp_ms = 0; // event time of the windowing system
    std::string window_label;
    // The view the press went to (under the pointer, or with the keyboard focus); empty
    // when it went to none of ours.
    std::string view_label;
};

enum class StandardItem { None, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };

// The entries one menu level shows; a longer level shows this many, then "More" with the rest.
inline constexpr std::size_t kMenuLevelItems = 300;

struct MenuItem {
    enum class Kind { Action, Check, Separator, Submenu, Standard };
    Kind kind = Kind::Action;
    std::string id;
    std::string text;
    // Shell notation: "CmdOrCtrl+Shift+T", "Ctrl+Tab", "CmdOrCtrl+Alt+Right", "CmdOrCtrl+[".
    std::string accelerator;
    // Further keys the item answers, not shown ("Ctrl+PageDown" beside "Ctrl+Tab").
    std::vector<std::string> more_accelerators;
    bool checked = false;
    bool enabled = true;
    StandardItem standard = StandardItem::None;
    std::vector<MenuItem> children; // Submenu

    bool operator==(const MenuItem&) const = default;

    static MenuItem action(std::string id, std::string text, std::string accelerator = {});
    static MenuItem check(std::string id, std::string text, bool checked);
    static MenuItem separator();
    static MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> children);
    static MenuItem standard_item(StandardItem which);
};

enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogOptions {
    std::string title;
    std::string text;
    MessageButtons buttons = MessageButtons::Ok;
    std::optional<std::string> parent_window;
    // When set: two buttons with these labels in place of `buttons`; only the confirming
    // one answers true.
    std::string confirm_label;
    std::string cancel_label;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct FileDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    std::string proposed_name; // save panel
    std::optional<std::string> directory; // starting folder
    std::optional<std::string> parent_window;
    bool multiple = false; // open panel
    bool pick_directory = false; // open panel
};

struct InstalledApp {
    std::string id; // desktop-file id, e.g. "firefox-esr.desktop"
    std::string name; // display name
};

// ---- Native overlays -----------------------------------------------------------------

// What the split divider overlay shows, in the window's content coordinates (those of
// child view bounds).
struct SplitOverlayState {
    bool side_by_side = true; // panes left and right; else stacked
    int first_pane_percent = 50; // clamped to 20..80 when shown
    bool first_pane_highlighted = true;
    Rect first_pane_frame;
    Rect second_pane_frame;
};

// The zones of the tab drop overlay.
enum class DropTarget : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3, NewWindow = 4 };
// "left", "right", "top", "bottom", "new-window".
const char* drop_target_name(DropTarget target);

// A native popover's content: fixed-size, with labels and buttons placed in points from
// its top-left corner. A label carries its whole text as tooltip.
struct PopoverElement {
    // Labels keep their frame's width, a longer text cut with an ellipsis and whole in the
    // tooltip. Progress: a bar that moves for work of unknown length; its text names it for
    // assistive technology.
    enum class Kind { Label, Button, Progress };
    Kind kind = Kind::Label;
    std::string id; // buttons: what on_button receives
    std::string text;
    Rect frame;
};

struct PopoverContent {
    Size size;
    std::vector<PopoverElement> elements;
};

// A window's status line, shown over its pages in the bottom right corner of the page slot.
struct ToastProgress {
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    bool operator==(const ToastProgress&) const = default;
};

struct StatusToast {
    std::string text; // plain text, never markup
    std::optional<ToastProgress> progress; // a progress row under the text
    bool dark = false; // the interface's dark colours
    Rect slot; // the page slot, in the window's content coordinates
    bool operator==(const StatusToast&) const = default;
};

// ---- The interface -------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // Runs the GLib default main context until quit(); call on the main thread.
    virtual void run() = 0;
    virtual void quit() = 0;

    // Windows ("main", "browser-window-N"), each filled by its interface view.
    virtual Status create_window(const WindowOptions& options) = 0;
    virtual Status close_window(const std::string& label) = 0; // destroys; no CloseRequested
    virtual Status focus_window(const std::string& label) = 0; // raise and focus
    // A window made with show false: shows it (focused when its options asked for focus) and
    // loads its interface. Nothing for a window already shown.
    virtual Status show_window(const std::string& label) = 0;
    // The window's interface has its tabs and has put the keyboard where it wants it: keys
    // typed while it loaded (keys_wait_for_interface) reach it now, in their order.
    virtual Status interface_ready(const std::string& label) = 0;
    // Runs `then` on the main thread once the interface of window `label` has handled every key
    // its view was given so far (at once when its view does not hold the keyboard). Keys typed
    // at the window meanwhile wait, and go on after `then`, in their order, to whichever view
    // then holds the keyboard: `then` may move the keyboard, and no key overtakes that move.
    // The interface may see a keydown of no key ("Unidentified") go by.
    virtual void after_interface_keys(const std::string& label, std::function<void()> then) = 0;
    // Runs, without waiting, what the loop already has due (answers that came meanwhile), as one
    // turn of it would; for start-up, before the loop runs. Main thread only.
    virtual void run_due_work() = 0;
    virtual Status set_window_title(const std::string& label, const std::string& title) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    virtual std::optional<std::string> focused_window_label() = 0;
    virtual Result<bool> is_window_focused(const std::string& label) = 0;
    virtual Result<WindowGeometry> window_geometry(const std::string& label) = 0;
    // One handler for every window; CloseRequested is followed by the window's
    // destruction (the handler cannot veto it), then Destroyed.
    virtual void set_window_event_handler(std::function<void(const WindowEvent&)> handler) = 0;

    // Child web views, laid over their window's interface view.
    virtual Status create_child_view(ChildViewOptions options) = 0;
    virtual Status close_view(const std::string& label) = 0;
    // A width or height below 1 (or NaN) becomes 1.
    virtual Status set_view_bounds(const std::string& label, const Rect& bounds) = 0;
    virtual Status set_view_visible(const std::string& label, bool visible) = 0;
    virtual Status raise_view(const std::string& label) = 0; // above the other child views
    virtual Status focus_view(const std::string& label) = 0;
    // Previous opacity; 1 is opaque.
    virtual Result<double> set_view_opacity(const std::string& label, double opacity) = 0;
    virtual Result<Rect> view_bounds(const std::string& label) = 0;
    virtual bool has_view(const std::string& label) = 0; // windows' views included
    virtual std::vector<std::string> view_labels() = 0; // windows' views included

    // Navigation of any web view. Back, forward and stop are page scripts of the
    // navigation commands.
    virtual Status load_url(const std::string& label, const std::string& url) = 0;
    virtual Status reload(const std::string& label) = 0;
    virtual Result<std::string> current_url(const std::string& label) = 0;
    virtual Result<CommittedPage> committed_page(const std::string& label) = 0;

    // Scripts; with a callback the answer is as ScriptCallback describes.
    virtual Status evaluate_script(const std::string& label, const std::string& script, ScriptCallback callback,
                                   ScriptWorld world = ScriptWorld::Browser)
        = 0;
    virtual Status run_script(const std::string& label, const std::string& script,
                              ScriptWorld world = ScriptWorld::Browser)
        = 0;

    virtual Status set_zoom(const std::string& label, double zoom) = 0;
    virtual Result<double> zoom(const std::string& label) = 0;
    // The visible region of the view.
    virtual Status snapshot(const std::string& label, std::function<void(Result<Image>)> callback) = 0;
    virtual Status show_inspector(const std::string& label) = 0;
    virtual Status close_inspector(const std::string& label) = 0;
    virtual Result<bool> is_inspector_open(const std::string& label) = 0;

    // Command bridge: every call from every web view; events to one web view.
    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    virtual Status emit_event(const std::string& label, const std::string& name, const std::string& payload_json) = 0;

    // Interface assets over kInterfaceScheme (secure, CORS-enabled).
    virtual void set_asset_provider(AssetProvider provider) = 0;

    // Content rule lists in the store under data_dir. Compiled or looked-up lists stay
    // loaded by identifier for the run, so they can be added to views.
    virtual void compile_rule_list(const std::string& identifier, const std::string& json,
                                   std::function<void(Status)> done)
        = 0;
    // Status ok when the store holds the list (it is then loaded).
    virtual void lookup_rule_list(const std::string& identifier, std::function<void(Status)> done) = 0;
    virtual void remove_rule_list(const std::string& identifier, std::function<void(Status)> done) = 0;
    virtual void list_rule_lists(std::function<void(Result<std::vector<std::string>>)> done) = 0;
    virtual Status add_rule_list_to_view(const std::string& label, const std::string& identifier) = 0;
    virtual Status remove_rule_lists_from_view(const std::string& label) = 0;

    // All page website data: the persistent store and the stores of the open private page
    // views; the interface's storage is kept. `done` hears the first failure, or success.
    virtual void clear_website_data(std::function<void(Status)> done) = 0;

    // Every button press and key press on our windows, before the views see it.
    virtual void set_gesture_handler(std::function<void(const Gesture&)> handler) = 0;

    // The application menu, shown in every browser window; items are found by id.
    virtual Status set_application_menu(std::vector<MenuItem> menus) = 0;
    virtual std::vector<MenuItem> application_menu() = 0; // empty when none was set
    // The kind of the item with the id, none when there is none; cheaper than a copy of
    // the whole menu, which may hold every bookmark.
    virtual std::optional<MenuItem::Kind> menu_item_kind(const std::string& id) = 0;
    virtual Status set_submenu_items(const std::string& submenu_id, std::vector<MenuItem> items) = 0;
    virtual Status set_menu_item_checked(const std::string& id, bool checked) = 0;
    // Clicks and accelerators of items with an id (not of standard items).
    virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
    // A context menu at a point of a window's content; answers the chosen id or nothing.
    // A menu opened from the keyboard shows with its first item selected.
    virtual Status popup_menu(const std::string& window_label, Point at, PopupSelection selection,
                              std::vector<MenuItem> items, std::function<void(std::optional<std::string>)> done)
        = 0;

    // Dialogs, never blocking. Message: true for Ok/Yes. Open: the chosen paths (empty
    // when cancelled). Save: the chosen path.
    virtual void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> done) = 0;
    virtual void show_open_panel(FileDialogOptions options, std::function<void(std::vector<std::string>)> done) = 0;
    virtual void show_save_panel(FileDialogOptions options, std::function<void(std::optional<std::string>)> done) = 0;

    // The split divider overlay of one window, laid over its views. It outlines both panes,
    // draws the grab handle and reports divider drags as a first-pane percent (20..80)
    // through `on_resize`: on every change and once more on release. Only the divider's strip
    // along the panes takes presses; everything else reaches the views below. Each window
    // has its own; it goes with its window.
    virtual Status show_split_overlay(const std::string& window_label, const SplitOverlayState& state,
                                      std::function<void(int percent)> on_resize)
        = 0;
    // Nothing to do for a window without one.
    virtual Status remove_split_overlay(const std::string& window_label) = 0;

    // The tab drop overlay: one at a time, over a page view, input-transparent, polling the
    // pointer every 25 ms to highlight the zone under it (a folder drag gets no zone, only a
    // refusal badge). Main thread only. Showing begins by hiding any earlier one. False when
    // the view is not in a window.
    virtual bool show_tab_drop_overlay(const std::string& view_label, bool folder_drag) = 0;
    // Removes the overlay and its timer; the zone under the pointer now, unless cancelled.
    // None when no overlay was shown.
    virtual std::optional<DropTarget> hide_tab_drop_overlay(bool cancelled) = 0;

    // The window's status toast, above its page views and every overlay. It takes neither
    // the pointer nor the keyboard: clicks and typing reach what lies under it. Showing again
    // replaces what it shows; it goes with its window.
    virtual Status show_status_toast(const std::string& window_label, const StatusToast& toast) = 0;
    // Nothing to do for a window without one.
    virtual Status hide_status_toast(const std::string& window_label) = 0;

    // Native popovers, one per key, each created on its first show and reused after. A
    // popover points below `anchor` (in `view_label`'s coordinates) and closes by itself
    // on a click outside it. show_popover shows it there (moving it when shown); new
    // content replaces the old, none keeps it. Button presses reach on_button with the
    // button's id.
    virtual Status show_popover(const std::string& key, const std::string& view_label, const Rect& anchor,
                                std::optional<PopoverContent> content,
                                std::function<void(const std::string& button_id)> on_button)
        = 0;
    virtual Status close_popover(const std::string& key) = 0;
    // False for a closed popover and for a key never shown.
    virtual bool is_popover_shown(const std::string& key) = 0;
    // Closes and forgets it, as when its window goes.
    virtual Status drop_popover(const std::string& key) = 0;

    // Desktop: show a file in the file manager; other browsers for https.
    virtual Status reveal_file(const std::string& path) = 0;
    virtual std::vector<InstalledApp> installed_browsers() = 0;
    virtual Status launch_app(const std::string& app_id, const std::string& url) = 0;

    // Bytes the engine has received so far for a running download (WebKitGTK writes to a
    // temporary file of its own until the end, so the destination's size says nothing);
    // none for a download that has ended or is unknown. Any thread.
    virtual std::optional<std::uint64_t> download_received_bytes(std::uint64_t download_id) = 0;
};

} // namespace zuvo::platform
