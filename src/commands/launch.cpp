#include "commands/launch.h"

namespace zuvo::commands {

Result<Json> take_launch_request(CommandContext& ctx)
{
    return bridge::not_available("take_launch_request");
}

} // namespace zuvo::commands
