#pragma once
// Commands on one tab's page view: navigation, find, favicon and full-page capture.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

// Answers by continuation: the page has a time limit, and its wait holds no thread.
void find_in_page(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string query,
                  bool backwards);
void get_tab_favicon(const CommandContext& ctx, bridge::Later later, std::string tab_id);
Result<Json> navigate(CommandContext& ctx, std::string tab_id, std::string url);
Result<Json> go_back(CommandContext& ctx, std::string tab_id);
Result<Json> go_forward(CommandContext& ctx, std::string tab_id);
Result<Json> reload(CommandContext& ctx, std::string tab_id);
Result<Json> stop_loading(CommandContext& ctx, std::string tab_id);
Result<Json> save_full_page_screenshot(CommandContext& ctx, std::string tab_id);

} // namespace zuvo::commands
