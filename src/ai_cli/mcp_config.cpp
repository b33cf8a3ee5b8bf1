/*
 * Builds the texts needed to register an MCP server with the Claude, Gemini and Codex command-line
 * tools. server_base picks the configured address or the default without judging it, and
 * mcp_server_url turns an address into the endpoint or an error. add_args takes the endpoint as
 * given and checks a token before using it. The entry name comes from mcp_server_name throughout,
 * so adding, removing, signing in and the user's hint refer to the same entry.
 */
#include "ai_cli/mcp_config.h"

#include "ai_cli/build_settings.h"
#include "ai_cli/cli_runner.h"
#include "ai_cli/url_parser.h"
#include "util/unicode_space.h"

namespace corvelle {

namespace {

// Both bounds count the whole token, prefix included.
constexpr size_t kMinTokenBytes = 24;
constexpr size_t kMaxTokenBytes = 68;

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Without "?", "#", "@" and "%" an address cannot carry a query, a fragment, user info or an
// escape.
bool allowed_in_server_url(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '[' || c == ']' || c == '_' || c == '~';
}

bool is_loopback(const ParsedUrl& url) {
  if (url.ipv4) return (*url.ipv4 >> 24) == 127;
  if (url.ipv6) return *url.ipv6 == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  return url.host == "localhost";  // the parser has lower-cased it
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Moving past the inserted text keeps a "to" that contains "from" from being replaced again. An
  // empty "from" is not allowed: the search would match at the same place without end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string server_base(const std::optional<std::string>& setting) {
  // White space goes first, as it may follow the slashes: " \t/// " becomes "///" and then
  // nothing.
  std::string base = setting ? without_trailing_slashes(trim_white_space(*setting)) : "";
  return base.empty() ? std::string(default_server_url()) : base;
}

Result<std::string> mcp_server_url(std::string_view raw) {
  std::string base = without_trailing_slashes(trim_white_space(raw));
  for (char c : base) {
    if (!allowed_in_server_url(c)) return fail("server URL contains a character that is not allowed");
  }
  auto url = parse_url(base);
  if (!url) return fail("server URL is not valid: " + url.error());
  // "localhost:3000" ends here, as the parser takes "localhost" for the scheme.
  if (!url->host || url->host->empty()) return fail("server URL has no host");
  if (url->scheme == "http") {
    if (!is_loopback(*url)) return fail("plain http is only allowed for a loopback server");
  } else if (url->scheme != "https") {
    return fail("server URL must be https");
  }
  std::string origin = url->scheme + "://" + *url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  // The parser gives the path "/" for a bare host; untrimmed, the result would hold "//api/mcp".
  return origin + without_trailing_slashes(url->path) + "/api/mcp";
}

Status check_token_format(std::string_view token) {
  std::string_view prefix = mcp_token_prefix();
  bool ok =
      token.size() >= kMinTokenBytes && token.size() <= kMaxTokenBytes && token.substr(0, prefix.size()) == prefix;
  for (size_t i = prefix.size(); ok && i < token.size(); ++i) {
    char c = token[i];
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  if (!ok) return fail("token has an unexpected format");
  return {};
}

Result<std::vector<std::string>> add_args(CliKind kind, const ConnectMode& mode, Connection connection,
                                          const std::string& url) {
  // Stops a malformed token before it reaches a command line.
  if (mode.is_token()) {
    if (auto s = check_token_format(mode.token); !s) return std::move(s).take_error();
  }
  std::string name(mcp_server_name(connection));
  std::vector<std::string> args;
  switch (kind) {
    case CliKind::Claude:
      args = {"mcp", "add", "--transport", "http", "-s", "user", name, url};
      break;
    case CliKind::Gemini:
      args = {"mcp", "add", "-t", "http", "-s", "user", name, url};
      break;
    case CliKind::Codex:
      args = {"mcp", "add", name, "--url", url};
      if (mode.is_token()) {
        // Codex reads the token from a variable the user sets; it never sees it here.
        args.insert(args.end(), {"--bearer-token-env-var", std::string(codex_token_variable(connection))});
      }
      // Returns early because the "-H" header below must not be added for Codex.
      return args;
  }
  if (mode.is_token()) args.insert(args.end(), {"-H", "Authorization: Bearer " + mode.token});
  return args;
}

std::vector<std::string> remove_args(CliKind kind, Connection connection) {
  std::string name(mcp_server_name(connection));
  // The Codex add step names no scope, while the other two must repeat the "-s user" they were
  // added with.
  if (kind == CliKind::Codex) return {"mcp", "remove", name};
  return {"mcp", "remove", "-s", "user", name};
}

std::vector<std::string> codex_login_args(Connection connection) {
  return {"mcp", "login", std::string(mcp_server_name(connection))};
}

uint64_t add_timeout_secs(CliKind kind, const ConnectMode& mode) {
  return kind == CliKind::Codex && !mode.is_token() ? kSignInTimeoutSecs : kStepTimeoutSecs;
}

std::optional<std::string> next_step(CliKind kind, const ConnectMode& mode, Connection connection) {
  std::string name(mcp_server_name(connection));
  switch (kind) {
    case CliKind::Claude:
      if (mode.is_token()) return std::nullopt;
      return "Open a Claude Code session, type /mcp, pick " + name + " and choose Authenticate to sign in.";
    case CliKind::Gemini:
      if (mode.is_token()) return std::nullopt;
      return "In a Gemini CLI session run /mcp auth " + name + " to sign in.";
    case CliKind::Codex:
      // The reverse of the other two: here a token leaves work for the user, because Codex was
      // given the variable's name and not the token.
      if (!mode.is_token()) return std::nullopt;
      return replace_all(
          "Set the environment variable {} to the token you just created (Windows: setx {} <token>; macOS/Linux: "
          "export {}=<token> in your shell profile), then restart Codex.",
          "{}", codex_token_variable(connection));
  }
  return std::nullopt;
}

}  // namespace corvelle
