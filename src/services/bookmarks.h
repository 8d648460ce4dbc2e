#pragma once
// The bookmark tree: loaded (with the one-time move of the interface's old tree), saved,
// imported from and exported to bookmark HTML files, and sent to the browser windows.
// No caller is checked here: the commands do that.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace zuvo::services {

// Reloads the bookmark tree, sends "browser://bookmarks-changed" to every browser window and
// rebuilds the menus.
Status emit_bookmarks(platform::Platform& app, BrowserState& state);

// Start-up: begins a read of the stored tree on a connection of its own, and finishes it on the
// blocking pool, written as the first load_bookmarks answers it. Called once the store is open.
void read_bookmarks_ahead(platform::Platform& app, BrowserState& state);

// The three below run on a worker: they hand only the menu and the events to the main thread.

// The stored tree, as the answer's text; the first call ever moves `legacy` (the interface's
// old tree) in. The first call takes start-up's early answer when the store has not changed
// since it was read (waiting for it while it is made).
Result<JsonText> load_bookmarks(platform::Platform& app, BrowserState& state, const std::vector<BookmarkNode>& legacy);
// Replaces the tree, writing only what changed; the other browser windows hear of it when
// anything did.
Status save_bookmarks(platform::Platform& app, BrowserState& state, const std::string& caller_window,
                      const std::vector<BookmarkNode>& tree);
// Adds the bookmarks of a bookmark HTML file (UTF-8) and answers the whole tree as text; a
// file that would take the tree past kMaxBookmarkCount is refused whole.
Result<JsonText> import_bookmarks_html(platform::Platform& app, BrowserState& state, const std::string& caller_window,
                                       const std::string& path);
// Writes the whole tree as a bookmark HTML file, over a regular file or to a new name only.
Status export_bookmarks_html(BrowserState& state, const std::string& path);

} // namespace zuvo::services
