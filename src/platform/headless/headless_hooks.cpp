/*
 * Gives tests a way to read what the headless platform recorded, choose how it answers and fire
 * its events by hand. Recorded state sits behind one mutex, and the readers return copies, so a
 * result is a snapshot that later activity does not change. Setters store an answer or a hold flag
 * for other code to pick up, and the matching release methods empty a held queue. Raising an event
 * follows one pattern: copy the handler under the lock, let go of the lock, then call it, so a
 * handler can call back into the platform.
 */
#include "platform/headless/headless_platform.h"

#include "core/json.h"

// What tests use to look at the recorded requests, script the engine's answers and
// raise its events.

namespace zuvo::platform {

// ---- Inspecting ----------------------------------------------------------------------

std::vector<HeadlessPlatform::Request> HeadlessPlatform::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

// Matches op exactly and keeps the recorded order; an op that was never recorded gives an empty
// vector.
std::vector<HeadlessPlatform::Request> HeadlessPlatform::requests(const std::string& op) const
{
    std::lock_guard guard(m_mutex);
    std::vector<Request> out;
    for (auto& request : m_requests)
        if (request.op == op)
            out.push_back(request);
    return out;
}

// Empties three logs together: requests, sent events and scripts. The message and file dialog
// records are kept, as are views, windows and installed responders, so a test that counts dialogs
// has to allow for earlier ones.
void HeadlessPlatform::clear_requests()
{
    std::lock_guard guard(m_mutex);
    m_requests.clear();
    m_events.clear();
    m_scripts.clear();
}

// The copy includes the view's options and handlers, which is what lets raise_navigation decide
// without holding the lock. An unknown label gives nullopt.
std::optional<HeadlessPlatform::ViewState> HeadlessPlatform::view(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return std::nullopt;
    return it->second;
}

std::optional<HeadlessPlatform::WindowState> HeadlessPlatform::window(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

std::vector<HeadlessPlatform::SentEvent> HeadlessPlatform::events() const
{
    std::lock_guard guard(m_mutex);
    return m_events;
}

std::vector<HeadlessPlatform::SentEvent> HeadlessPlatform::events_to(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    std::vector<SentEvent> out;
    for (auto& event : m_events)
        if (event.label == label)
            out.push_back(event);
    return out;
}

std::vector<HeadlessPlatform::ScriptRequest> HeadlessPlatform::scripts() const
{
    std::lock_guard guard(m_mutex);
    return m_scripts;
}

std::vector<MessageDialogOptions> HeadlessPlatform::message_dialogs() const
{
    std::lock_guard guard(m_mutex);
    return m_message_dialogs;
}

std::vector<FileDialogOptions> HeadlessPlatform::file_dialogs() const
{
    std::lock_guard guard(m_mutex);
    return m_file_dialogs;
}

// ---- Scripted answers ----------------------------------------------------------------

void HeadlessPlatform::set_script_responder(std::function<Result<std::string>(const ScriptRequest&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_script_responder = std::move(responder);
}

void HeadlessPlatform::set_script_hang(std::function<bool(const ScriptRequest&)> hang)
{
    std::lock_guard guard(m_mutex);
    m_script_hang = std::move(hang);
}

// Drops the waiting callbacks without calling them. They are destroyed when hung goes out of
// scope.
void HeadlessPlatform::release_hung_scripts()
{
    // Declared outside the locked block so the callbacks are destroyed after the mutex is
    // released. Whatever they captured may run destructors, and those must not run under m_mutex.
    std::vector<ScriptCallback> hung;
    {
        std::lock_guard guard(m_mutex);
        hung.swap(m_hung_scripts);
    }
}

void HeadlessPlatform::stall_next_opacity_change(std::chrono::milliseconds stall)
{
    std::lock_guard guard(m_mutex);
    // A second call replaces the stored duration; stalls do not add up.
    m_opacity_stall = stall;
}

void HeadlessPlatform::set_snapshot_responder(std::function<Result<Image>(const std::string&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_snapshot_responder = std::move(responder);
}

// Changes only the flag. Turning it off leaves dialogs that are already held waiting until
// answer_held_message_dialogs is called.
void HeadlessPlatform::hold_message_dialogs(bool hold)
{
    std::lock_guard guard(m_mutex);
    m_hold_message_dialogs = hold;
}

// Gives the same answer to every dialog held at this moment. The swap takes the whole queue at
// once, so a dialog that gets held afterwards waits for the next call.
void HeadlessPlatform::answer_held_message_dialogs(bool answer)
{
    std::vector<std::function<void(bool)>> held;
    {
        std::lock_guard guard(m_mutex);
        held.swap(m_held_message_dialogs);
    }
    // Callbacks go through post_later instead of being run in this loop, so code waiting on a
    // dialog gets its answer as a separate task. The null test covers dialogs opened without a
    // callback.
    for (auto& done : held)
        post_later([done = std::move(done), answer]() {
            if (done)
                done(answer);
        });
}

void HeadlessPlatform::hold_save_panels(bool hold)
{
    std::lock_guard guard(m_mutex);
    m_hold_save_panels = hold;
}

// Unlike message dialogs, each panel gets its own answer, worked out from its own options. With no
// responder set, each one is answered with nullopt.
void HeadlessPlatform::answer_held_save_panels()
{
    std::vector<std::pair<FileDialogOptions, std::function<void(std::optional<std::string>)>>> held;
    std::function<std::optional<std::string>(const FileDialogOptions&)> responder;
    {
        std::lock_guard guard(m_mutex);
        held.swap(m_held_save_panels);
        // Copied when answering, so a responder installed after the panels were held still applies
        // to them.
        responder = m_save_responder;
    }
    for (auto& [options, done] : held) {
        // The responder runs here, on the calling thread and outside the lock; only the delivery
        // of its answer is posted.
        auto answer = responder ? responder(options) : std::nullopt;
        // The lambda is mutable because it moves the answer out of its own capture.
        post_later([done = std::move(done), answer = std::move(answer)]() mutable {
            if (done)
                done(std::move(answer));
        });
    }
}

// Falls to zero as soon as answer_held_save_panels takes the queue, which can be before the posted
// callbacks have run.
std::size_t HeadlessPlatform::held_save_panel_count() const
{
    std::lock_guard guard(m_mutex);
    return m_held_save_panels.size();
}

void HeadlessPlatform::set_message_dialog_responder(std::function<bool(const MessageDialogOptions&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_message_responder = std::move(responder);
}

void HeadlessPlatform::set_open_panel_responder(
    std::function<std::vector<std::string>(const FileDialogOptions&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_open_responder = std::move(responder);
}

void HeadlessPlatform::set_save_panel_responder(
    std::function<std::optional<std::string>(const FileDialogOptions&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_save_responder = std::move(responder);
}

void HeadlessPlatform::set_popup_menu_responder(
    std::function<std::optional<std::string>(const std::vector<MenuItem>&)> responder)
{
    std::lock_guard guard(m_mutex);
    m_popup_responder = std::move(responder);
}

void HeadlessPlatform::set_rule_list_compiler(std::function<Status(const std::string&, const std::string&)> compiler)
{
    std::lock_guard guard(m_mutex);
    m_rule_compiler = std::move(compiler);
}

void HeadlessPlatform::hold_rule_list_compiles(bool hold)
{
    std::lock_guard guard(m_mutex);
    m_hold_rule_list_compiles = hold;
}

// Runs the held completions directly, in the order they were stored, before returning. The dialog
// queues use post_later instead. The lock is released first, so a completion can use the platform
// or hold a new compile, which then stays for the next call.
void HeadlessPlatform::finish_held_rule_list_compiles()
{
    std::vector<std::function<void()>> held;
    {
        std::lock_guard guard(m_mutex);
        held.swap(m_held_rule_list_compiles);
    }
    for (auto& finish : held)
        finish();
}

void HeadlessPlatform::set_installed_browsers(std::vector<InstalledApp> apps)
{
    std::lock_guard guard(m_mutex);
    m_browsers = std::move(apps);
}

void HeadlessPlatform::set_launch_failure(const std::string& app_id, std::string message)
{
    std::lock_guard guard(m_mutex);
    // Keyed by app id, so a second call for the same app replaces its message.
    m_launch_failures[app_id] = std::move(message);
}

void HeadlessPlatform::set_verified_tls(const std::string& label, bool verified)
{
    std::lock_guard guard(m_mutex);
    m_verified_tls[label] = verified;
}

// ---- Raising engine events -----------------------------------------------------------

ViewHandlers HeadlessPlatform::handlers_of(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    // An unknown label gives an empty set of handlers. The raise methods test a handler before
    // calling it, so raising an event on a missing view does nothing.
    if (it == m_views.end())
        return {};
    return it->second.options.handlers;
}

// Works through fixed rules before asking the view's own handler, and the first rule that applies
// decides. is_main_frame plays no part in the fixed rules and is only passed to the handler.
NavigationDecision HeadlessPlatform::raise_navigation(const std::string& label, const std::string& url,
                                                      bool is_main_frame)
{
    auto v = view(label);
    if (!v)
        return NavigationDecision::Refuse;
    // Page views never show the interface, and interface views nothing else, whatever
    // their handlers would say.
    bool interface_view = v->is_window_view || v->options.kind == ViewKind::Interface;
    // The condition groups as (interface URL or about:blank) ? Allow : Refuse. An interface view
    // returns here either way, so its navigation handler is never consulted.
    if (interface_view)
        return is_interface_url(url) || url == "about:blank" ? NavigationDecision::Allow : NavigationDecision::Refuse;
    if (is_interface_url(url))
        return NavigationDecision::Refuse;
    auto handlers = v->options.handlers;
    // A page view with no handler may go anywhere except to interface URLs, which were refused
    // above.
    if (!handlers.navigation)
        return NavigationDecision::Allow;
    return handlers.navigation(label, url, is_main_frame);
}

// Stores the URL for any kind of load event before calling the handler, so a handler that looks
// the view up sees the new address. The stored URL also feeds the origin that invoke works out
// later.
void HeadlessPlatform::raise_page_load(const std::string& label, const std::string& url, LoadEvent event)
{
    {
        std::lock_guard guard(m_mutex);
        auto it = m_views.find(label);
        if (it == m_views.end())
            return;
        it->second.url = url;
    }
    // Must stay outside the block above, because handlers_of takes the same mutex. If the view is
    // removed between the two steps, the handler comes back empty and nothing is called.
    if (auto handler = handlers_of(label).page_load)
        handler(label, url, event);
}

void HeadlessPlatform::raise_title(const std::string& label, const std::string& title)
{
    if (auto handler = handlers_of(label).title)
        handler(label, title);
}

void HeadlessPlatform::raise_new_window(const std::string& label, const std::string& url)
{
    if (auto handler = handlers_of(label).new_window)
        handler(label, url);
}

// False means either that there is no print handler or that the handler returned false; the caller
// cannot tell which.
bool HeadlessPlatform::raise_print(const std::string& label)
{
    auto handler = handlers_of(label).print;
    return handler && handler(label);
}

std::optional<std::string> HeadlessPlatform::raise_download(const std::string& label, const DownloadRequest& request)
{
    if (auto handler = handlers_of(label).download)
        return handler(label, request);
    return std::nullopt;
}

void HeadlessPlatform::raise_download_finished(const std::string& label, const DownloadFinished& finished)
{
    if (auto handler = handlers_of(label).download_finished)
        handler(label, finished);
}

// The order matters: recorded state is updated under the lock, a destroyed window is forgotten,
// the handler runs, and only then is quitting considered.
void HeadlessPlatform::raise_window_event(const WindowEvent& event)
{
    std::function<void(const WindowEvent&)> handler;
    {
        std::lock_guard guard(m_mutex);
        handler = m_window_handler;
        auto it = m_windows.find(event.label);
        switch (event.kind) {
        case WindowEventKind::Focused:
            m_focused = event.label;
            break;
        case WindowEventKind::Unfocused:
            // Clears the focus only if this window still holds it. If B gains focus before A
            // reports losing it, m_focused stays B.
            if (m_focused == event.label)
                m_focused.reset();
            break;
        case WindowEventKind::Moved:
            // Geometry changes only for a known window, but the moved event is recorded for any
            // label. Resizing works the same way.
            if (it != m_windows.end())
                it->second.geometry.inner_position = event.position;
            m_events.push_back({ event.label, "zuvo://window-moved",
                                 to_compact_json(Json { { "x", event.position.x }, { "y", event.position.y } }) });
            break;
        case WindowEventKind::Resized:
            if (it != m_windows.end())
                it->second.geometry.inner_size = event.size;
            m_events.push_back(
                { event.label, "zuvo://window-resized",
                  to_compact_json(Json { { "width", event.size.width }, { "height", event.size.height } }) });
            break;
        default:
            break;
        }
    }
    // Called after the lock is released and before the handler, which therefore runs with the
    // window already forgotten.
    if (event.kind == WindowEventKind::Destroyed)
        forget_window(event.label);
    if (handler)
        handler(event);
    // Checked after the handler, so a replacement window that the handler registers keeps the
    // application running.
    if (event.kind == WindowEventKind::Destroyed && m_options.quit_on_last_window_closed
        && m_registry.windows().empty())
        quit();
}

void HeadlessPlatform::raise_gesture(const Gesture& gesture)
{
    std::function<void(const Gesture&)> handler;
    {
        std::lock_guard guard(m_mutex);
        handler = m_gesture_handler;
    }
    if (handler)
        handler(gesture);
}

void HeadlessPlatform::raise_menu_item(const std::string& id)
{
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(m_mutex);
        handler = m_menu_handler;
    }
    if (handler)
        handler(id);
}

// Returns before the answer is delivered. The outcome is filled in by a task posted to the main
// loop, so a caller has to let the loop run, for example with run_until, and lock outcome->mutex
// when reading the result.
std::shared_ptr<HeadlessPlatform::InvokeOutcome>
HeadlessPlatform::invoke(const std::string& caller_label, const std::string& command, const std::string& args_json)
{
    auto outcome = std::make_shared<InvokeOutcome>();
    Invocation call;
    call.caller_label = caller_label;
    call.window_label = m_registry.window_of(caller_label).value_or("");
    call.command = command;
    call.args_json = args_json;
    auto v = view(caller_label);
    call.origin.url = v ? v->url : "";
    // A page view counts as Local while its stored URL is an interface URL, and as Remote once
    // raise_page_load moves it elsewhere. An unknown label is Remote with an empty URL.
    bool local = v && (v->is_window_view || v->options.kind == ViewKind::Interface || is_interface_url(v->url));
    call.origin.kind = local ? OriginKind::Local : OriginKind::Remote;
    // Answers reach the web view from the main loop, as the real bridge's do.
    call.reply = std::make_shared<Reply>(command, [outcome](bool ok, std::string text) {
        // Both lambdas share ownership of the outcome, so a late reply is still valid if the
        // caller has dropped its pointer.
        post_later([outcome, ok, text = std::move(text)]() mutable {
            std::lock_guard guard(outcome->mutex);
            outcome->ok = ok;
            outcome->text = std::move(text);
        });
    });
    InvokeHandler handler;
    {
        std::lock_guard guard(m_mutex);
        handler = m_invoke_handler;
    }
    // The call is moved into the handler and must not be touched after that. Without a handler it
    // is still intact, so its reply can be used to reject the command.
    if (handler)
        handler(std::move(call));
    else
        call.reply->reject("Command " + command + " not found");
    return outcome;
}

bool HeadlessPlatform::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return run_loop_until(done, limit);
}

std::optional<StatusToast> HeadlessPlatform::status_toast(const std::string& window_label) const
{
    std::lock_guard guard(m_mutex);
    auto found = m_status_toasts.find(window_label);
    if (found == m_status_toasts.end())
        return std::nullopt;
    return found->second;
}

std::optional<HeadlessPlatform::SplitOverlayRecord>
HeadlessPlatform::split_overlay(const std::string& window_label) const
{
    std::lock_guard guard(m_mutex);
    auto found = m_split_overlays.find(window_label);
    if (found == m_split_overlays.end())
        return std::nullopt;
    return found->second;
}

std::size_t HeadlessPlatform::split_overlay_count() const
{
    std::lock_guard guard(m_mutex);
    return m_split_overlays.size();
}

// Passes percent on unchanged. A window with no registered resize handler is ignored.
void HeadlessPlatform::raise_split_resize(const std::string& window_label, int percent)
{
    std::function<void(int)> handler;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_split_resizes.find(window_label);
        if (found != m_split_resizes.end())
            handler = found->second;
    }
    if (handler)
        handler(percent);
}

void HeadlessPlatform::set_drop_pointer(Point pointer)
{
    std::lock_guard guard(m_mutex);
    m_drop_pointer = pointer;
}

std::optional<HeadlessPlatform::DropOverlayRecord> HeadlessPlatform::drop_overlay() const
{
    std::lock_guard guard(m_mutex);
    return m_drop_overlay;
}

int HeadlessPlatform::drop_overlays_alive() const
{
    std::lock_guard guard(m_mutex);
    return m_drop_overlays_alive;
}

int HeadlessPlatform::drop_timers_alive() const
{
    std::lock_guard guard(m_mutex);
    return m_drop_timers_alive;
}

std::optional<HeadlessPlatform::PopoverRecord> HeadlessPlatform::popover(const std::string& key) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_popovers.find(key);
    if (it == m_popovers.end())
        return std::nullopt;
    return it->second;
}

// Looks only at the registered button handlers and not at whether the popover is shown, so a press
// can still be raised after a dismissal.
void HeadlessPlatform::raise_popover_button(const std::string& key, const std::string& button_id)
{
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(m_mutex);
        if (auto it = m_popover_buttons.find(key); it != m_popover_buttons.end())
            handler = it->second;
    }
    if (handler)
        handler(button_id);
}

// Marks the record as not shown but keeps it, so popover() still returns it with shown false. No
// handler is called, and an unknown key is ignored.
void HeadlessPlatform::raise_popover_dismissed(const std::string& key)
{
    std::lock_guard guard(m_mutex);
    if (auto it = m_popovers.find(key); it != m_popovers.end())
        it->second.shown = false;
}

} // namespace zuvo::platform
