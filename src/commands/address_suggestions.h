#pragma once
// The address-suggestions popup.

#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> control_address_suggestions_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor,
                                                 std::vector<AddressSuggestionRow> rows, std::uint64_t selected_index);
Result<Json> select_address_suggestion(CommandContext& ctx, std::string url);

} // namespace zuvo::commands
