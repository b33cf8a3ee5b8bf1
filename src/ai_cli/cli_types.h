// The records the AI-tool commands exchange with the front end, with their
// JSON forms and argument decoders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai_cli/cli_kind.h"
#include "dispatch/decode.h"
#include "dispatch/json.h"

namespace corvelle {

// Which MCP server entry of a tool is meant.
enum class Connection : uint8_t { Full, Captures };

// "full" / "captures".
std::string_view connection_name(Connection c);
// The MCP server entry's name: "corvelle" / "corvelle-captures".
std::string_view mcp_server_name(Connection c);
// The variable Codex reads the token from.
std::string_view codex_token_variable(Connection c);

// How the tool proves itself to the server: its own browser sign-in, or a
// scoped access token.
struct ConnectMode {
  enum class Type : uint8_t { Oauth, Token };
  Type type = Type::Oauth;
  std::string token;  // only for Token
  bool is_token() const { return type == Type::Token; }
};

// Whether the tool's own MCP configuration lists each server.
struct ConnectedState {
  bool full = false;
  bool captures = false;
  bool operator==(const ConnectedState&) const = default;
};

// One detection row.
struct CliStatus {
  CliKind kind = CliKind::Claude;
  std::optional<std::string> path;
  std::optional<std::string> version;
  ConnectedState connected;
  std::optional<std::string> note;
};

Json to_json(const ConnectedState& s);
Json to_json(const CliStatus& s);

template <>
struct Decoder<CliKind> {
  static Result<CliKind> decode(const Json& v);
};
template <>
struct Decoder<Connection> {
  static Result<Connection> decode(const Json& v);
};
template <>
struct Decoder<ConnectMode> {
  static Result<ConnectMode> decode(const Json& v);
};

}  // namespace corvelle
