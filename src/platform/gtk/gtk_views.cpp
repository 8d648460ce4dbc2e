// Web views of the GTK platform: building them, their engine signals, and what the core
// asks of them (placement, navigation, scripts, zoom, snapshots).

#include "platform/gtk/gtk_internal.h"

#include "core/json.h"
#include "core/main_thread.h"

#include <cmath>
#include <cstdio>

namespace zuvo::platform {

namespace {

double at_least_one(double value)
{
    return std::isnan(value) || value < 1 ? 1 : value;
}

std::string text_or_empty(const char* text)
{
    return text ? text : "";
}

// Documents that frames take without a request of their own.
bool frame_document(const std::string& url)
{
    return url.starts_with("about:") || url.starts_with("data:") || url.starts_with("blob:");
}

// ---- Engine signals: each only turns the signal into a core event. ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only here does WebKitGTK 4.1 say for certain that the main frame navigates. The
        // documents taken for a frame's below (about:, data:, blob:) are asked again as the
        // main frame's when the main frame is in fact loading one.
        if (entry->kind == ViewKind::Page && entry->handlers.navigation
            && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            std::string url
                = text_or_empty(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)));
            if (frame_document(url)
                && entry->handlers.navigation(entry->label, url, true) == NavigationDecision::Refuse) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        // What a page view cannot show is downloaded; the interface downloads nothing.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)
            && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            if (entry->kind == ViewKind::Page)
                webkit_policy_decision_download(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A view never opens a window of its own: the core decides (a new tab).
        webkit_policy_decision_ignore(decision);
        if (entry->kind == ViewKind::Page && entry->handlers.new_window)
            entry->handlers.new_window(entry->label, url);
        return TRUE;
    }
    if (entry->kind == ViewKind::Interface) {
        // The interface's views show the interface and nothing else.
        if (is_interface_url(url) || url == "about:blank")
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_interface_url(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // WebKitGTK 4.1 does not say which frame navigates (subframes reach this signal too,
    // with no frame name). Documents that only frames load in a page that already shows
    // one (about:, data:, blob:) are taken as subframes; everything else as the main frame.
    bool main_frame = entry->committed_uri.empty() || !frame_document(url);
    auto answer = entry->handlers.navigation ? entry->handlers.navigation(entry->label, url, main_frame)
                                             : NavigationDecision::Allow;
    if (answer == NavigationDecision::Allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// An about: document in the main frame comes without a response, so the core is asked about it
// only once it has replaced the page (load-changed is the main frame's alone). One it refuses
// is left at once for the page it replaced: back to that page's own entry, kept as it was when
// the engine still holds it, or, when it took that entry's place, that page again in its place.
// The back and forward lists then stay as the tab knows them.
void leave_refused_document(ViewEntry* entry)
{
    auto* list = webkit_web_view_get_back_forward_list(entry->view);
    auto* before = entry->load_started_at.get();
    if (!before)
        return;
    if (webkit_back_forward_list_get_back_item(list) == before) {
        webkit_web_view_go_back(entry->view);
        return;
    }
    const std::string address = text_or_empty(webkit_back_forward_list_item_get_uri(before));
    if (!address.starts_with("http:") && !address.starts_with("https:"))
        return;
    const std::string script = "location.replace(" + to_compact_json(Json(address)) + ")";
    webkit_web_view_evaluate_javascript(entry->view, script.c_str(), -1, entry->world(), nullptr, nullptr, nullptr,
                                        nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    std::string url = text_or_empty(webkit_web_view_get_uri(view));
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        entry->load_committed = false;
        entry->load_failed = !entry->error_page_uri.empty() && url == entry->error_page_uri;
        entry->error_page_uri.clear();
        entry->load_started_at
            = take_ref(webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view)));
        if (entry->handlers.page_load)
            entry->handlers.page_load(entry->label, url, LoadEvent::Started);
        break;
    case WEBKIT_LOAD_COMMITTED: {
        const bool replaced_a_page = !entry->committed_uri.empty();
        // From here the URI is the document's own; bridge calls take their origin from it.
        entry->committed_uri = url;
        entry->load_committed = true;
        entry->showing_refused = entry->kind == ViewKind::Page && replaced_a_page && frame_document(url)
            && entry->handlers.navigation
            && entry->handlers.navigation(entry->label, url, true) == NavigationDecision::Refuse;
        if (entry->showing_refused)
            leave_refused_document(entry);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        // A load that never committed (one that became a download) left the document as it
        // was: its end is reported at the address still shown. So is that of a refused
        // document, which is being left for the page it replaced.
        if (entry->showing_refused) {
            url = entry->load_started_at
                ? text_or_empty(webkit_back_forward_list_item_get_uri(entry->load_started_at.get()))
                : std::string();
            entry->load_committed = false;
        } else if (!entry->load_committed) {
            url = entry->committed_uri;
        }
        if (entry->handlers.page_load)
            entry->handlers.page_load(entry->label, url,
                                      !entry->load_committed   ? LoadEvent::Abandoned
                                          : entry->load_failed ? LoadEvent::Failed
                                                               : LoadEvent::Finished);
        break;
    default:
        break;
    }
}

// A failed load shows the reason at the address that failed, as the engine's own handler
// shows it, but loaded here: the end of that load is then known to be the failure's page and
// no new page of the site.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    // A load replaced by another, or turned into a download, shows nothing of its own.
    if (!error || !uri || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return FALSE;
    entry->load_failed = true;
    entry->error_page_uri = uri;
    GCharPtr reason(g_markup_escape_text(error->message, -1));
    GCharPtr html(g_strdup_printf("<html><body>%s</body></html>", reason.get()));
    webkit_web_view_load_alternate_html(view, html.get(), uri, nullptr);
    return TRUE;
}

// The title can change after LOAD_FINISHED.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    // A refused document's (empty) title is not the page's.
    if (entry->handlers.title && !entry->showing_refused)
        entry->handlers.title(entry->label, text_or_empty(webkit_web_view_get_title(view)));
}

// window.open arrives here only: refuse the window and hand the address to the core.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    if (entry->kind == ViewKind::Page && entry->handlers.new_window)
        entry->handlers.new_window(
            entry->label, text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
    return nullptr;
}

// A page's print() opens the desktop's print dialog only when the core allows it; otherwise
// the call does nothing, as if the user had cancelled.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    const bool allowed = entry->handlers.print && entry->handlers.print(entry->label);
    return allowed ? FALSE : TRUE;
}

// The interface's alert() and confirm() as a window of their own: the engine would draw them
// inside the interface view, where a page view laid over it hides them and their buttons.
void on_question_response(GtkDialog* box, int response, gpointer data)
{
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Also when the window goes first: the waiting script then gets its "no".
void on_question_destroyed(GtkWidget*, gpointer data)
{
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer)
{
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box
        = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                 GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                 type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                 type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                 webkit_script_dialog_get_message(dialog));
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(on_question_response), dialog);
    g_signal_connect(box, "destroy", G_CALLBACK(on_question_destroyed), dialog);
    gtk_window_present(GTK_WINDOW(box));
    return TRUE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
        return TRUE;
    }
    // Read where the engine put it: a call can carry a whole bookmark tree, tens of MB.
    GCharPtr text(jsc_value_to_string(value));
    entry->platform->handle_invocation(entry, text ? std::string_view(text.get()) : std::string_view(), reply,
                                       jsc_value_get_context(value));
    return TRUE;
}

