// The desktop's https handlers through GIO, from a private set of .desktop files: the ids and
// names the browser list is made from, with and without a mimeinfo.cache, and a real launch
// and a real launch failure. GIO reads the data directories once per process, so each case
// runs in a child process of its own with its own XDG directories.

#include "browser/external.h"
#include "core/paths.h"
#include "platform/gtk/gtk_platform.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

// Creates the parent directories and replaces an existing file. The executable flag adds the
// owner's rights and leaves the others as they are.
void write_file(const fs::path& path, const std::string& text, bool executable = false)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // permissions change or a program reads it.
    std::ofstream(path) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Extra lines go at the end, inside the same group, and must bring their own line break. The type
// list is written as given, with its closing semicolon.
std::string desktop_entry(const std::string& name, const std::string& exec, const std::string& mime,
                          const std::string& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nMimeType=" + mime + "\n" + extra;
}

// Builds a private tree of desktop files and asks GIO about it from child processes. SetUp writes
// two data directories and a small script that records the address it is given. in_child() forks,
// points the XDG variables at the tree, runs a function there and returns its text through a pipe.
// The parent compares that text, so it must not use GIO itself before forking: the child would
// inherit what was already read.
class GioBrowsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-gio-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, which then holds the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        recorder = root / "bin" / "record-url";
        // Writes the first argument without a line break, so the recorded text can be compared
        // with the address exactly.
        write_file(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / "launched.txt").string() + "\"\n", true);
        const auto https = "x-scheme-handler/http;x-scheme-handler/https;text/html;";
        const auto first = root / "first" / "applications";
        const auto second = root / "second" / "applications";
        write_file(first / "gamma.desktop", desktop_entry("Gamma", recorder.string() + " %u", https));
        write_file(first / "alpha.desktop", desktop_entry("alpha", recorder.string() + " %u", https));
        // A file in a subdirectory gets an id with a dash for the slash: vendor/beta.desktop
        // becomes "vendor-beta.desktop".
        write_file(first / "vendor" / "beta.desktop", desktop_entry("Beta", recorder.string() + " %u", https));
        write_file(first / "org.zuvo.Browser.desktop", desktop_entry("Zuvo", recorder.string() + " %u", https));
        write_file(first / "editor.desktop", desktop_entry("Editor", recorder.string() + " %f", "text/plain;"));
        // Claims web addresses but takes only files: GIO would start it without the address.
        write_file(first / "filer.desktop", desktop_entry("Filer", recorder.string() + " %f", https));
        // The entry is valid and gets listed; starting it fails because its working directory does
        // not exist.
        write_file(
            first / "broken.desktop",
            desktop_entry("Broken", recorder.string() + " %u", https, "Path=" + (root / "gone").string() + "\n"));
        // A second copy of an id further down the data directories is not listed again.
        write_file(second / "alpha.desktop", desktop_entry("Alpha Elsewhere", recorder.string() + " %u", https));
        // Found only in the second directory, so its place in the result shows that both are read.
        write_file(second / "delta.desktop", desktop_entry("Delta", recorder.string() + " %u", https));
    }
    void TearDown() override { fs::remove_all(root); }

    // Names the same https handlers as the desktop files do, in another order, so that both ways
    // of listing must give the same result.
    void write_mimeinfo_caches()
    {
        std::string https_list = "x-scheme-handler/https=gamma.desktop;alpha.desktop;vendor-beta.desktop;"
                                 "org.zuvo.Browser.desktop;broken.desktop;filer.desktop;\n";
        write_file(root / "first" / "applications" / "mimeinfo.cache", "[MIME Cache]\n" + https_list);
        write_file(root / "second" / "applications" / "mimeinfo.cache",
                   "[MIME Cache]\nx-scheme-handler/https=alpha.desktop;delta.desktop;\n");
    }

    // Runs `body` in a child process with the private XDG directories; answers what it printed.
    std::string in_child(const std::function<std::string()>& body)
    {
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            ::setenv("XDG_DATA_DIRS", ((root / "first").string() + ":" + (root / "second").string()).c_str(), 1);
            ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), 1);
            // A failed expectation in the child would be lost with its memory, so the function
            // returns text for the parent to check.
            const std::string out = body();
            (void)!::write(pipe_fds[1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string out;
        char buffer[4096];
        // Reads to the end before waiting for the child. The other way round, a child with more
        // output than the pipe holds would block in write while the parent waited for it.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A crash in the child fails the test here, even if the text it sent looks right.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return out;
    }

    static std::string listed()
    {
        std::vector<ExternalBrowser> found;
        for (auto& app : platform::gio_https_handlers())
            found.push_back({ app.id, app.name });
        std::string out;
        // Passes the handlers through the browser's own list rules, which leave out the entry with
        // its own identifier and set the order.
        for (const auto& browser : browser_list(found, kAppIdentifier))
            out += browser.id + "=" + browser.name + "\n";
        return out;
    }

    fs::path root;
    fs::path recorder;
};

// Ordered by name ignoring case, not by id: "vendor-beta.desktop" comes second because its name is
// Beta. The name "alpha" shows that the first directory won over "Alpha Elsewhere". The editor,
// the files-only entry and the browser itself are absent.
constexpr const char* kExpected = "alpha.desktop=alpha\n"
                                  "vendor-beta.desktop=Beta\n"
                                  "broken.desktop=Broken\n"
                                  "delta.desktop=Delta\n"
                                  "gamma.desktop=Gamma\n";

TEST_F(GioBrowsers, ListedFromTheMimeCache)
{
    write_mimeinfo_caches();
    EXPECT_EQ(in_child(listed), kExpected);
}

TEST_F(GioBrowsers, ListedFromTheDesktopFilesWithoutAMimeCache)
{
    EXPECT_EQ(in_child(listed), kExpected);
}

TEST_F(GioBrowsers, LaunchHandsTheAddressOverAndAFailureSaysWhy)
{
    const auto launched = root / "launched.txt";
    auto answer = in_child([] {
        auto status = platform::gio_launch("gamma.desktop", "https://example.com/a?b=c");
        return status.ok() ? std::string("ok") : status.message();
    });
    EXPECT_EQ(answer, "ok");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The launched program runs on its own after the child has exited, so its file is polled for,
    // for 10 s at most.
    while (!fs::exists(launched) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(launched);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "https://example.com/a?b=c");

    const std::string gone = (root / "gone").string();
    auto failure = in_child([] {
        auto status = platform::gio_launch("broken.desktop", "https://example.com/");
        // The launcher's status holds just the reason; could_not_open puts the display name in
        // front.
        return status.ok() ? std::string("ok") : could_not_open({ "broken.desktop", "Broken" }, status.message());
    });
    EXPECT_EQ(failure,
              "Could not open Broken: Failed to change to directory \u201c" + gone
                  + "\u201d (No such file or directory)");

    // A files-only application is refused before it starts: nothing is launched.
    fs::remove(launched);
    auto files_only = in_child([] {
        auto status = platform::gio_launch("filer.desktop", "https://example.com/");
        return status.ok() ? std::string("ok") : could_not_open({ "filer.desktop", "Filer" }, status.message());
    });
    // This reason differs from the failed start above: the entry's command takes files (%f) and
    // has no place for an address (%u).
    EXPECT_EQ(files_only, "Could not open Filer: it cannot open web addresses");
    EXPECT_FALSE(fs::exists(launched));
}

} // namespace
