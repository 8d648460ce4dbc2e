#pragma once
// Browsing history: visits recorded from page loads, the list the interface shows, its
// search and its clearing. No caller is checked here: the commands do that.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "core/subscribers.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace zuvo::services {

// ---- What the history tells its listeners ---------------------------------------------
// The menu service subscribes once, at start-up.

// The visits changed as the History menu lists them: a visit, a retitle, a clearing, a page's
// icon. Heard on the thread that changed them.
using HistoryChangedEvent = Subscribers<platform::Platform&, BrowserState&>;
HistoryChangedEvent& history_changed();

// The newest 10000 visits, newest first. Takes and releases the database lock.
Result<std::vector<HistoryEntry>> current_history(BrowserState& state);
// Visits whose address or title contains the query, newest first, at most 10000.
Result<std::vector<HistoryEntry>> search_history(BrowserState& state, const std::string& query);
// "browser://history-changed" with the list to every browser window.
void emit_history(platform::Platform& app, const std::vector<HistoryEntry>& entries);

// A finished http(s) page load in a tab that is not private. Failures go to standard error.
void record_history_visit(platform::Platform& app, BrowserState& state, const std::string& url,
                          const std::string& title);
// A title change in a tab that is not private: retitles the newest visit of the address.
// Failures are silent.
void update_history_entry_title(platform::Platform& app, BrowserState& state, const std::string& url,
                                const std::string& title);

// Records the page views' visits and their titles with the two above. Once, at start-up; later
// calls do nothing.
void install_history_recording();

// Deletes every visit, empties the cache, tells every window and the history's listeners.
Status clear_history(platform::Platform& app, BrowserState& state);
// Starts removing the whole persistent page store (the interface's own storage is kept),
// then clears the history.
Status clear_browsing_data(platform::Platform& app, BrowserState& state);

} // namespace zuvo::services
