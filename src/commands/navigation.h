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
// These answer once their own save is on disk; navigate loads nothing when it failed.
void navigate(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string url);
// The interface took the caret back with keys pressed after an address was sent.
Result<Json> claim_keyboard(CommandContext& ctx);
void go_back(const CommandContext& ctx, bridge::Later later, std::string tab_id);
void go_forward(const CommandContext& ctx, bridge::Later later, std::string tab_id);
Result<Json> reload(CommandContext& ctx, std::string tab_id);
void stop_loading(const CommandContext& ctx, bridge::Later later, std::string tab_id);
// Answers by continuation: neither the capture nor the open save panel holds a thread.
void save_full_page_screenshot(const CommandContext& ctx, bridge::Later later, std::string tab_id);

} // namespace zuvo::commands
