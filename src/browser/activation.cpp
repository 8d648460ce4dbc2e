/*
 * Remembers the latest press and counts page actions per tab, so that callers can ask whether a
 * page may act now. record_gesture() stores a press with a new id, has_gesture() looks at it, and
 * consume_gesture() spends it by noting that id. rate_allows() keeps a sliding list of times for
 * each kind and tab until forget_tab() drops it. The state sits behind one lock, and when that
 * lock cannot be had the answer is a refusal.
 */
#include "browser/activation.h"

#include <atomic>

namespace zuvo {

namespace {

// Ids need only be distinct, not ordered with other memory, so relaxed increments are enough.
std::atomic<std::uint64_t> g_next_gesture_id { 0 };

} // namespace

ActivationTracker::ActivationTracker() : m_clock(Clock(&std::chrono::steady_clock::now))
{
    m_inner.emplace();
}

// The clock is copied under its lock and called after the lock is released. Without a usable clock
// the steady clock serves.
std::chrono::steady_clock::time_point ActivationTracker::now()
{
    Clock clock;
    if (auto held = m_clock.lock())
        clock = *held;
    return clock ? clock() : std::chrono::steady_clock::now();
}

bool ActivationTracker::fresh(const Inner& inner, std::string_view view_label, std::chrono::steady_clock::time_point at,
                              std::chrono::milliseconds lifetime) const
{
    if (!inner.last_gesture || view_label.empty() || inner.last_gesture_view != view_label)
        return false;
    const auto& [id, when] = *inner.last_gesture;
    if (inner.consumed_gesture == id)
        return false;
    // A press stamped after `at` (taken before the lock) counts as no time ago.
    return at <= when || at - when <= lifetime;
}

void ActivationTracker::record_gesture(std::string view_label)
{
    const auto id = g_next_gesture_id.fetch_add(1, std::memory_order_relaxed);
    const auto at = now();
    auto inner = m_inner->lock();
    if (!inner)
        return;
    // A press elsewhere ends the last one's use: only the latest press counts.
    inner->last_gesture = { id, at };
    inner->last_gesture_view = std::move(view_label);
}

bool ActivationTracker::has_gesture(std::string_view view_label)
{
    const auto at = now();
    auto inner = m_inner->lock();
    return inner && fresh(*inner, view_label, at);
}

// Check and mark happen under one lock, so two callers cannot both spend the same press.
bool ActivationTracker::consume_gesture(std::string_view view_label, std::chrono::milliseconds lifetime)
{
    const auto at = now();
    auto inner = m_inner->lock();
    if (!inner || !fresh(*inner, view_label, at, lifetime))
        return false;
    inner->consumed_gesture = inner->last_gesture->first;
    return true;
}

bool ActivationTracker::rate_allows(std::string_view kind, std::string_view tab_id, std::size_t limit)
{
    std::string key = std::string(kind) + ":" + std::string(tab_id);
    const auto at = now();
    auto inner = m_inner->lock();
    if (!inner)
        return false;
    auto& window = inner->rate_windows[key];
    // Only times strictly older than the window go. With a limit of 5 and slots taken at 0, 1, 2,
    // 3 and 4 s, a call at 10 s is refused and one at 10.5 s is admitted.
    while (!window.empty() && at > window.front() && at - window.front() > kRateWindow)
        window.pop_front();
    if (window.size() >= limit)
        return false;
    window.push_back(at);
    return true;
}

void ActivationTracker::forget_tab(std::string_view tab_id)
{
    auto inner = m_inner->lock();
    if (!inner)
        return;
    // The colon keeps ids apart: forgetting tab 7 drops "open:7" but not "open:17".
    const std::string suffix = ":" + std::string(tab_id);
    std::erase_if(inner->rate_windows, [&](const auto& entry) { return entry.first.ends_with(suffix); });
}

// Replaces the guarded state itself, so no other thread may be using the tracker meanwhile.
void ActivationTracker::reset(Clock clock)
{
    // A fresh lock: tests poison the tracker on purpose.
    m_inner.emplace();
    *m_clock.lock() = clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now);
}

std::vector<std::string> ActivationTracker::rate_window_keys()
{
    std::vector<std::string> keys;
    if (auto inner = m_inner->lock()) {
        for (const auto& [key, window] : inner->rate_windows)
            keys.push_back(key);
    }
    return keys;
}

ActivationTracker& tracker()
{
    static ActivationTracker instance;
    return instance;
}

bool page_has_gesture(std::string_view view_label)
{
    return tracker().has_gesture(view_label);
}

bool page_consume_gesture(std::string_view view_label, std::chrono::milliseconds lifetime)
{
    return tracker().consume_gesture(view_label, lifetime);
}

bool page_rate_allows(std::string_view kind, std::string_view tab_id, std::size_t limit)
{
    return tracker().rate_allows(kind, tab_id, limit);
}

void record_native_gesture(std::string view_label)
{
    tracker().record_gesture(std::move(view_label));
}

} // namespace zuvo
