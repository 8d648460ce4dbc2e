#include "commands/downloads.h"

namespace zuvo::commands {

Result<Json> get_downloads(CommandContext& ctx)
{
    return bridge::not_available("get_downloads");
}

Result<Json> reveal_download(CommandContext& ctx, std::string download_id)
{
    return bridge::not_available("reveal_download");
}

Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor)
{
    return bridge::not_available("control_downloads_popover");
}

} // namespace zuvo::commands
