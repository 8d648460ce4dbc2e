/*
 * Both ends share one heap-allocated state through a shared_ptr, so either may be destroyed first.
 * The sender fills the slot and sets the flag under the mutex, then wakes the receiver, which
 * waits until one of the two is set. Delivery sets the flag as well, so the receiver looks at the
 * value first and reads a finished channel with an empty slot as closed.
 */
#pragma once
// One-shot channel: one value from a sender to a receiver. A sender destroyed without
// sending closes the channel, so a closure that is dropped instead of run is noticed.

#include "core/result.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zuvo {

namespace detail {
template<typename T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_gone = false;
};
} // namespace detail

inline constexpr const char* kChannelTimedOut = "timed out waiting on channel";
inline constexpr const char* kChannelClosedWithLimit = "channel is empty and sending half is closed";
inline constexpr const char* kChannelClosed = "receiving on a closed channel";

template<typename T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : m_state(std::move(state)) { }
    // The moved-from sender is left with a null state, so its destructor closes nothing.
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept
    {
        if (this != &other) {
            // The channel held until now is closed first; overwriting the pointer alone would
            // leave its receiver waiting forever.
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~OneshotSender() { close(); }

    // Delivers the value; a second send is ignored (the sender is spent after the first).
    void send(T value)
    {
        if (!m_state)
            return;
        {
            std::lock_guard guard(m_state->mutex);
            m_state->value.emplace(std::move(value));
            m_state->sender_gone = true;
        }
        // Our reference is dropped only after this call, because the receiver may already have
        // taken the value and gone, and the condition variable must outlive the notification.
        m_state->ready.notify_all();
        m_state.reset();
    }

private:
    void close()
    {
        if (!m_state)
            return;
        {
            std::lock_guard guard(m_state->mutex);
            m_state->sender_gone = true;
        }
        m_state->ready.notify_all();
        m_state.reset();
    }
    std::shared_ptr<detail::OneshotState<T>> m_state;
};

template<typename T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : m_state(std::move(state)) { }

    // True once receive would answer at once.
    bool ready() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->value.has_value() || m_state->sender_gone;
    }

    // Waits without a limit.
    Result<T> receive()
    {
        std::unique_lock lock(m_state->mutex);
        // The predicate covers a value sent before the wait began as well as spurious wake-ups.
        m_state->ready.wait(lock, [&] { return m_state->value.has_value() || m_state->sender_gone; });
        if (!m_state->value)
            return Error { kChannelClosed };
        return take(lock);
    }

    // Waits at most `limit`.
    template<typename Rep, typename Period>
    Result<T> receive_for(std::chrono::duration<Rep, Period> limit)
    {
        std::unique_lock lock(m_state->mutex);
        bool done
            = m_state->ready.wait_for(lock, limit, [&] { return m_state->value.has_value() || m_state->sender_gone; });
        // A close also makes the wait succeed, so the value is tested before the flag. If neither
        // came within the limit, the state is untouched and the receiver may wait again.
        if (m_state->value)
            return take(lock);
        if (!done)
            return Error { kChannelTimedOut };
        return Error { kChannelClosedWithLimit };
    }

private:
    // The unnamed lock parameter makes the caller show that it holds the mutex. The slot is
    // emptied while sender_gone stays set, so a second receive reports a closed channel instead of
    // blocking.
    Result<T> take(std::unique_lock<std::mutex>&)
    {
        T value = std::move(*m_state->value);
        m_state->value.reset();
        return value;
    }
    std::shared_ptr<detail::OneshotState<T>> m_state;
};

template<typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot()
{
    auto state = std::make_shared<detail::OneshotState<T>>();
    return { OneshotSender<T>(state), OneshotReceiver<T>(state) };
}

} // namespace zuvo
