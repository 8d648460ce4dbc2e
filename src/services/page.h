#pragma once
// Settings that reach into every page view: the switch of the browser's own page context menu.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

namespace zuvo::services {

// Stores the switch for new page views and pushes it into every open one.
Status set_page_context_menu_enabled(platform::Platform& app, BrowserState& state, bool enabled);

} // namespace zuvo::services
