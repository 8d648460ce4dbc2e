#pragma once
// The status line of the calling browser window, shown over its pages.

#include "command_context.h"
#include "commands/binding.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zuvo::commands {

Result<Json> set_status_toast(CommandContext& ctx, std::string message, std::optional<std::uint64_t> completed,
                              std::optional<std::uint64_t> total, bool dark);

} // namespace zuvo::commands
