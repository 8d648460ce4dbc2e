#include "commands/tabs.h"

#include "config/labels.h"
#include "services/tabs.h"

namespace zuvo::commands {

namespace {

Status trusted(const CommandContext& ctx, const char* refusal)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { refusal };
    return {};
}

} // namespace

Result<Json> get_browser_state(CommandContext& ctx)
{
    TRY(trusted(ctx, "Browser state is only available to the trusted UI"));
    return Json(TRY(services::get_browser_state(ctx.state, ctx.label())));
}

Result<Json> toggle_devtools(CommandContext& ctx)
{
    TRY(trusted(ctx, "Developer tools are only available to browser windows"));
    TRY(services::toggle_devtools(ctx.app, ctx.state, ctx.label()));
    return Json();
}

Result<Json> cycle_tab(CommandContext& ctx, bool backwards, std::optional<std::vector<std::string>> ordered_tab_ids,
                       std::optional<std::uint64_t> known_revision)
{
    TRY(trusted(ctx, "Tabs can only be cycled from the trusted browser UI"));
    return services::cycle_tab(ctx.app, ctx.state, ctx.label(), backwards, ordered_tab_ids, known_revision);
}

Result<Json> create_tab(CommandContext& ctx, std::optional<bool> private_)
{
    TRY(trusted(ctx, "Tabs can only be created from the trusted browser UI"));
    return Json(TRY(services::create_tab(ctx.app, ctx.state, ctx.label(), private_.value_or(false))));
}

Result<Json> select_tab(CommandContext& ctx, std::string tab_id, std::optional<std::uint64_t> known_revision)
{
    TRY(trusted(ctx, "Tabs can only be selected from the trusted browser UI"));
    return services::select_tab(ctx.app, ctx.state, ctx.label(), tab_id, known_revision);
}

Result<Json> reorder_tabs(CommandContext& ctx, std::vector<std::string> tab_ids)
{
    TRY(trusted(ctx, "Tabs can only be reordered from the trusted browser UI"));
    return Json(TRY(services::reorder_tabs(ctx.app, ctx.state, ctx.label(), tab_ids)));
}

Result<Json> close_tab(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, "Tabs can only be closed from the trusted browser UI"));
    return Json(TRY(services::close_tab(ctx.app, ctx.state, ctx.label(), tab_id)));
}

Result<Json> set_settings_open(CommandContext& ctx, bool open_)
{
    TRY(trusted(ctx, "Settings are only available to the trusted browser UI"));
    TRY(services::set_settings_open(ctx.app, ctx.state, ctx.label(), open_));
    return Json();
}

Result<Json> set_view_bounds(CommandContext& ctx, double x, double y, double width, double height)
{
    TRY(trusted(ctx, "View bounds are only available to the trusted browser UI"));
    TRY(services::set_view_bounds(ctx.app, ctx.state, ctx.label(), x, y, width, height));
    return Json();
}

Result<Json> reopen_closed_tab(CommandContext& ctx)
{
    TRY(trusted(ctx, "Tabs can only be reopened from the trusted browser UI"));
    return Json(TRY(services::reopen_closed_tab(ctx.app, ctx.state, ctx.label())));
}

} // namespace zuvo::commands
