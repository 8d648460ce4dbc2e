#include "commands/history.h"

#include "config/labels.h"
#include "events.h"
#include "../menu.h" // the application menu module, not commands/menu.h

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zuvo::commands {

namespace {

constexpr std::int64_t kHistoryLimit = static_cast<std::int64_t>(kMaxHistoryCache);

// Runs one database operation under the database lock and releases the lock.
template<typename F>
auto with_database(BrowserState& state, F&& operation) -> decltype(operation(std::declval<BrowserDatabase&>()))
{
    auto lock = TRY(database_lock(state));
    if (!lock->has_value())
        return Error { unavailable::database };
    return operation(**lock);
}

Error os_error(int number)
{
    return Error { std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")" };
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t code;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

Result<std::string> read_utf8_file(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int number = errno;
            ::close(fd);
            return os_error(number);
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!is_valid_utf8(text))
        return Error { "stream did not contain valid UTF-8" };
    return text;
}

Status write_whole_file(const std::string& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return os_error(errno);
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int number = errno;
            ::close(fd);
            return os_error(number);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::close(fd) != 0)
        return os_error(errno);
    return {};
}

Result<std::vector<BookmarkNode>> bookmark_arguments(std::string_view command, std::string_view key,
                                                     const std::vector<Json>& values)
{
    std::vector<BookmarkNode> nodes;
    nodes.reserve(values.size());
    for (const auto& value : values) {
        auto node = bookmark_node_from_json(value);
        if (!node)
            return bridge::invalid_args(command, key, node.message());
        nodes.push_back(std::move(node).value());
    }
    return nodes;
}

// The other browser windows learn of a changed tree; the caller already shows it. Without
// this a window with a stale tree would save it over another window's changes.
void send_bookmarks_to_other_windows(platform::Platform& app, const std::string& caller,
                                     const std::vector<BookmarkNode>& tree)
{
    Json payload = to_json(tree);
    for (const auto& label : events::browser_window_labels(app)) {
        if (label != caller)
            events::send(app, label, events::kBookmarksChanged, payload);
    }
}

// After a visit was recorded or retitled: cache, event, menus. Failures stop it silently.
void history_changed(platform::Platform& app, BrowserState& state)
{
    auto history = current_history(state);
    if (!history)
        return;
    {
        auto cache = state.history_cache.lock();
        if (cache)
            *cache = *history;
    }
    emit_history(app, *history);
    (void)menu::refresh_history_menu(app, state);
}

// Deletes every visit, empties the cache, tells every window and rebuilds the menus.
Result<Json> clear_all_history(CommandContext& ctx)
{
    TRY(with_database(ctx.state, [](BrowserDatabase& db) { return db.clear_history(); }));
    {
        auto cache = TRY(lock_or(ctx.state.history_cache, unavailable::history_cache));
        cache->clear();
    }
    emit_history(ctx.app, {});
    TRY(menu::refresh_history_menu(ctx.app, ctx.state));
    return Json();
}

} // namespace

Result<Guarded<std::optional<BrowserDatabase>>::Lock> database_lock(BrowserState& state)
{
    return lock_or(state.database, unavailable::database);
}

Result<std::vector<HistoryEntry>> current_history(BrowserState& state)
{
    return with_database(state, [](BrowserDatabase& db) { return db.history(std::nullopt, kHistoryLimit); });
}

void emit_history(platform::Platform& app, const std::vector<HistoryEntry>& entries)
{
    events::history_changed(app, to_json(entries));
}

Status emit_bookmarks(platform::Platform& app, BrowserState& state)
{
    auto tree = TRY(with_database(state, [](BrowserDatabase& db) { return db.load_bookmarks(); }));
    events::bookmarks_changed(app, to_json(tree));
    return menu::show_bookmarks_menu(app, tree);
}

void record_history_visit(platform::Platform& app, BrowserState& state, const std::string& url,
                          const std::string& title)
{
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
    auto updated
        = with_database(state, [&](BrowserDatabase& db) { return db.update_latest_visit_title(url, title); });
    if (!updated)
        return;
    history_changed(app, state);
}

