/*
 * Packs the message, its progress counts and the dark flag into one StatusLine for the calling
 * window.
 */
#include "commands/status_toast.h"

#include "services/status_toast.h"

namespace zuvo::commands {

Result<Json> set_status_toast(CommandContext& ctx, std::string message, std::optional<std::uint64_t> completed,
                              std::optional<std::uint64_t> total, bool dark)
{
    // The counts stay optional, so a line without progress differs from one at 0 of 0.
    TRY(services::set_status_toast(ctx.app, ctx.state, ctx.label(),
                                   StatusLine { std::move(message), completed, total, dark }));
    return Json();
}

} // namespace zuvo::commands
