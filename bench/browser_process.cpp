/*
 * Starts a program in a throwaway profile, reads from /proc what it and its descendants cost, and
 * ends the whole tree. process_tree() is the base: CPU totals, role names and the final kill all
 * work from its list, a snapshot with the root first. Readers of a single process open their /proc
 * file anew on each call and give zeros or an empty result once it has gone. Roles join two
 * sources, the sockets a process holds and the kernel's list of socket pairs. A Profile deletes
 * its directories when destroyed, so call stop() on the spawned program before that.
 */
#include "browser_process.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zuvo::bench {

// Tests `done` before the clock, so a condition that already holds succeeds even with a limit of
// zero, and it is tested once more after the last sleep.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Sorts its own copy. The values -1, 8, 2, 6, 4 lose the -1 and give (4 + 6) / 2 = 5; with nothing
// left the result is 0.
double median(std::vector<double> values)
{
    std::erase_if(values, [](double v) { return v < 0; });
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prepares the directories and the complete environment of the programs to be spawned. They
// inherit nothing else from this process, so the user's own settings and data stay out of the
// measurement.
Profile::Profile(const std::string& prefix)
{
    // mkdtemp writes the final name over the X's in place, so it needs a string of our own that
    // can be changed.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    m_root = pattern;
    fs::create_directories(m_root / "runtime");
    // A runtime directory is expected to be open to its owner alone, whatever the umask left.
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Made in advance so that a session file can be written before the program's first start.
    fs::create_directories(session_path().parent_path());
    m_env = {
        "HOME=" + (m_root / "home").string(),
        "XDG_RUNTIME_DIR=" + (m_root / "runtime").string(),
        "XDG_DATA_HOME=" + (m_root / "data").string(),
        "XDG_CACHE_HOME=" + (m_root / "cache").string(),
        "XDG_CONFIG_HOME=" + (m_root / "config").string(),
        "GSETTINGS_BACKEND=memory",
    };
    // Passed on only when set here; an unset variable stays absent, which a program may treat
    // differently from an empty one.
    for (const char* keep :
         { "DISPLAY", "PATH", "XAUTHORITY", "WEBKIT_DISABLE_COMPOSITING_MODE", "BARE_WEBKIT_DEFAULT_DRAWING" }) {
        if (const char* value = std::getenv(keep))
            m_env.push_back(std::string(keep) + "=" + value);
    }
}

Profile::~Profile()
{
    // The error is dropped because a destructor must not throw.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path Profile::session_path() const
{
    return m_root / "data" / "org.zuvo.Browser" / "session.json";
}

// The first argument must be there and must be a path: posix_spawn does not search PATH. The
// caller owns the child and has to reap it, which stop() does.
pid_t Profile::spawn(const std::vector<std::string>& args) const
{
    // argv and envp need pointers to writable characters, so they point into local copies, which
    // must stay unchanged until the spawn has returned.
    std::vector<std::string> env = m_env;
    std::vector<std::string> args_copy = args;
    std::vector<char*> argv;
    for (auto& a : args_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than -1, so anything but 0 is a failure.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<pid_t> process_tree(pid_t root)
{
    std::vector<pid_t> tree { root };
    // Goes by index because the vector grows during the loop, which would invalidate iterators.
    // The order is breadth first: root 10 with children 11 and 12, and 13 under 11, gives 10, 11,
    // 12, 13.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        std::error_code error;
        // The kernel lists children under the thread that started them, so every thread has to be
        // read. For a process that has gone the error ends this loop at once, yet its pid stays in
        // the result.
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(tree[i]) + "/task", error)) {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            while (children >> child)
                tree.push_back(child);
        }
    }
    return tree;
}

namespace {

// Fields 3 onwards of /proc/<pid>/stat (after the command's name), numbered as proc(5) numbers
// them; empty for a process that is gone.
std::vector<std::string> stat_fields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name may itself contain spaces and brackets, so the last closing bracket is
    // the one that ends it.
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    // Three empty places make the index equal the field number: "42 (a b) S 1" gives fields[3] =
    // "S" and fields[4] = "1".
    fields.resize(3);
    std::istringstream rest(text.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

} // namespace

double process_cpu(pid_t pid)
{
    const auto fields = stat_fields(pid);
    if (fields.size() <= 15)
        return 0;
    const auto utime = std::stoull(fields[14]), stime = std::stoull(fields[15]);
    // Both times are in clock ticks: 250 ticks at 100 per second are 2.5 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double tree_cpu(pid_t root)
{
    double total = 0;
    for (pid_t member : process_tree(root))
        total += process_cpu(member);
    return total;
}

// Compares each reading with the one before it, not with the first. With `quiet` at 0.02, totals
// of 1.00, 1.30 and 1.31 return true after the second step. At least one step is always slept
// before success.
bool wait_for_quiet_tree(pid_t root, std::chrono::milliseconds step, double quiet, int steps)
{
    double last = tree_cpu(root);
    for (int i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(step);
        const double now = tree_cpu(root);
        if (now - last < quiet)
            return true;
        last = now;
    }
    return false;
}

unsigned long long process_minor_faults(pid_t pid)
{
    const auto fields = stat_fields(pid);
    // Field 10 holds the process's own faults; those of children it has waited for are counted in
    // field 11.
    return fields.size() > 10 ? std::stoull(fields[10]) : 0;
}

namespace {

// Uses the command line because the short name in /proc is cut to 15 characters, too few for
// "WebKitNetworkProcess". Arguments are separated by null characters, so reading up to the first
// gives the program alone.
std::string program_name(pid_t pid)
{
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string command;
    std::getline(cmdline, command, '\0');
    return fs::path(command).filename().string();
}

// The open files of a process: socket inodes, and the paths of everything else.
struct OpenFiles {
    std::set<unsigned long> sockets;
    std::vector<std::string> paths;
};

OpenFiles open_files(pid_t pid)
{
    OpenFiles files;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(fd.path(), unreadable).string();
        // A file may be closed between listing and reading its link; it is passed over.
        if (unreadable)
            continue;
        // A socket's link reads "socket:[12345]". The prefix is 8 characters long and stoul stops
        // at the bracket, leaving the inode, the same number the socket diagnostics use.
        if (target.rfind("socket:[", 0) == 0)
            files.sockets.insert(std::stoul(target.substr(8)));
        else
            files.paths.push_back(target);
    }
    return files;
}

// Every Unix socket of the machine with the socket at its other end, by inode (the kernel's
// socket diagnostics): a web process's connection to its network process is such a pair.
std::map<unsigned long, unsigned long> unix_socket_peers()
{
    std::map<unsigned long, unsigned long> peers;
    const int sock = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (sock < 0)
        return peers;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump asks for all sockets instead of one; the all-ones state mask below leaves no state
    // out, and UDIAG_SHOW_PEER adds the other end to each entry.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0u;
    message.request.udiag_show = UDIAG_SHOW_PEER;
    if (::send(sock, &message, sizeof message, 0) != sizeof message) {
        ::close(sock);
        return peers;
    }
    std::vector<char> buffer(64 * 1024);
    // The answer comes in several datagrams, each holding several messages, so reading goes on
    // until the end or error message. On failure the pairs found so far are returned.
    for (bool done = false; !done;) {
        const ssize_t received = ::recv(sock, buffer.data(), buffer.size(), 0);
        if (received <= 0)
            break;
        int left = int(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            // What remains after the netlink header and the fixed part is the attribute list,
            // which starts right behind that part.
            int attributes_left = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket) + 1);
                 RTA_OK(attribute, attributes_left); attribute = RTA_NEXT(attribute, attributes_left)) {
                // A socket without a peer, such as a listening one, carries no such attribute and
                // gets no entry.
                if (attribute->rta_type == UNIX_DIAG_PEER)
                    peers[socket->udiag_ino] = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
            }
        }
    }
    ::close(sock);
    return peers;
}

