/*
 * Connects the address-suggestion commands to the popup service, passing on the calling web view's
 * label. One form answers when the service call returns; the others hand the service a callback
 * holding the Later, so they return before the answer exists.
 */
#include "commands/address_suggestions.h"

#include "services/address_suggestions.h"

namespace zuvo::commands {

Result<Json> control_address_suggestions_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor,
                                                 std::vector<AddressSuggestionRow> rows, std::uint64_t selected_index)
{
    TRY(services::control_suggestions_popup(ctx.app, ctx.label(), action,
                                            { anchor.x, anchor.y, anchor.width, anchor.height }, std::move(rows),
                                            selected_index));
    return Json(nullptr);
}

void control_address_suggestions_popover_when_shown(const CommandContext& ctx, bridge::Later later, std::string action,
                                                    SecurityPopoverAnchor anchor,
                                                    std::vector<AddressSuggestionRow> rows,
                                                    std::uint64_t selected_index)
{
    auto status = services::control_suggestions_popup(
        ctx.app, ctx.label(), action, { anchor.x, anchor.y, anchor.width, anchor.height }, std::move(rows),
        selected_index, [later] { later.settle(Json(nullptr)); });
    // On failure the callback may never run, so the error must settle the call here. Both copies
    // of the Later share one state, so whichever settles first counts.
    if (!status.ok())
        later.settle(status.error());
}

void select_address_suggestion(const CommandContext& ctx, bridge::Later later, std::string url)
{
    services::select_suggestion(ctx.app, ctx.state, ctx.label(), url, [later](Status done) {
        // Both branches are spelled as Result<Json> because a null answer and an Error share no
        // common type.
        later.settle(done ? Result<Json>(Json(nullptr)) : Result<Json>(done.error()));
    });
}

} // namespace zuvo::commands
