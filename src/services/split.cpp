/*
 * Keeps each window's split of two tabs, the state of a tab drag, and the move of a tab into a new
 * window. Layouts are stored by window label, one per window at most, while the drag has three
 * slots in the browser state that all windows share. Operations check the tabs under their lock,
 * change the stored state, send the events and finally have position_tabs lay the pages out.
 * end_split_left_by leaves that last step to its caller. A tab move makes the window first, then
 * changes the tab, then attaches its page, and puts the tab back if attaching fails.
 */
#include "services/split.h"

#include "browser/address.h"
#include "browser/split.h"
#include "events.h"
#include "page_access.h"
#include "platform/overlay_geometry.h"
#include "platform/registry.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>
#include <utility>

namespace zuvo::services {

namespace {

// Works on the list itself, so the caller must already hold the tabs lock.
bool in_window(const std::vector<TabState>& tabs, const std::string& id, const std::string& window)
{
    return std::any_of(tabs.begin(), tabs.end(),
                       [&](const TabState& tab) { return tab.id == id && tab.window_label == window; });
}

// Reads and empties the slot under one hold of its lock, so two ends of the same drag cannot both
// get the value.
template<typename T>
Result<std::optional<T>> take(Guarded<std::optional<T>>& slot)
{
    auto held = TRY(lock_or(slot, unavailable::drag));
    return std::exchange(*held, std::nullopt);
}

} // namespace

Status split_tab(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                 const std::string& target_tab_id, const std::string& side)
{
    auto layout = split_for_side(tab_id, target_tab_id, side);
    if (!layout)
        return Error { "Invalid split target" };
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto find = [&](const std::string& id) {
            return std::find_if(tabs->begin(), tabs->end(),
                                [&](const TabState& tab) { return tab.id == id && tab.window_label == window; });
        };
        auto target = find(target_tab_id);
        if (target == tabs->end())
            return Error { "The split target does not belong to this browser window" };
        const bool target_blank = target->url.empty();
        auto dragged = find(tab_id);
        if (dragged == tabs->end())
            return Error { "Choose a different tab in this window" };
        // One loaded page beside a blank tab is a split; two blank ones are not.
        if (tab_id == target_tab_id || (target_blank && dragged->url.empty()))
            return Error { "A split requires at least one loaded page" };
    }
    {
        // The tabs lock is already released, so a tab may leave between the check and this store;
        // get_split_tabs therefore tests both tabs again. An earlier split of the window is
        // replaced.
        auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        (*splits)[window] = *layout;
    }
    events::split_changed(app, window, Json(*layout));
    return position_tabs(app, state);
}

Result<std::optional<SplitLayout>> get_split_tabs(BrowserState& state, const std::string& window)
{
    std::optional<SplitLayout> layout;
    {
        // The layout is copied out so that this lock is released before the tabs lock is taken.
        auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        auto found = splits->find(window);
        if (found == splits->end())
            return std::optional<SplitLayout>();
        layout = found->second;
    }
    // Tabs that cannot be locked read as no split, whereas a failure to lock the layouts above is
    // returned as an error.
    auto tabs = state.tabs.lock();
    if (!tabs)
        return std::optional<SplitLayout>();
    // A split naming a tab that left the window stays stored but is not shown.
    if (!in_window(*tabs, layout->first_tab_id, window) || !in_window(*tabs, layout->second_tab_id, window))
        return std::optional<SplitLayout>();
    return layout;
}

Status resize_tab_split(platform::Platform& app, BrowserState& state, const std::string& window,
                        std::uint8_t first_pane_percent)
{
    if (!valid_pane_percent(first_pane_percent))
        return Error { "Invalid split divider position" };
    SplitLayout layout;
    {
        auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        auto found = splits->find(window);
        if (found == splits->end())
            return Error { "There is no active split" };
        // Only the divider changes. The copy is taken under the same lock, so the event carries
        // exactly what was stored.
        found->second.first_pane_percent = first_pane_percent;
        layout = found->second;
    }
    events::split_changed(app, window, Json(layout));
    return position_tabs(app, state);
}

Status end_split_left_by(platform::Platform& app, BrowserState& state, const std::string& window,
                         const std::string& tab_id)
{
    // Carries the outcome out of the locked block, so the event is sent with the lock released,
    // and only if the tab was one of the split's two. A tab outside the split changes nothing and
    // still succeeds.
    bool ended = false;
    {
        auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        auto found = splits->find(window);
        if (found != splits->end() && (found->second.first_tab_id == tab_id || found->second.second_tab_id == tab_id)) {
            splits->erase(found);
            ended = true;
        }
    }
    if (ended)
        events::split_changed(app, window, std::nullopt);
    return {};
}