bool holds_interface_storage(const OpenFiles& files)
{
    // Searches within the path, so a file that was deleted while open still counts, although its
    // link then ends in " (deleted)".
    return std::any_of(files.paths.begin(), files.paths.end(), [](const std::string& path) {
        return path.find("/org.zuvo.Browser/interface/") != std::string::npos
            || path.find("/org.zuvo.Browser/cache/interface/") != std::string::npos;
    });
}

} // namespace

// Works in two passes. A web process can be judged only when the sockets of the interface's
// network process are known, and that process may come later in the tree, so the first pass calls
// every web process "page web" and the second corrects it.
std::map<pid_t, std::string> process_roles(pid_t root)
{
    std::map<pid_t, std::string> roles;
    std::map<pid_t, OpenFiles> files;
    std::set<unsigned long> interface_network_sockets;
    for (pid_t pid : process_tree(root)) {
        const std::string name = program_name(pid);
        if (pid == root) {
            roles[pid] = "program";
        } else if (name == "WebKitNetworkProcess") {
            files[pid] = open_files(pid);
            const bool interface = holds_interface_storage(files[pid]);
            roles[pid] = interface ? "interface network" : "network";
            if (interface)
                interface_network_sockets.insert(files[pid].sockets.begin(), files[pid].sockets.end());
        } else if (name == "WebKitWebProcess") {
            files[pid] = open_files(pid);
            roles[pid] = "page web";
        } else {
            roles[pid] = name;
        }
    }
    // Without an interface network process no web process can belong to it, so the query over the
    // whole machine is spared.
    if (interface_network_sockets.empty())
        return roles;
    const auto peers = unix_socket_peers();
    for (auto& [pid, role] : roles) {
        if (role != "page web")
            continue;
        for (unsigned long socket : files[pid].sockets) {
            const auto peer = peers.find(socket);
            // If the web process holds socket 501, the peers map 501 to 777, and the interface's
            // network process holds 777, the two are connected.
            if (peer != peers.end() && interface_network_sockets.contains(peer->second)) {
                role = "interface web";
                break;
            }
        }
    }
    return roles;
}

