#pragma once
// The one way into the browser database for the services: the held lock, and one operation
// run under it.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/guarded.h"
#include "core/result.h"

#include <optional>
#include <utility>

namespace zuvo::services {

// The held database lock, or "Browser database is unavailable" when it is poisoned. The slot
// may still be empty (before start-up stored the database): callers answer the same sentence.
inline Result<Guarded<std::optional<BrowserDatabase>>::Lock> database_lock(BrowserState& state)
{
    return lock_or(state.database, unavailable::database);
}

// Runs one database operation under the database lock and releases the lock.
template<typename F>
auto with_database(BrowserState& state, F&& operation) -> decltype(operation(std::declval<BrowserDatabase&>()))
{
    auto lock = TRY(database_lock(state));
    if (!lock->has_value())
        return Error { unavailable::database };
    return operation(**lock);
}

} // namespace zuvo::services
