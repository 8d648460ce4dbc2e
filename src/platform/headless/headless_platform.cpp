/*
 * Simulates the windowing platform in memory, so that its callers can run without a display:
 * windows, views, menus, dialogs and overlays are entries in maps, and operations append to the
 * request log m_requests. The registry decides which labels exist and which window owns a view,
 * while the maps hold the state behind those labels under m_mutex. Questions a user or web engine
 * would answer go to replaceable responders, which are copied under the lock and called after it
 * is released. Completion callbacks are mostly handed to post_later, so the loop must turn,
 * through run() or run_due_work(), before they arrive.
 */
#include "platform/headless/headless_platform.h"
#include "platform/overlay_geometry.h"

#include "core/json.h"
#include "core/main_thread.h"
#include "platform/menu_model.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <sstream>
#include <thread>

namespace zuvo::platform {

namespace {

// NaN needs its own test because NaN < 1 is false and would let it through. So NaN, -5 and 0.4 all
// become 1, while 1.5 stays 1.5.
double at_least_one(double value)
{
    return std::isnan(value) || value < 1 ? 1 : value;
}

// Raises only the size and leaves the position alone, negative offsets included: a 0x0 rectangle
// at 10,20 becomes 1x1 at 10,20.
Rect clamp_size(Rect bounds)
{
    bounds.width = at_least_one(bounds.width);
    bounds.height = at_least_one(bounds.height);
    return bounds;
}

// Gives the log its compact form of a rectangle, position first: x 0, y 40, width 800, height 600
// reads "0,40 800x600". Numbers use the stream's default precision, unlike the std::to_string used
// for opacity and zoom.
std::string describe(const Rect& r)
{
    std::ostringstream out;
    out << r.x << "," << r.y << " " << r.width << "x" << r.height;
    return out.str();
}

// A value other than Browser reads as "page", so a new kind of world would need its own case here
// to be told apart in the log.
const char* world_name(ScriptWorld world)
{
    return world == ScriptWorld::Browser ? "browser" : "page";
}

} // namespace

HeadlessPlatform::HeadlessPlatform(PlatformOptions options) : m_options(std::move(options))
{
    // Marks the constructing thread as the main one; the tab drop methods later refuse to work
    // when is_main_thread() says otherwise.
    set_main_thread();
    // The loop uses GLib's default context, the same one that run_due_work() and the destructor
    // turn by hand. Work attached to it can therefore be drained whether or not run() was ever
    // called.
    m_loop = g_main_loop_new(g_main_context_default(), FALSE);
}

HeadlessPlatform::~HeadlessPlatform()
{
    // Let answers already queued for this platform run while it still exists.
    while (g_main_context_iteration(g_main_context_default(), FALSE)) { }
    // The loop is released last because a callback drained above can still call quit(), as the one
    // posted by close_window() does, and quit() uses m_loop.
    g_main_loop_unref(m_loop);
}

// Takes m_mutex itself, so callers log before they take the lock or after they release it. Methods
// that must log while holding the lock push onto m_requests directly instead.
void HeadlessPlatform::record(std::string op, std::string label, std::string detail)
{
    std::lock_guard guard(m_mutex);
    m_requests.push_back({ std::move(op), std::move(label), std::move(detail) });
}

// ---- Platform: loop and windows ------------------------------------------------------

void HeadlessPlatform::run()
{
    // Blocks until quit() is called on the same loop.
    g_main_loop_run(m_loop);
}

// Ends a run() in progress. A quit before run() does not carry over, because g_main_loop_run marks
// the loop as running when it starts.
void HeadlessPlatform::quit()
{
    GMainLoop* loop = m_loop;
    g_main_loop_quit(loop);
}

Status HeadlessPlatform::create_window(const WindowOptions& options)
{
    // Registering comes first so that a refused label leaves neither a window nor a view in the
    // maps.
    TRY(m_registry.add_window(options.label));
    {
        std::lock_guard guard(m_mutex);
        WindowState window { options, options.title, {} };
        window.geometry.inner_size = { double(options.width), double(options.height) };
        m_windows[options.label] = window;
        // A window brings its own interface view, stored under the window's label and naming that
        // label as its window too. close_view() and forget_window() both rely on this shared
        // label.
        ViewState view;
        view.options.label = options.label;
        view.options.window_label = options.label;
        view.options.kind = ViewKind::Interface;
        view.options.url = options.interface_path;
        view.is_window_view = true;
        view.bounds = { 0, 0, double(options.width), double(options.height) };
        view.url = interface_url(options.interface_path);
        m_views[options.label] = view;
        // A window opened without focus leaves the earlier focused window as it was.
        if (options.focus)
            m_focused = options.label;
    }
    record("create_window", options.label,
           options.interface_path + " " + std::to_string(options.width) + "x" + std::to_string(options.height));
    return {};
}

// Removes what the registry and these maps hold for a window in one go, without logging. The
// caller must not hold m_mutex, since it is taken halfway through.
void HeadlessPlatform::forget_window(const std::string& label)
{
    // Children leave the registry before their window, while children_of() can still name them.
    for (auto& child : m_registry.children_of(label))
        m_registry.remove(child);
    m_registry.remove(label);
    std::lock_guard guard(m_mutex);
    m_windows.erase(label);
    // The overlays go with their window.
    m_split_overlays.erase(label);
    m_split_resizes.erase(label);
    m_status_toasts.erase(label);
    // The overlay ends here without passing through hide_tab_drop_overlay(), so both counters must
    // be lowered by hand to keep matching the overlays that exist.
    if (m_drop_overlay && m_drop_overlay->window_label == label) {
        m_drop_overlay.reset();
        --m_drop_overlays_alive;
        --m_drop_timers_alive;
    }
    // This also erases the window's own view, because create_window() gave it the window's label
    // as its window_label.
    std::erase_if(m_views, [&](auto& entry) { return entry.second.options.window_label == label; });
    if (m_focused == label)
        m_focused.reset();
}

// The window is gone from the registry and the maps when this returns, but its Destroyed event
// comes on a later turn of the loop. A handler that asks for the window labels during that event
// no longer finds this one.
Status HeadlessPlatform::close_window(const std::string& label)
{
    TRY(m_registry.check_window(label));
    record("close_window", label);
    forget_window(label);
    // The destruction is reported from the loop, never from inside this call.
    post_later([this, label]() {
        // The handler is read when the event is delivered, not when the window closes, so one
        // installed in between gets the event. It is called outside the lock so that it can call
        // platform methods that take m_mutex.
        std::function<void(const WindowEvent&)> handler;
        {
            std::lock_guard guard(m_mutex);
            handler = m_window_handler;
        }
        if (handler)
            handler(WindowEvent { WindowEventKind::Destroyed, label, {}, {} });
        // Tested after the handler has run, so a handler that opens a new window in answer to the
        // last one closing keeps the loop alive.
        if (m_options.quit_on_last_window_closed && m_registry.windows().empty())
            quit();
    });
    return {};
}

// The label is checked before the action is handed over, and the action captures its own copy of
// the label instead of the caller's reference. The other run_action() methods follow the same
// pattern.
Status HeadlessPlatform::focus_window(const std::string& label)
{
    return run_action("focus_window", m_registry.check_window(label), [this, label]() -> Status {
        record("focus_window", label);
        std::lock_guard guard(m_mutex);
        m_focused = label;
        return {};
    });
}

// Turns the loop without blocking until a turn dispatches nothing. The limit of 1000 turns makes
// it return even when callbacks keep posting new work, at the price that some work may still be
// waiting then.
void HeadlessPlatform::run_due_work()
{
    for (int turns = 0; turns < 1000 && g_main_context_iteration(g_main_context_default(), FALSE); ++turns) { }
}

// Leaves a log entry and changes no stored state, so there is no window visibility to read back
// here.
Status HeadlessPlatform::show_window(const std::string& label)
{
    return run_action("show_window", m_registry.check_window(label), [this, label]() -> Status {
        record("show_window", label);
        return {};
    });
}

Status HeadlessPlatform::interface_ready(const std::string& label)
{
    return run_action("interface_ready", m_registry.check_window(label), [this, label]() -> Status {
        record("interface_ready", label);
        return {};
    });
}

// No keys reach a headless interface: nothing is on its way.
void HeadlessPlatform::after_interface_keys(const std::string& label, std::function<void()> then)
{
    record("after_interface_keys", label);
    // Runs inside this call instead of through post_later(), so a caller must be ready for it to
    // happen before the method returns. It is called without a test, so it must not be empty.
    then();
}

void HeadlessPlatform::after_keys_so_far(const std::string& label, std::function<void()> then)
{
    record("after_keys_so_far", label);
    // Immediate for the same reason as in after_interface_keys(): there is no queue of keys to
    // wait for.
    then();
}

Status HeadlessPlatform::set_window_title(const std::string& label, const std::string& title)
{
    return run_action("set_window_title", m_registry.check_window(label), [this, label, title]() -> Status {
        record("set_window_title", label, title);
        std::lock_guard guard(m_mutex);
        // A window that has left the map by the time this runs is passed over, and the call still
        // succeeds.
        if (auto it = m_windows.find(label); it != m_windows.end())
            it->second.title = title;
        return {};
    });
}

std::vector<std::string> HeadlessPlatform::window_labels()
{
    return m_registry.windows();
}

std::optional<std::string> HeadlessPlatform::focused_window_label()
{
    std::lock_guard guard(m_mutex);
    return m_focused;
}

// An unknown label is an error, not false. With no window focused, m_focused is empty and compares
// unequal to any label, which gives false.
Result<bool> HeadlessPlatform::is_window_focused(const std::string& label)
{
    TRY(m_registry.check_window(label));
    std::lock_guard guard(m_mutex);
    return m_focused == label;
}

// Looks in m_windows itself instead of asking the registry, so finding the window and reading its
// geometry happen under one lock.
Result<WindowGeometry> HeadlessPlatform::window_geometry(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return Error { no_window_error(label) };
    return it->second.geometry;
}

// Replaces the former handler; passing an empty function turns the events off, since
// close_window() tests it before the call.
void HeadlessPlatform::set_window_event_handler(std::function<void(const WindowEvent&)> handler)
{
    std::lock_guard guard(m_mutex);
    m_window_handler = std::move(handler);
}

// ---- Child views ---------------------------------------------------------------------

template<typename F>
Status HeadlessPlatform::with_view(const std::string& label, F&& f)
{
    // The lock stays held while f runs, so f may change the view freely but must not call record()
    // or another method that takes m_mutex. Callers that need to log do so before coming here.
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    return f(it->second);
}

Status HeadlessPlatform::create_child_view(ChildViewOptions options)
{
    // The label is claimed before the action is handed over, so a refused label stops here with
    // nothing logged or stored.
    TRY(m_registry.add_view(options.label, options.window_label));
    auto label = options.label;
    return run_action("create_child_view", {}, [this, options = std::move(options)]() mutable -> Status {
        if (!options.rule_list.empty()) {
            std::lock_guard guard(m_mutex);
            if (!m_rule_store.contains(options.rule_list)) {
                // The label was already claimed above, so it must be given back on failure;
                // otherwise it would stay taken by a view that was never stored.
                m_registry.remove(options.label);
                return Error { "Rule list " + options.rule_list + " is not loaded" };
            }
        }
        ViewState view;
        if (!options.rule_list.empty())
            view.rule_lists.push_back(options.rule_list);
        view.bounds = clamp_size(options.bounds);
        // Interface views name a path that interface_url() turns into the stored URL, while other
        // kinds keep the URL as given.
        view.url = options.kind == ViewKind::Interface ? interface_url(options.url) : options.url;
        // Built before options is moved into the view, and only departures from the plain case are
        // named. A focused ephemeral view of 800x600 at 0,40 has its URL followed by "0,40 800x600
        // ephemeral focus".
        std::string detail = view.url + " " + describe(view.bounds)
            + (options.website_data == WebsiteData::Ephemeral ? " ephemeral" : "") + (options.focus ? " focus" : "")
            + (options.focusable ? "" : " unfocusable") + (options.transparent ? " transparent" : "")
            + (options.rule_list.empty() ? "" : " rules " + options.rule_list);
        // Copied because the next line moves options away, and the label is still needed as the
        // map key and for the log.
        auto label = options.label;
        view.options = std::move(options);
        {
            std::lock_guard guard(m_mutex);
            m_views[label] = std::move(view);
        }
        record("create_child_view", label, detail);
        return {};
    });
}

Status HeadlessPlatform::close_view(const std::string& label)
{
    TRY(m_registry.check_view(label));
    // A label that is also a window's belongs to the view create_window() made. Closing it alone
    // would leave a window without its view, so it is refused.
    if (m_registry.has_window(label))
        return Error { "The view of window " + label + " closes with its window" };
    // The label leaves the registry ahead of the action, so has_view() stops reporting it before
    // the stored state is erased.
    m_registry.remove(label);
    return run_action("close_view", {}, [this, label]() -> Status {
        record("close_view", label);
        std::lock_guard guard(m_mutex);
        m_views.erase(label);
        // Callbacks still waiting for this view to be drawn are dropped without being called.
        m_after_drawn.erase(label);
        return {};
    });
}

Status HeadlessPlatform::set_view_bounds(const std::string& label, const Rect& bounds)
{
    return run_action("set_view_bounds", m_registry.check_view(label), [this, label, bounds]() -> Status {
        // Clamped before both uses so that the log shows the bounds that are stored: a request for
        // 0x0 is logged and kept as 1x1.
        auto clamped = clamp_size(bounds);
        record("set_view_bounds", label, describe(clamped));
        return with_view(label, [&](ViewState& v) -> Status {
            v.bounds = clamped;
            return {};
        });
    });
}

// Becoming visible stands in for being drawn: it releases the callbacks that after_view_drawn()
// parked for this view. Hiding a view leaves them parked.
Status HeadlessPlatform::set_view_visible(const std::string& label, bool visible)
{
    return run_action("set_view_visible", m_registry.check_view(label), [this, label, visible]() -> Status {
        record("set_view_visible", label, visible ? "true" : "false");
        TRY(with_view(label, [&](ViewState& v) -> Status {
            v.visible = visible;
            return {};
        }));
        std::vector<std::function<void()>> drawn;
        if (visible) {
            std::lock_guard guard(m_mutex);
            if (auto it = m_after_drawn.find(label); it != m_after_drawn.end()) {
                // The callbacks are taken out of the map under the lock and posted once it is
                // released. Erasing the entry makes each of them fire once, so showing the view
                // again finds nothing to release.
                drawn = std::move(it->second);
                m_after_drawn.erase(it);
            }
        }
        for (auto& then : drawn)
            post_later(std::move(then));
        return {};
    });
}

// Answers on a later turn of the loop if the view is already visible; otherwise the callback waits
// for set_view_visible() to show the view. Several callbacks can wait for one view, and they are
// posted in the order they were added.
Status HeadlessPlatform::after_view_drawn(const std::string& label, std::function<void()> then)
{
    return run_action("after_view_drawn", m_registry.check_view(label), [this, label, then]() mutable -> Status {
        record("after_view_drawn", label);
        bool visible = false;
        TRY(with_view(label, [&](ViewState& v) -> Status {
            visible = v.visible;
            return {};
        }));
        if (visible) {
            post_later(std::move(then));
            return {};
        }
        std::lock_guard guard(m_mutex);
        m_after_drawn[label].push_back(std::move(then));
        return {};
    });
}

// No stacking order is updated, so the log entry is the one trace of the raise.
Status HeadlessPlatform::raise_view(const std::string& label)
{
    return run_action("raise_view", m_registry.check_view(label), [this, label]() -> Status {
        record("raise_view", label);
        return {};
    });
}

Status HeadlessPlatform::focus_view(const std::string& label)
{
    // This leaves m_focused alone, because that field names the focused window and is set by
    // create_window() and focus_window().
    return run_action("focus_view", m_registry.check_view(label), [this, label]() -> Status {
        record("focus_view", label);
        return {};
    });
}

// Returns the opacity the view had before the call, so a caller can restore it: going from 1 to
// 0.5 returns 1. The value is stored without clamping, and the request is logged even if the view
// turns out not to exist.
Result<double> HeadlessPlatform::set_view_opacity(const std::string& label, double opacity)
{
    return run_query<double>([this, label, opacity]() -> Result<double> {
        record("set_view_opacity", label, std::to_string(opacity));
        std::chrono::milliseconds stall {};
        {
            std::lock_guard guard(m_mutex);
            // Reading the stall also resets it to zero, so a configured delay slows one call and
            // not the ones after it. The sleep below happens without the lock, leaving other
            // threads free to use the platform meanwhile.
            stall = std::exchange(m_opacity_stall, {});
        }
        if (stall.count() > 0)
            std::this_thread::sleep_for(stall); // a busy main thread, as a slow compositor would leave it
        std::lock_guard guard(m_mutex);
        auto it = m_views.find(label);
        if (it == m_views.end())
            return Error { no_view_error(label) };
        return std::exchange(it->second.opacity, opacity);
    });
}

Result<Rect> HeadlessPlatform::view_bounds(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    return it->second.bounds;
}

// Asks the registry and not m_views, so a child view counts from the moment its label is claimed
// until close_view() releases it.
bool HeadlessPlatform::has_view(const std::string& label)
{
    return m_registry.has_view(label);
}

std::vector<std::string> HeadlessPlatform::view_labels()
{
    return m_registry.views();
}

// ---- Navigation and scripts ----------------------------------------------------------

Status HeadlessPlatform::load_url(const std::string& label, const std::string& url)
{
    return run_action("load_url", m_registry.check_view(label), [this, label, url]() -> Status {
        record("load_url", label, url);
        // As in WebKit, the load asks the view's navigation handler first; a refused one
        // leaves the view where it was.
        if (raise_navigation(label, url, true) == NavigationDecision::Refuse) {
            // A refusal adds a second entry after "load_url" and still returns success, since the
            // request itself was valid. To learn that the load was refused, a caller must look at
            // the log or compare current_url().
            record("navigation_refused", label, url);
            return {};
        }
        // The URL changes only once the decision is known, and the lock is not held while the
        // handler decides.
        return with_view(label, [&](ViewState& v) -> Status {
            v.url = url;
            return {};
        });
    });
}

Status HeadlessPlatform::reload(const std::string& label)
{
    // Unlike load_url(), this does not consult the navigation handler and leaves the URL as it is.
    return run_action("reload", m_registry.check_view(label), [this, label]() -> Status {
        record("reload", label);
        return {};
    });
}

Result<std::string> HeadlessPlatform::current_url(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    return it->second.url;
}

Result<CommittedPage> HeadlessPlatform::committed_page(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    // A label with no entry counts as not verified, so the flag is true only where an entry was
    // explicitly set to true. URL and flag are read under one lock and so belong to the same
    // moment.
    auto verified = m_verified_tls.find(label);
    return CommittedPage { it->second.url, verified != m_verified_tls.end() && verified->second };
}

Status HeadlessPlatform::evaluate_script(const std::string& label, const std::string& script, ScriptCallback callback,
                                         ScriptWorld world)
{
    return answer_script("evaluate_script", label, script, world, std::move(callback));
}

Status HeadlessPlatform::call_async_script(const std::string& label, const std::string& body, ScriptCallback callback,
                                           ScriptWorld world)
{
    return answer_script("call_async_script", label, body, world, std::move(callback));
}

// Shared by evaluate_script() and call_async_script(), which differ only in the op name that is
// logged. The returned Status covers the request; the script's own result or error reaches the
// callback on a later turn of the loop.
Status HeadlessPlatform::answer_script(const char* op, const std::string& label, const std::string& script,
                                       ScriptWorld world, ScriptCallback callback)
{
    return run_action(op, m_registry.check_view(label),
                      [this, op, label, script, world, callback = std::move(callback)]() mutable -> Status {
                          // The last field is true here and false in run_script(), which tells
                          // scripts with a callback path from those without one in m_scripts.
                          ScriptRequest request { label, script, world, true };
                          std::function<Result<std::string>(const ScriptRequest&)> responder;
                          std::function<bool(const ScriptRequest&)> hang;
                          {
                              // The request is stored and both hooks are copied under one lock,
                              // then the hooks run without it, so they can call back into the
                              // platform.
                              std::lock_guard guard(m_mutex);
                              m_scripts.push_back(request);
                              responder = m_script_responder;
                              hang = m_script_hang;
                          }
                          record(op, label, std::string(world_name(world)) + ": " + script);
                          if (hang && hang(request)) {
                              std::lock_guard guard(m_mutex);
                              // A script picked to hang has its callback kept here instead of
                              // answered, yet the call returns success, as it would for a page
                              // that never replies. The responder is not asked in this case.
                              m_hung_scripts.push_back(std::move(callback));
                              return {};
                          }
                          // Without a responder the script succeeds with an empty string, so
                          // callers get an answer with no setup.
                          Result<std::string> answer
                              = responder ? responder(request) : Result<std::string>(std::string());
                          post_later([callback = std::move(callback), answer = std::move(answer)]() mutable {
                              if (callback)
                                  callback(std::move(answer));
                          });
                          return {};
                      });
}

// There is no callback, so neither the responder nor the hang hook is consulted; the script is
// kept in m_scripts and logged.
Status HeadlessPlatform::run_script(const std::string& label, const std::string& script, ScriptWorld world)
{
    return run_action("run_script", m_registry.check_view(label), [this, label, script, world]() -> Status {
        {
            std::lock_guard guard(m_mutex);
            m_scripts.push_back({ label, script, world, false });
        }
        record("run_script", label, std::string(world_name(world)) + ": " + script);
        return {};
    });
}

Status HeadlessPlatform::set_zoom(const std::string& label, double zoom)
{
    return run_action("set_zoom", m_registry.check_view(label), [this, label, zoom]() -> Status {
        // The zoom is logged with the six decimals of std::to_string, so 1.25 reads "1.250000",
        // and it is stored below without a range check.
        record("set_zoom", label, std::to_string(zoom));
        return with_view(label, [&](ViewState& v) -> Status {
            v.zoom = zoom;
            return {};
        });
    });
}

Result<double> HeadlessPlatform::zoom(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    return it->second.zoom;
}

// Answers with the responder's image or error if there is one, and otherwise with a white image
// the size of the view. Either way the callback waits for a later turn of the loop.
Status HeadlessPlatform::snapshot(const std::string& label, std::function<void(Result<Image>)> callback)
{
    return run_action("snapshot", m_registry.check_view(label),
                      [this, label, callback = std::move(callback)]() mutable -> Status {
                          record("snapshot", label);
                          std::function<Result<Image>(const std::string&)> responder;
                          Rect bounds;
                          {
                              std::lock_guard guard(m_mutex);
                              responder = m_snapshot_responder;
                              if (auto it = m_views.find(label); it != m_views.end())
                                  bounds = it->second.bounds;
                          }
                          Result<Image> answer = Error { "no snapshot" };
                          if (responder) {
                              answer = responder(label);
                          } else {
                              Image white;
                              // Converting to int drops the fraction, so 800.7 gives 800 pixels.
                              // Applying at_least_one first keeps a view with no usable size from
                              // producing an empty image.
                              white.width = int(at_least_one(bounds.width));
                              white.height = int(at_least_one(bounds.height));
                              // Four bytes per pixel, all 0xff, make opaque white: 800x600 takes
                              // 1920000 bytes. The cast on the first factor makes the whole
                              // product use size_t instead of int.
                              white.rgba.assign(size_t(white.width) * white.height * 4, 0xff);
                              answer = std::move(white);
                          }
                          post_later([callback = std::move(callback), answer = std::move(answer)]() mutable {
                              if (callback)
                                  callback(std::move(answer));
                          });
                          return {};
                      });
}

Status HeadlessPlatform::show_inspector(const std::string& label)
{
    return run_action("show_inspector", m_registry.check_view(label), [this, label]() -> Status {
        record("show_inspector", label);
        std::lock_guard guard(m_mutex);
        // A view that is already gone is passed over and the call succeeds, whereas
        // is_inspector_open() reports it as an error.
        if (auto it = m_views.find(label); it != m_views.end())
            it->second.inspector_open = true;
        return {};
    });
}

Status HeadlessPlatform::close_inspector(const std::string& label)
{
    return run_action("close_inspector", m_registry.check_view(label), [this, label]() -> Status {
        record("close_inspector", label);
        std::lock_guard guard(m_mutex);
        if (auto it = m_views.find(label); it != m_views.end())
            it->second.inspector_open = false;
        return {};
    });
}

Result<bool> HeadlessPlatform::is_inspector_open(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return Error { no_view_error(label) };
    return it->second.inspector_open;
}

// ---- Bridge and assets ---------------------------------------------------------------

void HeadlessPlatform::set_invoke_handler(InvokeHandler handler)
{
    std::lock_guard guard(m_mutex);
    m_invoke_handler = std::move(handler);
}

Status HeadlessPlatform::emit_event(const std::string& label, const std::string& name, const std::string& payload_json)
{
    return run_action("emit_event", m_registry.check_view(label), [this, label, name, payload_json]() -> Status {
        {
            std::lock_guard guard(m_mutex);
            // Kept with its fields apart as well as in the log, where name and payload are joined
            // by a space and harder to separate again.
            m_events.push_back({ label, name, payload_json });
        }
        record("emit_event", label, name + " " + payload_json);
        return {};
    });
}

void HeadlessPlatform::set_asset_provider(AssetProvider provider)
{
    std::lock_guard guard(m_mutex);
    m_asset_provider = std::move(provider);
}

// Gives nullopt both when no provider is set and when the provider itself returns nullopt, so a
// caller cannot tell the two apart. The provider is called on a copy and without the lock, so it
// may use the platform.
std::optional<AssetResponse> HeadlessPlatform::fetch_asset(const std::string& path)
{
    AssetProvider provider;
    {
        std::lock_guard guard(m_mutex);
        provider = m_asset_provider;
    }
    if (!provider)
        return std::nullopt;
    return provider(path);
}

// ---- Content rule lists --------------------------------------------------------------

void HeadlessPlatform::compile_rule_list(const std::string& identifier, const std::string& json,
                                         std::function<void(Status)> done)
{
    (void)run_action("compile_rule_list", {}, [this, identifier, json, done = std::move(done)]() mutable -> Status {
        // The identifier takes the label's place in the log and the JSON goes in whole as the
        // detail.
        record("compile_rule_list", identifier, json);
        std::function<Status(const std::string&, const std::string&)> compiler;
        {
            std::lock_guard guard(m_mutex);
            compiler = m_rule_compiler;
        }
        Status status;
        if (compiler) {
            status = compiler(identifier, json);
        } else {
            // The built-in check looks at the outer shape alone: text that does not parse or is
            // not an array fails, an empty array fails too, and the individual rules are not
            // examined. A compiler hook replaces this check entirely.
            auto parsed = parse_json(json);
            if (!parsed.ok() || !parsed->is_array())
                status = Error { "Rule list is not a JSON array" };
            else if (parsed->empty())
                status = Error { "Empty extension." };
        }
        // Storing and answering are packed together so that a compile can be held between its
        // verdict and its effect. While it is held, lookup_rule_list() and create_child_view() do
        // not yet see this result.
        auto finish = [this, identifier, json, status, done = std::move(done)]() mutable {
            if (status.ok()) {
                std::lock_guard guard(m_mutex);
                // A successful compile replaces the list stored under the same identifier; a
                // failed one leaves the earlier list in place.
                m_rule_store[identifier] = json;
            }
            post_later([done = std::move(done), status]() {
                if (done)
                    done(status);
            });
        };
        {
            std::lock_guard guard(m_mutex);
            if (m_hold_rule_list_compiles) {
                // Parked with its status already decided: whoever runs it later stores the list
                // and posts the answer, without compiling again.
                m_held_rule_list_compiles.push_back(std::move(finish));
                return {};
            }
        }
        // Called after the lock is released because finish takes m_mutex itself.
        finish();
        return {};
    });
}

void HeadlessPlatform::lookup_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    (void)run_action("lookup_rule_list", {}, [this, identifier, done = std::move(done)]() mutable -> Status {
        record("lookup_rule_list", identifier);
        Status status;
        {
            std::lock_guard guard(m_mutex);
            // A missing list is reported through done as an error, not through a return value,
            // since the method has none.
            if (!m_rule_store.contains(identifier))
                status = Error { "No rule list is stored as " + identifier };
        }
        post_later([done = std::move(done), status]() {
            if (done)
                done(status);
        });
        return {};
    });
}

