#pragma once
// The two thread pools of the browser: the worker pool runs asynchronous commands,
// the blocking pool runs waits (on channels, dialogs, child processes) so that they
// never hold a worker. Tasks run in order of submission per free thread.

#include "core/oneshot.h"
#include "core/result.h"
#include "core/unique_function.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace zuvo {

class ThreadPool {
public:
    // Starts `min_threads` at once and adds threads on demand, up to `max_threads`,
    // while every thread is busy.
    ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a task; false (and the task dropped unrun) after shutdown().
    bool spawn(UniqueFunction task);

    // Runs `fn` on the pool; the receiver gets its result, or the channel closes when the
    // task throws or is dropped at shutdown.
    template<typename F, typename R = std::invoke_result_t<F&>>
    OneshotReceiver<R> submit(F fn)
    {
        auto [sender, receiver] = oneshot<R>();
        spawn([fn = std::move(fn), sender = std::move(sender)]() mutable { sender.send(fn()); });
        return std::move(receiver);
    }

    // Refuses new tasks, drops the queued ones, lets running ones finish and joins every thread.
    void shutdown();

    std::size_t thread_count() const;
    // True when no task is queued or running.
    bool idle() const;

private:
    void run();

    std::string m_name;
    std::size_t m_max_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<UniqueFunction> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

// The process-wide pools, created at first use and shut down by shutdown_pools().
ThreadPool& worker_pool();
ThreadPool& blocking_pool();
void shutdown_pools();

// Runs `fn` on the blocking pool and waits for its result from the calling thread.
template<typename F, typename R = std::invoke_result_t<F&>>
Result<R> spawn_blocking_and_wait(F fn)
{
    return blocking_pool().submit(std::move(fn)).receive();
}

} // namespace zuvo
