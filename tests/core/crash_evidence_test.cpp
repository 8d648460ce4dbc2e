// A process that dies of a fault leaves its backtrace and still dies of that fault.

#include "core/crash_evidence.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(CrashEvidence, AFaultLeavesItsBacktraceAndEndsTheProcessByItsSignal)
{
    std::string pattern = (fs::temp_directory_path() / "zuvo-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    for (int fault : { SIGSEGV, SIGABRT }) {
        SCOPED_TRACE(fault);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("ZUVO_CRASH_DIR", dir.c_str(), 1);
            std::freopen("/dev/null", "w", stderr);
            zuvo::keep_crash_evidence("crasher", false);
            // A handler installed later that passes on faults it does not own, as JavaScriptCore's does.
            static struct sigaction earlier {
            };
            struct sigaction chained { };
            chained.sa_handler = [](int signal) { earlier.sa_handler(signal); };
            sigemptyset(&chained.sa_mask);
            ::sigaction(fault, &chained, &earlier);
            ::raise(fault);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), fault);
        std::ifstream file(dir / ("crasher-" + std::to_string(child) + ".backtrace"));
        ASSERT_TRUE(file) << "no backtrace file";
        std::stringstream text;
        text << file.rdbuf();
        const std::string expected
            = "crasher (pid " + std::to_string(child) + ") died of signal " + std::to_string(fault);
        EXPECT_EQ(text.str().rfind(expected, 0), 0u) << text.str().substr(0, 200);
        // One report, then the end: not a report per pass through the chained handlers.
        EXPECT_EQ(text.str().find("died of signal", expected.size()), std::string::npos);
        EXPECT_NE(text.str().find("core_util_test"), std::string::npos) << "the frames name the program";
    }
    fs::remove_all(dir);
}

} // namespace