void HeadlessPlatform::remove_rule_list(const std::string& identifier, std::function<void(Status)> done)
{
    (void)run_action("remove_rule_list", {}, [this, identifier, done = std::move(done)]() mutable -> Status {
        record("remove_rule_list", identifier);
        Status status;
        {
            std::lock_guard guard(m_mutex);
            // Erasing reports how many entries went, so zero means the identifier was unknown.
            // Views that already carry the identifier keep it, because their rule_lists are not
            // touched here.
            if (!m_rule_store.erase(identifier))
                status = Error { "No rule list is stored as " + identifier };
        }
        post_later([done = std::move(done), status]() {
            if (done)
                done(status);
        });
        return {};
    });
}

void HeadlessPlatform::list_rule_lists(std::function<void(Result<std::vector<std::string>>)> done)
{
    (void)run_action("list_rule_lists", {}, [this, done = std::move(done)]() mutable -> Status {
        record("list_rule_lists", "");
        // The names are copied under the lock, so later changes to the store do not affect the
        // list that done receives.
        std::vector<std::string> ids;
        {
            std::lock_guard guard(m_mutex);
            for (auto& entry : m_rule_store)
                ids.push_back(entry.first);
        }
        post_later([done = std::move(done), ids = std::move(ids)]() mutable {
            if (done)
                done(std::move(ids));
        });
        return {};
    });
}

