#pragma once
// Split view and tab drag commands of the calling browser window.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> set_tab_dragging(CommandContext& ctx, bool dragging, std::optional<std::string> tab_id,
                              std::optional<std::string> target_tab_id, std::optional<std::string> drag_type,
                              std::optional<bool> cancelled);
Result<Json> get_split_tabs(CommandContext& ctx);
Result<Json> split_tab(CommandContext& ctx, std::string tab_id, std::string target_tab_id, std::string side);
Result<Json> clear_tab_split(CommandContext& ctx);
Result<Json> resize_tab_split(CommandContext& ctx, std::uint8_t first_pane_percent);
// Answers once the move is saved.
void move_tab_to_new_window(const CommandContext& ctx, bridge::Later later, std::string tab_id);

} // namespace zuvo::commands
