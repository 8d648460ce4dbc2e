// What the start-up benchmarks share: a fresh profile to start the real program in, waiting,
// medians, and ending a program together with the processes it started.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zuvo::bench {

// Turns every 2 ms until `done` holds; false after `limit`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Median of the values that are not negative (a failed run counts as negative).
double median(std::vector<double> values);

// A fresh "/tmp/<prefix>-XXXXXX" with data, cache, config, home and runtime directories of its
// own, removed with the object.
class Profile {
public:
    explicit Profile(const std::string& prefix);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    std::filesystem::path session_path() const;

    // Starts `args` (the program first) in this profile, its output discarded; -1 on failure.
    pid_t spawn(const std::vector<std::string>& args) const;

private:
    std::filesystem::path m_root;
    std::vector<std::string> m_env;
};

// The process and all its descendants (web, network and sandbox helper processes).
std::vector<pid_t> process_tree(pid_t root);

// CPU seconds (user and system, every thread) of one process; 0 for one that is gone.
double process_cpu(pid_t pid);

// CPU seconds of the process and all its descendants, as they stand.
double tree_cpu(pid_t root);

// Waits, `step` at a time and at most `steps` times, until the tree takes less than `quiet`
// seconds of CPU in a step: what a start costs is not what is measured after it. False when
// the tree never got that quiet.
bool wait_for_quiet_tree(pid_t root, std::chrono::milliseconds step, double quiet, int steps);

// Minor page faults of one process so far: pages it touched for the first time (a fresh buffer
// written, as a view drawn in software writes its update); 0 for one that is gone.
unsigned long long process_minor_faults(pid_t pid);

// What each process of a tree does, as the measurements name it: "program" for the root;
// "interface network" for the network process that holds the browser's interface storage open
// (a path under ".../org.zuvo.Browser/interface/" or ".../cache/interface/"), "network" for any
// other; "interface web" for a web process connected to the interface's network process, "page
// web" for any other web process; else the program's file name. A bare WebKitGTK program has
// only page web processes and one network process.
std::map<pid_t, std::string> process_roles(pid_t root);

// A process's memory from /proc/<pid>/smaps_rollup, in MB.
struct ProcessMemory {
    double pss = 0, pss_anon = 0, pss_file = 0, private_mb = 0, rss = 0;
};
ProcessMemory process_memory(pid_t pid);

// The load average of the last minute, read when called.
double load_average();

// Ends the program and whatever it started: the launched process first (so it may save), then
// any descendant still there.
void stop(pid_t pid);

} // namespace zuvo::bench
