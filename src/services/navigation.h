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

// The address-input rule first, then the tab; the tab shows the address at once.
Status navigate(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                const std::string& url);
Status go_back(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id);
Status go_forward(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id);
Status reload(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id);
Status stop_loading(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id);
// Highlights the next (or previous) match and answers, on the worker pool, how many the page
// has. Nothing waits on a thread meanwhile; a page that has not answered within
// kFindAnswerLimit fails with "timed out waiting on channel".
void find_in_page(platform::Platform& app, BrowserState& state, const std::string& window, const std::string& tab_id,
                  const std::string& query, bool backwards, std::function<void(Result<std::uint64_t>)> then);

} // namespace zuvo::services
