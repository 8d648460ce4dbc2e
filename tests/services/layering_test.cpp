// The floors of the core call downwards only: the services and the core modules never include
// the commands, the command table or the bridge, and only start-up includes start-up. A new
// include across a floor fails here before it tangles the build.

#include "support/checkout_paths.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

enum class Floor { Services, Commands, Startup };

// The floor of a file, by its path below src/.
Floor floor_of(const std::string& relative)
{
    if (relative.starts_with("commands/") || relative == "bridge.h" || relative == "bridge.cpp"
        || relative == "command_table.cpp")
        return Floor::Commands;
    if (relative == "setup.h" || relative == "setup.cpp" || relative == "main.cpp" || relative.starts_with("tools/"))
        return Floor::Startup;
    return Floor::Services;
}

// The floor of the header an include line names, when it names one of ours above the services.
std::optional<Floor> included_floor(const std::string& line)
{
    static const std::regex include(R"(^\s*#\s*include\s*["<]((?:\.\./)*)([^">]+)[">])");
    std::smatch match;
    if (!std::regex_search(line, match, include))
        return std::nullopt;
    const std::string path = match[2].str();
    const Floor floor = floor_of(path);
    if (floor == Floor::Services)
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
        { R"(#include "services/history.h")", std::nullopt },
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
    EXPECT_TRUE(found.empty()) << "the services and core modules must not include the commands, the bridge or "
                                  "start-up; move the shared code into src/services/:"
                               << listed;
}

} // namespace
