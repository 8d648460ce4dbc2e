#pragma once
// History and bookmark commands: the caller check and the arguments; the work is in
// services/history and services/bookmarks.

#include "browser/database.h"
#include "commands/binding.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> clear_browsing_data(CommandContext& ctx);
Result<Json> get_history(CommandContext& ctx);
Result<Json> search_history(CommandContext& ctx, std::string query);
Result<JsonText> load_bookmarks(CommandContext& ctx, std::vector<Json> legacy_bookmarks);
Result<Json> save_bookmarks(CommandContext& ctx, std::vector<Json> bookmarks);
Result<Json> clear_history(CommandContext& ctx);
Result<JsonText> import_bookmarks_html(CommandContext& ctx, std::string path);
Result<Json> export_bookmarks_html(CommandContext& ctx, std::string path);

} // namespace zuvo::commands
