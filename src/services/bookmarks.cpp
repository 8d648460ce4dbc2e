#include "services/bookmarks.h"

#include "events.h"
#include "menu.h"
#include "services/database.h"
#include "core/files.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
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

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int close()
    {
        int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Larger files are refused before they are read: the tree, the menus and every window's copy
// of it all grow with the file.
constexpr std::uint64_t kMaxBookmarkFileBytes = 32ull << 20;

Result<std::string> read_utf8_file(const std::string& path)
{
    // Non-blocking, so that a pipe without a writer cannot hang the open.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return os_error(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return os_error(errno);
    if (S_ISDIR(info.st_mode))
        return os_error(EISDIR);
    if (!S_ISREG(info.st_mode))
        return Error { "That is not a regular file, so it cannot be imported." };
    const auto too_large = Error { "That file is larger than " + size_text(kMaxBookmarkFileBytes)
                                   + ", the most that can be imported." };
    if (static_cast<std::uint64_t>(info.st_size) > kMaxBookmarkFileBytes)
        return too_large;
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kMaxBookmarkFileBytes)
            return too_large;
    }
    if (!is_valid_utf8(text))
        return Error { "stream did not contain valid UTF-8" };
    return text;
}

// The new text goes to a temporary file beside the target, which is renamed over it only
// once it is whole: a failed write (a full disk, a quota) leaves the old file as it was.
Status write_whole_file(const std::string& path_text, std::string_view text)
{
    std::filesystem::path path = path_text;
    std::error_code error;
    // Writing through a link replaces what it points to, as writing in place did.
    if (std::filesystem::is_symlink(path, error)) {
        auto target = std::filesystem::canonical(path, error);
        if (!error)
            path = target;
    }
    auto dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0)
        return os_error(errno);
    auto fail = [&](int number) {
        ::unlink(temp.c_str());
        return os_error(number);
    };
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~process_umask());
    if (::fchmod(file.get(), mode) != 0)
        return fail(errno);
    while (!text.empty()) {
        ssize_t count = ::write(file.get(), text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.get()) != 0)
        return fail(errno);
    if (file.close() != 0)
        return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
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
