#pragma once
// Downloads and the downloads popover: the caller check and the arguments; the work is in
// services/downloads.

#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <string>

namespace zuvo::commands {

Result<Json> get_downloads(CommandContext& ctx);
Result<Json> reveal_download(CommandContext& ctx, std::string download_id);
Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor);

} // namespace zuvo::commands
