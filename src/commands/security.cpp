/*
 * Carries page security details between the interface's records and the services' own types. The
 * probe turns a service's info into a record for the interface; the two popover commands go the
 * other way and take such a record, with an anchor, as arguments. The answers come through
 * callbacks that settle a Later.
 */
#include "commands/security.h"

#include "services/security.h"

namespace zuvo::commands {

namespace {

// The fields are matched by position, so their order must follow services::SecurityInfo. Swapping
// two fields of the same type would still compile and show the wrong state.
services::SecurityInfo popover_info(const PageSecurityInfo& info)
{
    return { info.origin, info.secure_https, info.location, info.camera, info.microphone, info.playing_audio };
}

platform::Rect popover_anchor(const SecurityPopoverAnchor& anchor)
{
    // The interface's coordinates already start below the title bar here (inset 0).
    return { anchor.x, anchor.y, anchor.width, anchor.height };
}

// Keeps a false answer apart from a failure: a Result that holds false answers false, and only an
// error is passed on as one.
Result<Json> shown_answer(const Result<bool>& shown)
{
    return shown ? Result<Json>(Json(*shown)) : Result<Json>(shown.error());
}

} // namespace

void get_page_security_info(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::page_security_info(ctx.app, ctx.state, ctx.label(), tab_id, [later](Result<services::SecurityInfo> info) {
        // Has to return here, because the lines below read the value that a failed Result does not
        // have.
        if (!info)
            return later.settle(info.error());
        // The reverse of popover_info, again by position; a new field has to be added in both
        // places.
        later.settle(to_json(PageSecurityInfo { info->origin, info->secure_https, info->location, info->camera,
                                                info->microphone, info->playing_audio }));
    });
}

void toggle_page_security_popover(const CommandContext& ctx, bridge::Later later, SecurityPopoverAnchor anchor,
                                  PageSecurityInfo info)
{
    // No tab id is passed: the page is described by the info argument.
    services::toggle_security_popover(ctx.app, ctx.label(), popover_anchor(anchor), popover_info(info),
                                      [later](Result<bool> shown) { later.settle(shown_answer(shown)); });
}

void update_page_security_popover(const CommandContext& ctx, bridge::Later later, SecurityPopoverAnchor anchor,
                                  PageSecurityInfo info)
{
    services::update_security_popover(ctx.app, ctx.label(), popover_anchor(anchor), popover_info(info),
                                      [later](Result<bool> shown) { later.settle(shown_answer(shown)); });
}

} // namespace zuvo::commands
