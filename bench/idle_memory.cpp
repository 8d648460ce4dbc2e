// Memory and idle CPU of the real program beside the bare WebKitGTK program, in the same run.
// Rounds alternate the two programs, each start in a fresh profile; both may be pinned to the
// same cores. For 1 page: `zuvo URL` against `bare-webkit URL 1` (../shared/tools/bare-webkit.cpp);
// for 10 pages: `zuvo URL` and nine second launches (a tab each, every tab's view at the page
// slot's full size, one on screen) against bench/bare_tabs (ten views at the window's full size,
// one on screen), as the bare program's side-by-side views are a tenth as wide. Each run waits
// for every page's image request, settles (until the tree takes under 30 ms of CPU a second), reads
// /proc/<pid>/smaps_rollup of every process of the tree, then the CPU (user and system, all threads) of every process
// over IDLE seconds with nothing done, and over the IDLE seconds after those: the first window still holds what a start
// leaves behind (the interface's script engine collects its start-up's garbage once in it), the second is the steady
// state. Both sides draw their pages alike (in software where no compositing manager runs) and keep the pages not on
// screen parked off it. Prints every run with its load average, then the medians and their ratios, then the same
// role by role (the program itself, the interface's web and network processes, the pages' web processes and their
// network process; see process_roles) with the CPU each took from exec until settled. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" ./build/bench/idle_memory [ROUNDS] [IDLE_SECONDS] [CPUS]
// (CPUS, such as 2,3, pins both programs to those cores.)

#include "browser_process.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"
#include "support/images.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

using namespace zuvo::bench;

