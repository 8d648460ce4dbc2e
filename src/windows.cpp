/*
 * Splits the one shared tab list by window label and keeps each browser window's interface up to
 * date with its own part. A snapshot is the window's tabs in list order; it goes out either as the
 * change since a numbered one or whole with a new number, and the numbers live in the state's
 * snapshot records. Those records are locked while the tab list is already held, here and in the
 * window clean-up, so code that needs both must take the tabs first. A separate focus list, behind
 * its own mutex, picks a window when none has the focus.
 */
#include "windows.h"

#include "config/app_config.h"
#include "config/labels.h"
#include "events.h"
#include "session.h"

#include <algorithm>
#include <mutex>

namespace zuvo {

std::string page_label(const std::string& tab_id)
{
    return "page-" + tab_id;
}

BrowserSnapshot snapshot_for_window(const std::vector<TabState>& tabs, const std::string& window_label)
{
    BrowserSnapshot result;
    bool active_seen = false;
    for (const auto& tab : tabs) {
        if (tab.window_label != window_label)
            continue;
        result.tabs.push_back(tab);
        // The first active tab in list order wins, so a second one marked active for the same
        // window changes nothing. With none active, the id keeps its default.
        if (tab.active && !active_seen) {
            result.active_tab_id = tab.id;
            active_seen = true;
        }
    }
    return result;
}

void emit_snapshot(platform::Platform& app, BrowserState& state, const std::vector<TabState>& tabs,
                   const std::string& window_label)
{
    const auto open = events::browser_window_labels(app);
    // A window that is not open is skipped before the records are touched, so no number is given
    // to a snapshot nobody receives.
    if (std::find(open.begin(), open.end(), window_label) == open.end())
        return;
    auto records = state.snapshot_records.lock();
    if (records) {
        if (auto latest = records->latest(window_label)) {
            // The change is measured from the newest number recorded for this window. When no
            // change can be given from it, control falls through to the whole snapshot.
            if (auto change = records->change_in_window(window_label, *latest, tabs)) {
                events::tabs_changed(app, window_label, Json(*change));
                return;
            }
        }
    }
    auto snapshot = snapshot_for_window(tabs, window_label);
    // Unnumbered, the interface keeps no number and its next switch is answered whole.
    if (!records) {
        events::tabs_changed(app, window_label, snapshot);
        return;
    }
    events::tabs_changed(app, window_label, numbered_snapshot_json(snapshot, records->record(window_label, snapshot)));
}

Json numbered_snapshot_answer(BrowserState& state, const std::vector<TabState>& tabs, const std::string& window_label,
                              std::uint64_t known)
{
    auto records = state.snapshot_records.lock();
    if (records) {
        // Here the base is the number the caller holds, not the newest one, so an interface that
        // fell behind gets the whole snapshot under a fresh number.
        if (auto change = records->change_in_window(window_label, known, tabs))
            return *change;
    }
    auto snapshot = snapshot_for_window(tabs, window_label);
    if (!records)
        return snapshot;
    return numbered_snapshot_json(snapshot, records->record(window_label, snapshot));
}

Result<ViewBounds> window_bounds(BrowserState& state, const std::string& window_label)
{
    auto bounds = TRY(lock_or(state.view_bounds, unavailable::view_bounds));
    auto it = bounds->find(window_label);
    // The default is returned but not stored, so a window without a slot stays absent from the
    // map.
    return it == bounds->end() ? kDefaultViewBounds : it->second;
}

Result<std::string> get_page(platform::Platform& app, const std::string& tab_id)
{
    auto label = page_label(tab_id);
    if (!app.has_view(label))
        return Error { "Website view is unavailable" };
    return label;
}

Result<std::string> get_page_for_window(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                        const std::string& tab_id)
{
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        const bool belongs = std::any_of(tabs->begin(), tabs->end(), [&](const TabState& tab) {
            return tab.id == tab_id && tab.window_label == window_label;
        });
        // A tab that exists in another window fails here just like an unknown id. The block ends
        // before get_page, so the tab list is not locked during the platform call.
        if (!belongs)
            return Error { "That tab does not belong to this browser window" };
    }
    return get_page(app, tab_id);
}

