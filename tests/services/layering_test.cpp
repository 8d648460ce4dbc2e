// The floors of the core call downwards only. From the top: start-up, the commands (with the
// command table and the bridge), the services, the core modules, the models, the
// configuration, the platform layer, the rule compiler and the utilities. A file may include a
// header of its own floor or of one below it, and a header of the GTK or the headless platform
// layer (or of GTK and WebKit themselves) only from that layer or from start-up, which wires it
// in. Nor may two modules include each other, directly or through others. A new include across
// a floor, or one that closes a circle, fails here before it tangles the build.

#include "support/checkout_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

// From the bottom up; only the order counts.
enum class Floor {
    Core, // src/core/: utilities on the standard library and GLib
    RuleCompiler, // filter-compiler/: filter lists to content-blocker rules, on the utilities alone
    Platform, // src/platform/: the interface the core talks to
    PlatformLayers, // src/platform/gtk/ and headless/, and GTK and WebKit themselves
    Config, // config/: fixed configuration, access and caller rules
    Models, // src/browser/
    Modules, // the core modules in src/
    Services, // src/services/
    Commands, // src/commands/, the command table and the bridge
    Startup, // setup, main and the build's tools
};

std::ostream& operator<<(std::ostream& out, Floor floor)
{
    static constexpr const char* names[]
        = { "utilities", "rule compiler", "platform interface", "platform layer", "configuration",
            "models",    "modules",       "services",           "commands",       "start-up" };
    return out << names[static_cast<int>(floor)];
}

// Whether a file of one floor may include a header of another.
bool may_include(Floor own, Floor target)
{
    // Only start-up chooses between GTK and the headless layer; the rest sees the interface.
    if (target == Floor::PlatformLayers)
        return own == Floor::PlatformLayers || own == Floor::Startup;
    return static_cast<int>(target) <= static_cast<int>(own);
}

// The floor of a file or header of ours by the name it is included by ("webviews.h",
// "browser/url.h", "config/labels.h", "filter_compiler/compiler.h"); nothing for a library's.
std::optional<Floor> floor_of(std::string_view name)
{
    const auto under = [name](std::string_view folder) { return name.starts_with(folder); };
    if (under("commands/") || name == "bridge.h" || name == "bridge.cpp" || name == "command_table.cpp")
        return Floor::Commands;
    if (name == "setup.h" || name == "setup.cpp" || name == "main.cpp" || under("tools/"))
        return Floor::Startup;
    if (under("services/"))
        return Floor::Services;
    if (under("browser/"))
        return Floor::Models;
    if (under("config/"))
        return Floor::Config;
    if (under("platform/gtk/") || under("platform/headless/"))
        return Floor::PlatformLayers;
    if (under("platform/"))
        return Floor::Platform;
    if (under("filter_compiler/"))
        return Floor::RuleCompiler;
    if (under("core/"))
        return Floor::Core;
    for (std::string_view toolkit : { "gtk/", "gdk/", "webkit2/", "jsc/", "JavaScriptCore/", "libsoup/" }) {
        if (under(toolkit))
            return Floor::PlatformLayers;
    }
    // The modules (and the headers generated for them) lie at the top of src/.
    if (name.find('/') == std::string_view::npos)
        return Floor::Modules;
    return std::nullopt;
}

// What an include line names: the path as written and whether it is quoted.
struct Include {
    std::string written;
    bool quoted = false;

    // The path without leading "../", as if named from the top of the trees.
    std::string from_top() const
    {
        std::string_view path = written;
        while (path.starts_with("../"))
            path.remove_prefix(3);
        return std::string(path);
    }
};

