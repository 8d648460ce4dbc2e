#include "commands/menu.h"

#include "config/labels.h"
#include "../menu.h" // the application menu module, not commands/menu.h

namespace zuvo::commands {

Result<Json> sync_tab_position_menu(CommandContext& ctx, std::string position)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Tab position can only be changed from the trusted browser UI" };
    TRY(menu::remember_tab_position(ctx.app, ctx.label(), position));
    return Json();
}

} // namespace zuvo::commands
