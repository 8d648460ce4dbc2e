#pragma once
// The first start's launch request, handed to the interface once.

#include "browser/launch.h"
#include "browser/tabs.h"
#include "core/result.h"

#include <functional>
#include <optional>

namespace zuvo::services {

// The pending request, once: the slot is empty afterwards.
Result<std::optional<LaunchRequest>> take_launch_request(BrowserState& state);

// Second launches that arrive while the browser starts would reach an interface that does not
// listen for them yet, and be lost. Once hold_second_launches() has been called, they wait
// until the first interface has taken its own request (release_second_launches()).
void hold_second_launches();
// Runs `deliver` now, or keeps it when launches are held; answers whether it was kept.
bool keep_second_launch(std::function<void()> deliver);
// Ends the hold; the launches kept until now are delivered on the worker pool.
void release_second_launches();

} // namespace zuvo::services
