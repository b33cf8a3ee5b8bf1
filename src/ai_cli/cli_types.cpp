/*
 * Supplies the fixed names for each connection, turns detection rows into JSON, and decodes
 * command arguments from JSON. The decoders check the JSON type before they read a value and
 * report a mismatch as an error result. Names must match exactly, including case.
 */
#include "ai_cli/cli_types.h"

#include "dispatch/encode.h"

namespace corvelle {

std::string_view connection_name(Connection c) { return c == Connection::Full ? "full" : "captures"; }

std::string_view mcp_server_name(Connection c) { return c == Connection::Full ? "corvelle" : "corvelle-captures"; }

std::string_view codex_token_variable(Connection c) {
  return c == Connection::Full ? "CORVELLE_MCP_TOKEN" : "CORVELLE_CAPTURES_MCP_TOKEN";
}

namespace {

// Requires a JSON string, since get throws on other types; the decoders call it after their
// is_string checks.
std::string quoted_name(const Json& v) { return "`" + v.get<std::string>() + "`"; }

}  // namespace

Json to_json(const ConnectedState& s) {
  Json j;
  j["full"] = s.full;
  j["captures"] = s.captures;
  return j;
}

Json to_json(const CliStatus& s) {
  Json j;
  j["kind"] = std::string(cli_name(s.kind));
  j["path"] = optional_text(s.path);
  j["version"] = optional_text(s.version);
  j["connected"] = to_json(s.connected);
  j["note"] = optional_text(s.note);
  return j;
}

Result<CliKind> Decoder<CliKind>::decode(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  // Compares with the same cli_name that to_json writes, so a kind sent out in a row decodes back
  // to itself.
  for (CliKind k : kAllCliKinds) {
    if (v.get<std::string>() == cli_name(k)) return k;
  }
  return fail("unknown variant " + quoted_name(v) + ", expected one of `claude`, `codex`, `gemini`");
}

Result<Connection> Decoder<Connection>::decode(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  const std::string& s = v.get_ref<const std::string&>();
  if (s == "full") return Connection::Full;
  if (s == "captures") return Connection::Captures;
  return fail("unknown variant " + quoted_name(v) + ", expected `full` or `captures`");
}

Result<ConnectMode> Decoder<ConnectMode>::decode(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "an object tagged by `type`"));
  auto type = v.find("type");
  if (type == v.end()) return fail("missing field `type`");
  if (!type->is_string()) return fail(invalid_type(*type, "a string"));
  const std::string& tag = type->get_ref<const std::string&>();
  // Starts as Oauth with an empty token, so the "oauth" case can return it untouched. A "token"
  // field sent along with "oauth" is ignored: {"type":"oauth","token":"x"} still gives an empty
  // token.
  ConnectMode mode;
  if (tag == "oauth") return mode;
  if (tag != "token") return fail("unknown variant " + quoted_name(*type) + ", expected `oauth` or `token`");
  auto token = v.find("token");
  if (token == v.end()) return fail("missing field `token`");
  auto text = decode_string(*token);
  if (!text) return std::move(text).take_error();
  // Type and token are set together, after the text has decoded, so a failure returns no
  // half-filled mode.
  mode.type = ConnectMode::Type::Token;
  mode.token = std::move(text).value();
  return mode;
}

}  // namespace corvelle