struct ScriptJob {
    ScriptCallback callback;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptJob> job(static_cast<ScriptJob*>(data));
    GErrorPtr error;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value) {
        if (job->callback)
            job->callback(Error { error.message_or("script failed") });
        return;
    }
    std::string json;
    if (!jsc_value_is_undefined(value.get()))
        json = text_of(GCharPtr(jsc_value_to_json(value.get(), 0)));
    if (job->callback)
        job->callback(std::move(json));
}

void on_call_done(GObject* source, GAsyncResult* result, gpointer)
{
    // A view without listeners yet simply misses the event: the answer and any error go.
    GErrorPtr error;
    GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
}

struct SnapshotJob {
    std::function<void(Result<Image>)> callback;
};

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
    GErrorPtr error;
    CairoSurfacePtr surface(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!surface) {
        job->callback(Error { error.message_or("snapshot failed") });
        return;
    }
    Image image = image_from_surface(surface.get());
    surface.reset(); // a whole view's pixels: gone before the callback keeps its copy
    job->callback(std::move(image));
}

// Main frame only, before the page's own scripts; `world` null is the page's main world.
void add_document_start_script(WebKitUserContentManager* manager, const std::string& source, const char* world)
{
    UserScriptPtr script(world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                                  nullptr, nullptr)
                               : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

} // namespace

