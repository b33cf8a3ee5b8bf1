// Reading the answers of a tool's "--version" and "mcp list".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai_cli/cli_types.h"

namespace corvelle {

inline constexpr size_t kVersionChars = 100;

// The first line of a cleaned stdout tail, trimmed and cut to 100
// characters; nullopt for an empty tail.
std::optional<std::string> version_from_tail(std::string_view tail);

// Which of our servers a tool's "mcp list" output names.
ConnectedState parse_mcp_list(std::string_view text);

}  // namespace corvelle
