#pragma once
// Page security information and its popover.

#include "commands/binding.h"
#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

// All three answer by continuation: the probe once the page has answered, the popover
// commands once the main loop has run them.
void get_page_security_info(const CommandContext& ctx, bridge::Later later, std::string tab_id);
void toggle_page_security_popover(const CommandContext& ctx, bridge::Later later, SecurityPopoverAnchor anchor,
                                  PageSecurityInfo info);
void update_page_security_popover(const CommandContext& ctx, bridge::Later later, SecurityPopoverAnchor anchor,
                                  PageSecurityInfo info);

} // namespace zuvo::commands
