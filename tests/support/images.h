#pragma once

#include <string>

namespace zuvo::testing {

// A complete 2x2 PNG, for pages that must show (or be kept from loading) a real image.
const std::string& tiny_png();

} // namespace zuvo::testing
