// Linked into every GUI test: a fault in the test process (WebKit's UI side runs there) leaves a
// backtrace. With ZUVO_CORE_FILES set, the web processes it starts inherit a raised core size
// limit too; off by default, as one web process's core takes gigabytes of a shared disk.

#include "core/crash_evidence.h"

#include <cerrno>
#include <cstdlib>

namespace {

const bool g_kept = [] {
    const char* core_files = std::getenv("ZUVO_CORE_FILES");
    zuvo::keep_crash_evidence(program_invocation_short_name, core_files && *core_files);
    return true;
}();

} // namespace
