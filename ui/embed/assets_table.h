#pragma once
// Implemented by the generated table source.

#include "embed/assets.h"

namespace zuvo::assets::generated {
std::span<const Asset> table();
std::span<const std::string_view> script_hashes();
} // namespace zuvo::assets::generated