Status clear_tab_split(platform::Platform& app, BrowserState& state, const std::string& window)
{
    {
        auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        // Erasing a window without a split does nothing, but the event and the new layout follow
        // all the same.
        splits->erase(window);
    }
    events::split_changed(app, window, std::nullopt);
    return position_tabs(app, state);
}

Status start_tab_drag(platform::Platform& app, BrowserState& state, const std::string& window, const TabDrag& drag)
{
    // The interface names the tab it last heard was shown; a click whose answer it has not had
    // yet may have put another page on screen. The overlay lies over a page the user sees.
    const bool named_on_screen
        = drag.target_tab_id && TRY(page_tab_visible_owner(state, *drag.target_tab_id)) == window;
    std::string target;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto active = std::find_if(tabs->begin(), tabs->end(),
                                   [&](const TabState& tab) { return tab.window_label == window && tab.active; });
        // If the interface names tab A while B is the window's active tab and A is not on screen,
        // the target becomes B. A named tab from another window is not replaced this way: it is
        // kept by the next branch and refused by the check below.
        if (drag.target_tab_id && !named_on_screen && active != tabs->end()
            && in_window(*tabs, *drag.target_tab_id, window))
            target = active->id;
        else if (drag.target_tab_id)
            target = *drag.target_tab_id;
        else if (active != tabs->end())
            target = active->id;
        else
            return Error { "The browser window has no active tab" };
        if (!in_window(*tabs, target, window))
            return Error { "The tab drag target does not belong to this browser window" };
        // A drag may come without a tab id. It then stores an empty slot, and end_tab_drag sends
        // no drop event for it.
        if (drag.tab_id && !in_window(*tabs, *drag.tab_id, window))
            return Error { "The dragged tab does not belong to this browser window" };
    }
    *TRY(lock_or(state.dragged_tab_id, unavailable::drag)) = drag.tab_id;
    *TRY(lock_or(state.drag_target_tab_id, unavailable::drag)) = target;
    *TRY(lock_or(state.drag_window_label, unavailable::drag)) = window;

    // A target without a view gets no overlay, yet the drag still counts as started.
    const auto page = page_label(target);
    if (app.has_view(page)) {
        const bool folder = drag.drag_type == "folder";
        const bool shown = TRY(platform::run_query<bool>(
            [&app, page, folder]() -> Result<bool> { return app.show_tab_drop_overlay(page, folder); }));
        // The query itself worked but the overlay was not attached; errors of the query have
        // already been returned by TRY.
        if (!shown)
            return Error { "Could not attach the native tab drag overlay" };
    }
    return position_tabs(app, state);
}

Status end_tab_drag(platform::Platform& app, BrowserState& state, const std::string& window, bool cancelled)
{
    // The slots are emptied before the platform is asked for anything, so a failing overlay query
    // leaves no old drag behind.
    const auto dragged = TRY(take(state.dragged_tab_id));
    const auto target = TRY(take(state.drag_target_tab_id));
    *TRY(lock_or(state.drag_window_label, unavailable::drag)) = std::nullopt;

    // The overlay always goes, also when the page it lay over closed during the drag.
    const bool target_shown = target && app.has_view(page_label(*target));
    const auto zone = TRY(platform::run_query<std::optional<platform::DropTarget>>(
        [&app, cancelled]() -> Result<std::optional<platform::DropTarget>> {
            return app.hide_tab_drop_overlay(cancelled);
        }));
    // A drop needs a target page that still has its view, a zone from the overlay and a dragged
    // tab. If one is missing, the drag ends without an event and only the layout is redone.
    if (target_shown && zone && dragged)
        events::tab_drag_drop(app, window, *dragged, platform::drop_target_name(*zone), *target);
    return position_tabs(app, state);
}

namespace {

// The tab could not get its page in the new window: it goes back to the window it came from,
// as that window's shown tab, and the windows and the session learn of it.
void put_back(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    // Filled under the tabs lock and used after its release; it stays empty when the tab closed
    // meanwhile, and then no page is created.
    std::optional<std::pair<std::string, bool>> back; // address, private
    if (auto tabs = state.tabs.lock()) {
        auto tab = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& t) { return t.id == tab_id; });
        std::string left;
        if (tab != tabs->end()) {
            // The tab still carries the other window's label here, so this loop passes it by; it
            // is made active afterwards, as the window's only active tab.
            for (auto& other : *tabs) {
                if (other.window_label == window)
                    other.active = false;
            }
            left = std::exchange(tab->window_label, window);
            tab->active = true;
            back.emplace(tab->url, tab->is_private);
        }
        // Sent even when the tab is gone, because move_tab had already changed which tab of this
        // window is active.
        emit_snapshot(app, state, *tabs, window);
        if (!left.empty() && left != window)
            emit_snapshot(app, state, *tabs, left);
    }
    if (back) {
        auto bounds = window_bounds(state, window);
        auto address = allowed_navigation_url(back->first);
        // Failures from here on are dropped: the caller reports the error that stopped the move,
        // and the tab keeps its place in the list even if no page could be made for it.
        if (bounds && address)
            (void)create_moved_page_webview(app, state, tab_id, address->serialize(), *bounds, back->second, window);
    }
    (void)persist_session(state);
    (void)position_tabs(app, state);
}

} // namespace

