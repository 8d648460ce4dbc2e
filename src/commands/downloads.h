#pragma once
// Downloads and the downloads popover.

#include "commands/records.h"
#include "command_context.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::commands {

Result<Json> get_downloads(CommandContext& ctx);
Result<Json> reveal_download(CommandContext& ctx, std::string download_id);
Result<Json> control_downloads_popover(CommandContext& ctx, std::string action, SecurityPopoverAnchor anchor);

// ---- For the rest of the core; none of these checks a caller --------------------------

// Where downloads go: the XDG download directory, else "Downloads" in the application data
// directory, else "Downloads" in the temporary directory. Nothing is created.
std::filesystem::path download_directory(platform::Platform& app);
// "browser://downloads-changed" with the whole list, newest first, to every browser window.
// Sends nothing when the list's lock is poisoned.
void emit_downloads(platform::Platform& app, Guarded<std::vector<DownloadEntry>>& downloads);
// Follows a running download's file size every 250 ms on a thread of its own, until its entry
// is no longer downloading or gone. `app` and `downloads` must outlive the thread.
void monitor_download(platform::Platform& app, Guarded<std::vector<DownloadEntry>>& downloads, std::string id,
                      std::filesystem::path path);
// How many monitors are still running; a test waits for none before it drops the state.
std::size_t running_download_monitors();
// Closes and forgets a window's downloads popover, when the window is destroyed.
void drop_downloads_popover(platform::Platform& app, const std::string& window_label);
// Shows a completed download's file in the file manager.
Status reveal_download_file(platform::Platform& app, BrowserState& state, const std::string& download_id);

} // namespace zuvo::commands
