/*
 * Passes the filter commands on to the services and answers with the JSON of the object they
 * return. The three commands that change something answer in the same way as the plain read, so
 * their callers get an object back and not null.
 */
#include "commands/filtering.h"

#include "services/filtering.h"

namespace zuvo::commands {

Result<Json> get_filter_settings(CommandContext& ctx)
{
    return TRY(services::filter_settings_view(ctx.state)).to_json();
}

Result<Json> set_filtering_enabled(CommandContext& ctx, bool enabled)
{
    return TRY(services::set_filtering_enabled(ctx.app, ctx.state, enabled)).to_json();
}

Result<Json> set_filter_site_exception(CommandContext& ctx, std::string domain, bool enabled)
{
    return TRY(services::set_filter_site_exception(ctx.app, ctx.state, domain, enabled)).to_json();
}

Result<Json> update_filter_list(CommandContext& ctx)
{
    return TRY(services::update_filter_list(ctx.app, ctx.state)).to_json();
}

} // namespace zuvo::commands
