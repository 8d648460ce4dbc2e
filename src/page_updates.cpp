/*
 * Batches page changes by window. page_changed_tab adds the window to a shared set and arms at
 * most one timer; send_page_updates empties the set, emits the snapshots and then writes the
 * session once for them all.
 */
#include "page_updates.h"

#include "core/main_thread.h"
#include "core/utf8.h"
#include "session.h"
#include "windows.h"

#include <memory>
#include <set>

namespace zuvo {

namespace {

void send_page_updates(platform::Platform& app, BrowserState& state)
{
    std::set<std::string> windows;
    {
        auto pending = state.page_updates->lock();
        if (!pending)
            return;
        // The set is emptied and the flag cleared under one lock, so a later change arms a new
        // timer and is not lost.
        windows = std::exchange(pending->windows, {});
        pending->scheduled = false;
        pending->last_sent = std::chrono::steady_clock::now();
    }
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return;
        for (const auto& window : windows)
            emit_snapshot(app, state, *tabs, window);
    }
    (void)persist_session(state);
}

} // namespace

std::chrono::milliseconds page_update_delay(std::chrono::steady_clock::time_point last_sent)
{
    const auto since = std::chrono::steady_clock::now() - last_sent;
    if (since >= kPageUpdateInterval)
        return std::chrono::milliseconds(0);
    // Rounded up so the timer does not fire early: 100.4 ms after the last send, 149.6 ms remain
    // and the wait is 150.
    return std::chrono::ceil<std::chrono::milliseconds>(kPageUpdateInterval - since);
}

void page_changed_tab(platform::Platform& app, BrowserState& state, const std::string& window_label)
{
    std::chrono::milliseconds delay;
    {
        auto pending = state.page_updates->lock();
        if (!pending)
            return;
        pending->windows.insert(window_label);
        // The timer already armed will take this window too.
        if (pending->scheduled)
            return;
        pending->scheduled = true;
        delay = page_update_delay(pending->last_sent);
    }
    // If the shared updates are gone when the timer fires, app and state are not touched.
    std::weak_ptr<Guarded<PendingPageUpdates>> alive = state.page_updates;
    auto sent = run_on_main_after(delay, [&app, &state, alive] {
        if (alive.lock())
            send_page_updates(app, state);
    });
    // Without a timer, sending now also clears the flag, which would otherwise block later
    // updates.
    if (!sent)
        send_page_updates(app, state);
}

std::string kept_title(std::string_view title)
{
    return std::string(utf8_head(title, kMaxKeptTitleBytes));
}

} // namespace zuvo
