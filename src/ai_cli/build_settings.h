// Values fixed at build time and shared with the front end through
// config/build-settings.json.
#pragma once

#include <string_view>

namespace corvelle {

// The managed service's https address, used when no server is set.
std::string_view default_server_url();
// What the team server puts in front of every MCP token: three lower-case
// letters and "_".
std::string_view mcp_token_prefix();

}  // namespace corvelle
