#include "commands/security.h"

#include "config/labels.h"
#include "services/security.h"

namespace zuvo::commands {

namespace {

constexpr const char* kPopoverRefusal = "Security popovers are only available to the trusted browser UI";

services::SecurityInfo popover_info(const PageSecurityInfo& info)
{
    return { info.origin, info.secure_https, info.location, info.camera, info.microphone, info.playing_audio };
}

platform::Rect popover_anchor(const SecurityPopoverAnchor& anchor)
{
    // The interface's coordinates already start below the title bar here (inset 0).
    return { anchor.x, anchor.y, anchor.width, anchor.height };
}

} // namespace

Result<Json> get_page_security_info(CommandContext& ctx, std::string tab_id)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Security information is only available to the trusted browser UI" };
    auto info = TRY(services::page_security_info(ctx.app, ctx.state, ctx.label(), tab_id));
    return to_json(PageSecurityInfo { info.origin, info.secure_https, info.location, info.camera, info.microphone,
                                      info.playing_audio });
}

Result<Json> toggle_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kPopoverRefusal };
    return Json(
        TRY(services::toggle_security_popover(ctx.app, ctx.label(), popover_anchor(anchor), popover_info(info))));
}

Result<Json> update_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { kPopoverRefusal };
    return Json(
        TRY(services::update_security_popover(ctx.app, ctx.label(), popover_anchor(anchor), popover_info(info))));
}

} // namespace zuvo::commands
