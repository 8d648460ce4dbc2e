#include "single_instance.h"

#include "core/paths.h"
#include "core/pools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zuvo {

namespace {

// Generous for any command line (ARG_MAX is 2 MiB by default); more is not a launch.
constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
// The whole message of one connection must arrive within this time.
constexpr auto kPeerDeadline = std::chrono::seconds(2);
// Connections still sending at once; at the limit the oldest makes room for the next.
constexpr std::size_t kMaxPeers = 64;

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::filesystem::path absolute_env_dir(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return {};
    return value;
}

// A directory only this user can enter; created when missing, tightened when ours.
Result<std::filesystem::path> private_directory(const std::filesystem::path& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error { errno_text(("could not create " + dir.string()).c_str()) };
    struct stat info { };
    if (::lstat(dir.c_str(), &info) != 0)
        return Error { errno_text(dir.c_str()) };
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return Error { dir.string() + " is not a directory of this user" };
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return Error { errno_text(dir.c_str()) };
    return dir;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        return Error { "single-instance socket path is too long: " + text };
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::optional<uid_t> peer_uid(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

Result<std::filesystem::path> single_instance_socket_path()
{
    const std::string name = std::string(kAppIdentifier) + ".sock";
    if (auto runtime = absolute_env_dir("XDG_RUNTIME_DIR"); !runtime.empty())
        return runtime / name;
    auto cache = absolute_env_dir("XDG_CACHE_HOME");
    if (cache.empty()) {
        auto home = absolute_env_dir("HOME");
        if (home.empty())
            return Error { "no runtime, cache or home directory for the single-instance socket" };
        cache = home / ".cache";
    }
    auto dir = TRY(private_directory(cache / (std::string(kAppIdentifier) + "-runtime")));
    return dir / name;
}

std::string encode_launch_message(const std::string& working_directory, const std::vector<std::string>& args)
{
    std::string message = working_directory;
    message.append(2, '\0');
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            message.push_back('\0');
        message += args[i];
    }
    return message;
}

bool decode_launch_message(const std::string& message, std::string& working_directory, std::vector<std::string>& args)
{
    // The directory holds no NUL, so the first pair of NULs ends it.
    const auto split = message.find(std::string_view("\0\0", 2));
    if (split == std::string::npos)
        return false;
    working_directory = message.substr(0, split);
    args.clear();
    std::size_t start = split + 2;
    while (true) {
        const auto end = message.find('\0', start);
        args.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

Result<bool> notify_running_instance(const std::filesystem::path& socket_path, const std::string& working_directory,
                                     const std::vector<std::string>& args)
{
    auto address = TRY(socket_address(socket_path));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return Error { errno_text("socket") };
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return false;
        return Error { errno_text(("could not reach " + socket_path.string()).c_str()) };
    }
    // Our arguments go only to our own user's browser.
    auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::getuid())
        return Error { "the process listening at " + socket_path.string() + " belongs to another user" };
    const std::string message = encode_launch_message(working_directory, args);
    std::size_t sent = 0;
    while (sent < message.size()) {
        auto n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { errno_text("could not send the launch to the running browser") };
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    return true;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::claim(const std::filesystem::path& socket_path)
{
    auto address = TRY(socket_address(socket_path));

    // The lock decides who is the browser; it stays locked until this process ends.
    const std::string lock_path = socket_path.string() + ".lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return Error { errno_text(("could not open " + lock_path).c_str()) };
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Error { "another instance holds " + lock_path };
        return Error { errno_text(("could not lock " + lock_path).c_str()) };
    }

    // Under the lock, a socket file can only be a crashed instance's: replace it.
    struct stat info { };
    if (::lstat(socket_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return Error { socket_path.string() + " exists and is not a socket" };
        ::unlink(socket_path.c_str());
    }

    // Non-blocking: the listener accepts until the queue is empty.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return Error { errno_text("socket") };
    const mode_t old_mask = ::umask(0177);
    const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0) {
        errno = bind_errno;
        return Error { errno_text(("could not bind " + socket_path.string()).c_str()) };
    }
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        auto error = errno_text(socket_path.c_str());
        ::unlink(socket_path.c_str());
        return Error { error };
    }
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        ::unlink(socket_path.c_str());
        return Error { errno_text("eventfd") };
    }
    return std::unique_ptr<InstanceListener>(
        new InstanceListener(socket_path, lock.release(), fd.release(), wake.release()));
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(const std::filesystem::path& socket_path,
                                                                  Callback callback)
{
    auto listener = TRY(claim(socket_path));
    listener->serve(std::move(callback));
    return listener;
}

InstanceListener::InstanceListener(std::filesystem::path path, int lock_fd, int socket_fd, int wake_fd)
    : m_path(std::move(path)),
      m_lock_fd(lock_fd),
      m_socket_fd(socket_fd),
      m_wake_fd(wake_fd)
{
}

void InstanceListener::serve(Callback callback)
{
    if (m_thread.joinable())
        return;
    m_callback = std::move(callback);
    m_thread = std::thread([this] { serve_loop(); });
}

InstanceListener::~InstanceListener()
{
    std::uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof(one));
    if (m_thread.joinable())
        m_thread.join();
    // The socket goes first, so no later launch finds it without its owner's lock.
    ::unlink(m_path.c_str());
    ::close(m_socket_fd);
    ::close(m_wake_fd);
    ::close(m_lock_fd);
}

namespace {

struct Peer {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string message;
};

enum class Read { More, Done, Failed };

// Takes what the peer has sent so far without waiting for more.
Read read_available(Peer& peer)
{
    char buffer[8192];
    while (true) {
        auto n = ::recv(peer.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Read::More : Read::Failed;
        if (n == 0)
            return Read::Done;
        peer.message.append(buffer, static_cast<std::size_t>(n));
        if (peer.message.size() > kMaxMessageBytes)
            return Read::Failed;
    }
}

} // namespace

void InstanceListener::serve_loop()
{
    using Clock = std::chrono::steady_clock;
    // In the order they were accepted: the first is the one waited on longest.
    std::vector<Peer> peers;
    auto drop = [&](std::size_t i) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    };
    auto finish = [&](Peer& peer) {
        std::string working_directory;
        std::vector<std::string> args;
        // An empty message is a liveness probe, not a launch.
        if (peer.message.empty() || !decode_launch_message(peer.message, working_directory, args))
            return;
        auto callback = m_callback;
        worker_pool().spawn(
            [callback, args = std::move(args), working_directory = std::move(working_directory)]() mutable {
                callback(std::move(args), std::move(working_directory));
            });
    };
    // Reads what the peer has sent; true while it is still to finish its message.
    auto serve_peer = [&](Peer& peer) {
        const Read read = read_available(peer);
        if (read == Read::Done)
            finish(peer);
        return read == Read::More;
    };

