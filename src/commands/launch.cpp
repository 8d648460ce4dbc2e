#include "commands/launch.h"

#include "browser/tabs.h"
#include "config/labels.h"

namespace zuvo::commands {

// The first start's request, once: the slot is empty afterwards.
Result<Json> take_launch_request(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Launch arguments are only available to the trusted browser UI" };
    auto slot = TRY(lock_or(ctx.state.launch_request, unavailable::launch_request));
    auto request = std::exchange(*slot, std::nullopt);
    return request ? Json(*request) : Json(nullptr);
}

} // namespace zuvo::commands
