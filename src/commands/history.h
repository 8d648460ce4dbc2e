#pragma once
// History and bookmark commands.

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
Result<Json> load_bookmarks(CommandContext& ctx, std::vector<Json> legacy_bookmarks);
Result<Json> save_bookmarks(CommandContext& ctx, std::vector<Json> bookmarks);
Result<Json> clear_history(CommandContext& ctx);
Result<Json> import_bookmarks_html(CommandContext& ctx, std::string path);
Result<Json> export_bookmarks_html(CommandContext& ctx, std::string path);

// ---- For the rest of the core; none of these checks a caller --------------------------

// The held database lock, or "Browser database is unavailable" when it is poisoned. The slot
// may still be empty (before start-up stored the database): callers answer the same sentence.
Result<Guarded<std::optional<BrowserDatabase>>::Lock> database_lock(BrowserState& state);
// The newest 10000 visits, newest first. Takes and releases the database lock.
Result<std::vector<HistoryEntry>> current_history(BrowserState& state);
// "browser://history-changed" with the list to every browser window.
void emit_history(platform::Platform& app, const std::vector<HistoryEntry>& entries);
// Reloads the bookmark tree, sends "browser://bookmarks-changed" to every browser window and
// rebuilds the menus.
Status emit_bookmarks(platform::Platform& app, BrowserState& state);
// A finished http(s) page load in a tab that is not private. Failures go to standard error.
void record_history_visit(platform::Platform& app, BrowserState& state, const std::string& url,
                          const std::string& title);
// A title change in a tab that is not private: retitles the newest visit of the address.
// Failures are silent.
void update_history_entry_title(platform::Platform& app, BrowserState& state, const std::string& url,
                                const std::string& title);
// Rebuilds the Bookmarks and History menus of the application menu. Called with no lock held.
Status refresh_browser_menus(platform::Platform& app, BrowserState& state);

} // namespace zuvo::commands
