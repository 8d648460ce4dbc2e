#include "commands/page.h"

#include "config/labels.h"
#include "services/external_browsers.h"
#include "services/page.h"

namespace zuvo::commands {

Result<Json> get_external_browsers(CommandContext& ctx)
{
    return to_json(TRY(services::external_browsers_for(ctx.app, ctx.state, ctx.label())));
}

Result<Json> open_in_external_browser(CommandContext& ctx, std::optional<std::string> tab_id, std::string browser_id, std::optional<std::string> url)
{
    TRY(services::open_in_external_browser(ctx.app, ctx.state, ctx.label(), ctx.caller.window_label, tab_id,
                                           browser_id, url));
    return Json();
}

Result<Json> focus_browser_tab(CommandContext& ctx, bool pointer_down)
{
    return bridge::not_available("focus_browser_tab");
}

Result<Json> set_page_context_menu_enabled(CommandContext& ctx, bool enabled)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Page context-menu settings are only available to the trusted browser UI" };
    TRY(services::set_page_context_menu_enabled(ctx.app, ctx.state, enabled));
    return Json();
}

Result<Json> open_link_in_new_tab(CommandContext& ctx, std::string url, std::optional<bool> background, std::optional<bool> other_split)
{
    return bridge::not_available("open_link_in_new_tab");
}

Result<Json> open_link_in_tab_folder(CommandContext& ctx, std::string url, std::string folder_id)
{
    return bridge::not_available("open_link_in_tab_folder");
}

Result<Json> get_tab_folders(CommandContext& ctx)
{
    return bridge::not_available("get_tab_folders");
}

Result<Json> open_link_in_new_window(CommandContext& ctx, std::string url)
{
    return bridge::not_available("open_link_in_new_window");
}

Result<Json> sync_page_url(CommandContext& ctx, std::string url, std::string kind)
{
    return bridge::not_available("sync_page_url");
}

} // namespace zuvo::commands
