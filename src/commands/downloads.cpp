#include "commands/downloads.h"

#include "config/labels.h"
#include "services/downloads.h"

namespace zuvo::commands {

namespace {

constexpr const char* kUntrustedCaller = "Downloads are only available to the trusted browser UI";

} // namespace

Result<Json> get_downloads(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUntrustedCaller };
    return services::downloads_json(TRY(services::downloads_list(ctx.state)));
}

Result<Json> reveal_download(CommandContext& ctx, std::string download_id)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUntrustedCaller };
    TRY(services::reveal_download_file(ctx.app, ctx.state, download_id));
    return Json(nullptr);
}

Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kUntrustedCaller };
    return Json(TRY(services::control_downloads_popover(ctx.app, ctx.state, ctx.label(), action, anchor)));
}

} // namespace zuvo::commands
