#include "commands/status_toast.h"

#include "config/labels.h"
#include "services/status_toast.h"

namespace zuvo::commands {

Result<Json> set_status_toast(CommandContext& ctx, std::string message, std::optional<std::uint64_t> completed,
                              std::optional<std::uint64_t> total, bool dark)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "The status line is only available to the trusted browser UI" };
    TRY(services::set_status_toast(ctx.app, ctx.state, ctx.label(),
                                   StatusLine { std::move(message), completed, total, dark }));
    return Json();
}

} // namespace zuvo::commands
