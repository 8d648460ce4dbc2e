#pragma once
// Files the browser owns are replaced whole: a reader sees the old content or the new,
// never a mix, also after a crash or power loss.

#include "core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zuvo {

// Writes `contents` to a unique temporary file beside `path`, flushes it to disk, renames it
// over `path` and flushes the directory. The parent directory must exist. A new file is
// private to the user (0600); a replaced file keeps its permissions. On failure `path` is
// unchanged, no temporary file is left, and the error names the step and the cause.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

} // namespace zuvo
