/*
 * Hands the calling window's label and its tab position to the menu service, and answers null or
 * the service's error.
 */
#include "commands/menu.h"

#include "services/menu.h"

namespace zuvo::commands {

Result<Json> sync_tab_position_menu(CommandContext& ctx, std::string position)
{
    TRY(menu::remember_tab_position(ctx.app, ctx.label(), position));
    return Json();
}

} // namespace zuvo::commands
