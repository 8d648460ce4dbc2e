#include "services/tabs.h"

#include "browser/activation.h"
#include "browser/address.h"
#include "browser/tabs.h"
#include "events.h"
#include "services/split.h"
#include "services/status_toast.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace zuvo::services {

namespace {

constexpr const char* kBlankPage = "about:blank";

Result<BrowserSnapshot> window_snapshot(BrowserState& state, const std::string& window)
{
    auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
    return snapshot_for_window(*tabs, window);
}

// The window's whole snapshot as a command answers it, numbered: what the window is told next
// can then be only what changed.
Result<Json> numbered_window_snapshot(BrowserState& state, const std::string& window)
{
    auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
    return numbered_snapshot_answer(state, *tabs, window, 0);
}

// Tells the window its tabs as they are now: a command whose save failed answers its error,
// not the snapshot, and the window must still hear of the change it made.
void send_window_snapshot(platform::Platform& app, BrowserState& state, const std::string& window)
{
    if (auto tabs = state.tabs.lock())
        emit_snapshot(app, state, *tabs, window);
}

// Hands the session to its writer, lays the views out at once and answers once that write is
// on disk: the window shows the change while the write goes on, and the answer carries the
// write's own failure. A failed save leaves the views as the tabs say (the window never shows
// a page its tabs no longer hold) and sends the window its snapshot, as the answer is the error.
void save_lay_out_and_answer(platform::Platform& app, BrowserState& state, const std::string& window,
                             const std::function<Status()>& lay_out, std::function<Result<Json>()> answer_of,
                             Answer answer)
{
    struct Pending {
        std::optional<Status> saved;
        std::optional<Status> laid_out;
        Answer answer;
    };
    auto pending = std::make_shared<Pending>();
    pending->answer = std::move(answer);
    // Runs once both are known: the save may be settled before the layout (no session file yet).
    auto finish = [&app, &state, window, pending, answer_of = std::move(answer_of)] {
        if (!pending->saved || !pending->laid_out)
            return;
        if (!*pending->saved) {
            send_window_snapshot(app, state, window);
            return pending->answer(pending->saved->error());
        }
        if (!*pending->laid_out)
            return pending->answer(pending->laid_out->error());
        pending->answer(answer_of());
    };
    persist_session_then(state, [pending, finish](Status saved) {
        pending->saved = std::move(saved);
        finish();
    });
    pending->laid_out = lay_out();
    finish();
}

// The common tail of the tab commands: saved, laid out, the window's snapshot answered.
void persist_position_and_answer(platform::Platform& app, BrowserState& state, const std::string& window, Answer answer)
{
    save_lay_out_and_answer(
        app, state, window, [&] { return position_tabs(app, state); },
        [&state, window] { return numbered_window_snapshot(state, window); }, std::move(answer));
}

// As above, for the switches: the snapshot numbered for an interface that named the one it holds.
// `switched`: the tabs a switch activated and deactivated, the only views it moves.
void persist_position_and_answer(platform::Platform& app, BrowserState& state, const std::string& window,
                                 std::optional<std::uint64_t> known_revision, std::set<std::string> switched,
                                 Answer answer)
{
    save_lay_out_and_answer(
        app, state, window, [&] { return position_tabs(app, state, &switched); },
        [&state, window, known_revision]() -> Result<Json> {
            if (!known_revision)
                return Json(TRY(window_snapshot(state, window)));
            auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
            return numbered_snapshot_answer(state, *tabs, window, *known_revision);
        },
        std::move(answer));
}

// Makes `chosen` the window's one active tab; answers the tabs whose flag changed.
std::set<std::string> activate_in_window(std::vector<TabState>& tabs, const std::string& window,
                                         const std::string& chosen)
{
    std::set<std::string> switched;
    for (auto& tab : tabs) {
        if (tab.window_label != window || tab.active == (tab.id == chosen))
            continue;
        tab.active = tab.id == chosen;
        switched.insert(tab.id);
    }
    return switched;
}

void deactivate_window_tabs(std::vector<TabState>& tabs, const std::string& window_label)
{
    for (auto& tab : tabs) {
        if (tab.window_label == window_label)
            tab.active = false;
    }
}

} // namespace

