#include "commands/tabs.h"

#include "browser/tabs.h"
#include "config/labels.h"
#include "windows.h"

namespace zuvo::commands {

Result<Json> get_browser_state(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Browser state is only available to the trusted UI" };
    auto tabs = TRY(lock_or(ctx.state.tabs, unavailable::tabs));
    return Json(snapshot_for_window(*tabs, ctx.label()));
}

Result<Json> toggle_devtools(CommandContext& ctx)
{
    return bridge::not_available("toggle_devtools");
}

Result<Json> cycle_tab(CommandContext& ctx, bool backwards, std::optional<std::vector<std::string>> ordered_tab_ids)
{
    return bridge::not_available("cycle_tab");
}

Result<Json> create_tab(CommandContext& ctx, std::optional<bool> private_)
{
    return bridge::not_available("create_tab");
}

Result<Json> select_tab(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("select_tab");
}

Result<Json> reorder_tabs(CommandContext& ctx, std::vector<std::string> tab_ids)
{
    return bridge::not_available("reorder_tabs");
}

Result<Json> close_tab(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("close_tab");
}

Result<Json> set_settings_open(CommandContext& ctx, bool open_)
{
    return bridge::not_available("set_settings_open");
}

Result<Json> set_view_bounds(CommandContext& ctx, double x, double y, double width, double height)
{
    return bridge::not_available("set_view_bounds");
}

Result<Json> reopen_closed_tab(CommandContext& ctx)
{
    return bridge::not_available("reopen_closed_tab");
}

} // namespace zuvo::commands
