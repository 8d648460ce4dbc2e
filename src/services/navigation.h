#pragma once
// Navigation in one tab's page view: loading an address, back and forward, reload, stop,
// and find in page. The tab must belong to the given browser window. No caller is checked
// here: the commands do that.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zuvo::services {

// The changes answer `done` on the main thread once their own save is done: nothing, or the
// first failure. A failed save ends the change there: nothing is loaded.
using Done = std::function<void(Status)>;

// What a tab showed before an address was set on it ahead of its load.
struct TabShowing {
    std::string url;
    bool loading = false;
};

// The save that had to come before an address's load failed: the tab shows again what it
// showed before (its window hears of it), unless something else has changed it since. Its
// loading mark does not spin for a load that never starts, and the address it never loaded is
// not saved with it later.
void take_back_address(platform::Platform& app, BrowserState& state, const std::string& window,
                       const std::string& tab_id, const std::string& address, const TabShowing& before);

// The address-input rule first, then the tab; the tab shows the address at once.
void navigate(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
              const std::string& url, Done done);
void go_back(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
             Done done);
void go_forward(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                Done done);
Status reload(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id);
// The window's interface put the caret back in one of its fields with keys pressed after an
// address was sent: the keyboard goes to (or stays with) its view, and a sent address that
// loads after this leaves it there.
Status claim_keyboard(platform::Platform& app, const std::string& window);
void stop_loading(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                  Done done);
// Highlights the next (or previous) match and answers, on the worker pool, how many the page
// has. Nothing waits on a thread meanwhile; a page that has not answered within
// kFindAnswerLimit fails with "timed out waiting on channel".

void find_in_page(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                  const std::string& query, bool backwards, std::function<void(Result<std::uint64_t>)> then);

} // namespace zuvo::services