Result<Json> get_browser_state(BrowserState& state, const std::string& window)
{
    return numbered_window_snapshot(state, window);
}

Status toggle_devtools(platform::Platform& app, BrowserState& state, const std::string& window)
{
    std::string active_id;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto it = std::find_if(tabs->begin(), tabs->end(),
                               [&](const TabState& tab) { return tab.window_label == window && tab.active; });
        if (it == tabs->end())
            return Error { "The browser window has no active tab" };
        active_id = it->id;
    }
    const auto page = page_label(active_id);
    if (!app.has_view(page))
        return Error { "The active tab has no page to inspect" };
    // When the question itself fails, opening is the useful answer.
    auto open = app.is_inspector_open(page);
    if (open.ok() && *open)
        TRY(app.close_inspector(page));
    else
        TRY(app.show_inspector(page));
    return {};
}

void cycle_tab(platform::Platform& app, BrowserState& state, const std::string& window, bool backwards,
               const std::optional<std::vector<std::string>>& ordered_tab_ids,
               std::optional<std::uint64_t> known_revision, Answer answer)
{
    std::set<std::string> switched;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return answer(Error { unavailable::tabs });
        // The window's tabs in list order, and the place of each id's first tab: a thousand tabs
        // named in the interface's order are each found by one look-up.
        std::vector<const TabState*> in_list_order;
        std::unordered_map<std::string_view, std::size_t> place_of;
        for (const auto& tab : *tabs) {
            if (tab.window_label == window)
                in_list_order.push_back(&tab);
        }
        place_of.reserve(in_list_order.size());
        // A tab is taken once; a repeated id stands for its first tab only.
        std::vector<char> taken(in_list_order.size(), 0);
        for (std::size_t i = 0; i < in_list_order.size(); ++i) {
            if (!place_of.emplace(in_list_order[i]->id, i).second)
                taken[i] = 1;
        }
        // The interface's own order (its tab tree) first, then whatever it did not name.
        std::vector<const TabState*> order;
        order.reserve(in_list_order.size());
        if (ordered_tab_ids) {
            for (const auto& id : *ordered_tab_ids) {
                auto found = place_of.find(id);
                if (found != place_of.end() && !taken[found->second]) {
                    taken[found->second] = 1;
                    order.push_back(in_list_order[found->second]);
                }
            }
        }
        for (std::size_t i = 0; i < in_list_order.size(); ++i) {
            if (!taken[i]) {
                taken[i] = 1;
                order.push_back(in_list_order[i]);
            }
        }
        if (!order.empty()) {
            const auto n = static_cast<std::ptrdiff_t>(order.size());
            std::ptrdiff_t current = 0;
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                if (order[static_cast<std::size_t>(i)]->active) {
                    current = i;
                    break;
                }
            }
            const auto next = (((current + (backwards ? -1 : 1)) % n) + n) % n;
            const std::string chosen = order[static_cast<std::size_t>(next)]->id;
            switched = activate_in_window(*tabs, window, chosen);
        }
    }
    persist_position_and_answer(app, state, window, known_revision, std::move(switched), std::move(answer));
}

void create_tab(platform::Platform& app, BrowserState& state, const std::string& window, bool is_private, Answer answer)
{
    auto created = [&]() -> Status {
        const auto id = state.next_tab_id();
        const auto bounds = TRY(window_bounds(state, window));
        TRY(create_page_webview_with_focus(app, state, id, kBlankPage, bounds, is_private, window, true));
        // The interface puts the caret in the new tab's address field next; the window's keyboard
        // goes back to the interface view, or the typing would land in the blank page.
        (void)app.focus_view(window);
        {
            auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
            deactivate_window_tabs(*tabs, window);
            // Its own address stays empty, so the interface shows its start page for it.
            tabs->push_back(TabState::new_in_window(id, "", true, is_private, window));
        }
        {
            auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
            splits->erase(window);
        }
        events::split_changed(app, window, std::nullopt);
        return {};
    }();
    if (!created)
        return answer(created.error());
    persist_position_and_answer(app, state, window, std::move(answer));
}

