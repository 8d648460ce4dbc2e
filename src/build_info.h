#pragma once
// What the build tells the program about itself; the build passes the values in.

#include <string>

namespace zuvo::build_info {

std::string build_number(); // commits in the checkout's history, "0" outside one
std::string build_time(); // UTC, ISO 8601 with milliseconds: "2026-12-13T22:41:05.123Z"
std::string commit(); // 40 hexadecimal digits, "unknown" outside a checkout

} // namespace zuvo::build_info
