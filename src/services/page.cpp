#include "services/page.h"

#include "page_scripts.h"
#include "webviews.h"

#include <atomic>
#include <string>

namespace zuvo::services {

Status set_page_context_menu_enabled(platform::Platform& app, BrowserState& state, bool enabled)
{
    // New page views take the switch from here; open ones are told below.
    state.page_context_menu_enabled.store(enabled, std::memory_order_release);
    auto tabs = state.tabs.lock();
    if (!tabs)
        return Error { "Browser state is unavailable" };
    const std::string script = context_menu_flag_script(enabled);
    for (const auto& tab : *tabs) {
        const std::string label = "page-" + tab.id;
        // A restored tab that has not been shown has no page to tell: a script would start a
        // web process for each of them (a thousand at once with a large session). Its load
        // sets the switch when it is first shown.
        if (app.has_view(label) && !page_load_deferred(label))
            (void)app.run_script(label, script);
    }
    return {};
}

} // namespace zuvo::services
