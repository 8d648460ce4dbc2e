/*
 * Reads, writes and replaces whole files through plain system calls, and hands failures back as
 * errno numbers or finished sentences. Both replacing writers run the same sequence: create a
 * temporary file beside the destination, set its mode, write, fsync, close and rename, and a
 * failure up to and including the rename unlinks the temporary file. read_whole_file does the
 * reading; read_file puts its outcomes into words, and process_umask in turn reads through
 * read_file. No state is kept between calls, but remove_stale_temporary_files depends on the
 * temporary name pattern the two writers use.
 */
#include "core/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvo {

namespace {

// Takes the error number as an argument because cleanup or string building before this point could
// change errno. With "read", "a.txt" and ENOENT it gives "Could not read a.txt: No such file or
// directory".
Error os_error(std::string_view what, const std::filesystem::path& path, int err)
{
    return Error { "Could not " + std::string(what) + " " + path.string() + ": " + std::strerror(err) };
}

// Sole owner of a descriptor: it cannot be copied, so two objects never close the same number. A
// negative value, as a failed open returns, is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Callable by hand so that a writer can check the result, since the destructor drops it.
    int close()
    {
        int rc = 0;
        if (m_fd >= 0)
            rc = ::close(m_fd);
        // Forgetting the number makes the destructor's later close() do nothing; otherwise it
        // could close an unrelated file that was given the same number meanwhile.
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

struct Written {
    int error_number = 0;
    explicit operator bool() const { return error_number == 0; }
    std::string message() const { return std::strerror(error_number); }
};

// write() may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. An interrupted call is retried; another error stops with part of the contents possibly
// written. Empty contents succeed without a call.
Written write_all(int fd, std::string_view contents)
{
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return { errno };
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents, NewFileMode mode)
{
    std::filesystem::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    // The temporary file sits in the destination's own directory because rename() cannot cross
    // file systems. mkostemp then overwrites the six X's in this string, so afterwards `temp`
    // holds the real name.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0)
        return os_error("create a temporary file for", path, errno);

    // Callers pass errno as an argument, so it is saved before unlink() can change it.
    auto fail = [&](std::string_view what, int err) {
        ::unlink(temp.c_str());
        return os_error(what, path, err);
    };

    struct stat existing { };
    if (::stat(path.c_str(), &existing) == 0) {
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits:
        // 0100644 becomes 0644. This happens before the rename, so the new content never appears
        // under `path` with the wrong mode. A new Private file needs no call, as mkostemp already
        // creates it 0600.
        if (::fchmod(file.get(), existing.st_mode & 07777) != 0)
            return fail("set the permissions of", errno);
    } else if (mode == NewFileMode::Shared && ::fchmod(file.get(), 0666 & ~process_umask()) != 0) {
        return fail("set the permissions of", errno);
    }
    if (auto written = write_all(file.get(), contents); !written) {
        ::unlink(temp.c_str());
        return Error { "Could not write " + path.string() + ": " + written.message() };
    }
    // Flushed before the rename; otherwise a power loss could leave the new name pointing at
    // content that never reached the disk.
    if (::fsync(file.get()) != 0)
        return fail("flush", errno);
    if (file.close() != 0)
        return fail("write", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail("replace", errno);

    // The rename itself is durable only once the directory is flushed.
    Fd directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0)
        return os_error("flush the directory of", path, errno);
    return {};
}

unsigned process_umask()
{
    // umask() can only be read by setting it, which races with other threads: ask the kernel.
    if (auto status = read_file("/proc/self/status", 1 << 20)) {
        auto at = status->find("\nUmask:");
        // The 7 skips the newline and "Umask:"; strtoul passes over the white space that follows
        // and reads octal, so "0022" gives 022.
        if (at != std::string::npos)
            return static_cast<unsigned>(std::strtoul(status->c_str() + at + 7, nullptr, 8)) & 0777;
    }
    return 022;
}

std::string size_text(std::uint64_t bytes)
{
    // 67108864 gives "64 MB", while 1572864 is no whole multiple and gives "1572864 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

WholeFile read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    // Non-blocking, so that opening a pipe with no writer cannot hang; reads of a regular
    // file ignore the flag.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return { {}, errno };
    // The checks use fstat on the open descriptor, so they describe the very file that is read
    // even if the name is replaced meanwhile.
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return { {}, errno };
    if (S_ISDIR(info.st_mode))
        return { {}, EISDIR };
    if (!S_ISREG(info.st_mode))
        return { {}, 0, WholeFile::Refused::NotRegular };
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return { {}, 0, WholeFile::Refused::TooLarge };
    WholeFile read;
    // The size is only a hint for the reservation. Files under /proc report 0 yet have content, so
    // the loop reads until read() answers 0.
    read.contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return { {}, errno };
        }
        if (n == 0)
            break;
        read.contents.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        if (read.contents.size() > max_bytes)
            return { {}, 0, WholeFile::Refused::TooLarge };
    }
    return read;
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    auto read = read_whole_file(path, max_bytes);
    // Comes before the general error test so that a directory, reported as EISDIR, gets the same
    // sentence as a pipe or device.
    if (read.error == EISDIR || read.refused == WholeFile::Refused::NotRegular)
        return Error { "Could not read " + path.string() + ": it is not a regular file" };
    if (read.error != 0)
        return os_error("read", path, read.error);
    if (read.refused == WholeFile::Refused::TooLarge)
        return Error { "Could not read " + path.string() + ": it is larger than " + size_text(max_bytes) };
    return std::move(read.contents);
}

