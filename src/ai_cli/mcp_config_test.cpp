/*
 * Pins down the exact texts that the MCP configuration functions return, so a changed argument,
 * message or time limit shows up as a failed comparison. Four tests cover the server address, the
 * endpoint, the token format and the command lines per tool. They are mostly tables of input and
 * expected result run through one loop, with the input or a label printed on failure. Nothing is
 * started and no network is used. Prefix and default address come from the build settings, so the
 * tests hold for other values of those.
 */
#include "ai_cli/mcp_config.h"

#include <gtest/gtest.h>

#include "ai_cli/build_settings.h"

namespace corvelle {
namespace {

using Args = std::vector<std::string>;

// The setting is cleaned but not validated here. A missing setting and one that trims to nothing
// both have to give the default exactly as it is stored.
TEST(ServerBase, TrimsOrFallsBackToTheDefault) {
  EXPECT_EQ(server_base(std::nullopt), default_server_url());
  EXPECT_EQ(server_base(" \t/// "), default_server_url());
  // The space behind the slashes has to go first, otherwise the slashes would not be at the end
  // and would stay.
  EXPECT_EQ(server_base(" https://x.test// "), "https://x.test");
  EXPECT_EQ(server_base("https://x.test/base/"), "https://x.test/base");
  // The built-in default has to pass the same checks as an address the user typed, or an empty
  // setting could not connect.
  EXPECT_TRUE(mcp_server_url(default_server_url()));
}

TEST(McpServerUrl, BuildsTheEndpointOrSaysWhyNot) {
  const std::string bad_char = "server URL contains a character that is not allowed";
  const std::string plain_http = "plain http is only allowed for a loopback server";
  const std::string not_https = "server URL must be https";
  const std::string no_host = "server URL has no host";
  struct Case {
    std::string base, want;
  } cases[] = {
      {"https://example.test", "https://example.test/api/mcp"},
      {"  HTTPS://Example.TEST/// ", "https://example.test/api/mcp"},
      {"https://example.test:443", "https://example.test/api/mcp"},
      {"https://example.test:0443/", "https://example.test/api/mcp"},
      {"https://example.test:8443", "https://example.test:8443/api/mcp"},
      {"https://example.test/base/", "https://example.test/base/api/mcp"},
      {"https://example.test/base/x/..", "https://example.test/base/api/mcp"},
      {"https://example.test/a//", "https://example.test/a/api/mcp"},
      {"https:example.test", "https://example.test/api/mcp"},
      {"http://localhost:3000", "http://localhost:3000/api/mcp"},
      {"http://LocalHost", "http://localhost/api/mcp"},
      {"http://127.0.0.2", "http://127.0.0.2/api/mcp"},
      {"http://127.1:80", "http://127.0.0.1/api/mcp"},
      {"http://0x7f.1", "http://127.0.0.1/api/mcp"},
      {"http://[::1]:8080", "http://[::1]:8080/api/mcp"},
      {"http://[0:0::1]", "http://[::1]/api/mcp"},
      {"https://[2001:DB8::1]", "https://[2001:db8::1]/api/mcp"},
      {"http://192.168.1.5", plain_http},
      {"http://128.0.0.1", plain_http},
      {"http://localhost.example", plain_http},
      {"http://localhost.", plain_http},
      {"http://[::2]", plain_http},
      {"http://[::ffff:127.0.0.1]", plain_http},
      {"ftp://example.test", not_https},
      {"ws://localhost", not_https},
      {"foo://example.test", not_https},
      {"file:///srv/x", no_host},
      {"file://localhost/x", no_host},
      {"localhost:3000", no_host},
      {"mailto:x", no_host},
      {"https://exa mple.test", bad_char},
      {"https://example.test?x=1", bad_char},
      {"https://user@example.test", bad_char},
      {"https://example.test/#top", bad_char},
      {"https://example.test/%2e", bad_char},
      {"https://example.test\\x", bad_char},
      {"https://\u00e9.test", bad_char},
      {"ftp://a b", bad_char},  // the characters are checked first
      {"example.test", "server URL is not valid: it does not begin with a scheme such as https://"},
      {"https://", "server URL is not valid: the host is empty"},
      {"ftp://", "server URL is not valid: the host is empty"},  // parsing comes before the scheme
      {"http://192.168.0.1:99999", "server URL is not valid: the port is out of range"},
      {"https://1.2.3.999", "server URL is not valid: the host is not a valid IPv4 address"},
  };
  for (const auto& c : cases) {
    auto r = mcp_server_url(c.base);
    // Comparing whichever of value and error is present lets one column serve both outcomes, and
    // an unexpected error shows its text in the failure message.
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.base;
  }
}

// Covers both sides of each length bound: 23 and 69 bytes fail, 24 and 68 pass. The rows with a
// bad character are 30 bytes long, so length cannot be what refuses them.
TEST(CheckTokenFormat, PrefixLengthAndCharacters) {
  std::string p(mcp_token_prefix());
  // "bytes" is the length of the whole token, prefix included. It must not be below the prefix
  // length, since the unsigned subtraction would wrap round to a huge count.
  auto token = [&](size_t bytes, char fill = 'a') { return p + std::string(bytes - p.size(), fill); };
  struct Case {
    std::string token;
    bool ok;
  } cases[] = {
      {token(23), false},
      {token(24), true},
      {token(68), true},
      {token(69), false},
      {token(30, 'Z'), true},
      {p + "Az09-_" + std::string(20, 'x'), true},
      {token(29) + ".", false},
      {token(29) + "=", false},
      {token(28) + "\u00e9", false},
      {"X" + token(30).substr(1), false},  // another prefix
      {std::string(30, 'a'), false},
      {"", false},
  };
  for (const auto& c : cases) {
    Status s = check_token_format(c.token);
    // The row is checked by the outcome alone; the message is compared just for refused tokens,
    // because there is no error to read on success.
    EXPECT_EQ(s.ok(), c.ok) << c.token;
    if (!s) {
      EXPECT_EQ(s.error(), "token has an unexpected format");
    }
  }
}

// Goes through the three tools with both connections and both modes, twelve rows in all. Argument
// order matters, as the vectors are compared element by element.
TEST(ToolCommandLines, ExactVectorsTimeOutsAndNextSteps) {
  const std::string url = "https://example.test/api/mcp";
  // The 24 characters after the prefix meet the lower length bound by themselves, whatever the
  // prefix is.
  const std::string token = std::string(mcp_token_prefix()) + "0123456789abcdefghijKLMN";
  // A default-made mode is the one without a token; the rows with "token" set to false rely on
  // that.
  ConnectMode oauth;
  ConnectMode with_token{ConnectMode::Type::Token, token};
  const std::string bearer = "Authorization: Bearer " + token;
  const std::string codex_step =
      "Set the environment variable {v} to the token you just created (Windows: setx {v} <token>; macOS/Linux: "
      "export {v}=<token> in your shell profile), then restart Codex.";
  auto codex_text = [&](const std::string& v) {
    std::string s = codex_step;
    // Searches from the start after each replacement, which ends because the variable names put in
    // do not contain "{v}".
    for (size_t at; (at = s.find("{v}")) != std::string::npos;) s.replace(at, 3, v);
    return s;
  };
  // "timeout" is in seconds: 300 for Codex without a token, 20 in the other rows. "next" is empty
  // where the user has nothing left to do, which for Codex is the mode without a token and for the
  // other two the mode with one.
  struct Case {
    CliKind kind;
    bool token;
    Connection connection;
    Args add;
    Args remove;
    uint64_t timeout;
    std::optional<std::string> next;
  } cases[] = {
      {CliKind::Claude,
       false,
       Connection::Full,
       {"mcp", "add", "--transport", "http", "-s", "user", "corvelle", url},
       {"mcp", "remove", "-s", "user", "corvelle"},
       20,
       "Open a Claude Code session, type /mcp, pick corvelle and choose Authenticate to sign in."},
      {CliKind::Claude,
       true,
       Connection::Captures,
       {"mcp", "add", "--transport", "http", "-s", "user", "corvelle-captures", url, "-H", bearer},
       {"mcp", "remove", "-s", "user", "corvelle-captures"},
       20,
       std::nullopt},
      {CliKind::Claude,
       false,
       Connection::Captures,
       {"mcp", "add", "--transport", "http", "-s", "user", "corvelle-captures", url},
       {"mcp", "remove", "-s", "user", "corvelle-captures"},
       20,
       "Open a Claude Code session, type /mcp, pick corvelle-captures and choose Authenticate to sign in."},
      {CliKind::Claude,
       true,
       Connection::Full,
       {"mcp", "add", "--transport", "http", "-s", "user", "corvelle", url, "-H", bearer},
       {"mcp", "remove", "-s", "user", "corvelle"},
       20,
       std::nullopt},
      {CliKind::Gemini,
       false,
       Connection::Full,
       {"mcp", "add", "-t", "http", "-s", "user", "corvelle", url},
       {"mcp", "remove", "-s", "user", "corvelle"},
       20,
       "In a Gemini CLI session run /mcp auth corvelle to sign in."},
      {CliKind::Gemini,
       true,
       Connection::Full,
       {"mcp", "add", "-t", "http", "-s", "user", "corvelle", url, "-H", bearer},
       {"mcp", "remove", "-s", "user", "corvelle"},
       20,
       std::nullopt},
      {CliKind::Gemini,
       false,
       Connection::Captures,
       {"mcp", "add", "-t", "http", "-s", "user", "corvelle-captures", url},
       {"mcp", "remove", "-s", "user", "corvelle-captures"},
       20,
       "In a Gemini CLI session run /mcp auth corvelle-captures to sign in."},
      {CliKind::Gemini,
       true,
       Connection::Captures,
       {"mcp", "add", "-t", "http", "-s", "user", "corvelle-captures", url, "-H", bearer},
       {"mcp", "remove", "-s", "user", "corvelle-captures"},
       20,
       std::nullopt},
      {CliKind::Codex,
       false,
       Connection::Full,
       {"mcp", "add", "corvelle", "--url", url},
       {"mcp", "remove", "corvelle"},
       300,
       std::nullopt},
      {CliKind::Codex,
       true,
       Connection::Full,
       {"mcp", "add", "corvelle", "--url", url, "--bearer-token-env-var", "CORVELLE_MCP_TOKEN"},
       {"mcp", "remove", "corvelle"},
       20,
       codex_text("CORVELLE_MCP_TOKEN")},
      {CliKind::Codex,
       false,
       Connection::Captures,
       {"mcp", "add", "corvelle-captures", "--url", url},
       {"mcp", "remove", "corvelle-captures"},
       300,
       std::nullopt},
      {CliKind::Codex,
       true,
       Connection::Captures,
       {"mcp", "add", "corvelle-captures", "--url", url, "--bearer-token-env-var", "CORVELLE_CAPTURES_MCP_TOKEN"},
       {"mcp", "remove", "corvelle-captures"},
       20,
       codex_text("CORVELLE_CAPTURES_MCP_TOKEN")},
  };
  for (const auto& c : cases) {
    const ConnectMode& mode = c.token ? with_token : oauth;
    // Names tool, mode and connection, since the loop's failures would otherwise look alike.
    std::string label =
        std::string(cli_name(c.kind)) + (c.token ? " token " : " oauth ") + std::string(connection_name(c.connection));
    auto add = add_args(c.kind, mode, c.connection, url);
    // Has to be an ASSERT: the next line reads the value, which is not there if add_args failed.
    ASSERT_TRUE(add) << label;
    EXPECT_EQ(*add, c.add) << label;
    // Removal takes no mode, so the rows with and without a token expect the same vector.
    EXPECT_EQ(remove_args(c.kind, c.connection), c.remove) << label;
    EXPECT_EQ(add_timeout_secs(c.kind, mode), c.timeout) << label;
    EXPECT_EQ(next_step(c.kind, mode, c.connection), c.next) << label;
  }
  // Login exists for Codex alone and is therefore checked outside the table.
  EXPECT_EQ(codex_login_args(Connection::Captures), (Args{"mcp", "login", "corvelle-captures"}));
  // The token is checked before any vector is made.
  auto bad = add_args(CliKind::Codex, ConnectMode{ConnectMode::Type::Token, "short"}, Connection::Full, url);
  // "short" has 5 bytes, under the minimum of 24. Codex is the telling case, because its arguments
  // would not contain the token and the check still has to refuse it.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "token has an unexpected format");
}

}  // namespace
}  // namespace corvelle