namespace {

// Moves the tab into a new window and tells both windows; answers the new window's label.
Result<std::string> move_tab(platform::Platform& app, BrowserState& state, const std::string& window,
                             const std::string& tab_id)
{
    std::string title;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto tab = std::find_if(tabs->begin(), tabs->end(),
                                [&](const TabState& t) { return t.id == tab_id && t.window_label == window; });
        if (tab == tabs->end())
            return Error { "That tab no longer exists in this window" };
        // Tested before any window is created, so a refused move leaves no empty window behind.
        if (tab->url.empty())
            return Error { "Load a page in this tab before moving it to a new window" };
        title = tab->title;
    }

    const auto options = further_window_options(state, title);
    if (auto created = app.create_window(options); !created)
        return Error { "Could not open a new browser window: " + created.message() };
    // The window-event hook set at start-up serves every browser window: when this one is
    // destroyed its tabs go, like those of any further window.
    const std::string& moved_to = options.label;

    // The label comes from the tab id alone, so it names the tab's view both before the move and
    // after it.
    const auto page = page_label(tab_id);
    if (app.has_view(page)) {
        if (auto closed = app.close_view(page); !closed)
            return Error { "Could not detach the tab from its current window: " + closed.message() };
    }

    // The tab is changed where it stands, so that whatever its page did meanwhile (address,
    // title, history) moves with it.
    std::string url;
    bool is_private = false;
    double zoom = 1.0;
    {
        // The lock was released while the window was created and the old view closed, so the tab
        // is looked up afresh and may be gone.
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto tab = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& t) { return t.id == tab_id; });
        if (tab == tabs->end())
            return Error { "The tab closed while it was being moved" };
        for (auto& other : *tabs) {
            if (other.window_label == window)
                other.active = false;
        }
        tab->window_label = moved_to;
        tab->active = true;
        url = tab->url;
        is_private = tab->is_private;
        zoom = tab->zoom;
        // Runs after the tab has its new label, so it cannot pick the tab that is leaving. With
        // tabs A, B and C, moving B makes A active in the old window; if B was the only tab, none
        // is active there.
        auto first
            = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& t) { return t.window_label == window; });
        if (first != tabs->end())
            first->active = true;
    }

    // Called on the spot, so that a failure of the bounds, the address or the view ends in one
    // status and a single put_back covers all three.
    auto attached = [&]() -> Status {
        const auto bounds = TRY(window_bounds(state, moved_to));
        const auto address = TRY(allowed_navigation_url(url)).serialize();
        if (auto created = create_moved_page_webview(app, state, tab_id, address, bounds, is_private, moved_to);
            !created)
            return Error { "Could not attach the tab to the new window: " + created.message() };
        return {};
    }();
    if (!attached) {
        put_back(app, state, window, tab_id);
        return attached.error();
    }

    // The zoom is kept with the tab and has to be applied to the view just created.
    if (app.has_view(page))
        TRY(app.set_zoom(page, zoom));

    // Done only once the page is attached, so a tab that was put back keeps its split.
    TRY(end_split_left_by(app, state, window, tab_id));

    {
        // Both windows' tabs changed: the one the tab left and the one it went to.
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        // Comes after the page is attached, so these snapshots are not sent for a move that was
        // undone; put_back sends its own.
        emit_snapshot(app, state, *tabs, window);
        emit_snapshot(app, state, *tabs, moved_to);
    }
    return moved_to;
}

} // namespace

// A failed move is answered at once, without the save below. A successful one is answered from the
// save's continuation, which holds the application and the state by reference, so both must
// outlive the save.
void move_tab_to_new_window(platform::Platform& app, BrowserState& state, const std::string& window,
                            const std::string& tab_id, std::function<void(Result<std::string>)> then)
{
    auto moved = move_tab(app, state, window, tab_id);
    if (!moved)
        return then(moved.error());
    // Laid out whatever the save answers; its failure comes first.
    persist_session_then(state, [&app, &state, moved_to = *moved, then = std::move(then)](Status saved) {
        auto laid_out = position_tabs(app, state);
        if (!saved)
            return then(saved.error());
        if (!laid_out)
            return then(laid_out.error());
        // Reached only when the save and the layout both succeeded. After a failure of either the
        // tab is still in its new window, but the caller gets the error instead of the label.
        then(moved_to);
    });
}

} // namespace zuvo::services
