#include "core/main_thread.h"

#include <atomic>
#include <exception>
#include <glib.h>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace zuvo {

namespace {

struct Task {
    UniqueFunction fn;
    GSource* source;
};

std::mutex g_mutex;
std::optional<std::thread::id> g_main_thread;
std::atomic<bool> g_stopped { false };
// Posted closures not yet run, each with a reference of ours, so that stopping can drop them.
std::unordered_set<GSource*> g_pending;

gboolean run_task(gpointer data)
{
    // An exception must not unwind through GLib's C frames; the closure's channel
    // sender closes when the closure is freed, so a waiting caller still hears of it.
    try {
        static_cast<Task*>(data)->fn();
    } catch (const std::exception& e) {
        g_printerr("main-thread task failed: %s\n", e.what());
    } catch (...) {
        g_printerr("main-thread task failed\n");
    }
    return G_SOURCE_REMOVE;
}

// Called by GLib, without its context lock, when the source is destroyed (after running or not).
void drop_task(gpointer data)
{
    auto* task = static_cast<Task*>(data);
    bool ours = false;
    {
        std::lock_guard guard(g_mutex);
        ours = g_pending.erase(task->source) > 0;
    }
    if (ours)
        g_source_unref(task->source);
    delete task;
}

} // namespace

void set_main_thread()
{
    std::lock_guard guard(g_mutex);
    g_main_thread = std::this_thread::get_id();
}

bool is_main_thread()
{
    {
        std::lock_guard guard(g_mutex);
        if (g_main_thread)
            return *g_main_thread == std::this_thread::get_id();
    }
    return g_main_context_is_owner(g_main_context_default());
}

Status run_on_main(UniqueFunction fn)
{
    if (g_stopped.load())
        return Error { "the main thread is no longer running" };
    if (is_main_thread()) {
        fn();
        return {};
    }
    return post_to_main(std::move(fn));
}

Status post_to_main(UniqueFunction fn)
{
    if (g_stopped.load())
        return Error { "the main thread is no longer running" };
    // An idle source rather than g_main_context_invoke: invoke runs the closure on the
    // calling thread whenever that thread can acquire the idle default context, which
    // would put main-thread work (WebKit, GTK) on a worker.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new Task { std::move(fn), source }, drop_task);
    g_source_set_static_name(source, "zuvo main-thread hand-off");
    {
        // Checked again under the lock, so that nothing is attached after stopping took the set.
        std::lock_guard guard(g_mutex);
        if (!g_stopped.load()) {
            g_pending.insert(source); // the creation reference becomes ours
            g_source_attach(source, g_main_context_default());
            return {};
        }
    }
    g_source_unref(source); // frees the closure unrun
    return Error { "the main thread is no longer running" };
}

void main_thread_stopped()
{
    std::unordered_set<GSource*> pending;
    {
        std::lock_guard guard(g_mutex);
        g_stopped.store(true);
        pending.swap(g_pending);
    }
    // The loop will not turn again: drop what it would have run, which closes the channels
    // that workers may still be waiting on, so they end and the pools can be joined.
    for (GSource* source : pending) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

void reset_main_thread_for_tests()
{
    std::lock_guard guard(g_mutex);
    g_main_thread.reset();
    g_stopped.store(false);
}

} // namespace zuvo
