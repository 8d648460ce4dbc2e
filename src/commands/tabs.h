#pragma once
// Tab commands: the tabs of the calling browser window.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> get_browser_state(CommandContext& ctx);
Result<Json> toggle_devtools(CommandContext& ctx);
// The switches answer only what changed when the interface names the numbered snapshot it holds.
Result<Json> cycle_tab(CommandContext& ctx, bool backwards, std::optional<std::vector<std::string>> ordered_tab_ids,
                       std::optional<std::uint64_t> known_revision = std::nullopt);
Result<Json> create_tab(CommandContext& ctx, std::optional<bool> private_);
Result<Json> select_tab(CommandContext& ctx, std::string tab_id,
                        std::optional<std::uint64_t> known_revision = std::nullopt);
Result<Json> reorder_tabs(CommandContext& ctx, std::vector<std::string> tab_ids);
Result<Json> close_tab(CommandContext& ctx, std::string tab_id);
Result<Json> set_settings_open(CommandContext& ctx, bool open_);
Result<Json> set_view_bounds(CommandContext& ctx, double x, double y, double width, double height);
Result<Json> reopen_closed_tab(CommandContext& ctx);

} // namespace zuvo::commands
