#pragma once
// A window's status line over its pages. The interface draws in its own view, which lies
// under the page views, so over a website it sends the line here and the platform shows it
// above the pages, in the bottom right corner of the window's page slot, following the slot
// when it moves. No caller is checked here: the command does that.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <string>

namespace zuvo::services {

inline constexpr const char* kInvalidStatusToast = "Invalid status toast request";

// Shows the line, or hides it when it has neither text nor progress. A progress row needs
// both figures, completed at most total; anything else is refused and changes nothing.
Status set_status_toast(platform::Platform& app, BrowserState& state, const std::string& window,
                        const StatusLine& line);
// Lays the window's shown line again at its page slot; nothing when none is shown.
Status place_status_toast(platform::Platform& app, BrowserState& state, const std::string& window);
// The window has gone: its line is forgotten (the platform's toast went with it).
void forget_status_toast(BrowserState& state, const std::string& window);
// Forgets the line of each browser window that closes. Once, at start-up; later calls do nothing.
void install_status_toast();

} // namespace zuvo::services