namespace {

const fs::path kBrowser = fs::path(ZUVO_BINARY_DIR) / "zuvo";
const fs::path kBareTabs = fs::path(ZUVO_BINARY_DIR) / "bench" / "bare_tabs";
const fs::path kBareSource = fs::path(ZUVO_SOURCE_DIR) / ".." / "shared" / "tools" / "bare-webkit.cpp";

std::atomic<int> g_marks { 0 };

struct Member {
    pid_t pid = 0;
    std::string role;
    ProcessMemory memory;
    double start_cpu = 0; // from exec until the tree settled
    double idle_cpu = 0; // the first idle window
    double later_cpu = 0; // the window after it
};

struct Run {
    double load = 0;
    bool loaded = false;
    bool settled = false;
    std::vector<Member> members;
    // Every page loaded and every process of the tree read: a program that ended before it was
    // read would count as one that takes no memory.
    bool measured() const
    {
        return loaded && !members.empty()
            && std::none_of(members.begin(), members.end(), [](const Member& m) { return m.memory.pss <= 0; });
    }
    double pss() const
    {
        return sum([](const Member& m) { return m.memory.pss; });
    }
    double private_mb() const
    {
        return sum([](const Member& m) { return m.memory.private_mb; });
    }
    double cpu() const
    {
        return sum([](const Member& m) { return m.idle_cpu; });
    }
    double later_cpu() const
    {
        return sum([](const Member& m) { return m.later_cpu; });
    }
    template<typename F>
    double sum(F f) const
    {
        double total = 0;
        for (const auto& m : members)
            total += f(m);
        return total;
    }
};

std::vector<std::string> pinned(const std::string& cpus, std::vector<std::string> args)
{
    if (cpus.empty())
        return args;
    args.insert(args.begin(), { "/usr/bin/taskset", "-c", cpus });
    return args;
}

// Starts the program (and, for ours, the further pages as second launches), measures, ends it.
Run measure(const std::vector<std::string>& first, const std::vector<std::vector<std::string>>& more, int pages,
            double idle_seconds)
{
    Run run;
    run.load = load_average();
    Profile profile("zuvo-idle");
    const int before = g_marks.load();
    const pid_t pid = profile.spawn(first);
    if (pid <= 0)
        return run;
    if (wait_until([&] { return g_marks.load() > before; }, 120s)) {
        for (const auto& args : more) {
            const pid_t second = profile.spawn(args);
            int status = 0;
            ::waitpid(second, &status, 0);
        }
    }
    run.loaded = wait_until([&] { return g_marks.load() - before >= pages; }, 120s);
    // Settled: 3 s, then until the tree takes under 30 ms of CPU in a second (at most 40 s more);
    // what start-up costs is not idle.
    std::this_thread::sleep_for(3s);
    run.settled = wait_for_quiet_tree(pid, 1s, 0.03, 40);
    const auto tree = process_tree(pid);
    std::map<pid_t, double> cpu_before;
    for (pid_t member : tree)
        cpu_before[member] = process_cpu(member);
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    std::map<pid_t, double> cpu_between;
    for (const auto& [member, role] : process_roles(pid)) {
        Member m;
        m.pid = member;
        m.role = role;
        m.memory = process_memory(member);
        cpu_between[member] = process_cpu(member);
        m.start_cpu = cpu_before[member];
        m.idle_cpu = cpu_between[member] - cpu_before[member];
        run.members.push_back(m);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    for (auto& m : run.members) // a process gone meanwhile reads as 0
        m.later_cpu = std::max(0.0, process_cpu(m.pid) - cpu_between[m.pid]);
    stop(pid);
    return run;
}

void print_run(const char* name, int round, const Run& run)
{
    std::printf("  %-12s round %d, load %.1f%s: PSS %.1f MB, private %.1f MB, idle CPU %.2f s, then %.2f s\n", name,
                round, run.load,
                !run.loaded           ? " (not every page loaded, left out)"
                    : !run.measured() ? " (a process ended before it was read, left out)"
                    : !run.settled    ? " (never under 30 ms of CPU a second before the idle windows)"
                                      : "",
                run.pss(), run.private_mb(), run.cpu(), run.later_cpu());
    for (const auto& m : run.members)
        std::printf("      %-18s PSS %6.1f (anon %6.1f, file %5.1f)  private %6.1f  start CPU %.2f s, idle CPU %.2f s, "
                    "then %.2f s\n",
                    m.role.c_str(), m.memory.pss, m.memory.pss_anon, m.memory.pss_file, m.memory.private_mb,
                    m.start_cpu, m.idle_cpu, m.later_cpu);
}

template<typename F>
double median_of(const std::vector<Run>& runs, F f)
{
    std::vector<double> values;
    for (const auto& run : runs) {
        if (run.measured())
            values.push_back(f(run));
    }
    return values.empty() ? 0 : median(values);
}

// The medians of what the processes of one role took together in each run.
struct RoleFigures {
    int processes = 0;
    double pss = 0, private_mb = 0, start_cpu = 0, idle_cpu = 0, later_cpu = 0;
};

RoleFigures role_medians(const std::vector<Run>& runs, const std::string& role)
{
    std::vector<double> counts, pss, priv, start, idle, later;
    for (const auto& run : runs) {
        if (!run.measured())
            continue;
        RoleFigures sum;
        for (const auto& m : run.members) {
            if (m.role != role)
                continue;
            ++sum.processes;
            sum.pss += m.memory.pss;
            sum.private_mb += m.memory.private_mb;
            sum.start_cpu += m.start_cpu;
            sum.idle_cpu += m.idle_cpu;
            sum.later_cpu += m.later_cpu;
        }
        counts.push_back(sum.processes);
        pss.push_back(sum.pss);
        priv.push_back(sum.private_mb);
        start.push_back(sum.start_cpu);
        idle.push_back(sum.idle_cpu);
        later.push_back(sum.later_cpu);
    }
    if (counts.empty())
        return {};
    return { int(median(counts)), median(pss), median(priv), median(start), median(idle), median(later) };
}

// Where the memory and the CPU go, role by role, on both sides.
void print_roles(const std::vector<Run>& ours, const std::vector<Run>& theirs)
{
    std::set<std::string> roles;
    for (const auto* runs : { &ours, &theirs })
        for (const auto& run : *runs)
            for (const auto& m : run.members)
                roles.insert(m.role);
    for (const auto& role : roles) {
        const auto a = role_medians(ours, role), b = role_medians(theirs, role);
        std::printf("    %-18s zuvo %2d: PSS %6.1f MB, private %6.1f MB, start CPU %.2f s, idle %.2f / %.2f s;"
                    "  bare %2d: PSS %6.1f MB, private %6.1f MB, start CPU %.2f s, idle %.2f / %.2f s\n",
                    role.c_str(), a.processes, a.pss, a.private_mb, a.start_cpu, a.idle_cpu, a.later_cpu, b.processes,
                    b.pss, b.private_mb, b.start_cpu, b.idle_cpu, b.later_cpu);
    }
}

fs::path build_bare(const fs::path& directory)
{
    if (!fs::exists(kBareSource)) {
        std::printf("skipped: %s is absent (the bare WebKitGTK reference)\n", kBareSource.c_str());
        return {};
    }
    const fs::path out = directory / "bare-webkit";
    const std::string command = "g++ -O2 -std=c++20 '" + kBareSource.string() + "' -o '" + out.string()
        + "' $(pkg-config --cflags --libs webkit2gtk-4.1)";
    if (std::system(command.c_str()) != 0 || !fs::exists(out))
        return {};
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double idle_seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 60.0;
    const std::string cpus = argc > 3 ? argv[3] : "";
    if (!std::getenv("DISPLAY")) {
        std::printf("skipped: needs a display (xvfb-run -a)\n");
        return 0;
    }
    if (!fs::exists(kBrowser) || !fs::exists(kBareTabs)) {
        std::printf("skipped: build zuvo and bare_tabs first\n");
        return 0;
    }
    Profile scratch("zuvo-idle");
    const fs::path bare = build_bare(scratch.session_path().parent_path());
    if (bare.empty()) {
        std::printf("skipped: could not build the bare program\n");
        return 0;
    }

    HttpServer server;
    server.route("/page",
                 HttpResponse { 200,
                                "text/html; charset=utf-8",
                                { { "Cache-Control", "no-store" } },
                                "<!doctype html><title>Start</title><body><p>Loaded.</p>"
                                "<img src=\"/mark.png\"></body>" });
    server.route("/mark.png", [](const zuvo::testing::HttpRequest&) {
        ++g_marks;
        return HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, zuvo::testing::tiny_png() };
    });

    std::printf("Memory and idle CPU beside the bare program, %d rounds alternating, %.0f s idle%s%s\n", rounds,
                idle_seconds, cpus.empty() ? "" : ", both pinned to cores ", cpus.c_str());
    std::map<int, std::pair<double, double>> program_pss; // pages: zuvo, bare
    for (int pages : { 1, 10 }) {
        std::vector<Run> ours, theirs;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::vector<std::string>> more;
            for (int i = 2; i <= pages; ++i)
                more.push_back(pinned(cpus, { kBrowser.string(), server.url("/page?tab=" + std::to_string(i)) }));
            ours.push_back(
                measure(pinned(cpus, { kBrowser.string(), server.url("/page?tab=1") }), more, pages, idle_seconds));
            const auto reference = pages == 1
                ? pinned(cpus, { bare.string(), server.url("/page"), "1", "600000" })
                : pinned(cpus, { kBareTabs.string(), server.url("/page"), std::to_string(pages), "600000" });
            theirs.push_back(measure(reference, {}, pages, idle_seconds));
            print_run("zuvo", round, ours.back());
            print_run(pages == 1 ? "bare-webkit" : "bare_tabs", round, theirs.back());
            std::fflush(stdout);
        }
        const auto pss = [](const Run& r) { return r.pss(); };
        const auto priv = [](const Run& r) { return r.private_mb(); };
        const auto cpu = [](const Run& r) { return r.cpu(); };
        const auto later = [](const Run& r) { return r.later_cpu(); };
        std::printf("%2d page(s), medians: PSS %.1f MB against %.1f MB (ratio %.2f); private %.1f against %.1f MB "
                    "(ratio %.2f); idle CPU %.2f s against %.2f s (ratio %.2f), the next window %.2f s against "
                    "%.2f s (ratio %.2f); load %.1f to %.1f\n",
                    pages, median_of(ours, pss), median_of(theirs, pss),
                    median_of(ours, pss) / std::max(median_of(theirs, pss), 0.001), median_of(ours, priv),
                    median_of(theirs, priv), median_of(ours, priv) / std::max(median_of(theirs, priv), 0.001),
                    median_of(ours, cpu), median_of(theirs, cpu),
                    median_of(ours, cpu) / std::max(median_of(theirs, cpu), 0.001), median_of(ours, later),
                    median_of(theirs, later), median_of(ours, later) / std::max(median_of(theirs, later), 0.001),
                    std::min_element(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.load < b.load; })->load,
                    std::max_element(ours.begin(), ours.end(), [](auto& a, auto& b) { return a.load < b.load; })->load);
        std::printf("  by role (medians; processes, memory once settled, CPU from exec to settled and over the two "
                    "idle windows):\n");
        print_roles(ours, theirs);
        program_pss[pages] = { role_medians(ours, "program").pss, role_medians(theirs, "program").pss };
        std::fflush(stdout);
    }
    if (program_pss.contains(1) && program_pss.contains(10))
        std::printf("each page past the first, the program's own PSS: zuvo %.1f MB, bare %.1f MB\n",
                    (program_pss[10].first - program_pss[1].first) / 9,
                    (program_pss[10].second - program_pss[1].second) / 9);
    return 0;
}