Image image_from_surface(cairo_surface_t* surface)
{
    Image image;
    cairo_surface_flush(surface);
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    bool has_alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            uint32_t pixel = row[x];
            uint32_t a = has_alpha ? pixel >> 24 : 255;
            uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (a != 0 && a != 255) {
                // Cairo stores premultiplied colour; undo it once, rounding.
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            uint8_t* out = &image.rgba[(size_t(y) * image.width + x) * 4];
            out[0] = uint8_t(r);
            out[1] = uint8_t(g);
            out[2] = uint8_t(b);
            out[3] = uint8_t(a);
        }
    }
    return image;
}

namespace {

// Without a compositing manager, X hands the window back as damage to repaint whenever
// something that covered it (a menu, a tooltip, another window) goes away. An accelerated
// WebKitGTK view draws only the frames its page sends, so that damage stayed blank until the
// page painted again; drawn in software, the view repaints it from its own backing store.
// Decided per view when it is made: switched on a live view, the engine does not reliably
// leave accelerated drawing, and blanks the view meanwhile.
void draw_in_software_without_compositing(WebKitWebView* view)
{
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && !gdk_screen_is_composited(screen))
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace

WebKitWebView* GtkPlatform::new_web_view(ViewEntry* entry, WebsiteData data, const InitScripts& init_scripts)
{
    // One content manager per view: the bridge's messages then name their caller.
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    install_bridge(entry, manager.get());
    if (init_scripts) {
        for (auto& script : *init_scripts)
            add_document_start_script(manager.get(), script.source,
                                      script.world == ScriptWorld::Browser ? entry->world() : nullptr);
    }
    ensure_web_contexts();
    WebKitWebContext* context = entry->kind == ViewKind::Page ? m_page_context.get() : m_interface_context.get();
    bool ephemeral = entry->kind == ViewKind::Page && data == WebsiteData::Ephemeral;
    // Floating: the window's overlay takes it. The view keeps its own reference on the manager.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager.get(), "is-ephemeral", ephemeral, nullptr));
    draw_in_software_without_compositing(view);
    return view;
}

// What a page's view shows once its web process died. The address is text, never markup.
static std::string crashed_page_html(const std::string& address, bool out_of_memory)
{
    GCharPtr shown(g_markup_escape_text(address.c_str(), -1));
    return "<!doctype html><meta charset=utf-8><title>Page crashed</title>"
           "<body style=\"font: 15px sans-serif; margin: 4em auto; padding: 0 2em; max-width: 36em; "
           "overflow-wrap: anywhere\"><h1 style=\"font-size: 1.4em\">Page crashed</h1><p>"
        + std::string(out_of_memory ? "The page used more memory than a page may." : "The page stopped working.")
        + "</p><p>Reload to open " + text_of(shown) + " again.</p>";
}

// A web process that dies takes its page with it: say which and why, so a crash under load
// leaves a trace beside the core file it may have left, and show the user in the page's
// place. The notice stands for the page's address: Reload opens the address again.
static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* entry = static_cast<ViewEntry*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED   ? "crashed"
        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                             : "was ended";
    std::fprintf(stderr, "the web process of %s %s\n", entry->label.c_str(), why);
    if (entry->kind != ViewKind::Page || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    const char* address = webkit_web_view_get_uri(view);
    if (!address || !*address)
        return;
    const std::string page(address);
    webkit_web_view_load_alternate_html(
        view, crashed_page_html(page, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT).c_str(), page.c_str(),
        nullptr);
}

void GtkPlatform::connect_view_signals(ViewEntry* entry)
{
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry);
    if (entry->kind == ViewKind::Page)
        g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_load_failed), entry);
    g_signal_connect(entry->view, "notify::title", G_CALLBACK(on_title), entry);
    g_signal_connect(entry->view, "create", G_CALLBACK(on_create), entry);
    g_signal_connect(entry->view, "print", G_CALLBACK(on_print), entry);
    g_signal_connect(entry->view, "key-press-event", G_CALLBACK(note_view_key), entry);
    g_signal_connect(entry->view, "key-release-event", G_CALLBACK(note_view_key), entry);
    if (entry->kind == ViewKind::Interface)
        g_signal_connect(entry->view, "script-dialog", G_CALLBACK(on_script_dialog), entry);
}

