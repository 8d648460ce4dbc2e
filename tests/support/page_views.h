// Page views in a real GTK platform for the GUI tests: the platform behind a bare interface
// page, scripts evaluated in a page's own world, and page views closed between tests.
// Header only: zuvo_test_support does not link the platform.

#pragma once

#include "core/result.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "support/time_limits.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::testing {

// A GTK platform on `root`'s "data" and "cache" folders whose interface is a bare page.
inline Result<std::unique_ptr<platform::Platform>>
create_bare_platform(const std::filesystem::path& root, std::vector<platform::PrebuiltRuleList> prebuilt = {})
{
    auto created = platform::create_gtk_platform({ root / "data", root / "cache", false, std::move(prebuilt) });
    if (!created.ok())
        return created;
    created.value()->set_asset_provider([](const std::string&) -> std::optional<platform::AssetResponse> {
        return platform::AssetResponse { "<!doctype html><title>ui</title>", "text/html", {} };
    });
    return created;
}

// Evaluates `script` in the page's own world of view `label`, turning the loop at most `limit`.
inline Result<std::string> eval_in_page(platform::Platform& app, const std::string& label, const std::string& script,
                                        std::chrono::milliseconds limit)
{
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    TRY(app.evaluate_script(
        label, script, [answer](Result<std::string> r) { *answer = std::move(r); }, platform::ScriptWorld::Page));
    if (!platform::run_loop_until([&] { return answer->has_value(); }, limit)) {
        note_seen("no answer from " + label + " to " + script);
        return Error { "no answer" };
    }
    const auto& result = **answer;
    note_seen(label + " answered " + (result.ok() ? result.value() : "error " + result.message()) + " to " + script);
    return std::move(**answer);
}

// Closes every page view ("page-…"), leaving the windows.
inline void close_page_views(platform::Platform& app)
{
    for (const auto& label : app.view_labels())
        if (label.starts_with("page-"))
            (void)app.close_view(label);
}

} // namespace zuvo::testing
