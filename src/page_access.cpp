/*
 * Works out which window a link belongs to and whether a page's request may go ahead.
 * authorize_page_action runs its tests in turn (visible tab, focused window, recent gesture, rate)
 * and stops at the first refusal. Tab, split and settings state is read under the locks of
 * BrowserState, while focus comes from the platform and gestures from the tracker that
 * install_user_activation_monitor feeds.
 */
#include "page_access.h"

#include "browser/activation.h"
#include "config/labels.h"

#include <algorithm>

namespace zuvo {

Result<LinkSource> link_source_context(const std::string& caller_label, BrowserState& state)
{
    auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
    if (config::is_trusted_ui_label(caller_label)) {
        // Starts as not private, which stands when the window has no active tab.
        LinkSource source { false, caller_label };
        for (const auto& tab : *tabs) {
            if (tab.window_label == caller_label && tab.active) {
                source.is_private = tab.is_private;
                break;
            }
        }
        return source;
    }
    for (const auto& tab : *tabs) {
        // A tab with id "7" matches the caller "page-7"; the window comes from the tab's record.
        if (caller_label == "page-" + tab.id)
            return LinkSource { tab.is_private, tab.window_label };
    }
    return Error { "Links can only be opened from a browser page or the trusted browser UI" };
}

Status authorize_page_action(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                             PageAction action)
{
    auto tab_id = config::page_tab_id(caller_label);
    if (!tab_id)
        return {};
    const std::string id(*tab_id);
    // The owner is a copy, so the state locks are already released when the platform is asked
    // about focus.
    auto owner = TRY(page_tab_visible_owner(state, id));
    if (!owner)
        return Error { "This action is only available from a tab that is on screen" };
    if (!browser_window_has_focus(app, *owner))
        return Error { "This action is only available in the focused browser window" };
    if (!page_has_gesture(caller_label))
        return Error { "This action needs a click or key press on the page" };
    const bool open = action == PageAction::Open;
    // Comes before the gesture is consumed, so a request refused here leaves the gesture in place.
    // Opens and queries have separate keys and limits.
    if (!page_rate_allows(open ? "open" : "query", id, open ? kOpenActionsPerWindow : kQueryActionsPerWindow))
        return Error { "This page is opening too much too quickly; try again shortly" };
    // Two opening actions may both have seen the gesture; only one gets it.
    if (open && !page_consume_gesture(caller_label))
        return Error { "This action needs a click or key press on the page" };
    return {};
}

// An empty value covers both an unknown tab and one that is not visible; an error means a lock
// could not be had.
Result<std::optional<std::string>> page_tab_visible_owner(BrowserState& state, const std::string& tab_id)
{
    // All three locks are held until the return, so the layout, the settings state and the tabs
    // agree. Code that takes them together needs this same order to avoid a deadlock.
    auto splits = TRY(lock_or(state.split_layouts, "Split state is unavailable"));
    auto settings_open = TRY(lock_or(state.settings_open_windows, unavailable::settings_open_windows));
    auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
    auto tab = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& t) { return t.id == tab_id; });
    if (tab == tabs->end())
        return std::optional<std::string> {};
    std::optional<SplitLayout> split;
    if (auto it = splits->find(tab->window_label); it != splits->end())
        split = it->second;
    const bool covered = settings_open->contains(tab->window_label);
    if (!is_tab_visible(*tabs, split, covered, tab_id))
        return std::optional<std::string> {};
    return std::optional<std::string> { tab->window_label };
}

bool browser_window_has_focus(platform::Platform& app, const std::string& window_label)
{
    auto focused = app.is_window_focused(window_label);
    // A failed query counts as not focused, so the action is refused.
    return focused.ok() && *focused;
}

std::optional<std::string> split_partner_id(const SplitLayout& split, const std::string& tab_id)
{
    if (split.first_tab_id == tab_id)
        return split.second_tab_id;
    if (split.second_tab_id == tab_id)
        return split.first_tab_id;
    return std::nullopt;
}

void install_user_activation_monitor(platform::Platform& app)
{
    app.set_gesture_handler([](const platform::Gesture& gesture) { record_native_gesture(gesture.view_label); });
}

} // namespace zuvo
