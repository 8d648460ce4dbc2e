#pragma once
// The address-suggestions popup.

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

Result<Json> control_address_suggestions_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor,
                                                 std::vector<AddressSuggestionRow> rows, std::uint64_t selected_index);
// The same, answered once the popup shows the rows: the interface then knows what Enter
// would open is on screen.
void control_address_suggestions_popover_when_shown(const CommandContext& ctx, bridge::Later later, std::string action,
                                                    SecurityPopoverAnchor anchor,
                                                    std::vector<AddressSuggestionRow> rows,
                                                    std::uint64_t selected_index);
// Answers once the address is saved and loaded.
void select_address_suggestion(const CommandContext& ctx, bridge::Later later, std::string url);

} // namespace zuvo::commands
