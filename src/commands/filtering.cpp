#include "commands/filtering.h"

#include "config/labels.h"
#include "services/filtering.h"

namespace zuvo::commands {

namespace {

constexpr const char* kOnlyTrustedUi = "Filter settings are only available to the trusted browser UI";
constexpr const char* kUpdatesOnlyTrustedUi = "Filter updates are only available to the trusted browser UI";

} // namespace

Result<Json> get_filter_settings(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kOnlyTrustedUi };
    return TRY(services::filter_settings_view(ctx.state)).to_json();
}

Result<Json> set_filtering_enabled(CommandContext& ctx, bool enabled)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kOnlyTrustedUi };
    return TRY(services::set_filtering_enabled(ctx.app, ctx.state, enabled)).to_json();
}

Result<Json> set_filter_site_exception(CommandContext& ctx, std::string domain, bool enabled)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kOnlyTrustedUi };
    return TRY(services::set_filter_site_exception(ctx.app, ctx.state, domain, enabled)).to_json();
}

Result<Json> update_filter_list(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUpdatesOnlyTrustedUi };
    return TRY(services::update_filter_list(ctx.app, ctx.state)).to_json();
}

} // namespace zuvo::commands
