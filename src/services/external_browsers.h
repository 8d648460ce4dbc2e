#pragma once
// Handing a page or a link to another installed browser: the list of the desktop's https
// handlers, the user's consent for a link a page asks to open there, and the launch.

#include "browser/external.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

inline constexpr std::chrono::seconds kConsentLimit { 300 };

// The installed browsers, this one left out, sorted by name. Built fresh on every call.
std::vector<ExternalBrowser> installed_browsers(platform::Platform& app);

// Lists them for the interface or a page (a page only through the page-action checks).
Result<std::vector<ExternalBrowser>> external_browsers_for(platform::Platform& app, BrowserState& state,
                                                           const std::string& caller_label);

// Opens the tab's page (no url) or a link (url) in the browser with that id. A page that
// opens a link other than its own address asks the user first, in a dialog on
// `caller_window`, for at most `consent_limit`. `then` gets the outcome once; no thread
// waits for the user meanwhile.
void open_in_external_browser(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                              const std::string& caller_window, const std::optional<std::string>& tab_id,
                              const std::string& browser_id, const std::optional<std::string>& url,
                              std::function<void(Status)> then,
                              std::chrono::milliseconds consent_limit = kConsentLimit);

} // namespace zuvo::services