std::optional<Include> include_of(const std::string& line)
{
    static const std::regex include(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");
    std::smatch match;
    if (!std::regex_search(line, match, include))
        return std::nullopt;
    return Include { match[2].str(), match[1].str() == "\"" };
}

// The floor of the header an include line names, named from the top of the trees.
std::optional<Floor> floor_of(const Include& include, const std::string& name)
{
    // <string>, <glib.h>: the system's, not a module of ours.
    if (!include.quoted && name.find('/') == std::string::npos)
        return std::nullopt;
    return floor_of(name);
}

std::optional<Floor> included_floor(const std::string& line)
{
    const auto include = include_of(line);
    if (!include)
        return std::nullopt;
    return floor_of(*include, include->from_top());
}

// Whether a file may carry an include line, by the floors alone.
bool allowed(std::string_view file, const std::string& line)
{
    const auto own = floor_of(file);
    const auto target = included_floor(line);
    return !own || !target || may_include(*own, *target);
}

// ---- The trees -----------------------------------------------------------------------

// The trees the check reads, each with the prefix its files are included by: config/ is named
// from the checkout ("config/labels.h"), the rule compiler's header from its include/ folder
// ("filter_compiler/compiler.h") and its source as if beside it.
struct Tree {
    const char* folder;
    const char* prefix;
};
constexpr Tree kTrees[] = {
    { "src", "" },
    { "config", "config/" },
    { "filter-compiler/include", "" },
    { "filter-compiler", "filter_compiler/" },
};

// Every header and source of the trees below `checkout`, by the name it is included by.
using Files = std::map<std::string, fs::path>;

Files source_files(const fs::path& checkout)
{
    std::set<fs::path> tops;
    for (const auto& tree : kTrees)
        tops.insert(checkout / tree.folder);
    Files files;
    for (const auto& tree : kTrees) {
        const fs::path top = checkout / tree.folder;
        if (!fs::is_directory(top))
            continue;
        for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && tops.contains(it->path())) {
                it.disable_recursion_pending(); // read as a tree of its own
                continue;
            }
            const auto extension = it->path().extension();
            if (it->is_regular_file() && (extension == ".h" || extension == ".cpp"))
                files[tree.prefix + fs::relative(it->path(), top).generic_string()] = it->path();
        }
    }
    return files;
}

// The name a file's include resolves to: beside the including file first, as the compiler
// looks for a quoted name, else from the top of the trees.
std::string resolve(const std::string& includer, const Include& include, const Files& files)
{
    if (include.quoted) {
        const std::string beside
            = (fs::path(includer).parent_path() / include.written).lexically_normal().generic_string();
        if (files.contains(beside))
            return beside;
    }
    return fs::path(include.from_top()).lexically_normal().generic_string();
}

// "file (floor): line (floor)" for every include that breaks the order, and "file: no floor"
// for a file in a folder the order does not know yet.
std::vector<std::string> includes_out_of_order(const fs::path& checkout)
{
    const Files files = source_files(checkout);
    std::vector<std::string> found;
    for (const auto& [name, path] : files) {
        const auto own = floor_of(name);
        if (!own) {
            found.push_back(name + ": no floor");
            continue;
        }
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const auto include = include_of(line);
            if (!include)
                continue;
            const auto target = floor_of(*include, resolve(name, *include, files));
            if (target && !may_include(*own, *target)) {
                std::ostringstream text;
                text << name << " (" << *own << "): " << line << " (" << *target << ")";
                found.push_back(text.str());
            }
        }
    }
    return found;
}

