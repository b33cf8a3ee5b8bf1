// Safe writes of user files inside a vault. Every write of one path is
// serialised, so two writers never share the temporary sibling, and writes
// that must not replace an existing file use an atomic no-replace step, so a
// file that appears between a check and the write is never clobbered.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "util/atomic_file.h"
#include "util/result.h"

namespace corvelle {

// Held by every writer of `target` for the length of its write.
std::unique_lock<std::mutex> lock_vault_file(const std::filesystem::path& target);

// Writes the bytes through the temporary sibling, flushed to disk, and renames
// it over the target (replacing it). Takes the path's lock.
Status replace_file(const std::filesystem::path& target, std::string_view bytes);

// Like replace_file, with the rename made inside `around`, as
// write_file_atomic_around does it. Takes the path's lock.
Status replace_file_around(const std::filesystem::path& target, std::string_view bytes,
                           const std::function<Status(const RenameStep& rename)>& around);

// Like replace_file, but never replaces anything: false when a file, folder
// or link already exists at the target (the target is then untouched).
Result<bool> write_file_if_absent(const std::filesystem::path& target, std::string_view bytes);

// Renames without replacing: false when something exists at `to`.
Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvelle
