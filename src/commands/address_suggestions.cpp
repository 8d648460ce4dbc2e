#include "commands/address_suggestions.h"

namespace zuvo::commands {

Result<Json> control_address_suggestions_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor,
                                                 std::vector<AddressSuggestionRow> rows, std::uint64_t selected_index)
{
    return bridge::not_available("control_address_suggestions_popover");
}

Result<Json> select_address_suggestion(CommandContext& ctx, std::string url)
{
    return bridge::not_available("select_address_suggestion");
}

} // namespace zuvo::commands