int write_whole_file(const std::filesystem::path& path, std::string_view contents)
{
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return errno;
    if (auto written = write_all(file.get(), contents); !written)
        return written.error_number;
    // Some file systems report a failed write only at close, so its result counts as well.
    if (file.close() != 0)
        return errno;
    return 0;
}

int replace_whole_file(const std::filesystem::path& chosen, std::string_view contents)
{
    std::filesystem::path path = chosen;
    std::error_code error;
    // Writing through a link replaces what it points to, as writing in place would.
    if (std::filesystem::is_symlink(path, error)) {
        // canonical() follows the whole chain of links. For a dangling link it fails, and `path`
        // stays the link itself.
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
        return errno;
    auto fail = [&](int number) {
        ::unlink(temp.c_str());
        return number;
    };
    struct stat existing { };
    // fchmod ignores the umask, so it is taken off here: 0666 with a umask of 022 gives 0644.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~process_umask());
    if (::fchmod(file.get(), mode) != 0)
        return fail(errno);
    if (auto written = write_all(file.get(), contents); !written)
        return fail(written.error_number);
    if (::fsync(file.get()) != 0)
        return fail(errno);
    if (file.close() != 0)
        return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    return 0;
}

Replaceable replaceable_file(const std::filesystem::path& path)
{
    struct stat own { };
    // Nothing there, or a path that cannot be looked at: the write itself tells why it fails.
    if (::lstat(path.c_str(), &own) != 0)
        return Replaceable::NewName;
    struct stat target { };
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) != 0)
        return Replaceable::Other;
    // `target` is filled only for a link, and is read only in that case.
    return S_ISREG(S_ISLNK(own.st_mode) ? target.st_mode : own.st_mode) ? Replaceable::Regular : Replaceable::Other;
}

Error os_error_sentence(int number)
{
    return Error { std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")" };
}

Result<std::filesystem::path> set_aside_file(const std::filesystem::path& path)
{
    for (int n = 1; n < 10000; ++n) {
        auto aside = path;
        // Tries ".bad", ".bad-2" and so on up to ".bad-9999". A taken name answers EEXIST and
        // moves on to the next; another error ends the search at once.
        aside += n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n);
        // Never over an earlier copy, even one made at this very moment.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return os_error("move aside", path, errno);
    }
    return Error { "Could not move aside " + path.string() + ": too many earlier copies" };
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& path)
{
    auto dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    const std::string prefix = "." + path.filename().string() + ".";
    std::size_t removed = 0;
    std::error_code error;
    // A directory that cannot be opened yields an empty iteration, so the answer is then 0.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // mkostemp's six letters and digits, exactly.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        bool six = true;
        for (char c : std::string_view(name).substr(prefix.size()))
            six = six && std::isalnum(static_cast<unsigned char>(c));
        std::error_code kind_error;
        // is_regular_file follows links, so links need the second test to be left alone. For
        // "prefs.json", ".prefs.json.aB3xY9" is removed and ".prefs.json.backup1" is kept.
        if (!six || !entry.is_regular_file(kind_error) || entry.is_symlink(kind_error))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace zuvo
