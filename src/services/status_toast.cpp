/*
 * Keeps one status line per window in a shared map and shows it as a platform toast at the
 * window's page slot. Setting a line shows it and then stores it; placing copies the stored line
 * out and shows it with the slot's current bounds. The map's lock is not held during a platform
 * call.
 */
#include "services/status_toast.h"

#include "windows.h"

#include <mutex>

namespace zuvo::services {

namespace {

platform::StatusToast toast_of(const StatusLine& line, const ViewBounds& slot)
{
    platform::StatusToast toast;
    toast.text = line.text;
    if (line.completed && line.total)
        toast.progress = platform::ToastProgress { *line.completed, *line.total };
    toast.dark = line.dark;
    toast.slot = { slot.x, slot.y, slot.width, slot.height };
    return toast;
}

} // namespace

Status set_status_toast(platform::Platform& app, BrowserState& state, const std::string& window, const StatusLine& line)
{
    // The first test leaves both figures present or both absent, so the second may read total
    // after checking completed alone: 5 of 4 is refused, 4 of 4 passes.
    if (line.completed.has_value() != line.total.has_value() || (line.completed && *line.completed > *line.total))
        return Error { kInvalidStatusToast };
    if (line.text.empty() && !line.completed) {
        {
            auto lines = TRY(lock_or(state.status_lines, unavailable::status_lines));
            // Erased before hiding, so a later placement cannot bring the line back even if hiding
            // fails.
            lines->erase(window);
        }
        return app.hide_status_toast(window);
    }
    const auto slot = TRY(window_bounds(state, window));
    TRY(app.show_status_toast(window, toast_of(line, slot)));
    // Stored only once shown: a failure above keeps the earlier line for the next placement.
    auto lines = TRY(lock_or(state.status_lines, unavailable::status_lines));
    (*lines)[window] = line;
    return {};
}

Status place_status_toast(platform::Platform& app, BrowserState& state, const std::string& window)
{
    StatusLine line;
    {
        auto lines = TRY(lock_or(state.status_lines, unavailable::status_lines));
        auto found = lines->find(window);
        if (found == lines->end())
            return {};
        line = found->second;
    }
    const auto slot = TRY(window_bounds(state, window));
    return app.show_status_toast(window, toast_of(line, slot));
}

void forget_status_toast(BrowserState& state, const std::string& window)
{
    if (auto lines = state.status_lines.lock())
        lines->erase(window);
}

void install_status_toast()
{
    static std::once_flag once;
    std::call_once(once, [] {
        browser_window_closed().subscribe([](platform::Platform&, BrowserState& state, const std::string& window) {
            forget_status_toast(state, window);
        });
    });
}

} // namespace zuvo::services
