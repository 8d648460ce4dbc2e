#pragma once
// Whole files. Files the browser owns are replaced whole: a reader sees the old content or
// the new, never a mix, also after a crash or power loss.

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

// Reads a whole file; the error is "Could not read {path}: {cause}".
Result<std::string> read_file(const std::filesystem::path& path);

// The one read and the one in-place write of whole files that every caller builds on.
struct WholeFile {
    std::string contents;
    int error = 0; // the errno of the open or read that failed, else 0
};
WholeFile read_whole_file(const std::filesystem::path& path);
// Creates (mode 0666 less the umask) or truncates the file and writes all of `contents`;
// answers 0 or the errno of the step that failed. Not atomic: for files the user chose.
int write_whole_file(const std::filesystem::path& path, std::string_view contents);
// "{cause} (os error {number})"
Error os_error_sentence(int number);

} // namespace zuvo
