#include "commands/launch.h"

#include "services/launch.h"

namespace zuvo::commands {

// The first start's request, once: the slot is empty afterwards.
Result<Json> take_launch_request(CommandContext& ctx)
{
    auto request = TRY(services::take_launch_request(ctx.state));
    // This interface listens for launch events now: second launches held since start-up go out.
    services::release_second_launches();
    // It asks once it has the window's tabs and has put the keyboard where it wants it: what
    // was typed at the window meanwhile reaches it now.
    (void)ctx.app.interface_ready(ctx.label());
    return request ? Json(*request) : Json(nullptr);
}

} // namespace zuvo::commands
