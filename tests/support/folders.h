// A test's temporary folders, removed when the test ends.

#pragma once

#include <filesystem>
#include <string>

namespace zuvo::testing {

// Removes `root` and all below it. WebKit's network process may still be writing its last files
// there as it ends, so a removal that finds new entries is tried again for up to 5 s (scaled by
// the tests' time factor, support/time_limits.h); the last
// error's text when it still fails, empty on success.
std::string remove_test_folder(const std::filesystem::path& root);

} // namespace zuvo::testing