Status refresh_browser_menus(platform::Platform& app, BrowserState& state)
{
    return menu::refresh_browser_menus(app, state);
}

// ---- Commands ------------------------------------------------------------------------

Result<Json> clear_browsing_data(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Browsing data can only be cleared from the trusted browser UI" };
    // The whole persistent page store, whether or not a page view is open now; the
    // interface's own storage is kept. The removal is only started: a failure that the
    // engine reports later can only be printed.
    auto started = std::make_shared<bool>(false);
    auto failure = std::make_shared<std::optional<std::string>>();
    ctx.app.clear_website_data([started, failure](Status status) {
        if (status)
            return;
        if (*started)
            std::fprintf(stderr, "Could not clear website data: %s\n", status.message().c_str());
        else
            *failure = status.message();
    });
    *started = true;
    if (*failure)
        return Error { "Could not clear website data: " + **failure };
    return clear_all_history(ctx);
}

Result<Json> clear_history(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "History can only be cleared from the trusted browser UI" };
    return clear_all_history(ctx);
}

Result<Json> get_history(CommandContext& ctx)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "History is only available to the trusted browser UI" };
    auto history = TRY(current_history(ctx.state));
    return to_json(history);
}

Result<Json> search_history(CommandContext& ctx, std::string query)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "History is only available to the trusted browser UI" };
    auto history = TRY(with_database(ctx.state, [&](BrowserDatabase& db) { return db.history(query, kHistoryLimit); }));
    return to_json(history);
}

Result<Json> load_bookmarks(CommandContext& ctx, std::vector<Json> legacy_bookmarks)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Bookmarks are only available to the trusted browser UI" };
    auto legacy = TRY(bookmark_arguments("load_bookmarks", "legacyBookmarks", legacy_bookmarks));
    auto tree
        = TRY(with_database(ctx.state, [&](BrowserDatabase& db) { return db.migrate_bookmarks_once(legacy); }));
    TRY(menu::show_bookmarks_menu(ctx.app, tree));
    return to_json(tree);
}

Result<Json> save_bookmarks(CommandContext& ctx, std::vector<Json> bookmarks)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Bookmarks can only be changed from the trusted browser UI" };
    auto nodes = TRY(bookmark_arguments("save_bookmarks", "bookmarks", bookmarks));
    struct Saved {
        std::vector<BookmarkNode> tree;
        bool changed;
    };
    auto saved = TRY(with_database(ctx.state, [&](BrowserDatabase& db) -> Result<Saved> {
        auto before = TRY(db.load_bookmarks());
        TRY(db.save_bookmarks(nodes));
        auto after = TRY(db.load_bookmarks());
        bool changed = after != before;
        return Saved { std::move(after), changed };
    }));
    // An unchanged tree sends nothing, so windows echoing each other's saves come to rest.
    if (saved.changed)
        send_bookmarks_to_other_windows(ctx.app, ctx.label(), saved.tree);
    TRY(menu::show_bookmarks_menu(ctx.app, saved.tree));
    return Json();
}

Result<Json> import_bookmarks_html(CommandContext& ctx, std::string path)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Bookmarks can only be imported from the trusted browser UI" };
    auto html = TRY(read_utf8_file(path));
    auto tree = TRY(with_database(ctx.state, [&](BrowserDatabase& db) { return db.import_bookmarks_html(html); }));
    send_bookmarks_to_other_windows(ctx.app, ctx.label(), tree);
    TRY(menu::show_bookmarks_menu(ctx.app, tree));
    return to_json(tree);
}

Result<Json> export_bookmarks_html(CommandContext& ctx, std::string path)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { "Bookmarks can only be exported from the trusted browser UI" };
    auto html = TRY(with_database(ctx.state, [](BrowserDatabase& db) { return db.export_bookmarks_html(); }));
    TRY(write_whole_file(path, html));
    return Json();
}

} // namespace zuvo::commands