// The list must already be in the store, and the store is tested before the view, so that error
// wins when both are missing. Adding the same identifier twice lists it twice on the view.
Status HeadlessPlatform::add_rule_list_to_view(const std::string& label, const std::string& identifier)
{
    return run_action("add_rule_list_to_view", m_registry.check_view(label), [this, label, identifier]() -> Status {
        record("add_rule_list_to_view", label, identifier);
        std::lock_guard guard(m_mutex);
        if (!m_rule_store.contains(identifier))
            return Error { "Rule list " + identifier + " is not loaded" };
        auto it = m_views.find(label);
        if (it == m_views.end())
            return Error { no_view_error(label) };
        it->second.rule_lists.push_back(identifier);
        return {};
    });
}

Status HeadlessPlatform::remove_rule_lists_from_view(const std::string& label)
{
    return run_action("remove_rule_lists_from_view", m_registry.check_view(label), [this, label]() -> Status {
        record("remove_rule_lists_from_view", label);
        return with_view(label, [&](ViewState& v) -> Status {
            // Clears the view's own list and leaves the store as it is, so the same identifiers
            // can be added again without compiling.
            v.rule_lists.clear();
            return {};
        });
    });
}

void HeadlessPlatform::clear_website_data(std::function<void(Status)> done)
{
    (void)run_action("clear_website_data", {}, [this, done = std::move(done)]() mutable -> Status {
        // The detail names the private page views whose own stores are cleared too.
        std::string private_views;
        {
            std::lock_guard guard(m_mutex);
            for (const auto& [label, v] : m_views) {
                if (v.options.kind == ViewKind::Page && v.options.website_data == WebsiteData::Ephemeral)
                    private_views += (private_views.empty() ? "" : " ") + label;
            }
        }
        // The log entry is the whole effect: no stored view or page state is changed. Two private
        // page views labelled a and b give the detail "a b", and with none of them it is empty.
        record("clear_website_data", "", private_views);
        post_later([done = std::move(done)]() {
            if (done)
                done(Status {});
        });
        return {};
    });
}