// A checkout of a few files in a temporary folder, removed again at the end of the test.
class TempTree {
public:
    explicit TempTree(const std::map<std::string, std::string>& files)
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-layering-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
        for (const auto& [path, text] : files) {
            fs::create_directories((m_root / path).parent_path());
            std::ofstream(m_root / path) << text;
        }
    }
    ~TempTree() { fs::remove_all(m_root); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

TEST(Layering, IncludeLinesAreSortedIntoFloors)
{
    struct Case {
        const char* line;
        std::optional<Floor> floor;
    };
    const Case cases[] = {
        { R"(#include "setup.h")", Floor::Startup },
        { R"(#include "commands/history.h")", Floor::Commands },
        { R"(#include "../commands/records.h")", Floor::Commands },
        { R"(  #  include <commands/binding.h>)", Floor::Commands },
        { R"(#include "bridge.h")", Floor::Commands },
        { R"(#include "services/history.h")", Floor::Services },
        { R"(#include "../services/menu.h")", Floor::Services },
        { R"(#include "webviews.h")", Floor::Modules },
        { R"(#include "command_context.h")", Floor::Modules },
        { R"(#include "../menu.h" // not commands/menu.h)", Floor::Modules },
        { R"(#include "page_script_sources.h")", Floor::Modules },
        { R"(#include "browser/tabs.h")", Floor::Models },
        { R"(#include "../browser/url.h")", Floor::Models },
        { R"(#include "config/command_names.h")", Floor::Config },
        { R"(#include "platform/gtk/gtk_platform.h")", Floor::PlatformLayers },
        { R"(#include "platform/headless/headless_platform.h")", Floor::PlatformLayers },
        { R"(#include <gtk/gtk.h>)", Floor::PlatformLayers },
        { R"(#include <webkit2/webkit2.h>)", Floor::PlatformLayers },
        { R"(#include "platform/platform.h")", Floor::Platform },
        { R"(#include "filter_compiler/compiler.h")", Floor::RuleCompiler },
        { R"(#include "core/result.h")", Floor::Core },
        { R"(#include <string>)", std::nullopt },
        { R"(#include <glib.h>)", std::nullopt },
        { R"(#include <nlohmann/json.hpp>)", std::nullopt },
        { R"(#include "embed/assets.h")", std::nullopt },
        { R"(// #include "commands/history.h" is only a comment)", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(included_floor(c.line), c.floor) << c.line;
}

TEST(Layering, FilesAreSortedIntoFloors)
{
    struct Case {
        const char* name;
        std::optional<Floor> floor;
    };
    const Case cases[] = {
        { "setup.cpp", Floor::Startup },
        { "main.cpp", Floor::Startup },
        { "tools/embed_assets.cpp", Floor::Startup },
        { "commands/tabs.cpp", Floor::Commands },
        { "bridge.h", Floor::Commands },
        { "command_table.cpp", Floor::Commands },
        { "services/history.cpp", Floor::Services },
        { "services/menu.h", Floor::Services },
        { "webviews.cpp", Floor::Modules },
        { "windows.h", Floor::Modules },
        { "page_updates.h", Floor::Modules },
        { "browser/url.cpp", Floor::Models },
        { "config/labels.cpp", Floor::Config },
        { "platform/gtk/gtk_internal.h", Floor::PlatformLayers },
        { "platform/headless/headless_hooks.cpp", Floor::PlatformLayers },
        { "platform/menu_model.h", Floor::Platform },
        { "filter_compiler/compiler.cpp", Floor::RuleCompiler },
        { "core/subscribers.h", Floor::Core },
        { "extra/thing.h", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(floor_of(c.name), c.floor) << c.name;
}

TEST(Layering, AnIncludeUpwardsIsRefused)
{
    struct Case {
        const char* file;
        const char* line;
        bool allowed;
    };
    const Case cases[] = {
        // Downwards, or along a floor.
        { "setup.cpp", R"(#include "bridge.h")", true },
        { "commands/menu.cpp", R"(#include "services/menu.h")", true },
        { "services/menu.cpp", R"(#include "windows.h")", true },
        { "windows.cpp", R"(#include "session.h")", true },
        { "webviews.cpp", R"(#include "browser/tabs.h")", true },
        { "windows.cpp", R"(#include "config/labels.h")", true },
        { "browser/tabs.h", R"(#include "browser/database.h")", true },
        { "browser/tabs.h", R"(#include "config/app_config.h")", true },
        { "browser/filtering.h", R"(#include "filter_compiler/compiler.h")", true },
        { "config/asset_server.h", R"(#include "platform/platform.h")", true },
        { "platform/menu_model.h", R"(#include "core/result.h")", true },
        { "filter_compiler/compiler.h", R"(#include "core/result.h")", true },
        { "core/json.cpp", R"(#include <nlohmann/json.hpp>)", true },
        { "core/main_thread.cpp", R"(#include <glib.h>)", true },
        // Upwards.
        { "commands/menu.cpp", R"(#include "setup.h")", false },
        { "services/menu.cpp", R"(#include "commands/menu.h")", false },
        { "windows.cpp", R"(#include "services/menu.h")", false },
        { "browser/tabs.h", R"(#include "webviews.h")", false },
        { "browser/tabs.h", R"(#include "../windows.h")", false },
        { "config/labels.h", R"(#include "windows.h")", false },
        { "config/labels.h", R"(#include "browser/url.h")", false },
        { "platform/platform.h", R"(#include "browser/url.h")", false },
        { "platform/registry.cpp", R"(#include "config/labels.h")", false },
        { "filter_compiler/compiler.h", R"(#include "platform/platform.h")", false },
        { "core/json.h", R"(#include "platform/platform.h")", false },
        { "core/json.h", R"(#include "filter_compiler/compiler.h")", false },
        // The GTK and headless layers: only start-up picks one.
        { "main.cpp", R"(#include "platform/gtk/gtk_platform.h")", true },
        { "tools/starter_rule_list.cpp", R"(#include <webkit2/webkit2.h>)", true },
        { "platform/gtk/gtk_views.cpp", R"(#include <gtk/gtk.h>)", true },
        { "platform/gtk/gtk_views.cpp", R"(#include "platform/platform.h")", true },
        { "platform/headless/headless_platform.h", R"(#include "platform/registry.h")", true },
        { "webviews.cpp", R"(#include "platform/gtk/gtk_platform.h")", false },
        { "services/history.cpp", R"(#include "platform/headless/headless_platform.h")", false },
        { "commands/page.cpp", R"(#include "platform/gtk/gtk_internal.h")", false },
        { "browser/icon_image.cpp", R"(#include <gtk/gtk.h>)", false },
        { "platform/platform.cpp", R"(#include <webkit2/webkit2.h>)", false },
        { "platform/gtk/gtk_views.cpp", R"(#include "config/labels.h")", false },
        { "platform/headless/headless_platform.cpp", R"(#include "webviews.h")", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed(c.file, c.line), c.allowed) << c.file << ": " << c.line;
}

TEST(Layering, EveryTreeIsReadForIncludesUpwards)
{
    const TempTree tree({
        { "src/webviews.h", "#include \"browser/tabs.h\"\n#include \"config/labels.h\"\n" },
        { "src/browser/tabs.h", "#include \"url.h\" // beside it\n#include \"../webviews.h\"\n" },
        { "src/browser/url.h", "#include <string>\n" },
        { "src/platform/platform.h", "#include \"core/json.h\"\n" },
        { "src/core/json.h", "#include \"platform/platform.h\"\n" },
        { "src/extra/thing.h", "" },
        { "config/labels.h", "  #  include \"windows.h\"\n" },
        { "config/asset_server.h", "#include \"platform/platform.h\"\n" },
        { "filter-compiler/include/filter_compiler/compiler.h", "#include \"browser/url.h\"\n" },
        { "filter-compiler/compiler.cpp", "#include \"filter_compiler/compiler.h\"\n" },
    });
    const std::vector<std::string> expected = {
        R"(browser/tabs.h (models): #include "../webviews.h" (modules))",
        R"(config/labels.h (configuration):   #  include "windows.h" (modules))",
        R"(core/json.h (utilities): #include "platform/platform.h" (platform interface))",
        "extra/thing.h: no floor",
        R"(filter_compiler/compiler.h (rule compiler): #include "browser/url.h" (models))",
    };
    EXPECT_EQ(includes_out_of_order(tree.root()), expected);
}

TEST(Layering, NoFileIncludesAHeaderOfAFloorAboveIt)
{
    const fs::path checkout = ZUVO_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(checkout / "src" / "services"));
    ASSERT_TRUE(fs::is_directory(checkout / "config"));
    const auto found = includes_out_of_order(checkout);
    std::string listed;
    for (const auto& line : found)
        listed += "\n  " + line;
    EXPECT_TRUE(found.empty())
        << "each floor includes only its own and those below it (start-up, commands, services, modules, models, "
           "configuration, platform interface, rule compiler, utilities), and only start-up includes the GTK or "
           "headless platform layer: publish an event that the floor above subscribes to at start-up, or move the "
           "shared code down; a new folder needs its floor here"
        << listed;
}

// ---- Circles between modules ---------------------------------------------------------

// A module is a header and its source file together ("webviews" for webviews.h and webviews.cpp).
using ModuleGraph = std::map<std::string, std::set<std::string>>;

std::string module_of(const std::string& name)
{
    return fs::path(name).replace_extension().generic_string();
}

// Which module includes which, by the headers of the trees below `checkout` that each of its
// files includes.
ModuleGraph module_graph(const fs::path& checkout)
{
    const Files files = source_files(checkout);
    ModuleGraph graph;
    for (const auto& [name, path] : files) {
        const std::string own = module_of(name);
        graph[own];
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const auto include = include_of(line);
            if (!include || !include->quoted)
                continue;
            const std::string target = resolve(name, *include, files);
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
    const TempTree tree({
        { "src/a.h", "#include <vector>\n#include \"sub/b.h\"\n#include \"config/d.h\"\n" },
        { "src/a.cpp", "#include \"a.h\"\n  #  include \"core/missing.h\"\n" },
        { "src/sub/b.cpp", "#include \"sub/b.h\"\n#include \"c.h\" // beside it\n" },
        { "src/sub/b.h", "// #include \"a.h\" is only a comment\n" },
        { "src/sub/c.h", "#include \"../a.h\"\n" },
        { "config/d.h", "#include \"config/e.h\"\n" },
        { "config/e.h", "" },
        { "config/e.cpp", "#include \"d.h\" // beside it\n" },
        { "filter-compiler/include/filter_compiler/f.h", "" },
        { "filter-compiler/f.cpp", "#include \"filter_compiler/f.h\"\n" },
    });
    const ModuleGraph expected = {
        { "a", { "sub/b", "config/d" } }, { "sub/b", { "sub/c" } },       { "sub/c", { "a" } },
        { "config/d", { "config/e" } },   { "config/e", { "config/d" } }, { "filter_compiler/f", {} },
    };
    EXPECT_EQ(module_graph(tree.root()), expected);
}

TEST(Layering, NoModulesIncludeEachOther)
{
    const fs::path checkout = ZUVO_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(checkout / "src" / "services"));
    EXPECT_EQ(find_cycle(module_graph(checkout)), "")
        << "these modules include each other: split what they share into a module below both, or turn the "
           "upward call into an event";
}

} // namespace
