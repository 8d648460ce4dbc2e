#include "services/navigation.h"

#include "services/script_answers.h"

#include "browser/address.h"
#include "browser/find_script.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>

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
    TRY(persist_session(state));
    return {};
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
                                       [shared](Result<std::string> answer) {
                                           answer = script_value(std::move(answer));
                                           if (!answer)
                                               return (*shared)(answer.error());
                                           auto value = parse_json(*answer);
                                           if (!value)
                                               return (*shared)(value.error());
                                           (*shared)(json_u64(*value));
                                       });
    if (!started)
        (*shared)(started.error());
}

Status navigate(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                const std::string& url)
{
    // The address rule comes before the tab look-up.
    const auto address = TRY(allowed_navigation_url(url)).serialize();
    const auto page = TRY(get_page_for_window(app, state, window, tab_id));
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto* tab = find_window_tab(*tabs, tab_id, window);
        if (!tab)
            return Error { "That tab no longer exists" };
        // Shown at once; the page's load handler confirms or corrects it.
        tab->url = address;
        tab->loading = true;
        emit_snapshot(app, state, *tabs, window);
    }
    TRY(persist_session(state));
    // A blank tab's page view is parked off screen until it has an address.
    TRY(position_tabs(app, state));
    TRY(app.load_url(page, address));
    // The user sent an address: what they type next belongs to the page.
    (void)app.focus_view(page);
    return {};
}

Status go_back(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    return step_history(app, state, window, tab_id, false);
}

Status go_forward(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    return step_history(app, state, window, tab_id, true);
}

Status reload(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    const auto page = TRY(get_page_for_window(app, state, window, tab_id));
    // The load handler reports the reload; nothing changes here.
    TRY(app.reload(page));
    return {};
}

Status stop_loading(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id)
{
    const auto page = TRY(get_page_for_window(app, state, window, tab_id));
    TRY(app.run_script(page, "window.stop()"));
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        if (auto* tab = find_window_tab(*tabs, tab_id, window))
            tab->loading = false;
        emit_snapshot(app, state, *tabs, window);
    }
    TRY(persist_session(state));
    return {};
}

} // namespace zuvo::services