// ---- Input, menus, dialogs, desktop --------------------------------------------------

void HeadlessPlatform::set_gesture_handler(std::function<void(const Gesture&)> handler)
{
    std::lock_guard guard(m_mutex);
    m_gesture_handler = std::move(handler);
}

Status HeadlessPlatform::set_application_menu(std::vector<MenuItem> menus)
{
    return run_action("set_application_menu", {}, [this, menus = std::move(menus)]() mutable -> Status {
        // Counts the top-level menus, not the items inside them, and must come before the move
        // below empties the vector.
        record("set_application_menu", "", std::to_string(menus.size()));
        std::lock_guard guard(m_mutex);
        m_menu = std::move(menus);
        return {};
    });
}

// Returns a copy, so a caller can keep or change it without touching the installed menu.
std::vector<MenuItem> HeadlessPlatform::application_menu()
{
    std::lock_guard guard(m_mutex);
    return m_menu;
}

std::optional<MenuItem::Kind> HeadlessPlatform::menu_item_kind(const std::string& id)
{
    std::lock_guard guard(m_mutex);
    // The pointer leads into m_menu, which another thread could replace, so the kind is copied out
    // while the lock is held.
    const MenuItem* item = find_menu_item(m_menu, id);
    return item ? std::optional<MenuItem::Kind>(item->kind) : std::nullopt;
}

