#include "commands/navigation.h"

#include "browser/address.h"
#include "browser/find_script.h"
#include "config/labels.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "services/script_answers.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>

namespace zuvo::commands {

namespace {

constexpr const char* kNavigationRefusal = "Navigation is only available from the trusted browser UI";

// The caller must be a browser window's interface; answers the tab's page view.
Result<std::string> trusted_page(CommandContext& ctx, const std::string& tab_id, const char* refusal)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { refusal };
    return get_page_for_window(ctx.app, ctx.state, ctx.label(), tab_id);
}

TabState* find_window_tab(std::vector<TabState>& tabs, const std::string& tab_id, const std::string& window_label)
{
    auto it = std::find_if(tabs.begin(), tabs.end(),
                           [&](const TabState& tab) { return tab.id == tab_id && tab.window_label == window_label; });
    return it == tabs.end() ? nullptr : &*it;
}

Result<Json> step_history(CommandContext& ctx, const std::string& tab_id, bool forward)
{
    const auto page = TRY(trusted_page(ctx, tab_id, kNavigationRefusal));
    {
        auto tabs = TRY(lock_or(ctx.state.tabs, unavailable::tabs));
        auto* tab = find_window_tab(*tabs, tab_id, ctx.label());
        if (!tab)
            return Error { "That tab no longer exists" };
        // At either end of the list no script runs, but the window still hears and saves.
        if (tab->move_history(forward))
            TRY(ctx.app.run_script(page, forward ? "history.forward()" : "history.back()"));
        emit_snapshot(ctx.app, *tabs);
    }
    TRY(persist_session(ctx.state));
    return Json();
}

} // namespace

void find_in_page(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string query, bool backwards)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return later.settle(Error { "Find is only available to the trusted browser UI" });
    auto page = get_page_for_window(ctx.app, ctx.state, ctx.label(), tab_id);
    if (!page)
        return later.settle(page.error());
    // A script that threw answers no value, like one that yields nothing.
    auto started = services::evaluate_for_answer(
        ctx.app, *page, find_script(query, backwards), services::kFindAnswerLimit,
        [later](Result<std::string> answer) {
            if (!answer && answer.message() != kChannelTimedOut && answer.message() != kChannelClosedWithLimit)
                answer = std::string();
            if (!answer)
                return later.settle(answer.error());
            auto value = parse_json(*answer);
            if (!value)
                return later.settle(value.error());
            auto count = json_u64(*value);
            if (!count)
                return later.settle(count.error());
            later.settle(Json(*count));
        });
    if (!started)
        later.settle(started.error());
}

Result<Json> get_tab_favicon(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("get_tab_favicon");
}

Result<Json> navigate(CommandContext& ctx, std::string tab_id, std::string url)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kNavigationRefusal };
    // The address rule comes before the tab look-up.
    const auto address = TRY(allowed_navigation_url(url)).serialize();
    const auto page = TRY(get_page_for_window(ctx.app, ctx.state, ctx.label(), tab_id));
    {
        auto tabs = TRY(lock_or(ctx.state.tabs, unavailable::tabs));
        auto* tab = find_window_tab(*tabs, tab_id, ctx.label());
        if (!tab)
            return Error { "That tab no longer exists" };
        // Shown at once; the page's load handler confirms or corrects it.
        tab->url = address;
        tab->loading = true;
        emit_snapshot(ctx.app, *tabs);
    }
    TRY(persist_session(ctx.state));
    // A blank tab's page view is parked off screen until it has an address.
    TRY(position_tabs(ctx.app, ctx.state));
    TRY(ctx.app.load_url(page, address));
    return Json();
}

Result<Json> go_back(CommandContext& ctx, std::string tab_id)
{
    return step_history(ctx, tab_id, false);
}

Result<Json> go_forward(CommandContext& ctx, std::string tab_id)
{
    return step_history(ctx, tab_id, true);
}

Result<Json> reload(CommandContext& ctx, std::string tab_id)
{
    const auto page = TRY(trusted_page(ctx, tab_id, kNavigationRefusal));
    // The load handler reports the reload; nothing changes here.
    TRY(ctx.app.reload(page));
    return Json();
}

Result<Json> stop_loading(CommandContext& ctx, std::string tab_id)
{
    const auto page = TRY(trusted_page(ctx, tab_id, kNavigationRefusal));
    TRY(ctx.app.run_script(page, "window.stop()"));
    {
        auto tabs = TRY(lock_or(ctx.state.tabs, unavailable::tabs));
        if (auto* tab = find_window_tab(*tabs, tab_id, ctx.label()))
            tab->loading = false;
        emit_snapshot(ctx.app, *tabs);
    }
    TRY(persist_session(ctx.state));
    return Json();
}

Result<Json> save_full_page_screenshot(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("save_full_page_screenshot");
}

} // namespace zuvo::commands
