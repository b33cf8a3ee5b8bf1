// Finding a tool on this machine: a path the user picked earlier, else a
// search of PATH, and turning an npm command shim into a direct start of its
// script.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_cli/cli_kind.h"
#include "ai_cli/cli_runner.h"
#include "util/result.h"

namespace corvelle {

// The process's PATH, read once per command; empty when unset.
std::string read_path_env();

// The folders of a PATH value, split at ":". An empty entry names no folder
// (it does not stand for the current directory).
std::vector<std::filesystem::path> split_path_list(std::string_view path_value);

// The name (ASCII letters folded) is the kind's name, or it followed by
// ".exe" or ".cmd".
bool is_cli_file_name(CliKind kind, std::string_view file_name);

// The first executable regular file among folder/name.ext, folder by folder
// in PATH order and within one folder in the order of `extensions` (an
// empty extension means the bare name).
std::optional<std::filesystem::path> find_on_path(std::string_view name, const std::vector<std::string>& extensions,
                                                  std::string_view path_value);

// How to start a found file: an npm ".cmd" shim whose script sits inside its
// folder runs as node with that script first; anything else runs as it is.
CliLaunch build_launch(const std::filesystem::path& tool_path, std::string_view path_value);

// A saved path whose name fits the kind and that is a regular file, else a
// PATH search for the kind's name; nullopt when neither finds it.
std::optional<CliLaunch> resolve_cli(CliKind kind, const std::optional<std::filesystem::path>& saved_path,
                                     std::string_view path_value);

using CliPaths = std::map<std::string, std::string>;

// resolve_cli with the kind's saved path; "{} is not installed or not on
// PATH." when nothing is found.
Result<CliLaunch> require_cli(CliKind kind, const CliPaths& saved_paths, std::string_view path_value);

}  // namespace corvelle