Status HeadlessPlatform::set_submenu_items(const std::string& submenu_id, std::vector<MenuItem> items)
{
    // The bool carries no information: true merely stands for success, and the code below turns
    // the result back into a Status. This lets an unknown submenu reach the caller as the method's
    // own error.
    auto answer = run_query<bool>([this, submenu_id, items = std::move(items)]() mutable -> Result<bool> {
        record("set_submenu_items", submenu_id, std::to_string(items.size()));
        std::lock_guard guard(m_mutex);
        TRY(replace_submenu_items(m_menu, submenu_id, std::move(items)));
        return true;
    });
    if (!answer.ok())
        return answer.error();
    return {};
}

Status HeadlessPlatform::set_menu_item_checked(const std::string& id, bool checked)
{
    // Handled as in set_submenu_items(): the true value is discarded and only an error matters.
    // The request is logged before it is tried, so failed attempts show up as well.
    auto answer = run_query<bool>([this, id, checked]() -> Result<bool> {
        record("set_menu_item_checked", id, checked ? "true" : "false");
        std::lock_guard guard(m_mutex);
        TRY(set_check_state(m_menu, id, checked));
        return true;
    });
    if (!answer.ok())
        return answer.error();
    return {};
}

void HeadlessPlatform::set_menu_handler(std::function<void(const std::string&)> handler)
{
    std::lock_guard guard(m_mutex);
    m_menu_handler = std::move(handler);
}

