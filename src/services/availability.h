#pragma once
// The answer of a feature this build does not have yet.

#include "core/result.h"

#include <string>
#include <string_view>

namespace zuvo::services {

// "{command} is not available in this build"
inline Error not_available(std::string_view command)
{
    return Error { std::string(command) + " is not available in this build" };
}

} // namespace zuvo::services
