#pragma once
// Hand-off to the main thread: the thread that iterates GLib's default main context
// (the GTK main loop). Closures posted from other threads run there in order; on the
// main thread itself they run inline, because waiting there for the main thread
// would never end.

#include "core/oneshot.h"
#include "core/result.h"
#include "core/unique_function.h"

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

namespace zuvo {

// Marks the calling thread as the main thread. Called once at start-up, before the loop runs.
void set_main_thread();
// True on the thread given to set_main_thread(), or, before any was given, on a thread
// that currently owns the default main context.
bool is_main_thread();

// Runs `fn` on the main thread. Fails only after main_thread_stopped(); `fn` is then dropped
// unrun, so a channel sender it owns closes.
Status run_on_main(UniqueFunction fn);

// Runs `fn` on the main thread at a later turn of its loop, also when called there: for
// work that gathers what one turn changed.
Status post_to_main(UniqueFunction fn);

// Called on the main thread once its loop has ended: closures posted but not run are dropped
// (closing their channels, so waiting workers end) and run_on_main refuses new ones.
void main_thread_stopped();
// Undoes main_thread_stopped() and forgets the main thread; for tests.
void reset_main_thread_for_tests();

// Runs `fn` on the main thread and waits for what it returns, at most `limit` when given.
// Never call from the main thread with work that needs the loop to turn: it runs inline.
template<typename F, typename R = std::invoke_result_t<F&>>
Result<R> call_on_main(F fn, std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    auto [sender, receiver] = oneshot<R>();
    TRY(run_on_main([fn = std::move(fn), sender = std::move(sender)]() mutable { sender.send(fn()); }));
    return limit ? receiver.receive_for(*limit) : receiver.receive();
}

} // namespace zuvo