void GtkPlatform::install_bridge(ViewEntry* entry, WebKitUserContentManager* manager)
{
    // Pages get the bridge only in the browser's isolated world, out of the page's reach.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel, entry->world());
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_bridge_message), entry);
    add_document_start_script(manager, bridge_script(entry->label, entry->window_label), entry->world());
}

// ---- Child views ---------------------------------------------------------------------

Status GtkPlatform::create_child_view(ChildViewOptions options)
{
    TRY(m_registry.add_view(options.label, options.window_label));
    return run_action("create_child_view", {}, [this, options = std::move(options)]() mutable -> Status {
        auto* window = find_window(options.window_label);
        if (!window) {
            m_registry.remove(options.label);
            return Error { no_window_error(options.window_label) };
        }
        WebKitUserContentFilter* rules = nullptr;
        if (!options.rule_list.empty()) {
            auto loaded = m_filters.find(options.rule_list);
            if (loaded == m_filters.end()) {
                m_registry.remove(options.label);
                return Error { "Rule list " + options.rule_list + " is not loaded" };
            }
            rules = loaded->second.get();
        }
        auto view = std::make_unique<ViewEntry>();
        auto* entry = view.get();
        entry->platform = this;
        entry->label = options.label;
        entry->window_label = options.window_label;
        entry->kind = options.kind;
        entry->bounds = options.bounds;
        entry->bounds.width = at_least_one(entry->bounds.width);
        entry->bounds.height = at_least_one(entry->bounds.height);
        entry->handlers = std::move(options.handlers);
        // A page view that is to load nothing yet and not to take the keyboard waits for its
        // first use before it costs an engine view.
        if (options.kind == ViewKind::Page && options.url.empty() && !options.focus) {
            entry->deferred = std::make_unique<ViewEntry::Deferred>();
            entry->deferred->website_data = options.website_data;
            entry->deferred->init_scripts = std::move(options.init_scripts);
            entry->deferred->focusable = options.focusable;
            add_view_entry(std::move(view));
            return {};
        }
        entry->view = new_web_view(entry, options.website_data, options.init_scripts);
        if (rules)
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(entry->view), rules);
        connect_view_signals(entry);
        if (!options.focusable)
            gtk_widget_set_can_focus(GTK_WIDGET(entry->view), FALSE);
        if (options.transparent && options.kind == ViewKind::Interface) {
            const GdkRGBA clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(entry->view, &clear);
        }
        add_view_entry(std::move(view));
        gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry->view));
        gtk_widget_show(GTK_WIDGET(entry->view));
        // Interface views laid over the window (the suggestions popup) stay above its pages.
        if (options.kind == ViewKind::Page) {
            for (auto& [label, other] : m_views) {
                if (other->kind == ViewKind::Interface && !other->is_window_view
                    && other->window_label == options.window_label)
                    gtk_overlay_reorder_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(other->view), -1);
            }
        }
        raise_status_toast(options.window_label);
        // A page view without an address loads nothing (and starts no web process) until told to.
        if (options.kind == ViewKind::Interface || !options.url.empty()) {
            std::string url = options.kind == ViewKind::Interface ? interface_url(options.url) : options.url;
            webkit_web_view_load_uri(entry->view, url.c_str());
        }
        if (options.focus)
            gtk_widget_grab_focus(GTK_WIDGET(entry->view));
        return {};
    });
}

