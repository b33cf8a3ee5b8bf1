// Replacing a file whole: the bytes go to a temporary sibling that is flushed
// to disk and then renamed over the target, so a reader (or a crash) sees the
// old file or the new one, never a torn mix.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

// "." + file name + ".tmp" in the target's folder (a shorter name derived
// from it where that would be longer than a file name may be).
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Writes `bytes` through the temporary sibling and renames it over `target`.
// On failure the target is untouched and the error is the OS error text.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The same, with the rename made inside `around`, which gets it once the
// bytes are staged and flushed and must call it (say, while holding a lock
// of its own); the result is `around`'s. Without the rename the target is
// untouched.
using RenameStep = std::function<Status()>;
Status write_file_atomic_around(const std::filesystem::path& target, std::string_view bytes,
                                const std::function<Status(const RenameStep& rename)>& around);

// Reads a whole file; the error is the OS error text. With `info`, also
// reports the open file's status (zeroed when it cannot be read).
Result<std::string> read_file_bytes(const std::filesystem::path& path, struct stat* info = nullptr);

}  // namespace corvelle