void select_tab(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                std::optional<std::uint64_t> known_revision, Answer answer)
{
    std::set<std::string> switched;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return answer(Error { unavailable::tabs });
        // Not looked up first: an id that is not the window's leaves it with no active tab.
        switched = activate_in_window(*tabs, window, tab_id);
    }
    persist_position_and_answer(app, state, window, known_revision, std::move(switched), std::move(answer));
}

void reorder_tabs(platform::Platform& app, BrowserState& state, const std::string& window,
                  const std::vector<std::string>& tab_ids, Answer answer)
{
    BrowserSnapshot reordered;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return answer(Error { unavailable::tabs });
        std::map<std::string, std::size_t> rank;
        for (std::size_t i = 0; i < tab_ids.size(); ++i)
            rank.emplace(tab_ids[i], i);
        std::vector<TabState> window_tabs;
        for (const auto& tab : *tabs) {
            if (tab.window_label == window)
                window_tabs.push_back(tab);
        }
        const bool permutation = window_tabs.size() == tab_ids.size() && rank.size() == tab_ids.size()
            && std::all_of(window_tabs.begin(), window_tabs.end(),
                           [&](const TabState& tab) { return rank.contains(tab.id); });
        if (!permutation)
            return answer(Error { "The new tab order does not match the open tabs" });
        std::stable_sort(window_tabs.begin(), window_tabs.end(),
                         [&](const TabState& a, const TabState& b) { return rank.at(a.id) < rank.at(b.id); });
        // The window's tabs keep the list slots they held; only their order among them changes.
        std::size_t next = 0;
        for (auto& tab : *tabs) {
            if (tab.window_label == window)
                tab = std::move(window_tabs[next++]);
        }
        reordered = snapshot_for_window(*tabs, window);
    }
    // The page views stay where they are.
    save_then<Json>(
        state, std::move(answer), [reordered] { return Result<Json>(Json(reordered)); },
        [&app, &state, window] { send_window_snapshot(app, state, window); });
}

namespace {

// Closes the tab, or without one the window's active tab as it is when the call arrives; answers
// whether the window is left without a tab.
Result<bool> remove_tab(platform::Platform& app, BrowserState& state, const std::string& window,
                        const std::optional<std::string>& named)
{
    std::string tab_id;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto it = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& tab) {
            return tab.window_label == window && (named ? tab.id == *named : tab.active);
        });
        if (it == tabs->end())
            return Error { named ? "That tab no longer exists" : "The browser window has no active tab" };
        tab_id = it->id;
        const auto position = static_cast<std::size_t>(
            std::count_if(tabs->begin(), it, [&](const TabState& tab) { return tab.window_label == window; }));
        const bool was_active = it->active;
        std::optional<SessionTab> remembered;
        if (!it->is_private)
            remembered = SessionTab::from_tab(*it);

        auto closed = TRY(lock_or(state.recently_closed, unavailable::recently_closed));
        if (remembered)
            remember_closed_tab(*closed, std::move(*remembered));
        tabs->erase(it);
        tracker().forget_tab(tab_id);

        if (was_active) {
            // The right-hand neighbour, else the left-hand one.
            std::vector<TabState*> remaining;
            for (auto& tab : *tabs) {
                if (tab.window_label == window)
                    remaining.push_back(&tab);
            }
            if (!remaining.empty())
                (position < remaining.size() ? remaining[position] : remaining.back())->active = true;
        }
    }

    TRY(end_split_left_by(app, state, window, tab_id));

    const auto page = page_label(tab_id);
    if (app.has_view(page))
        (void)app.close_view(page);

    bool window_empty = false;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        window_empty
            = std::none_of(tabs->begin(), tabs->end(), [&](const TabState& tab) { return tab.window_label == window; });
    }
    return window_empty;
}

} // namespace