// The responder plays the user and picks an item id, or nothing. It is asked during the action,
// but done hears of the choice on a later turn of the loop, as after a real menu closes.
Status HeadlessPlatform::popup_menu(const std::string& window_label, Point at, PopupSelection selection,
                                    std::vector<MenuItem> items, std::function<void(std::optional<std::string>)> done)
{
    return run_action(
        "popup_menu", m_registry.check_window(window_label),
        [this, window_label, at, selection, items = std::move(items), done = std::move(done)]() mutable -> Status {
            record("popup_menu", window_label,
                   std::to_string(at.x) + "," + std::to_string(at.y)
                       + (selection == PopupSelection::First ? ",first" : ""));
            std::function<std::optional<std::string>(const std::vector<MenuItem>&)> responder;
            {
                std::lock_guard guard(m_mutex);
                responder = m_popup_responder;
            }
            // Without a responder the menu closes with no choice made.
            auto choice = responder ? responder(items) : std::nullopt;
            post_later([done = std::move(done), choice]() {
                if (done)
                    done(choice);
            });
            return {};
        });
}

// Stores the dialog's options, then answers through the responder or, with none set, with false. A
// held dialog stays unanswered until its parked callback is used.
void HeadlessPlatform::show_message_dialog(MessageDialogOptions options, std::function<void(bool)> done)
{
    (void)run_action(
        "show_message_dialog", {}, [this, options = std::move(options), done = std::move(done)]() mutable -> Status {
            record("show_message_dialog", options.parent_window.value_or(""), options.title + ": " + options.text);
            std::function<bool(const MessageDialogOptions&)> responder;
            {
                std::lock_guard guard(m_mutex);
                // Stored before the hold is tested, so a held dialog can be inspected while it
                // waits. The options are copied because the responder below still needs them.
                m_message_dialogs.push_back(options);
                responder = m_message_responder;
                if (m_hold_message_dialogs) {
                    // The responder has been read by now but is not asked, so the later answer
                    // comes from whoever takes the parked callback.
                    m_held_message_dialogs.push_back(std::move(done));
                    return {};
                }
            }
            bool answer = responder ? responder(options) : false;
            post_later([done = std::move(done), answer]() {
                if (done)
                    done(answer);
            });
            return {};
        });
}

