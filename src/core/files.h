#pragma once
// Files the browser owns are replaced whole: a reader sees the old content or the new,
// never a mix, also after a crash or power loss.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zuvo {

enum class NewFileMode {
    Private, // 0600: the browser's own files
    Shared, // 0666 less the process's umask: files the user asked for, like an export
};

// Writes `contents` to a unique temporary file beside `path` (".{name}.XXXXXX"), flushes it
// to disk, renames it over `path` and flushes the directory. The parent directory must
// exist. A new file gets `mode`; a replaced file keeps its permissions. On failure `path` is
// unchanged, no temporary file is left, and the error names the step and the cause.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             NewFileMode mode = NewFileMode::Private);

// The process's file-creation mask, read without changing it.
unsigned process_umask();

// What read_file takes at most when no bound is given.
inline constexpr std::uint64_t kDefaultMaxFileBytes = 64ull << 20;

// Reads a whole regular file of at most `max_bytes`. Anything else (a device, a pipe, a
// directory) and a larger file are refused before they are read.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultMaxFileBytes);

// "64 MB" for whole mebibytes, else the byte count: the size limits as users read them.
std::string size_text(std::uint64_t bytes);

// Moves an unusable file out of the way, keeping every earlier copy: "{path}.bad", or
// "{path}.bad-2", "{path}.bad-3"... when those are taken. Answers the new path.
Result<std::filesystem::path> set_aside_file(const std::filesystem::path& path);

// Removes the temporary files that a write of `path` killed before its rename leaves
// beside it (".{name}.XXXXXX"); answers how many were removed. Only for start-up, before
// anything writes `path`.
std::size_t remove_stale_temporary_files(const std::filesystem::path& path);

// The one read and the one write of whole files that every caller builds on.
struct WholeFile {
    enum class Refused { No, NotRegular, TooLarge };
    std::string contents;
    int error = 0; // the errno of the open or read that failed, else 0
    Refused refused = Refused::No; // a device, a pipe or a file beyond the bound, never read
};
// Reads a whole file of at most `max_bytes`; a directory is EISDIR.
WholeFile read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes = UINT64_MAX);
// Creates (mode 0666 less the umask) or truncates the file and writes all of `contents`;
// answers 0 or the errno of the step that failed. Not atomic: for build tools.
int write_whole_file(const std::filesystem::path& path, std::string_view contents);
// Replaces a file the user chose (following a link to it) through a temporary file beside
// it, so a failed write leaves the old file as it was. A new file gets 0666 less the umask,
// a replaced one keeps its permissions. Answers 0 or the errno of the step that failed.
int replace_whole_file(const std::filesystem::path& path, std::string_view contents);
// What a path names for replace_whole_file: a regular file (or a link to one), a name nothing
// has yet (or one that cannot be looked at), or anything else (a directory, a pipe, a device,
// a dangling link).
enum class Replaceable { Regular, NewName, Other };
Replaceable replaceable_file(const std::filesystem::path& path);
// "{cause} (os error {number})"
Error os_error_sentence(int number);

} // namespace zuvo
