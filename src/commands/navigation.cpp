#include "commands/navigation.h"

namespace zuvo::commands {

Result<Json> find_in_page(CommandContext& ctx, std::string tab_id, std::string query, bool backwards)
{
    return bridge::not_available("find_in_page");
}

Result<Json> get_tab_favicon(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("get_tab_favicon");
}

Result<Json> navigate(CommandContext& ctx, std::string tab_id, std::string url)
{
    return bridge::not_available("navigate");
}

Result<Json> go_back(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("go_back");
}

Result<Json> go_forward(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("go_forward");
}

Result<Json> reload(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("reload");
}

Result<Json> stop_loading(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("stop_loading");
}

Result<Json> save_full_page_screenshot(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("save_full_page_screenshot");
}

} // namespace zuvo::commands
