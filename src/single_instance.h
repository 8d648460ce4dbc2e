#pragma once
// One browser process per user: a second launch hands its working directory and arguments
// to the running instance over a Unix socket and ends. The socket lives in the user's
// runtime directory (or a private 0700 directory), has mode 0600, and the listener serves
// only peers whose SO_PEERCRED uid is its own.
//
// Who runs is decided by a lock file beside the socket ("<socket>.lock"), locked with flock
// for the whole life of the running process and bound under that lock: two launches at the
// same moment can never both become the browser, and a socket file found under the lock
// is always a crashed instance's.
//
// Message: the working directory, two NUL bytes, then the arguments joined by one NUL.

#include "core/result.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zuvo {

// $XDG_RUNTIME_DIR/org.zuvo.Browser.sock; without a runtime directory, a 0700 directory of
// this user under the cache directory (created when missing).
Result<std::filesystem::path> single_instance_socket_path();

std::string encode_launch_message(const std::string& working_directory, const std::vector<std::string>& args);
// False when the text is not a launch message.
bool decode_launch_message(const std::string& message, std::string& working_directory, std::vector<std::string>& args);

// Hands the arguments to a running instance: true when one took them, false when none
// listens at the path.
Result<bool> notify_running_instance(const std::filesystem::path& socket_path, const std::string& working_directory,
                                     const std::vector<std::string>& args);

class InstanceListener {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string working_directory)>;

    // Takes the lock file and binds the socket (replacing a stale one), without serving yet:
    // launches that arrive before serve() wait in the socket's queue. Fails when another
    // process holds the lock.
    static Result<std::unique_ptr<InstanceListener>> claim(const std::filesystem::path& socket_path);
    // claim() and serve() in one.
    static Result<std::unique_ptr<InstanceListener>> start(const std::filesystem::path& socket_path, Callback callback);
    // Serves connections on a thread of its own. Each connection has a few seconds in all to
    // deliver its message; neither a slow one nor many silent ones hold up a launch.
    void serve(Callback callback);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    InstanceListener(std::filesystem::path path, int lock_fd, int socket_fd, int wake_fd);
    void serve_loop();

    std::filesystem::path m_path;
    int m_lock_fd;
    int m_socket_fd;
    int m_wake_fd;
    Callback m_callback;
    std::thread m_thread;
};

// What a launch does: hand its arguments to the running browser, or become the browser.
struct LaunchRole {
    bool handed_over = false;
    std::unique_ptr<InstanceListener> listener; // set when this process is the browser
};

// Hands the launch over when a browser listens; otherwise claims the role. While another
// process holds the lock but is not listening yet, keeps trying for at most `patience`.
Result<LaunchRole> hand_over_or_claim(const std::filesystem::path& socket_path, const std::string& working_directory,
                                      const std::vector<std::string>& args, std::chrono::milliseconds patience);

} // namespace zuvo
