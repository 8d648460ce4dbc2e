#include "session.h"

#include "browser/address.h"
#include "core/files.h"
#include "core/guarded.h"
#include "core/text.h"
#include "core/utf8.h"

#include "core/main_thread.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <cstdio>
#include <system_error>

namespace zuvo {

namespace {

constexpr std::size_t kMaxTitleScalars = 512;
// A thousand tabs take about 200 KB; a larger file is damaged, or not ours.
constexpr std::uint64_t kMaxSessionFileBytes = 16ull << 20;
constexpr std::size_t kMinTabIdBytes = 4;
constexpr std::size_t kMaxTabIdBytes = 32;

// Member access of the strict reader: a missing member or one of another type refuses the text.
const Json* member(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::string> required_string(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return Error { std::string("missing field `") + key + "`" };
    return json_string(*value);
}

Result<SessionTab> parse_session_tab(const Json& value)
{
    if (!value.is_object())
        return Error { "a saved tab is not an object" };
    SessionTab tab;
    tab.id = TRY(required_string(value, "id"));
    tab.url = TRY(required_string(value, "url"));
    tab.title = TRY(required_string(value, "title"));
    if (const Json* zoom = member(value, "zoom"))
        tab.zoom = TRY(json_f64(*zoom));
    return tab;
}

Result<std::vector<SessionTab>> parse_session_tabs(const Json& value)
{
    if (!value.is_array())
        return Error { "a tab list is not an array" };
    std::vector<SessionTab> tabs;
    tabs.reserve(value.size());
    for (const auto& element : value)
        tabs.push_back(TRY(parse_session_tab(element)));
    return tabs;
}

Result<std::uint32_t> parse_version(const Json& object)
{
    const Json* value = member(object, "version");
    if (!value)
        return Error { "missing field `version`" };
    auto number = TRY(json_u64(*value));
    if (number > UINT32_MAX)
        return Error { "version out of range" };
    return static_cast<std::uint32_t>(number);
}

// Bytes of the first `count` scalar values of valid UTF-8 text.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n)
        i += decode_utf8(text, i).length;
    return i;
}

bool is_valid_tab_id(std::string_view id)
{
    if (id.size() < kMinTabIdBytes || id.size() > kMaxTabIdBytes || !id.starts_with("tab-"))
        return false;
    for (char c : id.substr(4)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

namespace {

Json session_json(std::uint32_t version, const std::vector<SessionTab>& tabs, const std::string& active_tab_id,
                  const std::vector<SessionTab>& recently_closed)
{
    Json json = Json::object();
    json["version"] = version;
    json["tabs"] = Json::array();
    for (const auto& tab : tabs)
        json["tabs"].push_back(tab);
    json["activeTabId"] = active_tab_id;
    json["recentlyClosed"] = Json::array();
    for (const auto& tab : recently_closed)
        json["recentlyClosed"].push_back(tab);
    return json;
}

} // namespace

Json to_json(const PersistedSession& session)
{
    return session_json(session.version, session.tabs, session.active_tab_id, session.recently_closed);
}

std::string session_text(const PersistedSession& session)
{
    return to_pretty_json(to_json(session));
}

Result<PersistedSession> parse_session(std::string_view text)
{
    auto json = TRY(parse_json(text));
    if (!json.is_object())
        return Error { "the session is not an object" };
    PersistedSession session;
    session.version = TRY(parse_version(json));
    const Json* tabs = member(json, "tabs");
    if (!tabs)
        return Error { "missing field `tabs`" };
    session.tabs = TRY(parse_session_tabs(*tabs));
    session.active_tab_id = TRY(required_string(json, "activeTabId"));
    if (const Json* closed = member(json, "recentlyClosed"))
        session.recently_closed = TRY(parse_session_tabs(*closed));
    if (session.version != kSessionVersion)
        return Error { "unsupported session version " + std::to_string(session.version) };
    return session;
}

PersistedSession read_session(const std::filesystem::path& path)
{
    auto text = read_file(path, kMaxSessionFileBytes);
    if (!text)
        return {};
    auto session = parse_session(*text);
    if (!session)
        return {};
    return std::move(session).value();
}

PersistedSession read_session_for_startup(const std::filesystem::path& path)
{
    // Left by a save that was killed before its rename; nothing else writes the file yet.
    remove_stale_temporary_files(path);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return {};
    auto text = read_file(path, kMaxSessionFileBytes);
    std::string reason;
    if (text) {
        auto session = parse_session(*text);
        if (session)
            return std::move(session).value();
        reason = session.message();
    } else {
        reason = text.message();
    }
    // Keep the unusable file for the user, beside every earlier one: the save at the end of
    // start-up would replace it.
    auto aside = set_aside_file(path);
    if (!aside)
        std::fprintf(stderr, "Could not read the saved session %s (%s); it could not be moved aside: %s\n",
                     path.c_str(), reason.c_str(), aside.message().c_str());
    else
        std::fprintf(stderr, "Could not read the saved session %s (%s); moved it to %s\n", path.c_str(), reason.c_str(),
                     aside->c_str());
    return {};
}

PersistedSession session_from_state(const std::vector<TabState>& tabs, const std::vector<SessionTab>& recently_closed)
{
    PersistedSession session;
    for (const auto& tab : tabs) {
        if (tab.is_private)
            continue;
        session.tabs.push_back(SessionTab::from_tab(tab));
        if (tab.active && session.active_tab_id.empty())
            session.active_tab_id = tab.id;
    }
    // Callers only remember tabs that are not private; nothing private is written anyway.
    session.recently_closed = recently_closed;
    return session;
}

namespace {

// Writes sessions on a thread of its own, so that the main thread never waits for the disk
// nor spends its time on the text (a thousand tabs make 200 KB of it). Sessions of one file
// are written in the order they were taken; a newer one replaces one that is still waiting (it
// holds every change the older held), and is turned into text only when its turn comes.
// Whoever asked to hear of a save hears the outcome of the write that put its session on disk,
// its own or the newer one that took its place, and no other.
Guarded<std::function<void(const Error&)>>& unheard_failure_handler()
{
    static Guarded<std::function<void(const Error&)>> handler;
    return handler;
}

// A session as it is handed to the writer. Its tabs may be shared with the session taken
// before it: a save that changes no saved tab (a switch changes only which one is active)
// takes them again without copying a thousand.
struct TakenSession {
    std::shared_ptr<const std::vector<SessionTab>> tabs;
    std::string active_tab_id;
    std::vector<SessionTab> recently_closed;
};

// Makes the sessions' texts on the writer's thread. A switch changes only which tab is active:
// the session taken next shares the tabs of the one before, and their text (a thousand tabs'
// is about 3 ms of the writer's time) is taken again, in its place in the whole text.
class SessionTextMaker {
public:
    std::string text(const TakenSession& session)
    {
        static const std::vector<SessionTab> none;
        std::string text
            = to_pretty_json(session_json(kSessionVersion, none, session.active_tab_id, session.recently_closed));
        if (!session.tabs || session.tabs->empty())
            return text;
        if (session.tabs != m_tabs) {
            m_tabs_text = nested_tabs_text(*session.tabs);
            m_tabs = session.tabs;
        }
        // The tabs follow the version in the document, one level in.
        constexpr std::string_view empty_tabs = "\n  \"tabs\": []";
        const auto at = text.find(empty_tabs);
        if (at == std::string::npos)
            return to_pretty_json(
                session_json(kSessionVersion, *session.tabs, session.active_tab_id, session.recently_closed));
        text.replace(at + empty_tabs.size() - 2, 2, m_tabs_text);
        return text;
    }

private:
    // The tabs' array as the whole document's text holds it: a level in, each line two spaces
    // further (a text's own line breaks are escaped, so every break in it is the writer's).
    static std::string nested_tabs_text(const std::vector<SessionTab>& tabs)
    {
        Json array = Json::array();
        for (const auto& tab : tabs)
            array.push_back(tab);
        const std::string flat = to_pretty_json(array);
        std::string nested;
        nested.reserve(flat.size() + flat.size() / 8);
        for (char c : flat) {
            nested += c;
            if (c == '\n')
                nested += "  ";
        }
        return nested;
    }

    std::shared_ptr<const std::vector<SessionTab>> m_tabs;
    std::string m_tabs_text;
};

// Whether the saved form of `tabs` (private ones left out) is `saved`: the fields
// SessionTab::from_tab keeps, compared where they stand.
bool saves_as(const std::vector<TabState>& tabs, const std::vector<SessionTab>& saved)
{
    std::size_t next = 0;
    for (const auto& tab : tabs) {
        if (tab.is_private)
            continue;
        if (next == saved.size())
            return false;
        const auto& kept = saved[next++];
        if (kept.id != tab.id || kept.url != tab.url || kept.title != tab.title || kept.zoom != tab.zoom)
            return false;
    }
    return next == saved.size();
}

// The saved tabs of the newest session taken, whichever state it was taken from: it is only
// reused when it holds exactly what would be copied.
Guarded<std::shared_ptr<const std::vector<SessionTab>>>& last_taken_tabs()
{
    static Guarded<std::shared_ptr<const std::vector<SessionTab>>> tabs;
    return tabs;
}

std::shared_ptr<const std::vector<SessionTab>> saved_tabs_of(const std::vector<TabState>& tabs)
{
    auto last = last_taken_tabs().lock();
    if (last && *last && saves_as(tabs, **last))
        return *last;
    auto saved = std::make_shared<std::vector<SessionTab>>();
    saved->reserve(tabs.size());
    for (const auto& tab : tabs) {
        if (!tab.is_private)
            saved->push_back(SessionTab::from_tab(tab));
    }
    if (last)
        *last = saved;
    return saved;
}

class SessionWriter {
public:
    // Numbers sessions in the order they are taken (while the tabs are locked).
    std::uint64_t next_number() { return ++m_made; }

    void submit(std::filesystem::path path, TakenSession session, std::uint64_t number, SaveDone done)
    {
        std::unique_lock lock(m_mutex);
        auto& file = m_files[path];
        if (number <= file.newest) {
            // Two savers handed their texts over out of order: the newer session holds this
            // one's changes, so this one waits for that write instead of being written.
            if (done) {
                if (file.waiting)
                    file.waiting->waiters.push_back(std::move(done));
                else if (file.writing && file.writing_number >= number)
                    file.writing_waiters.push_back(std::move(done));
                else
                    answer(std::move(done), file.last_outcome);
            }
            return;
        }
        file.newest = number;
        if (!file.waiting) {
            file.waiting = Job { path, {}, 0, {} };
            m_order.push_back(path);
        }
        file.waiting->session = std::move(session);
        file.waiting->number = number;
        if (done)
            file.waiting->waiters.push_back(std::move(done));
        if (!m_thread_started) {
            std::thread([this] { run(); }).detach();
            m_thread_started = true;
        }
        m_changed.notify_all();
    }

    Status wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_order.empty() && !m_writing; });
        if (!m_unanswered)
            return {};
        Error failure = std::move(*m_unanswered);
        m_unanswered.reset();
        return failure;
    }

private:
    struct Job {
        std::filesystem::path path;
        TakenSession session;
        std::uint64_t number = 0;
        std::vector<SaveDone> waiters;
    };
    struct File {
        std::uint64_t newest = 0;
        std::optional<Job> waiting;
        bool writing = false;
        std::uint64_t writing_number = 0;
        std::vector<SaveDone> writing_waiters;
        Status last_outcome;
    };

    // Outcomes are heard on the main thread, where the commands go on.
    static void answer(SaveDone done, Status outcome)
    {
        (void)run_on_main([done = std::move(done), outcome = std::move(outcome)]() mutable { done(outcome); });
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return !m_order.empty(); });
            auto path = std::move(m_order.front());
            m_order.pop_front();
            auto& file = m_files[path];
            Job job = std::move(*file.waiting);
            file.waiting.reset();
            file.writing = true;
            file.writing_number = job.number;
            file.writing_waiters = std::move(job.waiters);
            m_writing = true;
            lock.unlock();
            Status written = write_file_atomically(job.path, m_text.text(job.session));
            if (!written)
                std::fprintf(stderr, "could not save the session: %s\n", written.message().c_str());
            lock.lock();
            m_writing = false;
            auto& done_file = m_files[path];
            done_file.writing = false;
            done_file.last_outcome = written;
            auto waiters = std::move(done_file.writing_waiters);
            done_file.writing_waiters.clear();
            // A failure nobody asked about is kept for the wait before the process ends, until
            // a later write puts a newer session on disk.
            if (!written && waiters.empty()) {
                m_unanswered = written.error();
                (void)run_on_main([failure = written.error()] {
                    std::function<void(const Error&)> handler;
                    if (auto slot = unheard_failure_handler().lock())
                        handler = *slot;
                    if (handler)
                        handler(failure);
                });
            } else if (written) {
                m_unanswered.reset();
            }
            for (auto& done : waiters)
                answer(std::move(done), written);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::filesystem::path, File> m_files;
    std::deque<std::filesystem::path> m_order; // files with a session waiting, oldest first
    bool m_writing = false;
    bool m_thread_started = false;
    std::optional<Error> m_unanswered;
    std::atomic<std::uint64_t> m_made { 0 };
    SessionTextMaker m_text; // the writer's thread only
};

// Never destroyed: its thread may still be writing while the process ends. A forked child
// has no writer thread and may have copied a held lock: it starts a writer of its own.
std::atomic<SessionWriter*> g_session_writer { nullptr };

SessionWriter& session_writer()
{
    static const bool registered = [] {
        g_session_writer = new SessionWriter;
        ::pthread_atfork(nullptr, nullptr, [] { g_session_writer = new SessionWriter; });
        return true;
    }();
    (void)registered;
    return *g_session_writer.load();
}

// Takes the session to write, or nothing when no path is set yet.
Status take_and_submit(BrowserState& state, SaveDone done)
{
    std::filesystem::path path;
    {
        auto session_path = TRY(lock_or(state.session_path, unavailable::session_path));
        if (!session_path->has_value()) {
            if (done)
                (void)run_on_main([done = std::move(done)] { done(Status {}); });
            return {};
        }
        path = **session_path;
    }
    TakenSession session;
    std::uint64_t number = 0;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto recently_closed = TRY(lock_or(state.recently_closed, unavailable::recently_closed));
        session.tabs = saved_tabs_of(*tabs);
        for (const auto& tab : *tabs) {
            if (tab.active && !tab.is_private && session.active_tab_id.empty())
                session.active_tab_id = tab.id;
        }
        session.recently_closed = *recently_closed;
        number = session_writer().next_number();
    }
    const auto parent = path.parent_path();
    if (parent.empty())
        return Error { "Session path has no parent directory" };
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return Error { error.message() };
    session_writer().submit(std::move(path), std::move(session), number, std::move(done));
    return {};
}

} // namespace

