#include "commands/filtering.h"

namespace zuvo::commands {

Result<Json> get_filter_settings(CommandContext& ctx)
{
    return bridge::not_available("get_filter_settings");
}

Result<Json> set_filtering_enabled(CommandContext& ctx, bool enabled)
{
    return bridge::not_available("set_filtering_enabled");
}

Result<Json> set_filter_site_exception(CommandContext& ctx, std::string domain, bool enabled)
{
    return bridge::not_available("set_filter_site_exception");
}

Result<Json> update_filter_list(CommandContext& ctx)
{
    return bridge::not_available("update_filter_list");
}

} // namespace zuvo::commands
