// ai-cli-paths.json: the tool files the user picked by hand, beside the
// application settings file. Keys are tool names; other keys are kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "ai_cli/cli_locate.h"
#include "util/result.h"

namespace corvelle {

// Creates the configuration folder when it is missing.
Result<std::filesystem::path> cli_paths_file();

// Never fails: no folder, no file, an unreadable file or anything but a JSON
// object of strings reads as empty.
CliPaths load_cli_paths();
std::optional<CliPaths> parse_cli_paths(std::string_view text);

// Replaces the file whole (temporary sibling, then rename), pretty-printed
// with two-space indentation.
Status save_cli_paths(const CliPaths& paths);

}  // namespace corvelle