bool GtkPlatform::make_deferred_view(ViewEntry* entry)
{
    auto* window = find_window(entry->window_label);
    if (!window)
        return false;
    auto deferred = std::move(entry->deferred);
    entry->view = new_web_view(entry, deferred->website_data, deferred->init_scripts);
    connect_view_signals(entry);
    if (!deferred->focusable)
        gtk_widget_set_can_focus(GTK_WIDGET(entry->view), FALSE);
    m_views_by_widget[entry->view] = entry;
    gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry->view));
    // Lowest of the overlay's children: what lies over the pages (the interface's popups, a
    // split's divider) was laid there before this view existed and stays above it.
    gtk_overlay_reorder_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry->view), 0);
    gtk_widget_show(GTK_WIDGET(entry->view));
    if (deferred->zoom)
        webkit_web_view_set_zoom_level(entry->view, *deferred->zoom);
    return true;
}

void GtkPlatform::destroy_view(ViewEntry* entry)
{
    if (!entry->view) {
        erase_view_entry(entry->label);
        return;
    }
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry->view), entry);
    const auto label = entry->label;
    gtk_widget_destroy(GTK_WIDGET(entry->view));
    erase_view_entry(label);
}

Status GtkPlatform::close_view(const std::string& label)
{
    TRY(m_registry.check_view(label));
    if (m_registry.has_window(label))
        return Error { "The view of window " + label + " closes with its window" };
    m_registry.remove(label);
    return run_action("close_view", {}, [this, label]() -> Status {
        if (auto* entry = find_entry(label))
            destroy_view(entry);
        return {};
    });
}

Status GtkPlatform::set_view_bounds(const std::string& label, const Rect& bounds)
{
    return run_action("set_view_bounds", m_registry.check_view(label), [this, label, bounds]() -> Status {
        auto* entry = find_entry(label);
        // A view asked for on another thread is made by an action queued for this one: its
        // bounds go after that action rather than fail the caller's layout of every tab.
        if (!entry && m_registry.has_view(label))
            return post_to_main([this, label, bounds] { (void)set_view_bounds(label, bounds); });
        if (!entry)
            return Error { no_view_error(label) };
        if (entry->is_window_view)
            return Error { "The view of window " + label + " fills its window" };
        const Rect next { bounds.x, bounds.y, at_least_one(bounds.width), at_least_one(bounds.height) };
        // Every tab change places every page view again; one that stays where it is must not
        // make the window lay out again.
        if (next == entry->bounds)
            return {};
        entry->bounds = next;
        if (entry->view) // a deferred view is made where its bounds say
            gtk_widget_queue_resize(GTK_WIDGET(entry->view));
        return {};
    });
}

Status GtkPlatform::set_view_visible(const std::string& label, bool visible)
{
    return run_action("set_view_visible", m_registry.check_view(label), [this, label, visible]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        gtk_widget_set_visible(GTK_WIDGET(entry->view), visible);
        return {};
    });
}

Status GtkPlatform::raise_view(const std::string& label)
{
    return run_action("raise_view", m_registry.check_view(label), [this, label]() -> Status {
        auto* entry = find_view(label);
        auto* window = entry ? find_window(entry->window_label) : nullptr;
        if (!entry || !window)
            return Error { no_view_error(label) };
        if (!entry->is_window_view) {
            gtk_overlay_reorder_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry->view), -1);
            raise_status_toast(entry->window_label);
        }
        return {};
    });
}

