#include "core/pools.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zuvo {

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads)
    : m_name(std::move(name)),
      m_max_threads(std::max<std::size_t>({ 1, min_threads, max_threads }))
{
    std::lock_guard guard(m_mutex);
    for (std::size_t i = 0; i < min_threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool()
{
    shutdown();
}

bool ThreadPool::spawn(UniqueFunction task)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping)
            return false;
        m_queue.push_back(std::move(task));
        if (m_idle < m_queue.size() && m_threads.size() < m_max_threads)
            m_threads.emplace_back([this] { run(); });
    }
    m_wake.notify_one();
    return true;
}

void ThreadPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        UniqueFunction task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s task failed: %s\n", m_name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s task failed\n", m_name.c_str());
        }
        // The task (and any channel sender it owns) is released before the lock is retaken.
        task = UniqueFunction();
        lock.lock();
    }
}

void ThreadPool::shutdown()
{
    std::vector<std::thread> threads;
    std::deque<UniqueFunction> dropped;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
        dropped.swap(m_queue);
    }
    m_wake.notify_all();
    // Dropping queued tasks closes their channels, which may be what a running task waits for.
    dropped.clear();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

std::size_t ThreadPool::thread_count() const
{
    std::lock_guard guard(m_mutex);
    return m_threads.size();
}

bool ThreadPool::idle() const
{
    std::lock_guard guard(m_mutex);
    return m_queue.empty() && m_idle == m_threads.size();
}

namespace {

std::size_t worker_threads()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

// Never destroyed: joining at static destruction could wait on a thread that waits for
// the main loop, which has stopped by then.
ThreadPool* g_worker = nullptr;
ThreadPool* g_blocking = nullptr;
std::once_flag g_worker_once, g_blocking_once;

} // namespace

ThreadPool& worker_pool()
{
    std::call_once(g_worker_once, [] { g_worker = new ThreadPool("worker", worker_threads(), worker_threads()); });
    return *g_worker;
}

ThreadPool& blocking_pool()
{
    std::call_once(g_blocking_once, [] { g_blocking = new ThreadPool("blocking", 0, 64); });
    return *g_blocking;
}

void shutdown_pools()
{
    // Only the pools that were ever used exist.
    if (g_worker)
        g_worker->shutdown();
    if (g_blocking)
        g_blocking->shutdown();
}

} // namespace zuvo
