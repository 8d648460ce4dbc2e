#pragma once
// Content filtering: the settings the interface shows, switching it on and off, the site
// exceptions and the EasyList update. Every change writes the file, swaps the shared settings
// and gives every page view the new rules. No caller is checked here: the commands do that.

#include "browser/filtering.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <string>

namespace zuvo::services {

// Writes the file, swaps the shared settings, then gives every page view the new rules.
Result<FilterSettingsView> commit_filter_settings(platform::Platform& app, BrowserState& state,
                                                  FilterSettings settings);

Result<FilterSettingsView> filter_settings_view(BrowserState& state);
// Any thread but the main one: the rules are compiled on the way.
Result<FilterSettingsView> set_filtering_enabled(platform::Platform& app, BrowserState& state, bool enabled);
Result<FilterSettingsView> set_filter_site_exception(platform::Platform& app, BrowserState& state,
                                                     const std::string& domain, bool enabled);
// Downloads EasyList, reporting "browser://filter-update-progress", and swaps it in.
Result<FilterSettingsView> update_filter_list(platform::Platform& app, BrowserState& state);

} // namespace zuvo::services
