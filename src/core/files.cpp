#include "core/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvo {

namespace {

Error os_error(std::string_view what, const std::filesystem::path& path, int err)
{
    return Error { "Could not " + std::string(what) + " " + path.string() + ": " + std::strerror(err) };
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
        int rc = 0;
        if (m_fd >= 0)
            rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view contents)
{
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0)
        return os_error("create a temporary file for", path, errno);

    auto fail = [&](std::string_view what, int err) {
        ::unlink(temp.c_str());
        return os_error(what, path, err);
    };

    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
        return fail("set the permissions of", errno);
    if (int err = write_all(file.get(), contents); err != 0) {
        ::unlink(temp.c_str());
        return Error { "Could not write " + path.string() + ": " + std::strerror(err) };
    }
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

WholeFile read_whole_file(const std::filesystem::path& path)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return { {}, errno };
    WholeFile read;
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
    }
    return read;
}

int write_whole_file(const std::filesystem::path& path, std::string_view contents)
{
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return errno;
    if (int err = write_all(file.get(), contents); err != 0)
        return err;
    if (file.close() != 0)
        return errno;
    return 0;
}

Error os_error_sentence(int number)
{
    return Error { std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")" };
}

Result<std::string> read_file(const std::filesystem::path& path)
{
    auto read = read_whole_file(path);
    if (read.error != 0)
        return os_error("read", path, read.error);
    return std::move(read.contents);
}

} // namespace zuvo
