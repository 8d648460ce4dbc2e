/*
 * Works out the data directory from the environment and, on request, creates it.
 */
#include "core/paths.h"

#include <cstdlib>
#include <glib.h>
#include <system_error>

namespace zuvo {

std::filesystem::path app_data_dir()
{
    // Not g_get_user_data_dir(): it caches the first answer for the life of the process.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative value such as "data" would make the result depend on the working directory.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : g_get_home_dir()) / ".local" / "share";
    }
    return base / kAppIdentifier;
}

Result<std::filesystem::path> ensure_app_data_dir()
{
    auto dir = app_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The error code is tested, not the returned bool, which is also false when the directory
    // already exists.
    if (ec)
        return Error { "Could not create " + dir.string() + ": " + ec.message() };
    return dir;
}

} // namespace zuvo
