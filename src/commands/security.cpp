#include "commands/security.h"

namespace zuvo::commands {

Result<Json> get_page_security_info(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("get_page_security_info");
}

Result<Json> toggle_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info)
{
    return bridge::not_available("toggle_page_security_popover");
}

Result<Json> update_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info)
{
    return bridge::not_available("update_page_security_popover");
}

} // namespace zuvo::commands
