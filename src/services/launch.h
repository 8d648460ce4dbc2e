#pragma once
// The first start's launch request, handed to the interface once.

#include "browser/launch.h"
#include "browser/tabs.h"
#include "core/result.h"

#include <optional>

namespace zuvo::services {

// The pending request, once: the slot is empty afterwards.
Result<std::optional<LaunchRequest>> take_launch_request(BrowserState& state);

} // namespace zuvo::services
