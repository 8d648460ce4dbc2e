#pragma once
// Commands that keep the application menu in step with the interface.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> sync_tab_position_menu(CommandContext& ctx, std::string position);

} // namespace zuvo::commands