ProcessMemory process_memory(pid_t pid)
{
    ProcessMemory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        // Keys are compared whole, so "Pss" does not take in "Pss_Anon". Both private kinds share
        // one slot, which is why the value is added rather than assigned. The file's leading
        // address line also has a colon, but its key matches nothing.
        double* slot = key == "Pss"  ? &memory.pss
            : key == "Pss_Anon"      ? &memory.pss_anon
            : key == "Pss_File"      ? &memory.pss_file
            : key == "Rss"           ? &memory.rss
            : key == "Private_Clean" ? &memory.private_mb
            : key == "Private_Dirty" ? &memory.private_mb
                                     : nullptr;
        // stod skips the padding and stops before the unit; the file counts in kB, so 2048 becomes
        // 2.0.
        if (slot)
            *slot += std::stod(line.substr(colon + 1)) / 1024.0;
    }
    return memory;
}

double load_average()
{
    std::ifstream loadavg("/proc/loadavg");
    // Stays -1 when the file cannot be opened, which median() would leave out.
    double load = -1;
    loadavg >> load;
    return load;
}

void stop(pid_t pid)
{
    // spawn() gives -1 on failure, and kill() takes -1 to mean every process it may signal and 0
    // to mean its own group, so neither may get through.
    if (pid <= 0)
        return;
    // Listed before the signal: once the root has died, its children are handed to another parent
    // and could no longer be found from it.
    const auto tree = process_tree(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid both tests for the end and reaps the process, so it must be a child of this one. It
    // gets 10 s to finish its saving before it is killed.
    if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Starts at 1 because the root has already been reaped.
    for (std::size_t i = 1; i < tree.size(); ++i)
        ::kill(tree[i], SIGKILL);
    // The descendants are not our children and cannot be waited for, so a short pause lets them
    // disappear before the next measurement.
    std::this_thread::sleep_for(300ms);
}

} // namespace zuvo::bench