Status GtkPlatform::focus_view(const std::string& label)
{
    return run_action("focus_view", m_registry.check_view(label), [this, label]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        gtk_widget_grab_focus(GTK_WIDGET(entry->view));
        return {};
    });
}

Result<double> GtkPlatform::set_view_opacity(const std::string& label, double opacity)
{
    TRY(m_registry.check_view(label));
    return run_query<double>([this, label, opacity]() -> Result<double> {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        double previous = gtk_widget_get_opacity(GTK_WIDGET(entry->view));
        gtk_widget_set_opacity(GTK_WIDGET(entry->view), opacity);
        return previous;
    });
}

Result<Rect> GtkPlatform::view_bounds(const std::string& label)
{
    TRY(m_registry.check_view(label));
    return run_query<Rect>([this, label]() -> Result<Rect> {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        if (!entry->is_window_view)
            return entry->bounds;
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(entry->view), &allocation);
        return Rect { 0, 0, double(allocation.width), double(allocation.height) };
    });
}

bool GtkPlatform::has_view(const std::string& label)
{
    return m_registry.has_view(label);
}

std::vector<std::string> GtkPlatform::view_labels()
{
    return m_registry.views();
}

// ---- Navigation ----------------------------------------------------------------------

#define ZUVO_VIEW_ACTION(name, body)                                                                                   \
    return run_action(name, m_registry.check_view(label), [=, this]() -> Status {                                      \
        auto* entry = find_view(label);                                                                                \
        if (!entry)                                                                                                    \
            return Error { no_view_error(label) };                                                                     \
        body;                                                                                                          \
        return {};                                                                                                     \
    })

Status GtkPlatform::load_url(const std::string& label, const std::string& url)
{
    ZUVO_VIEW_ACTION("load_url", webkit_web_view_load_uri(entry->view, url.c_str()));
}

Status GtkPlatform::reload(const std::string& label)
{
    return run_action("reload", m_registry.check_view(label), [this, label]() -> Status {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        // A view that has loaded nothing has nothing to reload.
        if (entry->view)
            webkit_web_view_reload(entry->view);
        return {};
    });
}

Status GtkPlatform::set_zoom(const std::string& label, double zoom)
{
    return run_action("set_zoom", m_registry.check_view(label), [this, label, zoom]() -> Status {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        if (entry->deferred)
            entry->deferred->zoom = zoom;
        else
            webkit_web_view_set_zoom_level(entry->view, zoom);
        return {};
    });
}

Status GtkPlatform::show_inspector(const std::string& label)
{
    ZUVO_VIEW_ACTION("show_inspector", {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(entry->view), TRUE);
        webkit_web_inspector_show(webkit_web_view_get_inspector(entry->view));
    });
}

Status GtkPlatform::close_inspector(const std::string& label)
{
    ZUVO_VIEW_ACTION("close_inspector", webkit_web_inspector_close(webkit_web_view_get_inspector(entry->view)));
}

Result<bool> GtkPlatform::is_inspector_open(const std::string& label)
{
    TRY(m_registry.check_view(label));
    return run_query<bool>([this, label]() -> Result<bool> {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        if (!entry->view)
            return false;
        // The inspector has a web view of its own only while it is shown.
        return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(entry->view)) != nullptr;
    });
}

Result<std::string> GtkPlatform::current_url(const std::string& label)
{
    TRY(m_registry.check_view(label));
    return run_query<std::string>([this, label]() -> Result<std::string> {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        return entry->view ? text_or_empty(webkit_web_view_get_uri(entry->view)) : std::string();
    });
}

