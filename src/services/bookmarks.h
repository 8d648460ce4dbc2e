#pragma once
// The bookmark tree: loaded (with the one-time move of the interface's old tree), saved,
// imported from and exported to bookmark HTML files, and sent to the browser windows.
// No caller is checked here: the commands do that.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "core/subscribers.h"
#include "platform/platform.h"

#include <functional>
#include <string>
#include <vector>

namespace zuvo::services {

// ---- What the bookmarks tell their listeners ------------------------------------------
// The menu service subscribes once, at start-up.

// What the listeners show of a tree: each adds its own step, which runs on the main thread
// once the windows have heard of the tree (or, for start-up's early tree, when the first load
// takes it, and never when that tree is stale). A step's failure is the change's.
using BookmarksShown = std::vector<std::function<Status()>>;
// A tree loaded, saved, imported or given a page's icon, heard on the thread that holds it,
// often a worker: a listener makes there whatever a large tree costs (the menu's items of
// 200,000 bookmarks take a tenth of a second), so that the main thread only shows it.
using BookmarksChangedEvent = Subscribers<platform::Platform&, const std::vector<BookmarkNode>&, BookmarksShown&>;
BookmarksChangedEvent& bookmarks_changed();

// Reloads the bookmark tree, sends "browser://bookmarks-changed" to every browser window and
// shows it to the listeners.
Status emit_bookmarks(platform::Platform& app, BrowserState& state);
// Reloads the tree and shows it to the listeners only: the windows hear nothing.
Status show_bookmarks(platform::Platform& app, BrowserState& state);

// Start-up: begins a read of the stored tree on a connection of its own, and finishes it on the
// blocking pool, written as the first load_bookmarks answers it. Called once the store is open.
void read_bookmarks_ahead(platform::Platform& app, BrowserState& state);

// The three below run on a worker: they hand only the listeners' showing and the events to the
// main thread.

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
