/*
 * Keeps the table of live window and view labels, and moves work onto the GLib main loop. In the
 * table a window is an entry that maps to its own label and a page view maps to its window's
 * label, so one lookup tells the two apart. A second set mirrors the window entries, and both
 * change under the same mutex. The functions after the class queue a task, turn the loop while
 * waiting, or choose between running an action directly and queueing it.
 */
#include "platform/registry.h"

#include <cstdio>
#include <glib.h>

namespace zuvo::platform {

std::string no_window_error(const std::string& label)
{
    return "No window is labelled " + label;
}
std::string no_view_error(const std::string& label)
{
    return "No web view is labelled " + label;
}

Status LabelRegistry::add_window(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    if (label.empty())
        return Error { "A window needs a label" };
    // Windows and views share one set of names. When the label is taken, emplace changes nothing
    // and the return comes before the set is touched, so map and set stay in step.
    if (!m_views.emplace(label, label).second)
        return Error { "A web view labelled " + label + " already exists" };
    m_windows.insert(label);
    return {};
}

Status LabelRegistry::add_view(const std::string& label, const std::string& window_label)
{
    std::lock_guard guard(m_mutex);
    if (label.empty())
        return Error { "A web view needs a label" };
    auto window = m_views.find(window_label);
    // The parent must be a window, not just a known label. With main -> main and tab -> main,
    // adding a view under tab fails because tab maps to main.
    if (window == m_views.end() || window->second != window_label)
        return Error { no_window_error(window_label) };
    // Passing the window's own label as the view label fails here as a duplicate, which keeps
    // self-mapped entries reserved for windows.
    if (!m_views.emplace(label, window_label).second)
        return Error { "A web view labelled " + label + " already exists" };
    return {};
}

// Drops this one entry; views under a removed window stay until they are removed themselves. An
// unknown label is ignored, so removing twice does no harm.
void LabelRegistry::remove(const std::string& label)
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return;
    // Has to precede the erase below, which invalidates `it`.
    if (it->second == label)
        m_windows.erase(label);
    m_views.erase(it);
}

// True for windows as well, since each one is also an entry in this map.
bool LabelRegistry::has_view(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    return m_views.contains(label);
}

bool LabelRegistry::has_window(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    return it != m_views.end() && it->second == label;
}

// The lock is released before the answer is returned, so the label can disappear before the caller
// acts on it.
Status LabelRegistry::check_view(const std::string& label) const
{
    if (!has_view(label))
        return Error { no_view_error(label) };
    return {};
}

Status LabelRegistry::check_window(const std::string& label) const
{
    if (!has_window(label))
        return Error { no_window_error(label) };
    return {};
}

// A window's label gives itself back.
std::optional<std::string> LabelRegistry::window_of(const std::string& label) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> LabelRegistry::windows() const
{
    std::lock_guard guard(m_mutex);
    return { m_windows.begin(), m_windows.end() };
}

std::vector<std::string> LabelRegistry::views() const
{
    std::lock_guard guard(m_mutex);
    std::vector<std::string> out;
    for (auto& entry : m_views)
        out.push_back(entry.first);
    return out;
}

std::vector<std::string> LabelRegistry::children_of(const std::string& window_label) const
{
    std::lock_guard guard(m_mutex);
    std::vector<std::string> out;
    // The second test leaves out the window's own entry, which also maps to `window_label`.
    for (auto& [label, window] : m_views)
        if (window == window_label && label != window_label)
            out.push_back(label);
    return out;
}

namespace {
gboolean run_posted(gpointer data)
{
    // An exception must not unwind through GLib's C frames, so it ends here as a printed message.
    try {
        (*static_cast<UniqueFunction*>(data))();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "platform task failed: %s\n", e.what());
    }
    return G_SOURCE_REMOVE;
}
// GLib calls this when the source is destroyed, whether or not the task ran, so it is the one
// place that frees the function.
void drop_posted(gpointer data)
{
    delete static_cast<UniqueFunction*>(data);
}
} // namespace

void post_later(UniqueFunction fn)
{
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority and could be held back by a busy loop; this puts the
    // task level with ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted, new UniqueFunction(std::move(fn)), drop_posted);
    g_source_attach(source, g_main_context_default());
    // The context took its own reference on attach; this gives up the creator's, so the source is
    // freed once it has run.
    g_source_unref(source);
}

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    GMainContext* context = g_main_context_default();
    while (!done()) {
        // Asks once more, since the condition may have come true just as time ran out. A limit of
        // zero never turns the loop.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // Wake at least every 10 ms so the deadline holds while nothing is queued.
        guint timer = g_timeout_add(
            10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(context, TRUE);
        // When some other event ended the wait, the timer is still attached and would pile up with
        // each turn. Looking it up first covers the case where it has already fired and is gone.
        if (GSource* source = g_main_context_find_source_by_id(context, timer))
            g_source_destroy(source);
    }
    return true;
}

Status run_action(const char* what, Status precheck, std::function<Status()> fn)
{
    if (!precheck.ok())
        return precheck;
    if (is_main_thread())
        return fn();
    // `what` is kept as a bare pointer until the task runs, so it must outlive this call, as a
    // string literal does.
    return run_on_main([what, fn = std::move(fn)]() {
        auto status = fn();
        if (!status.ok())
            std::fprintf(stderr, "%s failed: %s\n", what, status.message().c_str());
    });
}

} // namespace zuvo::platform