std::optional<std::string> focused_browser_window_label(platform::Platform& app)
{
    for (const auto& label : app.window_labels()) {
        if (!config::is_trusted_ui_label(label))
            continue;
        // A failed focus query counts as not focused, and the search goes on to the next window.
        auto focused = app.is_window_focused(label);
        if (focused && *focused)
            return label;
    }
    return std::nullopt;
}

namespace {

std::mutex g_focus_order_mutex;
std::vector<std::string> g_focus_order; // the latest last

} // namespace

void note_browser_window_focused(const std::string& window_label)
{
    std::lock_guard lock(g_focus_order_mutex);
    // Erasing first keeps each label in the list at most once: with main then browser-window-2
    // noted, focusing main again leaves browser-window-2, main.
    std::erase(g_focus_order, window_label);
    g_focus_order.push_back(window_label);
}

void forget_browser_window_focus(const std::string& window_label)
{
    std::lock_guard lock(g_focus_order_mutex);
    std::erase(g_focus_order, window_label);
}

std::optional<std::string> recent_browser_window_label(platform::Platform& app)
{
    if (auto focused = focused_browser_window_label(app))
        return focused;
    const auto open = events::browser_window_labels(app);
    if (open.empty())
        return std::nullopt;
    {
        std::lock_guard lock(g_focus_order_mutex);
        // Walks from the latest focus back and skips labels that are no longer open, so an entry
        // not yet forgotten cannot be returned.
        for (auto it = g_focus_order.rbegin(); it != g_focus_order.rend(); ++it)
            if (std::find(open.begin(), open.end(), *it) != open.end())
                return *it;
    }
    // No open window was focused yet: the first one, "main" while it is open.
    if (std::find(open.begin(), open.end(), config::main_window().label) != open.end())
        return std::string(config::main_window().label);
    return open.front();
}

platform::WindowOptions further_window_options(BrowserState& state, const std::string& title)
{
    platform::WindowOptions options;
    // The label comes first because the configuration is looked up by it.
    options.label = state.next_window_label();
    const auto window = config::browser_window(options.label);
    options.title = title.empty() ? std::string(window.title) : title;
    options.width = window.width;
    options.height = window.height;
    options.interface_path = std::string(window.url);
    options.keys_wait_for_interface = true;
    return options;
}

WindowClosedEvent& browser_window_closed()
{
    // Made on the first call and shared by all later ones, so subscribers and the publisher reach
    // the same object.
    static WindowClosedEvent event;
    return event;
}

void close_browser_window_tabs(platform::Platform& app, BrowserState& state, const std::string& window_label)
{
    // The suggestions popup is a child view of the window on this platform.
    const std::string popup = "address-suggestions-" + window_label;
    if (app.has_view(popup))
        (void)app.close_view(popup);
    // No state lock is held here, so a subscriber may take one, and the window's tabs are still in
    // the list for it to read.
    browser_window_closed().publish(app, state, window_label);

    if (auto tabs = state.tabs.lock()) {
        std::vector<TabState> closing;
        for (const auto& tab : *tabs) {
            if (tab.window_label == window_label)
                closing.push_back(tab);
        }
        // If this lock fails the tabs are still removed below; they are just not remembered.
        if (auto closed = state.recently_closed.lock()) {
            // Goes backwards, so tabs A, B, C are remembered as C, B, A and the window's first tab
            // is the last one added.
            for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
                if (!it->is_private)
                    remember_closed_tab(*closed, SessionTab::from_tab(*it));
            }
        }
        std::erase_if(*tabs, [&](const TabState& tab) { return tab.window_label == window_label; });
        if (auto records = state.snapshot_records.lock())
            records->forget(window_label);
    }

    // The result is carried out in a flag so that the split lock is released before the event is
    // sent, and a window without a split sends none.
    bool split_removed = false;
    if (auto splits = state.split_layouts.lock())
        split_removed = splits->erase(window_label) > 0;
    if (split_removed)
        events::split_changed(app, window_label, std::nullopt);

    (void)persist_session(state);
}

} // namespace zuvo