void HeadlessPlatform::show_open_panel(FileDialogOptions options, std::function<void(std::vector<std::string>)> done)
{
    (void)run_action("show_open_panel", {},
                     [this, options = std::move(options), done = std::move(done)]() mutable -> Status {
                         record("show_open_panel", options.parent_window.value_or(""), options.title);
                         std::function<std::vector<std::string>(const FileDialogOptions&)> responder;
                         {
                             std::lock_guard guard(m_mutex);
                             // Open and save panels share m_file_dialogs, so their order relative
                             // to each other is kept; the op names in the request log tell them
                             // apart.
                             m_file_dialogs.push_back(options);
                             responder = m_open_responder;
                         }
                         // Without a responder the answer is an empty list, the same as a
                         // responder that picks no files.
                         auto answer = responder ? responder(options) : std::vector<std::string> {};
                         post_later([done = std::move(done), answer = std::move(answer)]() mutable {
                             if (done)
                                 done(std::move(answer));
                         });
                         return {};
                     });
}

void HeadlessPlatform::show_save_panel(FileDialogOptions options, std::function<void(std::optional<std::string>)> done)
{
    (void)run_action("show_save_panel", {},
                     [this, options = std::move(options), done = std::move(done)]() mutable -> Status {
                         // The detail is the proposed file name here, where show_open_panel() logs
                         // the title.
                         record("show_save_panel", options.parent_window.value_or(""), options.proposed_name);
                         std::function<std::optional<std::string>(const FileDialogOptions&)> responder;
                         {
                             std::lock_guard guard(m_mutex);
                             m_file_dialogs.push_back(options);
                             responder = m_save_responder;
                             if (m_hold_save_panels) {
                                 // The options are kept beside the callback, so the waiting panel
                                 // can be matched with its request when it is finally answered.
                                 m_held_save_panels.emplace_back(options, std::move(done));
                                 return {};
                             }
                         }
                         // Without a responder the panel yields no path, as if it had been
                         // dismissed.
                         auto answer = responder ? responder(options) : std::nullopt;
                         post_later([done = std::move(done), answer = std::move(answer)]() mutable {
                             if (done)
                                 done(std::move(answer));
                         });
                         return {};
                     });
}

Status HeadlessPlatform::show_split_overlay(const std::string& window_label, const SplitOverlayState& state,
                                            std::function<void(int)> on_resize)
{
    return run_action("show_split_overlay", m_registry.check_window(window_label),
                      [this, window_label, state, on_resize = std::move(on_resize)]() mutable -> Status {
                          // The log shows the percentage as requested, while the stored overlay
                          // has the clamped one, so the two differ for a value outside the allowed
                          // range.
                          record("show_split_overlay", window_label, std::to_string(state.first_pane_percent));
                          std::lock_guard guard(m_mutex);
                          // Looked up again under the lock, because the subscript below would
                          // otherwise create an overlay for a window that is no longer in the map.
                          if (!m_windows.contains(window_label))
                              return Error { "No window is labelled " + window_label };
                          auto& overlay = m_split_overlays[window_label];
                          // Showing again replaces the whole record and, below, the resize
                          // callback, so each window has at most one split overlay.
                          overlay = SplitOverlayRecord { window_label, state };
                          overlay.state.first_pane_percent
                              = std::clamp(state.first_pane_percent, kMinPanePercent, kMaxPanePercent);
                          m_split_resizes[window_label] = std::move(on_resize);
                          return {};
                      });
}

Status HeadlessPlatform::remove_split_overlay(const std::string& window_label)
{
    return run_action("remove_split_overlay", {}, [this, window_label]() -> Status {
        std::lock_guard guard(m_mutex);
        // Nothing to remove counts as success and leaves no log entry, so an entry means that an
        // overlay really went away. The lock is already held, hence the direct push instead of
        // record().
        if (m_split_overlays.erase(window_label) == 0)
            return {};
        m_split_resizes.erase(window_label);
        m_requests.push_back({ "remove_split_overlay", window_label, "" });
        return {};
    });
}

// Returns whether an overlay is now shown. An earlier overlay is cancelled even if the new view is
// then refused, and that must happen before the lock is taken, because hiding takes it too.
bool HeadlessPlatform::show_tab_drop_overlay(const std::string& view_label, bool folder_drag)
{
    if (!is_main_thread())
        return false;
    (void)hide_tab_drop_overlay(true); // one overlay at a time
    // A window's own view is its own window here, and the test below refuses it: the overlay goes
    // over child views that are still in both the registry and the map.
    auto window = m_registry.window_of(view_label);
    std::lock_guard guard(m_mutex);
    auto view = m_views.find(view_label);
    if (!window || *window == view_label || view == m_views.end())
        return false;
    m_requests.push_back({ "show_tab_drop_overlay", view_label, folder_drag ? "folder" : "tab" });
    // The view's size is copied at this moment, so resizing the view during the drag does not move
    // the zones used when the overlay is hidden.
    m_drop_overlay = DropOverlayRecord {
        view_label, *window, folder_drag, { view->second.bounds.width, view->second.bounds.height }
    };
    ++m_drop_overlays_alive;
    ++m_drop_timers_alive;
    return true;
}