void close_tab(platform::Platform& app, BrowserState& state, const std::string& window,
               const std::optional<std::string>& tab_id, Answer answer)
{
    auto window_empty = remove_tab(app, state, window, tab_id);
    if (!window_empty)
        return answer(window_empty.error());
    // A window never stays without a tab.
    if (*window_empty)
        return create_tab(app, state, window, false, std::move(answer));
    persist_position_and_answer(app, state, window, std::move(answer));
}

Status set_settings_open(platform::Platform& app, BrowserState& state, const std::string& window, bool open)
{
    {
        auto windows = TRY(lock_or(state.settings_open_windows, "Browser state unavailable"));
        if (open)
            windows->insert(window);
        else
            windows->erase(window);
    }
    TRY(position_tabs(app, state));
    return {};
}

Status set_view_bounds(platform::Platform& app, BrowserState& state, const std::string& window, double x, double y,
                       double width, double height)
{
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    if (!finite || width < 1 || height < 1)
        return Error { "Invalid website view bounds" };
    const double inset = TRY(titlebar_inset(app, window));
    {
        auto bounds = TRY(lock_or(state.view_bounds, unavailable::view_bounds));
        // The inset goes on the height as well as on y: the slot is measured from the title bar.
        (*bounds)[window] = ViewBounds { x, y + inset, width, height + inset };
    }
    TRY(position_tabs(app, state));
    // The status line stays in the slot's corner wherever the slot went.
    return place_status_toast(app, state, window);
}

void reopen_closed_tab(platform::Platform& app, BrowserState& state, const std::string& window, Answer answer)
{
    // The entry leaves the list at once, so a tab closed while this one is being reopened
    // keeps its place and a second reopen takes the next entry; it goes back on failure.
    SessionTab saved;
    {
        auto closed = state.recently_closed.lock();
        if (!closed)
            return answer(Error { unavailable::recently_closed });
        if (closed->empty())
            return answer(Error { "There are no recently closed tabs" });
        saved = closed->front();
        closed->erase(closed->begin());
    }
    auto put_back = [&] {
        if (auto closed = state.recently_closed.lock())
            remember_closed_tab(*closed, saved);
    };
    auto reopened = [&]() -> Status {
        std::string address = kBlankPage;
        if (!saved.url.empty()) {
            auto allowed = allowed_navigation_url(saved.url);
            if (!allowed) {
                put_back();
                return allowed.error();
            }
            address = allowed->serialize();
        }
        auto bounds = window_bounds(state, window);
        if (!bounds) {
            put_back();
            return bounds.error();
        }
        const auto id = state.next_tab_id();
        if (auto created = create_page_webview_with_focus(app, state, id, address, *bounds, false, window, true);
            !created) {
            put_back();
            return created.error();
        }
        {
            auto tabs = state.tabs.lock();
            if (!tabs) {
                put_back();
                return Error { unavailable::tabs };
            }
            deactivate_window_tabs(*tabs, window);
            auto tab = TabState::new_in_window(id, saved.url, true, false, window);
            tab.title = saved.title;
            tab.zoom = saved.zoom;
            tabs->push_back(std::move(tab));
        }
        const auto page = page_label(id);
        if (app.has_view(page))
            TRY(app.set_zoom(page, saved.zoom));
        TRY(position_tabs(app, state));
        return {};
    }();
    if (!reopened)
        return answer(reopened.error());
    save_then<Json>(
        state, std::move(answer), [&state, window] { return numbered_window_snapshot(state, window); },
        [&app, &state, window] { send_window_snapshot(app, state, window); });
}

} // namespace zuvo::services
