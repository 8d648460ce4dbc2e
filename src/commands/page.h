#pragma once
// Commands that the scripts in page views call, and the page context-menu switch.

#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> get_external_browsers(CommandContext& ctx);
void open_in_external_browser(const CommandContext& ctx, bridge::Later later, std::optional<std::string> tab_id,
                              std::string browser_id, std::optional<std::string> url);
Result<Json> focus_browser_tab(CommandContext& ctx, bool pointer_down);
Result<Json> set_page_context_menu_enabled(CommandContext& ctx, bool enabled);
Result<Json> open_link_in_new_tab(CommandContext& ctx, std::string url, std::optional<bool> background,
                                  std::optional<bool> other_split);
// These two answer by continuation, once the window's interface has told its folders.
void open_link_in_tab_folder(const CommandContext& ctx, bridge::Later later, std::string url, std::string folder_id);
void get_tab_folders(const CommandContext& ctx, bridge::Later later);
Result<Json> open_link_in_new_window(CommandContext& ctx, std::string url);
Result<Json> sync_page_url(CommandContext& ctx, std::string url, std::string kind);

} // namespace zuvo::commands
