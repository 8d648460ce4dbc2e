#pragma once
// Where the browser keeps its files.

#include "core/result.h"

#include <filesystem>
#include <string_view>

namespace zuvo {

// Reverse-DNS identifier: names the data directory and the single-instance socket.
inline constexpr std::string_view kAppIdentifier = "org.zuvo.Browser";

// $XDG_DATA_HOME/org.zuvo.Browser, or ~/.local/share/org.zuvo.Browser when XDG_DATA_HOME is
// unset, empty or relative. Read from the environment on every call; nothing is created.
std::filesystem::path app_data_dir();

// Creates the application data directory (and its parents) when missing.
Result<std::filesystem::path> ensure_app_data_dir();

} // namespace zuvo