// Ends the overlay and, unless cancelled, turns the pointer position into a drop target. Nullopt
// can therefore mean a call off the main thread, no overlay, a cancelled drag or whatever
// drop_zone_at() reports as no target.
std::optional<DropTarget> HeadlessPlatform::hide_tab_drop_overlay(bool cancelled)
{
    if (!is_main_thread())
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    if (!m_drop_overlay)
        return std::nullopt;
    // Taking the record out empties the member at once, so a second call finds no overlay, lowers
    // no counter twice and logs nothing.
    auto overlay = std::exchange(m_drop_overlay, std::nullopt);
    --m_drop_overlays_alive;
    --m_drop_timers_alive;
    m_requests.push_back({ "hide_tab_drop_overlay", overlay->view_label, cancelled ? "cancelled" : "" });
    if (cancelled)
        return std::nullopt;
    // The zone is worked out from the size saved when the overlay was shown and from
    // m_drop_pointer as it stands now.
    return drop_zone_at(m_drop_pointer, overlay->size, overlay->folder_drag);
}

Status HeadlessPlatform::show_status_toast(const std::string& window_label, const StatusToast& toast)
{
    return run_action("show_status_toast", m_registry.check_window(window_label),
                      [this, window_label, toast]() -> Status {
                          // The detail joins the parts in a fixed order. The text "Saving" with 3
                          // of 10 done, dark, in a 200x30 slot at 0,560 reads "Saving [3/10] dark
                          // 0,560 200x30"; without progress the bracket is left out.
                          std::string detail = toast.text;
                          if (toast.progress)
                              detail += " [" + std::to_string(toast.progress->completed) + "/"
                                  + std::to_string(toast.progress->total) + "]";
                          detail += std::string(toast.dark ? " dark " : " light ") + describe(toast.slot);
                          record("show_status_toast", window_label, detail);
                          std::lock_guard guard(m_mutex);
                          if (!m_windows.contains(window_label))
                              return Error { "No window is labelled " + window_label };
                          // A new toast replaces the one the window already had, so there is no
                          // queue of toasts.
                          m_status_toasts[window_label] = toast;
                          return {};
                      });
}

Status HeadlessPlatform::hide_status_toast(const std::string& window_label)
{
    return run_action("hide_status_toast", {}, [this, window_label]() -> Status {
        std::lock_guard guard(m_mutex);
        // As with the split overlay, hiding a toast that is not there succeeds silently, so a log
        // entry proves that one was shown.
        if (m_status_toasts.erase(window_label) == 0)
            return {};
        m_requests.push_back({ "hide_status_toast", window_label, "" });
        return {};
    });
}

// Creates the popover for this key or reuses the existing one, moving it to the given view and
// anchor. The key, not the view, identifies it, so showing it on another view moves it there.
Status HeadlessPlatform::show_popover(const std::string& key, const std::string& view_label, const Rect& anchor,
                                      std::optional<PopoverContent> content,
                                      std::function<void(const std::string&)> on_button)
{
    return run_action("show_popover", m_registry.check_view(view_label),
                      [this, key, view_label, anchor, content = std::move(content),
                       on_button = std::move(on_button)]() mutable -> Status {
                          record("show_popover", view_label, key + " " + describe(anchor));
                          std::lock_guard guard(m_mutex);
                          auto& popover = m_popovers[key];
                          popover.view_label = view_label;
                          popover.anchor = anchor;
                          // Without new content the popover keeps what it last held, which lets a
                          // closed one be shown again as it was.
                          if (content)
                              popover.content = std::move(*content);
                          popover.shown = true;
                          // The button callback is replaced on every show, even by an empty one,
                          // unlike the content above.
                          m_popover_buttons[key] = std::move(on_button);
                          return {};
                      });
}

Status HeadlessPlatform::close_popover(const std::string& key)
{
    return run_action("close_popover", {}, [this, key]() -> Status {
        record("close_popover", "", key);
        std::lock_guard guard(m_mutex);
        // Closing hides the popover but keeps its content and button callback; drop_popover() is
        // what forgets them. An unknown key is accepted, though still logged.
        if (auto it = m_popovers.find(key); it != m_popovers.end())
            it->second.shown = false;
        return {};
    });
}

bool HeadlessPlatform::is_popover_shown(const std::string& key)
{
    std::lock_guard guard(m_mutex);
    auto it = m_popovers.find(key);
    // A popover that was closed and one that never existed both give false.
    return it != m_popovers.end() && it->second.shown;
}

Status HeadlessPlatform::drop_popover(const std::string& key)
{
    return run_action("drop_popover", {}, [this, key]() -> Status {
        record("drop_popover", "", key);
        std::lock_guard guard(m_mutex);
        // State and button callback share the key and must go together, or the callback and what
        // it captured would outlive the popover.
        m_popovers.erase(key);
        m_popover_buttons.erase(key);
        return {};
    });
}

Status HeadlessPlatform::reveal_file(const std::string& path)
{
    // The path is logged as given, with no test that the file exists, and the call succeeds.
    record("reveal_file", "", path);
    return {};
}

// Passing no value erases the entry, so an unknown count stays distinct from a known count of 0
// when download_received_bytes() reads it.
void HeadlessPlatform::set_download_received_bytes(std::uint64_t download_id, std::optional<std::uint64_t> bytes)
{
    std::lock_guard guard(m_mutex);
    if (bytes)
        m_download_bytes[download_id] = *bytes;
    else
        m_download_bytes.erase(download_id);
}

std::optional<std::uint64_t> HeadlessPlatform::download_received_bytes(std::uint64_t download_id)
{
    std::lock_guard guard(m_mutex);
    auto it = m_download_bytes.find(download_id);
    if (it == m_download_bytes.end())
        return std::nullopt;
    return it->second;
}

std::vector<InstalledApp> HeadlessPlatform::installed_browsers()
{
    std::lock_guard guard(m_mutex);
    return m_browsers;
}

// The URL goes into the log and plays no part in the result, which depends on the app id alone.
Status HeadlessPlatform::launch_app(const std::string& app_id, const std::string& url)
{
    record("launch_app", app_id, url);
    std::lock_guard guard(m_mutex);
    // A configured failure is tested first, so it wins even for an app that is in the installed
    // list.
    if (auto failure = m_launch_failures.find(app_id); failure != m_launch_failures.end())
        return Error { failure->second };
    for (auto& app : m_browsers)
        if (app.id == app_id)
            return {};
    return Error { "No application has the id " + app_id };
}

} // namespace zuvo::platform
