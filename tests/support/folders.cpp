/*
 * Deletes a directory tree, pausing 100 ms between attempts while other processes may still write
 * there.
 */
#include "support/folders.h"

#include "support/time_limits.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace zuvo::testing {

std::string remove_test_folder(const std::filesystem::path& root)
{
    std::error_code error;
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(5));
    // The deadline is checked after an attempt, so at least one is made.
    do {
        std::filesystem::remove_all(root, error);
        if (!error)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return error.message();
}

} // namespace zuvo::testing
