/*
 * Passes tab commands to the services for the calling window. Commands that change the tabs hand
 * over a callback made by one helper, which settles the Later with whatever the service answers.
 * The state read, the developer tools switch, the settings switch and the view bounds answer when
 * the handler returns instead.
 */
#include "commands/tabs.h"

#include "services/tabs.h"

namespace zuvo::commands {

Result<Json> get_browser_state(CommandContext& ctx)
{
    return services::get_browser_state(ctx.state, ctx.label());
}

Result<Json> toggle_devtools(CommandContext& ctx)
{
    TRY(services::toggle_devtools(ctx.app, ctx.state, ctx.label()));
    return Json();
}

namespace {

// The answer of a tab change, settled once its save is done.
services::Answer settle(bridge::Later later)
{
    // The answer is passed on whole, value or error, so no branch is needed. The helper takes
    // later by value and the lambda copies it, so the callback can outlive the handler.
    return [later](Result<Json> answer) { later.settle(std::move(answer)); };
}

} // namespace

// A missing order list is passed on as missing, which the service can tell from an empty one.
void cycle_tab(const CommandContext& ctx, bridge::Later later, bool backwards,
               std::optional<std::vector<std::string>> ordered_tab_ids, std::optional<std::uint64_t> known_revision)
{
    services::cycle_tab(ctx.app, ctx.state, ctx.label(), backwards, ordered_tab_ids, known_revision, settle(later));
}

void create_tab(const CommandContext& ctx, bridge::Later later, std::optional<bool> private_)
{
    // A missing flag counts as false, so a tab is private only when the caller asks for it.
    services::create_tab(ctx.app, ctx.state, ctx.label(), private_.value_or(false), settle(later));
}

void select_tab(const CommandContext& ctx, bridge::Later later, std::string tab_id,
                std::optional<std::uint64_t> known_revision)
{
    services::select_tab(ctx.app, ctx.state, ctx.label(), tab_id, known_revision, settle(later));
}

void reorder_tabs(const CommandContext& ctx, bridge::Later later, std::vector<std::string> tab_ids)
{
    services::reorder_tabs(ctx.app, ctx.state, ctx.label(), tab_ids, settle(later));
}

void close_tab(const CommandContext& ctx, bridge::Later later, std::optional<std::string> tab_id)
{
    // The tab id may be missing; it goes on that way, and no tab is picked here.
    services::close_tab(ctx.app, ctx.state, ctx.label(), tab_id, settle(later));
}

Result<Json> set_settings_open(CommandContext& ctx, bool open_)
{
    TRY(services::set_settings_open(ctx.app, ctx.state, ctx.label(), open_));
    return Json();
}

Result<Json> set_view_bounds(CommandContext& ctx, double x, double y, double width, double height)
{
    // The four numbers are all doubles, so a swapped pair would compile; they go on without
    // rounding.
    TRY(services::set_view_bounds(ctx.app, ctx.state, ctx.label(), x, y, width, height));
    return Json();
}

void reopen_closed_tab(const CommandContext& ctx, bridge::Later later)
{
    services::reopen_closed_tab(ctx.app, ctx.state, ctx.label(), settle(later));
}

} // namespace zuvo::commands
