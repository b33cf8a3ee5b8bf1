// Detection: for each tool, where it is, its version and whether its MCP
// configuration lists our servers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ai_cli/cli_locate.h"
#include "ai_cli/cli_types.h"

namespace corvelle {

// One row per tool in the order claude, codex, gemini, probed in parallel.
// A tool that cannot be started, fails or outlasts `step_timeout` shows
// with a null version and both connections false.
std::vector<CliStatus> detect_clis(const CliPaths& saved_paths, const std::string& path_value,
                                   std::chrono::milliseconds step_timeout);

}  // namespace corvelle
