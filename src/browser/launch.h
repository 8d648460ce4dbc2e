#pragma once
// A request to open one page, from the command line `zuvo [--private] <url>` or a second launch.

#include "core/json.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <vector>

namespace zuvo {

struct LaunchRequest {
    std::string url;
    bool is_private = false;
    bool operator==(const LaunchRequest&) const = default;
};

void to_json(Json& json, const LaunchRequest& request);

// What a command line asks for: an error sentence, nothing, or a request.
using LaunchArgs = Result<std::optional<LaunchRequest>>;

inline constexpr const char* kLaunchUsage = "Usage: zuvo [--private] <url>";

// The first argument is the program's path and is skipped. The url is kept as given.
LaunchArgs parse_args(const std::vector<std::string>& args);
LaunchArgs parse_args(int argc, char** argv);

// parse_args, then the address rule: the url becomes the accepted address's serialisation.
LaunchArgs parse_launch_args(const std::vector<std::string>& args);
LaunchArgs parse_launch_args(int argc, char** argv);

} // namespace zuvo
