#pragma once
// Content-filter settings commands: the caller check; the work is in services/filtering.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <string>

namespace zuvo::commands {

Result<Json> get_filter_settings(CommandContext& ctx);
Result<Json> set_filtering_enabled(CommandContext& ctx, bool enabled);
Result<Json> set_filter_site_exception(CommandContext& ctx, std::string domain, bool enabled);
Result<Json> update_filter_list(CommandContext& ctx);

} // namespace zuvo::commands
