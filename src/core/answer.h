#pragma once
// Waiting for one answer by continuation instead of with a thread: the first of the answer,
// the sender's loss, or the time limit settles the wait, and `then` runs once, on the
// worker pool. A page that never answers therefore holds no thread, only this small state
// until its limit. The failures read as those of a one-shot channel with a limit.

#include "core/main_thread.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "core/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace zuvo {

namespace detail {
template<typename T>
class AnswerState {
public:
    explicit AnswerState(std::function<void(Result<T>)> then) : m_then(std::move(then)) { }

    void settle(Result<T> outcome)
    {
        std::function<void(Result<T>)> then;
        {
            std::lock_guard guard(m_mutex);
            if (!m_then)
                return;
            then = std::move(m_then);
            m_then = nullptr;
        }
        // Dropped unrun at shutdown, which drops whatever reply `then` owns.
        worker_pool().spawn(
            [then = std::move(then), outcome = std::move(outcome)]() mutable { then(std::move(outcome)); });
    }

private:
    std::mutex m_mutex;
    std::function<void(Result<T>)> m_then;
};

// Lives as long as some copy of the sender; its end without an answer closes the wait.
template<typename T>
struct AnswerToken {
    explicit AnswerToken(std::shared_ptr<AnswerState<T>> s) : state(std::move(s)) { }
    AnswerToken(const AnswerToken&) = delete;
    AnswerToken& operator=(const AnswerToken&) = delete;
    ~AnswerToken() { state->settle(Error { kChannelClosedWithLimit }); }
    std::shared_ptr<AnswerState<T>> state;
};
} // namespace detail

// The sending side; copyable, so it fits in a std::function callback.
template<typename T>
class AnswerSender {
public:
    explicit AnswerSender(std::shared_ptr<detail::AnswerState<T>> state)
        : m_token(std::make_shared<detail::AnswerToken<T>>(std::move(state)))
    {
    }
    void send(T value) const { m_token->state->settle(std::move(value)); }
    // Passes a failure (or a value) on as the answer.
    void settle(Result<T> outcome) const { m_token->state->settle(std::move(outcome)); }

private:
    std::shared_ptr<detail::AnswerToken<T>> m_token;
};

// Starts the wait. The timer runs on the main loop; it fails only when that loop has stopped.
template<typename T>
Result<AnswerSender<T>> when_answered(std::chrono::milliseconds limit, std::function<void(Result<T>)> then)
{
    auto state = std::make_shared<detail::AnswerState<T>>(std::move(then));
    TRY(run_on_main_after(limit, [state]() { state->settle(Error { kChannelTimedOut }); }));
    return AnswerSender<T>(std::move(state));
}

} // namespace zuvo
