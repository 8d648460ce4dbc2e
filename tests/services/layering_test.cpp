// The floors of the core call downwards only: the core modules (and the models, utilities and
// platform layer beneath them) never include a service, the services never include the
// commands, the command table or the bridge, and only start-up includes start-up. Nor may two
// modules include each other, directly or through others. A new include across a floor, or one
// that closes a circle, fails here before it tangles the build.

#include "support/checkout_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

enum class Floor { Modules, Services, Commands, Startup };

// The floor of a file, by its path below src/.
Floor floor_of(const std::string& relative)
{
    if (relative.starts_with("commands/") || relative == "bridge.h" || relative == "bridge.cpp"
        || relative == "command_table.cpp")
        return Floor::Commands;
    if (relative == "setup.h" || relative == "setup.cpp" || relative == "main.cpp" || relative.starts_with("tools/"))
        return Floor::Startup;
    if (relative.starts_with("services/"))
        return Floor::Services;
    return Floor::Modules;
}

// The header an include line names, without leading "../", when it names one.
std::optional<std::string> included_path(const std::string& line)
{
    static const std::regex include(R"(^\s*#\s*include\s*["<]((?:\.\./)*)([^">]+)[">])");
    std::smatch match;
    if (!std::regex_search(line, match, include))
        return std::nullopt;
    return match[2].str();
}

// The floor of the header an include line names, when it names one of ours above the modules.
std::optional<Floor> included_floor(const std::string& line)
{
    const auto path = included_path(line);
    if (!path)
        return std::nullopt;
    const Floor floor = floor_of(*path);
    if (floor == Floor::Modules)
        return std::nullopt;
    return floor;
}

// "file: line" for every include that reaches upwards.
std::vector<std::string> upward_includes(const fs::path& src)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        const Floor own = floor_of(relative);
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            auto target = included_floor(line);
            if (target && static_cast<int>(*target) > static_cast<int>(own))
                found.push_back(relative + ": " + line);
        }
    }
    return found;
}

TEST(Layering, IncludeLinesAreSortedIntoFloors)
{
    struct Case {
        const char* line;
        std::optional<Floor> floor;
    };
    const Case cases[] = {
        { R"(#include "commands/history.h")", Floor::Commands },
        { R"(#include "../commands/records.h")", Floor::Commands },
        { R"(  #  include <commands/binding.h>)", Floor::Commands },
        { R"(#include "bridge.h")", Floor::Commands },
        { R"(#include "setup.h")", Floor::Startup },
        { R"(#include "../menu.h" // not commands/menu.h)", std::nullopt },
        { R"(#include "services/history.h")", Floor::Services },
        { R"(#include "../services/menu.h")", Floor::Services },
        { R"(#include "webviews.h")", std::nullopt },
        { R"(#include "browser/tabs.h")", std::nullopt },
        { R"(#include "platform/gtk/gtk_platform.h")", std::nullopt },
        { R"(#include "command_context.h")", std::nullopt },
        { R"(#include "config/command_names.h")", std::nullopt },
        { R"(// #include "commands/history.h" is only a comment)", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(included_floor(c.line), c.floor) << c.line;
}

TEST(Layering, NoFileIncludesAHeaderOfAFloorAboveIt)
{
    const fs::path src = fs::path(ZUVO_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src / "services"));
    const auto found = upward_includes(src);
    std::string listed;
    for (const auto& line : found)
        listed += "\n  " + line;
    EXPECT_TRUE(found.empty()) << "the core modules must not include a service (publish an event the service "
                                  "subscribes to at start-up instead), and the services must not include the "
                                  "commands, the bridge or start-up (move the shared code down):"
                               << listed;
}

TEST(Layering, FilesAreSortedIntoFloors)
{
    struct Case {
        const char* path;
        Floor floor;
    };
    const Case cases[] = {
        { "webviews.cpp", Floor::Modules },
        { "windows.h", Floor::Modules },
        { "page_updates.h", Floor::Modules },
        { "browser/url.cpp", Floor::Modules },
        { "core/subscribers.h", Floor::Modules },
        { "platform/gtk/gtk_internal.h", Floor::Modules },
        { "services/history.cpp", Floor::Services },
        { "services/menu.h", Floor::Services },
        { "commands/tabs.cpp", Floor::Commands },
        { "bridge.h", Floor::Commands },
        { "command_table.cpp", Floor::Commands },
        { "setup.cpp", Floor::Startup },
        { "main.cpp", Floor::Startup },
        { "tools/embed_assets.cpp", Floor::Startup },
    };
    for (const auto& c : cases)
        EXPECT_EQ(floor_of(c.path), c.floor) << c.path;
}

// ---- Circles between modules ---------------------------------------------------------

// A module is a header and its source file together ("webviews" for webviews.h and webviews.cpp).
using ModuleGraph = std::map<std::string, std::set<std::string>>;

std::string module_of(const std::string& relative)
{
    return fs::path(relative).replace_extension().generic_string();
}

// Which module includes which, by the headers below `src` that each of its files includes
// (named beside the including file, else from `src`).
ModuleGraph module_graph(const fs::path& src)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
            files.insert(fs::relative(entry.path(), src).generic_string());
    }
    ModuleGraph graph;
    for (const auto& relative : files) {
        const std::string own = module_of(relative);
        graph[own];
        std::ifstream in(src / relative);
        std::string line;
        while (std::getline(in, line)) {
            static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
            std::smatch match;
            if (!std::regex_search(line, match, quoted))
                continue;
            const std::string named = match[1].str();
            const std::string beside = (fs::path(relative).parent_path() / named).lexically_normal().generic_string();
            const std::string target
                = files.contains(beside) ? beside : fs::path(named).lexically_normal().generic_string();
            if (files.contains(target) && module_of(target) != own)
                graph[own].insert(module_of(target));
        }
    }
    return graph;
}

