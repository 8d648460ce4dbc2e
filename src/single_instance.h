#pragma once
// One browser process per user: a second launch hands its working directory and arguments
// to the running instance over a Unix socket and ends. The socket lives in the user's
// runtime directory (or a private 0700 directory), has mode 0600, and the listener serves
// only peers whose SO_PEERCRED uid is its own.
//
// Message: the working directory, two NUL bytes, then the arguments joined by one NUL.

#include "core/result.h"

#include <atomic>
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
bool decode_launch_message(const std::string& message, std::string& working_directory,
                           std::vector<std::string>& args);

// Hands the arguments to a running instance: true when one took them, false when none
// listens at the path.
Result<bool> notify_running_instance(const std::filesystem::path& socket_path, const std::string& working_directory,
                                     const std::vector<std::string>& args);

class InstanceListener {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string working_directory)>;

    // Binds the socket (replacing a stale one) and serves connections on a thread of its own.
    static Result<std::unique_ptr<InstanceListener>> start(const std::filesystem::path& socket_path, Callback callback);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    InstanceListener(std::filesystem::path path, int socket_fd, int wake_fd, Callback callback);
    void serve();
    void serve_peer(int peer_fd);

    std::filesystem::path m_path;
    int m_socket_fd;
    int m_wake_fd;
    Callback m_callback;
    std::thread m_thread;
};

} // namespace zuvo
