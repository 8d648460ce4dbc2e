#pragma once
// Pieces both platform implementations share: the thread-safe table of live labels that
// lets any thread check a label at once, and the rules for running work on the main
// thread (actions are queued, queries wait).

#include "core/main_thread.h"
#include "core/result.h"

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::platform {

std::string no_window_error(const std::string& label);
std::string no_view_error(const std::string& label);

class LabelRegistry {
public:
    // A window is also the label of its interface view.
    Status add_window(const std::string& label);
    Status add_view(const std::string& label, const std::string& window_label);
    void remove(const std::string& label);
    bool has_view(const std::string& label) const;
    bool has_window(const std::string& label) const;
    Status check_view(const std::string& label) const;
    Status check_window(const std::string& label) const;
    std::optional<std::string> window_of(const std::string& label) const;
    std::vector<std::string> windows() const;
    std::vector<std::string> views() const;
    std::vector<std::string> children_of(const std::string& window_label) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_views; // label -> window label (itself for windows)
    // The windows alone: asking for them must not walk every page view of a large session.
    std::set<std::string> m_windows;
};

// On the main thread runs `fn` now and answers its status; elsewhere queues it (after
// `precheck` passed) and answers at once, printing a later failure.
Status run_action(const char* what, Status precheck, std::function<Status()> fn);

// Queues `fn` to run on the main thread from its loop, also when called there: for
// answers that must never arrive inside the call that asked for them.
void post_later(UniqueFunction fn);

// Turns the default main context until `done` holds or `limit` passes; answers done().
// For tests and start-up waits on the main thread.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs `fn` on the main thread and waits for its answer.
template<typename T>
Result<T> run_query(std::function<Result<T>()> fn)
{
    if (is_main_thread())
        return fn();
    auto answer = call_on_main([fn = std::move(fn)]() { return fn(); });
    if (!answer.ok())
        return answer.error();
    return std::move(answer).value();
}

} // namespace zuvo::platform
