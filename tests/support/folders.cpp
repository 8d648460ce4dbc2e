#include "support/folders.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace zuvo::testing {

std::string remove_test_folder(const std::filesystem::path& root)
{
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::remove_all(root, error);
        if (!error)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return error.message();
}

} // namespace zuvo::testing