Status wait_for_session_writes()
{
    return session_writer().wait();
}

Status persist_session(BrowserState& state)
{
    return take_and_submit(state, nullptr);
}

void persist_session_then(BrowserState& state, SaveDone done)
{
    auto shared = std::make_shared<SaveDone>(std::move(done));
    auto taken = take_and_submit(state, [shared](Status outcome) { (*shared)(std::move(outcome)); });
    if (!taken)
        (void)run_on_main([shared, taken] { (*shared)(taken); });
}

std::optional<SessionTab> validated_session_tab(const SessionTab& saved)
{
    SessionTab tab = saved;
    if (!tab.url.empty()) {
        auto address = allowed_navigation_url(tab.url);
        if (!address)
            return std::nullopt;
        tab.url = address->serialize();
    }
    if (!is_valid_tab_id(tab.id))
        return std::nullopt;
    if (trim(tab.title).empty())
        tab.title = "New Tab";
    else
        tab.title.resize(utf8_prefix_bytes(tab.title, kMaxTitleScalars));
    if (!std::isfinite(tab.zoom))
        tab.zoom = 1.0;
    else
        tab.zoom = std::clamp(tab.zoom, 0.5, 3.0);
    return tab;
}

std::vector<HistoryEntry> read_legacy_history(const std::filesystem::path& session_path)
{
    auto text = read_file(session_path.parent_path() / "history.json");
    if (!text)
        return {};
    auto parse = [&]() -> Result<std::vector<HistoryEntry>> {
        auto json = TRY(parse_json(*text));
        if (!json.is_object())
            return Error { "not an object" };
        auto version = TRY(parse_version(json));
        const Json* entries = member(json, "entries");
        if (!entries || !entries->is_array())
            return Error { "missing entries" };
        std::vector<HistoryEntry> history;
        for (const auto& element : *entries) {
            if (!element.is_object())
                return Error { "an entry is not an object" };
            HistoryEntry entry;
            entry.url = TRY(required_string(element, "url"));
            entry.title = TRY(required_string(element, "title"));
            const Json* visited = member(element, "visitedAt");
            if (!visited)
                return Error { "missing field `visitedAt`" };
            entry.visited_at = TRY(json_u64(*visited));
            history.push_back(std::move(entry));
        }
        if (version != 1)
            return Error { "unsupported version" };
        return history;
    };
    auto history = parse();
    if (!history)
        return {};
    return std::move(history).value();
}

void set_unheard_save_failure_handler(std::function<void(const Error&)> handler)
{
    if (auto slot = unheard_failure_handler().lock())
        *slot = std::move(handler);
}

} // namespace zuvo
