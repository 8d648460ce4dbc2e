#pragma once
// Page security information and its popover.

#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> get_page_security_info(CommandContext& ctx, std::string tab_id);
Result<Json> toggle_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info);
Result<Json> update_page_security_popover(CommandContext& ctx, SecurityPopoverAnchor anchor, PageSecurityInfo info);

} // namespace zuvo::commands
