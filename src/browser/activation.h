#pragma once
// Real user gestures and per-tab rate windows: what keeps a page from opening tabs and
// windows, or reading the browser's lists, on its own. A gesture belongs to the view that
// took the press: a press in the browser's interface or in another page serves no page.
// One tracker per process.

#include "core/guarded.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// A gesture serves page actions for this long after the press.
inline constexpr std::chrono::seconds kGestureLifetime { 1 };
// A page's print() may open its dialog this long after the click that asked for it (one per
// click): the dialog comes after the page's own handler ran, which a busy machine delays.
inline constexpr std::chrono::seconds kPrintGestureLifetime { 5 };
// Page actions are counted per tab over this window.
inline constexpr std::chrono::seconds kRateWindow { 10 };
inline constexpr std::size_t kOpenActionsPerWindow = 5;
inline constexpr std::size_t kQueryActionsPerWindow = 10;

class ActivationTracker {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ActivationTracker();

    // A press in `view_label` is fresh for kGestureLifetime (inclusive) and serves one
    // opening action of that view.
    void record_gesture(std::string view_label);
    bool has_gesture(std::string_view view_label);
    bool consume_gesture(std::string_view view_label, std::chrono::milliseconds lifetime = kGestureLifetime);
    // Takes a slot in the key's window when fewer than `limit` were taken in the last
    // kRateWindow; a refusal takes nothing.
    bool rate_allows(std::string_view kind, std::string_view tab_id, std::size_t limit);
    // Drops every rate window of the tab.
    void forget_tab(std::string_view tab_id);

    // For tests: a clock of their own, and the empty state.
    void reset(Clock clock);
    std::vector<std::string> rate_window_keys();
    void poison() { m_inner->poison(); }

private:
    struct Inner {
        std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> last_gesture;
        std::string last_gesture_view;
        std::optional<std::uint64_t> consumed_gesture;
        std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> rate_windows;
    };

    std::chrono::steady_clock::time_point now();
    bool fresh(const Inner& inner, std::string_view view_label, std::chrono::steady_clock::time_point at,
               std::chrono::milliseconds lifetime = kGestureLifetime) const;

    std::optional<Guarded<Inner>> m_inner; // replaced only by reset()
    Guarded<Clock> m_clock;
};

// The process's tracker, built at first use.
ActivationTracker& tracker();

bool page_has_gesture(std::string_view view_label);
bool page_consume_gesture(std::string_view view_label, std::chrono::milliseconds lifetime = kGestureLifetime);
bool page_rate_allows(std::string_view kind, std::string_view tab_id, std::size_t limit);
void record_native_gesture(std::string view_label);

} // namespace zuvo