Result<CommittedPage> GtkPlatform::committed_page(const std::string& label)
{
    TRY(m_registry.check_view(label));
    return run_query<CommittedPage>([this, label]() -> Result<CommittedPage> {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        CommittedPage page { entry->committed_uri, false };
        // The engine's own record of the main resource: no certificate for plain http, and
        // error flags for one that did not verify (an allowed exception included).
        GTlsCertificate* certificate = nullptr;
        GTlsCertificateFlags errors = G_TLS_CERTIFICATE_VALIDATE_ALL;
        if (!page.url.empty() && entry->view && webkit_web_view_get_tls_info(entry->view, &certificate, &errors))
            page.verified_tls = certificate && errors == 0;
        return page;
    });
}

Result<double> GtkPlatform::zoom(const std::string& label)
{
    TRY(m_registry.check_view(label));
    return run_query<double>([this, label]() -> Result<double> {
        auto* entry = find_entry(label);
        if (!entry)
            return Error { no_view_error(label) };
        if (entry->deferred)
            return entry->deferred->zoom.value_or(1.0);
        return webkit_web_view_get_zoom_level(entry->view);
    });
}

// ---- Scripts and snapshots -----------------------------------------------------------

Status GtkPlatform::evaluate_script(const std::string& label, const std::string& script, ScriptCallback callback,
                                    ScriptWorld world)
{
    auto job = std::make_shared<std::unique_ptr<ScriptJob>>(new ScriptJob { std::move(callback) });
    return run_action("evaluate_script", m_registry.check_view(label), [this, label, script, world, job]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        const char* world_name = world == ScriptWorld::Browser ? entry->world() : nullptr;
        webkit_web_view_evaluate_javascript(entry->view, script.c_str(), gssize(script.size()), world_name, nullptr,
                                            nullptr, on_script_done, job->release());
        return {};
    });
}

Status GtkPlatform::run_script(const std::string& label, const std::string& script, ScriptWorld world)
{
    return evaluate_script(label, script, nullptr, world);
}

Status GtkPlatform::snapshot(const std::string& label, std::function<void(Result<Image>)> callback)
{
    auto job = std::make_shared<std::unique_ptr<SnapshotJob>>(new SnapshotJob { std::move(callback) });
    return run_action("snapshot", m_registry.check_view(label), [this, label, job]() -> Status {
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        webkit_web_view_get_snapshot(entry->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     on_snapshot_done, job->release());
        return {};
    });
}

// ---- Events --------------------------------------------------------------------------

Status GtkPlatform::emit_now(ViewEntry* entry, const std::string& name, const std::string& payload_json)
{
    // Name and payload travel as arguments, never pasted into the script's text.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload",
                          g_variant_new_string(payload_json.empty() ? "null" : payload_json.c_str()));
    static const char* body
        = "if (typeof window.__ZUVO_DISPATCH__ === 'function') window.__ZUVO_DISPATCH__(name, payload);";
    // The builder's variant is floating and WebKit does not take it over: held here, it
    // goes when the call has copied it instead of staying for good.
    GVariantPtr arguments = take_sunk(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(entry->view, body, -1, arguments.get(), entry->world(), nullptr,
                                                   nullptr, on_call_done, nullptr);
    return {};
}

Status GtkPlatform::emit_event(const std::string& label, const std::string& name, const std::string& payload_json)
{
    return run_action("emit_event", m_registry.check_view(label), [this, label, name, payload_json]() -> Status {
        // A window not shown yet has no interface to hear it (nor is one made for it): the
        // interface asks for the state when it loads.
        if (auto* window = find_window(label); window && !window->view && window->pending_show)
            return {};
        // A window whose interface starts again takes them once its document is there: the
        // launch of an address meanwhile is not lost.
        if (auto* window = find_window(label); window && window->restarting_interface) {
            auto& waiting = window->events_for_fresh_interface;
            if (waiting.size() == kEventsHeldForInterface)
                waiting.erase(waiting.begin());
            waiting.emplace_back(name, payload_json);
            return {};
        }
        auto* entry = find_view(label);
        if (!entry)
            return Error { no_view_error(label) };
        return emit_now(entry, name, payload_json);
    });
}

} // namespace zuvo::platform
