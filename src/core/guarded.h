#pragma once
// A lock around one value that is poisoned when an exception leaves a critical
// section, so every later user sees a fixed "... unavailable" sentence instead of
// a half-changed value.

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace zuvo {

template<typename T>
class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions),
              m_was_poisoned(other.m_was_poisoned)
        {
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { release(); }

        // False when the lock was poisoned before it was taken; the value must not be used then.
        explicit operator bool() const { return m_owner && !m_was_poisoned; }
        bool poisoned() const { return m_was_poisoned; }

        T& operator*() { return m_owner->m_value; }
        T* operator->() { return &m_owner->m_value; }

        // Releases early; marks the lock poisoned when called while an exception unwinds.
        void release()
        {
            if (!m_owner)
                return;
            if (std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned.store(true);
            m_lock.unlock();
            m_owner = nullptr;
        }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner) : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions())
        {
            m_was_poisoned = owner.m_poisoned.load();
        }
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
        bool m_was_poisoned = false;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) { }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks until the lock is free. Check the result: a poisoned lock converts to false.
    Lock lock() { return Lock(*this); }

    bool is_poisoned() const { return m_poisoned.load(); }
    // For tests and recovery paths that deliberately poison a lock.
    void poison() { m_poisoned.store(true); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned { false };
    T m_value {};
};

} // namespace zuvo
