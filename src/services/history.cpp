/*
 * Keeps the visits in the database and brings everything derived from them up to date after a
 * change. A page load or a new title arrives through the subscriptions, changes a row, and then
 * the newest list is read again for the cache, the windows and the History menu. Clearing takes
 * the same path with an empty list. The database is changed first, so a failed write leaves the
 * derived copies alone.
 */
#include "services/history.h"

#include "browser/address.h"
#include "events.h"
#include "services/menu.h"
#include "services/database.h"
#include "webviews.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace zuvo::services {

namespace {

constexpr std::int64_t kHistoryLimit = static_cast<std::int64_t>(kMaxHistoryCache);

// After a visit was recorded or retitled: cache, event, menus. Failures stop it silently.
void history_changed(platform::Platform& app, BrowserState& state)
{
    // The whole list is read again instead of patching the cache, so the cache and the event carry
    // the same database state.
    auto history = current_history(state);
    if (!history)
        return;
    {
        auto cache = state.history_cache.lock();
        // A cache that cannot be locked is skipped; the windows and the menu are still updated.
        if (cache)
            *cache = *history;
    }
    emit_history(app, *history);
    (void)menu::refresh_history_menu(app, state);
}

} // namespace

Result<std::vector<HistoryEntry>> current_history(BrowserState& state)
{
    return with_database(state, [](BrowserDatabase& db) { return db.history(std::nullopt, kHistoryLimit); });
}

Result<std::vector<HistoryEntry>> search_history(BrowserState& state, const std::string& query)
{
    return with_database(state, [&](BrowserDatabase& db) { return db.history(query, kHistoryLimit); });
}

void emit_history(platform::Platform& app, const std::vector<HistoryEntry>& entries)
{
    events::history_changed(app, to_json(entries));
}

void record_history_visit(platform::Platform& app, BrowserState& state, const std::string& url,
                          const std::string& title)
{
    // The history keeps no address longer than a tab does.
    if (url.size() > kMaxKeptUrlBytes)
        return;
    // Taken before the database is asked for, so time spent waiting for it does not shift the
    // visit.
    auto visited_at = unix_seconds_now();
    auto recorded = with_database(state, [&](BrowserDatabase& db) -> Status {
        TRY(db.record_visit(url, title, visited_at));
        return {};
    });
    if (!recorded) {
        std::fprintf(stderr, "could not record browsing history: %s\n", recorded.message().c_str());
        return;
    }
    history_changed(app, state);
}

void update_history_entry_title(platform::Platform& app, BrowserState& state, const std::string& url,
                                const std::string& title)
{
    auto updated = with_database(state, [&](BrowserDatabase& db) { return db.update_latest_visit_title(url, title); });
    if (!updated)
        return;
    history_changed(app, state);
}

void install_history_recording()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A second subscription would record each page load twice, hence the once_flag around
        // both.
        page_visited().subscribe(record_history_visit);
        visit_retitled().subscribe(update_history_entry_title);
    });
}

Status clear_history(platform::Platform& app, BrowserState& state)
{
    // The rows go first: if the deletion fails, the function returns before the cache, the windows
    // or the menu are touched.
    TRY(with_database(state, [](BrowserDatabase& db) { return db.clear_history(); }));
    {
        auto cache = TRY(lock_or(state.history_cache, unavailable::history_cache));
        cache->clear();
    }
    emit_history(app, {});
    TRY(menu::refresh_history_menu(app, state));
    return {};
}

Status clear_browsing_data(platform::Platform& app, BrowserState& state)
{
    // The whole persistent page store, whether or not a page view is open now; the
    // interface's own storage is kept. The removal is only started: a failure that the
    // engine reports later can only be printed.
    auto started = std::make_shared<bool>(false);
    auto failure = std::make_shared<std::optional<std::string>>();
    // The callback may run during this call or after the function has returned, so it shares
    // ownership of both values instead of referring to locals. While started is false, a failure
    // is kept for the caller; once it is true, nobody is left to return it to and it is printed.
    app.clear_website_data([started, failure](Status status) {
        if (status)
            return;
        if (*started)
            std::fprintf(stderr, "Could not clear website data: %s\n", status.message().c_str());
        else
            *failure = status.message();
    });
    *started = true;
    // Set only by a failure reported during the call above; the history is then left uncleared.
    if (*failure)
        return Error { "Could not clear website data: " + **failure };
    return clear_history(app, state);
}

} // namespace zuvo::services
