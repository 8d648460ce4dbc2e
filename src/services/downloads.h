#pragma once
// Downloads: where they go, the list every browser window shows, the progress of a running
// one, showing a finished file and the downloads popover of each browser window. No caller is
// checked here: the commands do that.

#include "browser/records.h"
#include "browser/tabs.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/platform.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

// The whole list, newest first.
Result<std::vector<DownloadEntry>> downloads_list(BrowserState& state);
// The list as the interface reads it.
Json downloads_json(const std::vector<DownloadEntry>& entries);

// Shows, toggles, updates or closes ("show", "toggle", "update", "close") the window's
// downloads popover under `anchor` with the newest eight downloads; answers whether it is
// shown afterwards. Any thread but the main one: the popover is handled there.
Result<bool> control_downloads_popover(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                       const std::string& action, const SecurityPopoverAnchor& anchor);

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
// A page view's download: its entry heads the list and its file goes to the download
// directory under a name no other entry has; answers that path, or nothing to refuse it.
std::optional<std::string> start_page_download(platform::Platform& app, BrowserState& state,
                                               const platform::DownloadRequest& request);
// The engine's download ended: its entry is completed or failed.
void finish_page_download(platform::Platform& app, BrowserState& state, const platform::DownloadFinished& finished);
// Hands the page views' downloads to the two above and drops a closed window's popover. Once,
// at start-up; later calls do nothing.
void install_downloads();

// Closes and forgets a window's downloads popover, when the window is destroyed.
void drop_downloads_popover(platform::Platform& app, const std::string& window_label);
// Shows a completed download's file in the file manager.
Status reveal_download_file(platform::Platform& app, BrowserState& state, const std::string& download_id);

} // namespace zuvo::services
