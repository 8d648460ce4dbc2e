#pragma once
// "session.json": the open tabs and the recently closed tabs across runs, and the legacy
// "history.json" of earlier versions, which is only ever read.

#include "browser/database.h"
#include "browser/tabs.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

inline constexpr std::uint32_t kSessionVersion = 1;

struct PersistedSession {
    std::uint32_t version = kSessionVersion;
    std::vector<SessionTab> tabs;
    std::string active_tab_id;
    std::vector<SessionTab> recently_closed;
    bool operator==(const PersistedSession&) const = default;
};

Json to_json(const PersistedSession& session);
// The file's text: pretty, two-space indent, no trailing newline.
std::string session_text(const PersistedSession& session);
// The strict reader: any syntax error, repeated member, missing required member or value
// of the wrong type refuses the whole text; so does a version other than 1.
Result<PersistedSession> parse_session(std::string_view text);

// The empty session when the file is missing or unusable.
PersistedSession read_session(const std::filesystem::path& path);

// What start-up reads. A file that exists but cannot be used is renamed to
// "session.json.bad" (replacing an older one) with one line on standard error, so the
// save that follows does not destroy it.
PersistedSession read_session_for_startup(const std::filesystem::path& path);

// The session to save from the current tabs: private tabs are left out everywhere.
PersistedSession session_from_state(const std::vector<TabState>& tabs, const std::vector<SessionTab>& recently_closed);

// Rewrites the session file from the state; nothing when no session path is set yet.
// Takes session_path, then tabs and recently_closed: call with none of them held. The
// session is taken here; its text is made and written (atomic replace with fsync) on the
// session writer's thread. Answers only what fails before the write (a lock, the folder): a
// failure of the write itself is printed, and kept for wait_for_session_writes.
Status persist_session(BrowserState& state);

using SaveDone = std::function<void(Status)>;
// The same for a caller that needs the outcome: `done` runs on the main thread once the write
// that holds this session is done (its own, or a newer one that took its place while it waited),
// with that write's result, or at once with what failed before it. Never another save's failure.
void persist_session_then(BrowserState& state, SaveDone done);

// Saves, then goes on with `rest` on the main thread once this save is on disk; `answer` gets
// what `rest` answers, or the save's own failure, after `failed` ran (nothing goes on then).
template<typename T>
void save_then(BrowserState& state, std::function<void(Result<T>)> answer, std::function<Result<T>()> rest,
               std::function<void()> failed = nullptr)
{
    persist_session_then(
        state, [answer = std::move(answer), rest = std::move(rest), failed = std::move(failed)](Status saved) {
            if (!saved) {
                if (failed)
                    failed();
                return answer(saved.error());
            }
            answer(rest());
        });
}

// Hears, on the main thread, each failed write that no command waited for (a page's own change
// saved in the background); null stops it. The failure is printed as well.
void set_unheard_save_failure_handler(std::function<void(const Error&)> handler);

// Waits until every session taken so far is on disk; answers, once, the failure of a write
// nobody else heard of. Called before the process ends.
Status wait_for_session_writes();

// The checked and normalised saved tab, or none when it is to be dropped.
std::optional<SessionTab> validated_session_tab(const SessionTab& tab);

// "history.json" beside the session file as history entries; empty when unusable.
std::vector<HistoryEntry> read_legacy_history(const std::filesystem::path& session_path);

} // namespace zuvo