    while (true) {
        const auto now = Clock::now();
        for (std::size_t i = peers.size(); i-- > 0;) {
            if (peers[i].deadline <= now)
                drop(i);
        }
        std::vector<pollfd> fds;
        fds.push_back({ m_wake_fd, POLLIN, 0 });
        fds.push_back({ m_socket_fd, POLLIN, 0 });
        for (const auto& peer : peers)
            fds.push_back({ peer.fd, POLLIN, 0 });
        int timeout = -1;
        if (!peers.empty()) {
            auto earliest = peers.front().deadline;
            for (const auto& peer : peers)
                earliest = std::min(earliest, peer.deadline);
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
            timeout = static_cast<int>(std::max<long long>(wait, 0));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "single-instance listener stopped: %s\n", std::strerror(errno));
            break;
        }
        if (fds[0].revents)
            break;

        // Peers first: their slots in `fds` follow the listening socket, in order.
        for (std::size_t i = peers.size(); i-- > 0;) {
            if (fds[2 + i].revents && !serve_peer(peers[i]))
                drop(i);
        }

        // A launch sends its whole message as it connects, so a new connection is read at once
        // and most never take a slot. Connections that send nothing cannot hold the queue: at
        // the limit the one waited on longest makes room. One pass accepts at most a full set,
        // so a flood of connections never keeps the peers above from being read.
        if (fds[1].revents & POLLIN) {
            for (std::size_t accepted = 0; accepted < kMaxPeers; ++accepted) {
                int fd = ::accept4(m_socket_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                auto uid = peer_uid(fd);
                if (!uid || *uid != ::getuid()) {
                    std::fprintf(stderr, "Refused a second launch from another user (uid %ld)\n",
                                 uid ? static_cast<long>(*uid) : -1L);
                    ::close(fd);
                    continue;
                }
                Peer peer { fd, Clock::now() + kPeerDeadline, {} };
                if (!serve_peer(peer)) {
                    ::close(fd);
                    continue;
                }
                if (peers.size() >= kMaxPeers)
                    drop(0);
                peers.push_back(std::move(peer));
            }
        }
    }
    for (auto& peer : peers)
        ::close(peer.fd);
}

Result<LaunchRole> hand_over_or_claim(const std::filesystem::path& socket_path, const std::string& working_directory,
                                      const std::vector<std::string>& args, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string last_error;
    while (true) {
        auto handed = notify_running_instance(socket_path, working_directory, args);
        if (handed && *handed)
            return LaunchRole { true, nullptr };
        if (!handed)
            last_error = handed.message();
        auto claimed = InstanceListener::claim(socket_path);
        if (claimed)
            return LaunchRole { false, std::move(claimed).value() };
        // Only a lock held by a process that is still starting is worth waiting for.
        if (claimed.message().rfind("another instance holds ", 0) != 0)
            return claimed.error();
        if (std::chrono::steady_clock::now() >= deadline)
            return Error { "another browser holds " + socket_path.string() + ".lock but does not answer"
                           + (last_error.empty() ? std::string() : " (" + last_error + ")") };
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace zuvo
