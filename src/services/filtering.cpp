/*
 * Each change takes the change gate, copies the shared settings, edits the copy, validates its
 * rules where needed and commits it. The shared settings stay as they were until the commit
 * replaces them, so an error before that drops only the copy. The list update downloads before it
 * takes the gate. The gate comes first and the settings lock second, the latter held just for a
 * copy, a view or the swap.
 */
#include "services/filtering.h"

#include "browser/filtering.h"
#include "browser/tabs.h"
#include "core/pools.h"
#include "core/utf8.h"
#include "events.h"
#include "rule_lists.h"
#include "webviews.h"

#include <chrono>
#include <mutex>

namespace zuvo::services {

namespace {

constexpr const char* kNotInitialized = "Filter settings are not initialized";

// Changes are serialised from the copy of the settings to the swap, so two overlapping
// changes can neither interleave their file writes nor drop one another's update.
std::mutex g_filter_change_gate;

// Returns a copy and gives up the settings lock on return, so the caller can edit and validate
// without blocking readers.
Result<FilterSettings> copy_settings(BrowserState& state)
{
    auto settings = TRY(state.lock_filter_settings());
    if (!*settings)
        return Error { kNotInitialized };
    return **settings;
}

void report_progress(platform::Platform& app, const FilterUpdateProgress& progress)
{
    events::filter_update_progress(app, progress.to_json());
}

} // namespace

// Takes no gate itself: the changes below call it with g_filter_change_gate held, and a std::mutex
// must not be locked twice by one thread.
Result<FilterSettingsView> commit_filter_settings(platform::Platform& app, BrowserState& state, FilterSettings settings)
{
    std::filesystem::path path;
    {
        auto stored = state.filter_settings_path.lock();
        if (!stored || !*stored)
            return Error { unavailable::filter_settings_path };
        path = **stored;
    }
    // The order in which the stored lists were used goes with the settings: the first change after
    // a start keeps the lists used before it instead of compiling them again later.
    settings.recent_rule_lists = rule_lists_by_use(settings.compiled_rules);
    // Written before the swap: when the write fails, the shared settings and the pages keep the
    // old state.
    TRY(FilterSettings::persist(settings, path));
    // The view, the rules and the switch are copied out now, because the swap moves the settings
    // away.
    FilterSettingsView view = FilterSettingsView::of(settings);
    std::string rules = settings.compiled_rules;
    bool enabled = settings.enabled;
    {
        auto current = TRY(state.lock_filter_settings());
        *current = std::move(settings);
    }
    update_filter_on_all_pages(app, enabled, rules);
    // Each EasyList-sized list takes tens of megabytes in the store.
    remove_unused_rule_lists(app, rules);
    return view;
}

Result<FilterSettingsView> filter_settings_view(BrowserState& state)
{
    auto settings = TRY(state.lock_filter_settings());
    if (!*settings)
        return Error { kNotInitialized };
    return FilterSettingsView::of(**settings);
}

Result<FilterSettingsView> set_filtering_enabled(platform::Platform& app, BrowserState& state, bool enabled)
{
    std::lock_guard gate(g_filter_change_gate);
    FilterSettings settings = TRY(copy_settings(state));
    settings.enabled = enabled;
    // Switching off skips the validation, so rules that do not compile cannot keep filtering on.
    if (enabled)
        TRY(validate_filter_rules(app, settings.compiled_rules));
    return commit_filter_settings(app, state, std::move(settings));
}

Result<FilterSettingsView> set_filter_site_exception(platform::Platform& app, BrowserState& state,
                                                     const std::string& domain, bool enabled)
{
    std::lock_guard gate(g_filter_change_gate);
    FilterSettings settings = TRY(copy_settings(state));
    TRY(FilterSettings::set_exception(settings, domain, enabled));
    TRY(validate_filter_rules(app, settings.compiled_rules));
    return commit_filter_settings(app, state, std::move(settings));
}

Result<FilterSettingsView> update_filter_list(platform::Platform& app, BrowserState& state)
{
    report_progress(app, { "downloading", 0, std::nullopt });

    auto downloaded = spawn_blocking_and_wait([&app] {
        return download_filter_list([&app](const FilterUpdateProgress& progress) { report_progress(app, progress); });
    });
    // Two results are nested: the outer one fails when the task itself fails, the inner one when
    // the download does.
    if (!downloaded.ok())
        return Error { "EasyList download task failed: " + downloaded.message() };
    std::string list = TRY(std::move(downloaded).value());
    if (!is_valid_utf8(list))
        return Error { "EasyList update was not valid UTF-8; the current list was kept" };

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which is stored as 0 instead of wrapping to
    // a huge unsigned number.
    std::uint64_t now = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;

    // Taken after the download, so a slow network holds up no other change and the copy below
    // includes changes made meanwhile.
    std::lock_guard gate(g_filter_change_gate);
    FilterSettings settings = TRY(copy_settings(state));
    TRY(FilterSettings::replace_list(settings, list, now));
    TRY(validate_filter_rules(app, settings.compiled_rules));
    FilterSettingsView view = TRY(commit_filter_settings(app, state, std::move(settings)));
    // Sent after the commit succeeded; a failure at any earlier step returns its error without a
    // "complete" report.
    report_progress(app, { "complete", 0, 0 });
    return view;
}

} // namespace zuvo::services
