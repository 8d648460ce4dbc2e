#include "services/navigation.h"

#include "services/script_answers.h"

#include "browser/address.h"
#include "browser/find_script.h"
#include "core/guarded.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>
#include <map>

namespace zuvo::services {

namespace {

TabState* find_window_tab(std::vector<TabState>& tabs, const std::string& tab_id, const std::string& window_label)
{
    auto it = std::find_if(tabs.begin(), tabs.end(),
                           [&](const TabState& tab) { return tab.id == tab_id && tab.window_label == window_label; });
    return it == tabs.end() ? nullptr : &*it;
}

Status step_history(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                    bool forward)
{
    const auto page = TRY(get_page_for_window(app, state, window, tab_id));
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto* tab = find_window_tab(*tabs, tab_id, window);
        if (!tab)
            return Error { "That tab no longer exists" };
        // At either end of the list no script runs, but the window still hears and saves.
        if (tab->move_history(forward))
            TRY(app.run_script(page, forward ? "history.forward()" : "history.back()"));
        emit_snapshot(app, state, *tabs, window);
    }
    return {};
}

// Answers once the change is on disk: its own save's failure, or nothing.
void answer_when_saved(BrowserState& state, Done done)
{
    save_then<Json>(
        state, [done = std::move(done)](Result<Json> saved) { done(saved ? Status {} : saved.error()); },
        [] { return Result<Json>(Json()); });
}

} // namespace

void find_in_page(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                  const std::string& query, bool backwards, std::function<void(Result<std::uint64_t>)> then)
{
    auto page = get_page_for_window(app, state, window, tab_id);
    if (!page)
        return then(page.error());
    auto shared = std::make_shared<std::function<void(Result<std::uint64_t>)>>(std::move(then));
    auto started = evaluate_for_answer(app, *page, find_script(query, backwards), kFindAnswerLimit,
                                       [&app, label = *page, shared](Result<std::string> answer) {
                                           answer = script_value(std::move(answer));
                                           if (!answer)
                                               return (*shared)(answer.error());
                                           auto value = parse_json(*answer);
                                           if (!value)
                                               return (*shared)(value.error());
                                           auto count = json_u64(*value);
                                           // The match found is marked; an empty query or none found takes the mark
                                           // away. Only how the page looks depends on it: a view that went meanwhile
                                           // changes nothing.
                                           (void)app.run_script(label, find_match_mark_script(count && *count > 0));
                                           (*shared)(std::move(count));
                                       });
    if (!started)
        (*shared)(started.error());
}

namespace {

// How often each window's interface took the keyboard back after an address was sent. Commands
// of one interface arrive in the order it sent them, after the keys it handled before them.
Guarded<std::map<std::string, std::uint64_t>>& keyboard_claims()
{
    static Guarded<std::map<std::string, std::uint64_t>> claims;
    return claims;
}

std::uint64_t keyboard_claims_of(const std::string& window)
{
    auto claims = keyboard_claims().lock();
    if (!claims)
        return 0;
    auto found = claims->find(window);
    return found == claims->end() ? 0 : found->second;
}

} // namespace

Status claim_keyboard(platform::Platform& app, const std::string& window)
{
    {
        auto claims = TRY(lock_or(keyboard_claims(), unavailable::tabs));
        ++(*claims)[window];
    }
    return app.focus_view(window);
}

void take_back_address(platform::Platform& app, BrowserState& state, const std::string& window,
                       const std::string& tab_id, const std::string& address, const TabShowing& before)
{
    auto tabs = state.tabs.lock();
    if (!tabs)
        return;
    auto* tab = find_window_tab(*tabs, tab_id, window);
    if (!tab || tab->url != address || !tab->loading)
        return;
    tab->url = before.url;
    tab->loading = before.loading;
    emit_snapshot(app, state, *tabs, window);
}

void navigate(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
              const std::string& url, Done done)
{
    TabShowing before;
    auto changed = [&]() -> Result<std::string> {
        // The address rule comes before the tab look-up.
        const auto address = TRY(allowed_navigation_url(url)).serialize();
        const auto page = TRY(get_page_for_window(app, state, window, tab_id));
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto* tab = find_window_tab(*tabs, tab_id, window);
        if (!tab)
            return Error { "That tab no longer exists" };
        // Shown at once; the page's load handler confirms or corrects it.
        before = { tab->url, tab->loading };
        tab->url = address;
        tab->loading = true;
        emit_snapshot(app, state, *tabs, window);
        return address;
    }();
    if (!changed)
        return done(changed.error());
    // Nothing is loaded unless the new address is saved.
    const auto claims_before = keyboard_claims_of(window);
    persist_session_then(state,
                         [&app, &state, window, tab_id, address = *changed, before, claims_before,
                          done = std::move(done)](Status saved) mutable {
                             if (!saved) {
                                 take_back_address(app, state, window, tab_id, address, before);
                                 return done(saved);
                             }
                             const auto page = page_label(tab_id);
                             auto loaded = [&]() -> Status {
                                 // A blank tab's page view is parked off screen until it has an address.
                                 TRY(position_tabs(app, state));
                                 return load_page(app, state, page, address);
                             }();
                             if (!loaded)
                                 return done(loaded);
                             // The user sent an address: what they type next belongs to the page, unless they have
                             // gone to another tab meanwhile, or taken the keyboard back to the interface, with a key
                             // the interface may not have reached yet (Ctrl+L right after Enter). The answer waits
                             // too: the interface lets the address field go when it hears it.
                             app.after_interface_keys(
                                 window, [&app, &state, window, tab_id, page, claims_before, done = std::move(done)] {
                                     bool still_shown = false;
                                     if (auto tabs = lock_or(state.tabs, unavailable::tabs); tabs.ok()) {
                                         const auto* tab = find_window_tab(**tabs, tab_id, window);
                                         still_shown = tab && tab->active;
                                     }
                                     if (still_shown && keyboard_claims_of(window) == claims_before)
                                         (void)app.focus_view(page);
                                     done({});
                                 });
                         });
}

void go_back(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
             Done done)
{
    if (auto stepped = step_history(app, state, window, tab_id, false); !stepped)
        return done(stepped.error());
    answer_when_saved(state, std::move(done));
}

void go_forward(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                Done done)
{
    if (auto stepped = step_history(app, state, window, tab_id, true); !stepped)
        return done(stepped.error());
    answer_when_saved(state, std::move(done));
}

Status reload(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    const auto page = TRY(get_page_for_window(app, state, window, tab_id));
    // The load handler reports the reload; nothing changes here.
    TRY(app.reload(page));
    return {};
}

void stop_loading(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                  Done done)
{
    auto stopped = [&]() -> Status {
        const auto page = TRY(get_page_for_window(app, state, window, tab_id));
        TRY(app.run_script(page, "window.stop()"));
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        if (auto* tab = find_window_tab(*tabs, tab_id, window))
            tab->loading = false;
        emit_snapshot(app, state, *tabs, window);
        return {};
    }();
    if (!stopped)
        return done(stopped.error());
    answer_when_saved(state, std::move(done));
}

} // namespace zuvo::services
