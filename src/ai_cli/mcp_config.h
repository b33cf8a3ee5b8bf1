// What goes into a tool's MCP server entry: the endpoint address, the token
// check, each tool's exact command lines and the one manual step left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_cli/cli_types.h"
#include "util/result.h"

namespace corvelle {

// The server_url setting trimmed of white space and trailing "/", or the
// built-in default when nothing is left.
std::string server_base(const std::optional<std::string>& setting);

// The origin and path of the server address followed by "/api/mcp": https,
// or plain http to a loopback host only.
Result<std::string> mcp_server_url(std::string_view base);

// Fails with "token has an unexpected format".
Status check_token_format(std::string_view token);

// The add step's arguments; a token of token mode is checked first.
Result<std::vector<std::string>> add_args(CliKind kind, const ConnectMode& mode, Connection connection,
                                          const std::string& url);
std::vector<std::string> remove_args(CliKind kind, Connection connection);
// Codex's own browser sign-in for the entry.
std::vector<std::string> codex_login_args(Connection connection);

uint64_t add_timeout_secs(CliKind kind, const ConnectMode& mode);

// What the user still has to do after a successful connection, if anything.
std::optional<std::string> next_step(CliKind kind, const ConnectMode& mode, Connection connection);

}  // namespace corvelle
