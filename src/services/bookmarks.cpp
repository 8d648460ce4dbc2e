#include "services/bookmarks.h"

#include "events.h"
#include "menu.h"
#include "services/database.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zuvo::services {

namespace {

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

} // namespace

Status emit_bookmarks(platform::Platform& app, BrowserState& state)
{
    auto tree = TRY(with_database(state, [](BrowserDatabase& db) { return db.load_bookmarks(); }));
    events::bookmarks_changed(app, to_json(tree));
    return menu::show_bookmarks_menu(app, tree);
}

Result<std::vector<BookmarkNode>> load_bookmarks(platform::Platform& app, BrowserState& state,
                                                 const std::vector<BookmarkNode>& legacy)
{
    auto tree = TRY(with_database(state, [&](BrowserDatabase& db) { return db.migrate_bookmarks_once(legacy); }));
    TRY(menu::show_bookmarks_menu(app, tree));
    return tree;
}

Status save_bookmarks(platform::Platform& app, BrowserState& state, const std::string& caller_window,
                      const std::vector<BookmarkNode>& nodes)
{
    struct Saved {
        std::vector<BookmarkNode> tree;
        bool changed;
    };
    auto saved = TRY(with_database(state, [&](BrowserDatabase& db) -> Result<Saved> {
        auto before = TRY(db.load_bookmarks());
        TRY(db.save_bookmarks(nodes));
        auto after = TRY(db.load_bookmarks());
        bool changed = after != before;
        return Saved { std::move(after), changed };
    }));
    // An unchanged tree sends nothing, so windows echoing each other's saves come to rest.
    if (saved.changed)
        send_bookmarks_to_other_windows(app, caller_window, saved.tree);
    return menu::show_bookmarks_menu(app, saved.tree);
}

Result<std::vector<BookmarkNode>> import_bookmarks_html(platform::Platform& app, BrowserState& state,
                                                        const std::string& caller_window, const std::string& path)
{
    auto html = TRY(read_utf8_file(path));
    auto tree = TRY(with_database(state, [&](BrowserDatabase& db) { return db.import_bookmarks_html(html); }));
    send_bookmarks_to_other_windows(app, caller_window, tree);
    TRY(menu::show_bookmarks_menu(app, tree));
    return tree;
}

Status export_bookmarks_html(BrowserState& state, const std::string& path)
{
    auto html = TRY(with_database(state, [](BrowserDatabase& db) { return db.export_bookmarks_html(); }));
    return write_whole_file(path, html);
}

} // namespace zuvo::services
