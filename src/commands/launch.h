/*
 * Declares one command that is more than a read: a call also releases held second launches and
 * reports the calling window's interface ready.
 */
#pragma once
// The pending launch request.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> take_launch_request(CommandContext& ctx);

} // namespace zuvo::commands
