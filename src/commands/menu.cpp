#include "commands/menu.h"

namespace zuvo::commands {

Result<Json> sync_tab_position_menu(CommandContext& ctx, std::string position)
{
    return bridge::not_available("sync_tab_position_menu");
}

} // namespace zuvo::commands
