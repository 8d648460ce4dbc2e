#include "core/main_thread.h"

#include <atomic>
#include <exception>
#include <glib.h>
#include <mutex>
#include <thread>

namespace zuvo {

namespace {

std::mutex g_mutex;
std::optional<std::thread::id> g_main_thread;
std::atomic<bool> g_stopped { false };

gboolean run_task(gpointer data)
{
    // An exception must not unwind through GLib's C frames; the closure's channel
    // sender closes when the closure is freed, so a waiting caller still hears of it.
    try {
        (*static_cast<UniqueFunction*>(data))();
    } catch (const std::exception& e) {
        g_printerr("main-thread task failed: %s\n", e.what());
    } catch (...) {
        g_printerr("main-thread task failed\n");
    }
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data)
{
    delete static_cast<UniqueFunction*>(data);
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
    // An idle source rather than g_main_context_invoke: invoke runs the closure on the
    // calling thread whenever that thread can acquire the idle default context, which
    // would put main-thread work (WebKit, GTK) on a worker.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new UniqueFunction(std::move(fn)), drop_task);
    g_source_set_static_name(source, "zuvo main-thread hand-off");
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return {};
}

void main_thread_stopped()
{
    g_stopped.store(true);
}

void reset_main_thread_for_tests()
{
    std::lock_guard guard(g_mutex);
    g_main_thread.reset();
    g_stopped.store(false);
}

} // namespace zuvo
