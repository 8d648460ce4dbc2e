#include "commands/launch.h"

#include "config/labels.h"
#include "services/launch.h"

namespace zuvo::commands {

// The first start's request, once: the slot is empty afterwards.
Result<Json> take_launch_request(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Launch arguments are only available to the trusted browser UI" };
    auto request = TRY(services::take_launch_request(ctx.state));
    return request ? Json(*request) : Json(nullptr);
}

} // namespace zuvo::commands
