// Adding and removing our MCP server entries by running the tools' own
// "mcp add", "mcp remove" and "mcp login" commands.
#pragma once

#include <memory>
#include <string>

#include "ai_cli/cli_locate.h"
#include "ai_cli/cli_types.h"
#include "ai_cli/step_result.h"
#include "state/app_state.h"

namespace corvelle {

struct ConnectRequest {
  CliKind kind = CliKind::Claude;
  ConnectMode mode;
  Connection connection = Connection::Full;
};

// Checks the address, the token, the tool and the registry, in that order,
// before anything runs; then replaces the entry (remove, add, and for Codex
// with browser sign-in a login unless the add step already signed in).
Result<StepResult> connect_cli(const ConnectRequest& request, const std::string& server_base,
                               const CliPaths& saved_paths, const std::string& path_value,
                               const std::shared_ptr<AiLogins>& registry);

// Removes the entry; an entry the tool reports as missing is a success.
Result<StepResult> remove_cli(CliKind kind, Connection connection, const CliPaths& saved_paths,
                              const std::string& path_value);

}  // namespace corvelle