// One circle of the graph as "a -> b -> a", or "" when it has none.
std::string find_cycle(const ModuleGraph& graph)
{
    enum class Mark { Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::string found;
    std::function<bool(const std::string&)> visit = [&](const std::string& module) {
        marks[module] = Mark::Open;
        path.push_back(module);
        if (auto edges = graph.find(module); edges != graph.end()) {
            for (const auto& next : edges->second) {
                auto mark = marks.find(next);
                if (mark != marks.end() && mark->second == Mark::Open) {
                    auto start = std::find(path.begin(), path.end(), next);
                    for (auto it = start; it != path.end(); ++it)
                        found += *it + " -> ";
                    found += next;
                    return true;
                }
                if (mark == marks.end() && visit(next))
                    return true;
            }
        }
        path.pop_back();
        marks[module] = Mark::Done;
        return false;
    };
    for (const auto& [module, edges] : graph) {
        if (!marks.contains(module) && visit(module))
            return found;
    }
    return {};
}

TEST(Layering, CirclesAreFoundInAModuleGraph)
{
    struct Case {
        const char* name;
        ModuleGraph graph;
        std::string cycle;
    };
    const Case cases[] = {
        { "no edges", { { "a", {} } }, "" },
        { "a chain and a shared module", { { "a", { "b", "c" } }, { "b", { "c" } }, { "c", {} } }, "" },
        { "two modules include each other", { { "a", { "b" } }, { "b", { "a" } } }, "a -> b -> a" },
        { "a circle through three", { { "a", { "b" } }, { "b", { "c" } }, { "c", { "a" } } }, "a -> b -> c -> a" },
        { "a circle past the start", { { "a", { "b" } }, { "b", { "c" } }, { "c", { "b" } } }, "b -> c -> b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_cycle(c.graph), c.cycle) << c.name;
}

TEST(Layering, ModulesAreFoundByTheirHeadersAndSources)
{
    std::string pattern = (fs::temp_directory_path() / "zuvo-layering-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path src = pattern;
    fs::create_directories(src / "sub");
    const std::map<std::string, std::string> files = {
        { "a.h", "#include <vector>\n#include \"sub/b.h\"\n" },
        { "a.cpp", "#include \"a.h\"\n  #  include \"core/missing.h\"\n" },
        { "sub/b.cpp", "#include \"sub/b.h\"\n#include \"c.h\" // beside it\n" },
        { "sub/b.h", "// #include \"a.h\" is only a comment\n" },
        { "sub/c.h", "#include \"../a.h\"\n" },
    };
    for (const auto& [path, text] : files)
        std::ofstream(src / path) << text;
    const ModuleGraph expected = {
        { "a", { "sub/b" } },
        { "sub/b", { "sub/c" } },
        { "sub/c", { "a" } },
    };
    EXPECT_EQ(module_graph(src), expected);
    fs::remove_all(src);
}

TEST(Layering, NoModulesIncludeEachOther)
{
    const fs::path src = fs::path(ZUVO_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src / "services"));
    EXPECT_EQ(find_cycle(module_graph(src)), "")
        << "these modules include each other: split what they share into a module below both, or turn the "
           "upward call into an event";
}

} // namespace
