// Vault-relative paths: "/"-separated text below the vault root, never
// absolute and never holding "..". Everything here is lexical; nothing
// touches the disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

// Drops "." and resolves ".." against the preceding name; never climbs above
// the root. No trailing separator.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// The path inside the vault that `rel` names, or "absolute paths are not
// allowed", "path traversal ('..') is not allowed", "path contains a NUL
// byte", "resolved path escapes the vault".
Result<std::filesystem::path> resolve_in_vault(const std::filesystem::path& root, std::string_view rel);

// The vault-relative text of a path on disk, or "path is outside the vault".
// Components that are not valid UTF-8 are left out.
Result<std::string> vault_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

std::string join_rel_path(std::string_view parent, std::string_view name);

// A leading "." or one of dist, venv, build, target, vendor, __pycache__,
// node_modules (exact case).
bool is_ignored_name(std::string_view name);
// True when any "/"-separated segment is ignored.
bool is_ignored_path(std::string_view rel);

}  // namespace corvelle
