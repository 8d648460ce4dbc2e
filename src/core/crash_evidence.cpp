#include "core/crash_evidence.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zuvo {

namespace {

constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
// Made before any fault: the handler may only write.
char g_banner[160];
char g_path[4096]; // the backtrace file's name, or empty

void write_all(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= std::size_t(written);
    }
}

// Async-signal-safe decimal.
std::size_t put_number(char* out, long value)
{
    char digits[24];
    std::size_t n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

void report(int fd, int signal)
{
    char line[256];
    std::size_t n = 0;
    auto add = [&](const char* text) {
        for (; *text && n < sizeof(line) - 1; ++text)
            line[n++] = *text;
    };
    add(g_banner);
    add(" died of signal ");
    n += put_number(line + n, signal);
    add(" (");
    add(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    add(") in thread ");
    n += put_number(line + n, static_cast<long>(::syscall(SYS_gettid)));
    add("; backtrace:\n");
    write_all(fd, line, n);
    void* frames[128];
    int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
}

volatile sig_atomic_t g_reporting = 0;

void on_fatal_signal(int signal)
{
    // The default action from here on. JavaScriptCore installs its own handler over this one
    // and calls this one for faults that are not its own: resetting only this handler would
    // bring the raise below back here.
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)::sigaction(signal, &fallback, nullptr);
    if (g_reporting) {
        ::raise(signal);
        return;
    }
    g_reporting = 1;
    report(STDERR_FILENO, signal);
    if (g_path[0]) {
        int file = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file >= 0) {
            report(file, signal);
            ::close(file);
        }
    }
    // The same signal now ends the process as it would have, with its core file.
    ::raise(signal);
}

} // namespace

void keep_crash_evidence(const char* program, bool core_files)
{
    if (core_files) {
        rlimit limit {};
        if (::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            (void)::setrlimit(RLIMIT_CORE, &limit);
        }
    }
    std::snprintf(g_banner, sizeof g_banner, "%s (pid %ld)", program, static_cast<long>(::getpid()));
    if (const char* dir = std::getenv("ZUVO_CRASH_DIR"); dir && *dir)
        std::snprintf(g_path, sizeof g_path, "%s/%s-%ld.backtrace", dir, program, static_cast<long>(::getpid()));
    // backtrace() loads its unwinder on first use, which may allocate: not in the handler.
    void* warm[1];
    (void)::backtrace(warm, 1);
    // The handler runs on a stack of its own: a fault from a stack overflow still reports.
    static char alternate[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    (void)::sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        (void)::sigaction(signal, &action, nullptr);
}

} // namespace zuvo
