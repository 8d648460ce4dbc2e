#pragma once
// Downloads and the downloads popover.

#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> get_downloads(CommandContext& ctx);
Result<Json> reveal_download(CommandContext& ctx, std::string download_id);
Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor);

} // namespace zuvo::commands
