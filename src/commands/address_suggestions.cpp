#include "commands/address_suggestions.h"

#include "config/labels.h"
#include "services/address_suggestions.h"

namespace zuvo::commands {

Result<Json> control_address_suggestions_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor,
                                                 std::vector<AddressSuggestionRow> rows, std::uint64_t selected_index)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Address suggestions require the trusted browser UI" };
    TRY(services::control_suggestions_popup(ctx.app, ctx.label(), action,
                                            { anchor.x, anchor.y, anchor.width, anchor.height }, std::move(rows),
                                            selected_index));
    return Json(nullptr);
}

Result<Json> select_address_suggestion(CommandContext& ctx, std::string url)
{
    TRY(services::select_suggestion(ctx.app, ctx.state, ctx.label(), url));
    return Json(nullptr);
}

} // namespace zuvo::commands
