/*
 * Moves the pending launch request out and empties its slot under one lock, so two callers cannot
 * both get it.
 */
#include "services/launch.h"

#include <utility>

namespace zuvo::services {

Result<std::optional<LaunchRequest>> take_launch_request(BrowserState& state)
{
    auto slot = TRY(lock_or(state.launch_request, unavailable::launch_request));
    return std::exchange(*slot, std::nullopt);
}

} // namespace zuvo::services
