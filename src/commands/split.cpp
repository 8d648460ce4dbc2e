#include "commands/split.h"

#include "config/labels.h"
#include "services/split.h"

namespace zuvo::commands {

namespace {

Status trusted(const CommandContext& ctx, const char* refusal)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { refusal };
    return {};
}

} // namespace

Result<Json> set_tab_dragging(CommandContext& ctx, bool dragging, std::optional<std::string> tab_id,
                              std::optional<std::string> target_tab_id, std::optional<std::string> drag_type,
                              std::optional<bool> cancelled)
{
    TRY(trusted(ctx, "Tab drag layout is only available to browser windows"));
    if (dragging)
        TRY(services::start_tab_drag(ctx.app, ctx.state, ctx.label(), { tab_id, target_tab_id, drag_type }));
    else
        TRY(services::end_tab_drag(ctx.app, ctx.state, ctx.label(), cancelled.value_or(false)));
    return Json();
}

Result<Json> get_split_tabs(CommandContext& ctx)
{
    TRY(trusted(ctx, "Split layout is only available to browser windows"));
    auto layout = TRY(services::get_split_tabs(ctx.state, ctx.label()));
    return layout ? Json(*layout) : Json(nullptr);
}

Result<Json> split_tab(CommandContext& ctx, std::string tab_id, std::string target_tab_id, std::string side)
{
    TRY(trusted(ctx, "Invalid split target"));
    TRY(services::split_tab(ctx.app, ctx.state, ctx.label(), tab_id, target_tab_id, side));
    return Json();
}

Result<Json> clear_tab_split(CommandContext& ctx)
{
    TRY(trusted(ctx, "Split layout is only available to browser windows"));
    TRY(services::clear_tab_split(ctx.app, ctx.state, ctx.label()));
    return Json();
}

Result<Json> resize_tab_split(CommandContext& ctx, std::uint8_t first_pane_percent)
{
    TRY(trusted(ctx, "Invalid split divider position"));
    TRY(services::resize_tab_split(ctx.app, ctx.state, ctx.label(), first_pane_percent));
    return Json();
}

Result<Json> move_tab_to_new_window(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, "Tabs can only be moved from a browser window"));
    return Json(TRY(services::move_tab_to_new_window(ctx.app, ctx.state, ctx.label(), tab_id)));
}

} // namespace zuvo::commands
