#pragma once
// What is left behind when the process dies of a fault: a backtrace of the faulting thread
// on standard error (and in a file of its own under $ZUVO_CRASH_DIR when that is set), then
// the signal's own end, so a core file follows where the system keeps them. With
// `core_files`, the core size limit is raised to its hard limit, for this process and the web
// processes it starts.

namespace zuvo {

// Call once, early in main, before other threads start.
void keep_crash_evidence(const char* program, bool core_files);

} // namespace zuvo
