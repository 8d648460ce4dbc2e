#pragma once
// Content-filter settings commands.

#include "browser/filtering.h"
#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

// Writes the file, swaps the shared settings, then gives every page view the new rules.
Result<FilterSettingsView> commit_filter_settings(platform::Platform& app, BrowserState& state, FilterSettings settings);

Result<Json> get_filter_settings(CommandContext& ctx);
Result<Json> set_filtering_enabled(CommandContext& ctx, bool enabled);
Result<Json> set_filter_site_exception(CommandContext& ctx, std::string domain, bool enabled);
Result<Json> update_filter_list(CommandContext& ctx);

} // namespace zuvo::commands
