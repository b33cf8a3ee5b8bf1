/*
 * Hands out two build-time macros as string views through plain accessor functions.
 */
#include "ai_cli/build_settings.h"

namespace corvelle {

std::string_view default_server_url() { return CORVELLE_DEFAULT_SERVER_URL; }

std::string_view mcp_token_prefix() { return CORVELLE_MCP_TOKEN_PREFIX; }

}  // namespace corvelle
