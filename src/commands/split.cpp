/*
 * Passes split view and tab drag commands to the services for the calling window. Only the move to
 * a new window answers through a callback; the rest answer when the handler returns, with null
 * unless there is a layout to report.
 */
#include "commands/split.h"

#include "services/split.h"

namespace zuvo::commands {

Result<Json> set_tab_dragging(CommandContext& ctx, bool dragging, std::optional<std::string> tab_id,
                              std::optional<std::string> target_tab_id, std::optional<std::string> drag_type,
                              std::optional<bool> cancelled)
{
    // The flag decides which arguments count. A start passes the ids and the drag type and ignores
    // cancelled; an end ignores those three, and a missing cancelled means false.
    if (dragging)
        TRY(services::start_tab_drag(ctx.app, ctx.state, ctx.label(), { tab_id, target_tab_id, drag_type }));
    else
        TRY(services::end_tab_drag(ctx.app, ctx.state, ctx.label(), cancelled.value_or(false)));
    return Json();
}

Result<Json> get_split_tabs(CommandContext& ctx)
{
    auto layout = TRY(services::get_split_tabs(ctx.state, ctx.label()));
    // TRY has already passed on a failure, so an empty layout here is a success and answers null.
    return layout ? Json(*layout) : Json(nullptr);
}

Result<Json> split_tab(CommandContext& ctx, std::string tab_id, std::string target_tab_id, std::string side)
{
    TRY(services::split_tab(ctx.app, ctx.state, ctx.label(), tab_id, target_tab_id, side));
    return Json();
}

Result<Json> clear_tab_split(CommandContext& ctx)
{
    TRY(services::clear_tab_split(ctx.app, ctx.state, ctx.label()));
    return Json();
}

Result<Json> resize_tab_split(CommandContext& ctx, std::uint8_t first_pane_percent)
{
    // uint8_t holds 0 to 255 and the value goes on unchanged, so a limit of 100 is not applied at
    // this level.
    TRY(services::resize_tab_split(ctx.app, ctx.state, ctx.label(), first_pane_percent));
    return Json();
}

void move_tab_to_new_window(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::move_tab_to_new_window(ctx.app, ctx.state, ctx.label(), tab_id, [later](Result<std::string> moved) {
        later.settle(moved ? Result<Json>(Json(*moved)) : Result<Json>(moved.error()));
    });
}

} // namespace zuvo::commands
