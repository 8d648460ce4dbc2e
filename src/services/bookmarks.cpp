#include "services/bookmarks.h"

#include "core/files.h"
#include "core/main_thread.h"
#include "core/pools.h"
#include "core/utf8.h"
#include "events.h"
#include "services/database.h"

#include <future>
#include <system_error>

namespace zuvo::services {

namespace {

// Larger files are refused before they are read: the tree, the menus and every window's copy
// of it all grow with the file.
constexpr std::uint64_t kMaxBookmarkFileBytes = 32ull << 20;

Result<std::string> read_utf8_file(const std::string& path)
{
    auto read = read_whole_file(path, kMaxBookmarkFileBytes);
    if (read.error != 0)
        return os_error_sentence(read.error);
    if (read.refused == WholeFile::Refused::NotRegular)
        return Error { "That is not a regular file, so it cannot be imported." };
    if (read.refused == WholeFile::Refused::TooLarge)
        return Error { "That file is larger than " + size_text(kMaxBookmarkFileBytes)
                       + ", the most that can be imported." };
    if (!is_valid_utf8(read.contents))
        return Error { "stream did not contain valid UTF-8" };
    return std::move(read.contents);
}

// The new text goes to a temporary file beside the target, which is renamed over it only
// once it is whole: a failed write (a full disk, a quota) leaves the old file as it was.
// Only a regular file (or a link to one) is replaced, and only a new name is made: a pipe,
// a device or a dangling link would otherwise become a file of bookmarks.
Status write_utf8_file(const std::string& path, std::string_view text)
{
    switch (replaceable_file(path)) {
    case Replaceable::Regular:
    case Replaceable::NewName:
        break;
    case Replaceable::Other:
        return Error { "That is not a regular file, so the bookmarks cannot be exported over it." };
    }
    if (int error = replace_whole_file(path, text); error != 0) {
        if (error == EACCES || error == EPERM || error == EROFS)
            return Error { "That folder does not allow new files, and an export always writes a new file that "
                           "then replaces the old: "
                           + os_error_sentence(error).message };
        return os_error_sentence(error);
    }
    return {};
}

// The other browser windows learn of a changed tree; the caller already shows it. Without
// this a window with a stale tree would save it over another window's changes.
void send_bookmarks_to_other_windows(platform::Platform& app, const std::string& caller, const Json& payload)
{
    for (const auto& label : events::browser_window_labels(app)) {
        if (label != caller)
            events::send(app, label, events::kBookmarksChanged, payload);
    }
}

// The listeners' showing of a tree, made on the calling thread.
BookmarksShown make_shown(platform::Platform& app, const std::vector<BookmarkNode>& tree)
{
    BookmarksShown shown;
    bookmarks_changed().publish(app, tree, shown);
    return shown;
}

// Runs the listeners' steps in order; the first failure ends them.
Status show(BookmarksShown& shown)
{
    for (auto& step : shown)
        TRY(step());
    return {};
}

// The listeners' showing (and the other windows' copy) is made on the calling worker; the main
// thread only shows it.
Status show_from_worker(platform::Platform& app, const std::vector<BookmarkNode>& tree,
                        const std::string* tell_others_than = nullptr)
{
    auto shown = make_shown(app, tree);
    std::optional<Json> payload;
    if (tell_others_than)
        payload = to_json(tree);
    return TRY(call_on_main([&]() -> Status {
        if (payload)
            send_bookmarks_to_other_windows(app, *tell_others_than, *payload);
        return show(shown);
    }));
}

struct TextAndShown {
    JsonText text;
    BookmarksShown shown;
};

// The tree as the answer's text and as the listeners' showing. The showing is made on a thread
// of its own while this one writes the text: for a tree of 200,000 bookmarks the text and the
// menu's items are the two largest copies a load makes, a tenth of a second each.
TextAndShown write_text_and_shown(platform::Platform& app, const std::vector<BookmarkNode>& tree)
{
    std::future<BookmarksShown> made;
    try {
        made = std::async(std::launch::async, [&app, &tree] { return make_shown(app, tree); });
    } catch (const std::system_error&) {
        // No thread to spare: the showing is made here, after the text.
    }
    JsonText text = to_json_text(tree);
    auto shown = made.valid() ? made.get() : make_shown(app, tree);
    return { std::move(text), std::move(shown) };
}

// Shows the tree as show_from_worker does and writes it as the answer's text.
Result<JsonText> show_and_write(platform::Platform& app, const std::vector<BookmarkNode>& tree,
                                const std::string* tell_others_than = nullptr)
{
    auto made = write_text_and_shown(app, tree);
    std::optional<Json> payload;
    if (tell_others_than)
        payload = to_json(tree);
    auto shown = TRY(call_on_main([&]() -> Status {
        if (payload)
            send_bookmarks_to_other_windows(app, *tell_others_than, *payload);
        return show(made.shown);
    }));
    TRY(shown);
    return std::move(made.text);
}

// A read begun on a connection of its own, and the store's revision it began at.
struct ReadAhead {
    BrowserDatabase reader;
    std::optional<sqlite::Transaction> read;
    std::uint64_t revision = 0;
};

// The store's lock is held only while the read begins (a few milliseconds), so the first page's
// visit, recorded meanwhile, does not wait for the tree.
Result<ReadAhead> begin_read_ahead(BrowserState& state)
{
    const auto path
        = TRY(with_database(state, [](BrowserDatabase& db) -> Result<std::string> { return db.file_path(); }));
    if (path.empty())
        return Error { "The bookmarks are kept in memory." };
    ReadAhead ahead { TRY(BrowserDatabase::open_reader(path)), std::nullopt, 0 };
    TRY(with_database(state, [&](BrowserDatabase& db) -> Status {
        ahead.read.emplace(TRY(ahead.reader.begin_read()));
        ahead.revision = db.bookmark_tree_revision();
        return {};
    }));
    return ahead;
}

// Reads and writes on a thread that touches nothing but its own: start-up may end (a failed
// start, a test) before it does.
Result<EarlyBookmarkAnswer> finish_read_ahead(platform::Platform& app, ReadAhead& ahead)
{
    auto tree = TRY(ahead.reader.load_bookmarks());
    ahead.read.reset();
    auto made = write_text_and_shown(app, tree);
    EarlyBookmarkAnswer answer;
    answer.revision = ahead.revision;
    answer.text = std::move(made.text);
    // Run by the load that takes the answer, while the browser is there.
    answer.show_menu = [shown = std::make_shared<BookmarksShown>(std::move(made.shown))] { return show(*shown); };
    return answer;
}

// Start-up's answer, taken by the first load only, when the tree it was read from is still the
// stored one (a legacy tree moved in by this load changes it).
Result<std::optional<JsonText>> take_early_answer(BrowserState& state, const std::vector<BookmarkNode>& legacy)
{
    std::optional<OneshotReceiver<Result<EarlyBookmarkAnswer>>> early;
    {
        auto slot = state.early_bookmark_answer.lock();
        if (!slot || !*slot)
            return std::optional<JsonText>();
        early = std::move(**slot);
        slot->reset();
    }
    auto made = early->receive();
    if (!made || !made.value())
        return std::optional<JsonText>();
    auto& answer = made.value().value();
    const bool current = TRY(with_database(state, [&](BrowserDatabase& db) -> Result<bool> {
        TRY(db.migrate_legacy_bookmarks_once(legacy));
        return db.bookmark_tree_revision() == answer.revision;
    }));
    if (!current)
        return std::optional<JsonText>();
    TRY(TRY(call_on_main(answer.show_menu)));
    return std::optional(std::move(answer.text));
}

} // namespace

BookmarksChangedEvent& bookmarks_changed()
{
    // Never destroyed: start-up's read may still publish on the blocking pool while the
    // process ends.
    static auto* event = new BookmarksChangedEvent;
    return *event;
}

void read_bookmarks_ahead(platform::Platform& app, BrowserState& state)
{
    auto ahead = begin_read_ahead(state);
    auto slot = state.early_bookmark_answer.lock();
    if (!ahead || !slot)
        return; // the first load reads the tree itself
    *slot = blocking_pool().submit([&app, ahead = std::make_shared<ReadAhead>(std::move(ahead).value())] {
        return finish_read_ahead(app, *ahead);
    });
}

Status emit_bookmarks(platform::Platform& app, BrowserState& state)
{
    auto tree = TRY(with_database(state, [](BrowserDatabase& db) { return db.load_bookmarks(); }));
    events::bookmarks_changed(app, to_json(tree));
    auto shown = make_shown(app, tree);
    return show(shown);
}

Status show_bookmarks(platform::Platform& app, BrowserState& state)
{
    auto tree = TRY(with_database(state, [](BrowserDatabase& db) { return db.load_bookmarks(); }));
    auto shown = make_shown(app, tree);
    return show(shown);
}

Result<JsonText> load_bookmarks(platform::Platform& app, BrowserState& state, const std::vector<BookmarkNode>& legacy)
{
    if (auto early = TRY(take_early_answer(state, legacy)))
        return std::move(*early);
    auto tree = TRY(with_database(state, [&](BrowserDatabase& db) { return db.migrate_bookmarks_once(legacy); }));
    return show_and_write(app, tree);
}

Status save_bookmarks(platform::Platform& app, BrowserState& state, const std::string& caller_window,
                      const std::vector<BookmarkNode>& nodes)
{
    // Called on a worker: the comparison, the writes and the menu's items of a tree of any
    // size stay off the main thread, which only shows what changed.
    auto saved = TRY(with_database(state, [&](BrowserDatabase& db) -> Result<std::optional<std::vector<BookmarkNode>>> {
        if (!TRY(db.save_bookmark_changes(nodes)))
            return std::optional<std::vector<BookmarkNode>>();
        return std::optional(TRY(db.load_bookmarks()));
    }));
    // An unchanged tree sends nothing, so windows echoing each other's saves come to rest, and
    // the menu already shows it.
    if (!saved)
        return {};
    return show_from_worker(app, *saved, &caller_window);
}

Result<JsonText> import_bookmarks_html(platform::Platform& app, BrowserState& state, const std::string& caller_window,
                                       const std::string& path)
{
    auto html = TRY(read_utf8_file(path));
    auto tree = TRY(with_database(state, [&](BrowserDatabase& db) { return db.import_bookmarks_html(html); }));
    return show_and_write(app, tree, &caller_window);
}

Status export_bookmarks_html(BrowserState& state, const std::string& path)
{
    auto html = TRY(with_database(state, [](BrowserDatabase& db) { return db.export_bookmarks_html(); }));
    return write_utf8_file(path, html);
}

} // namespace zuvo::services
