/*
 * Passes the download commands on to the services and turns what comes back into JSON. A failed
 * service call leaves the handler through TRY, so an answer is built only after success.
 */
#include "commands/downloads.h"

#include "services/downloads.h"

namespace zuvo::commands {

Result<Json> get_downloads(CommandContext& ctx)
{
    return services::downloads_json(TRY(services::downloads_list(ctx.state)));
}

Result<Json> reveal_download(CommandContext& ctx, std::string download_id)
{
    TRY(services::reveal_download_file(ctx.app, ctx.state, download_id));
    return Json(nullptr);
}

Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor)
{
    // The service's own result is the answer here, where a reveal answers null.
    return Json(TRY(services::control_downloads_popover(ctx.app, ctx.state, ctx.label(), action, anchor)));
}

} // namespace zuvo::commands
