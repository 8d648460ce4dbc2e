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
// The commands that change tabs answer by continuation, once their own save is on disk.
// The switches answer only what changed when the interface names the numbered snapshot it holds.
void cycle_tab(const CommandContext& ctx, bridge::Later later, bool backwards,
               std::optional<std::vector<std::string>> ordered_tab_ids, std::optional<std::uint64_t> known_revision);
void create_tab(const CommandContext& ctx, bridge::Later later, std::optional<bool> private_);
void select_tab(const CommandContext& ctx, bridge::Later later, std::string tab_id,
                std::optional<std::uint64_t> known_revision);
void reorder_tabs(const CommandContext& ctx, bridge::Later later, std::vector<std::string> tab_ids);
void close_tab(const CommandContext& ctx, bridge::Later later, std::optional<std::string> tab_id);
Result<Json> set_settings_open(CommandContext& ctx, bool open_);
Result<Json> set_view_bounds(CommandContext& ctx, double x, double y, double width, double height);
void reopen_closed_tab(const CommandContext& ctx, bridge::Later later);

} // namespace zuvo::commands
