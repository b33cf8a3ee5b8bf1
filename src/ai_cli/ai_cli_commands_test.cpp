/*
 * Runs the commands end to end against small shell scripts that take the place of the real tools
 * and have their arguments recorded. The fixture points the config directory and PATH into a
 * temporary folder. A test puts tools and saved paths there, sends a command through the harness,
 * then checks the JSON reply, the recorded calls and the processes left behind. Commands that have
 * to stay running go through start(), which hands back a future; those tests read a pid file
 * before acting, so that the script is known to be under way.
 */
#include "ai_cli/ai_cli_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ai_cli/build_settings.h"
#include "ai_cli/detect.h"
#include "ai_cli/fake_tools.h"
#include "ai_cli/login_registry.h"
#include "ai_cli/mcp_config.h"
#include "commands/app_config.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::read_pid_file;
using testing::read_text;
using testing::recorded_calls;
using testing::Reply;
using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_until_gone;
using testing::write_fake_tool;
using testing::write_text;
using Calls = std::vector<std::vector<std::string>>;

// A reply has two levels of success, and the tests keep them apart: r.ok says whether the command
// itself gave a result, and r.value["ok"] says whether the tool did its work. A tool that fails or
// is cancelled gives r.ok true with an inner ok of false.
class AiCliCommands : public ::testing::Test {
 protected:
  // PATH holds nothing but bin, so a tool installed on the machine cannot be picked up by
  // accident. This is also why the scripts call /bin/sleep by its full path.
  AiCliCommands() : xdg_("XDG_CONFIG_HOME", (tmp_ / "config").string()), path_("PATH", bin().string()), h_(table()) {
    fs::create_directories(bin());
  }
  // A failed check must not leave a sign-in waiting for minutes.
  ~AiCliCommands() override { cancel_all_logins(*h_.state.ai_logins); }

  // Built once and shared between tests, which works because what a test changes lives in the
  // harness and the temporary folder, not in the table.
  static const CommandTable& table() {
    static const CommandTable t = [] {
      CommandTable t;
      add_ai_cli_commands(t);
      return t;
    }();
    return t;
  }
  fs::path bin() const { return tmp_ / "bin"; }
  std::string pid(const std::string& name) const { return (tmp_ / (name + ".pid")).string(); }
  void tool(const std::string& name, const std::string& body) { write_fake_tool(bin(), name, body); }
  Calls calls() const { return recorded_calls(bin()); }
  // fs::remove returns false for a file that is not there, so this may be called before any tool
  // has run.
  void forget_calls() { fs::remove(bin() / "calls.log"); }
  // Has to match the place under XDG_CONFIG_HOME where load_cli_paths looks, or the paths a test
  // writes would have no effect.
  fs::path paths_file() const { return tmp_ / "config/pro.karrowind.velkor/ai-cli-paths.json"; }

  std::future<Reply> start(const std::string& command, Json args) {
    // Held by a shared pointer because the callback can run after this function has returned, and
    // a promise cannot be copied. The promise takes one value, so a second reply to the same
    // command would throw.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    h_.dispatcher.invoke(command, std::move(args), [promise](bool ok, Json value) {
      promise->set_value(Reply{ok, std::move(value)});
    });
    return future;
  }
  static Json connect_args(const std::string& kind, Json mode, const std::string& connection) {
    return Json{{"kind", kind}, {"mode", std::move(mode)}, {"connection", connection}};
  }
  size_t running_logins() {
    // A connect on another thread may be adding or dropping its session at this moment, so the
    // count is read under the registry's own lock.
    std::lock_guard lock(h_.state.ai_logins->mutex);
    return h_.state.ai_logins->sessions.size();
  }

  // The order of these members matters. The two environment settings are built from tmp_, so it
  // comes first. Destruction goes the other way: the harness ends while the folder and the
  // environment are still in place.
  TempDir tmp_;
  ScopedEnv xdg_;
  ScopedEnv path_;
  CommandHarness h_;
};

const Json kOauth = Json{{"type", "oauth"}};
std::string default_endpoint() { return std::string(default_server_url()) + "/api/mcp"; }
// Has a digit, dashes and an underscore after the prefix and is accepted; the same text with "!"
// added is the malformed token used further down.
std::string token() { return std::string(mcp_token_prefix()) + "T0k3n-With_Enough-Chars"; }
// A masked token keeps its prefix, and the rest becomes three stars whatever its length.
std::string masked() { return std::string(mcp_token_prefix()) + "***"; }

// A Codex whose login waits for a browser that never answers, with a helper
// of its own, and records both processes.
std::string waiting_codex(const std::string& login_pid, const std::string& helper_pid) {
  // The tools are called as "mcp add ..." or "mcp login ...", so $2 is the step. $! is the pid of
  // the background sleep and $$ that of the script itself. The final wait keeps the script alive
  // as long as its helper, and a remove step matches no case and exits with 0.
  return "case \"$2\" in\n"
         "  add) echo Added;;\n"
         "  login) /bin/sleep 300 & echo $! >" +
         helper_pid + "; echo $$ >" + login_pid +
         "; echo 'Open this link to sign in'; wait;;\n"
         "esac";
}

TEST_F(AiCliCommands, DetectReportsEachToolInOrder) {
  // The version is wrapped in terminal escapes and followed by a second line; the row must hold
  // just the first line, without the escapes. The list shows one entry ended by a colon and one by
  // spaces, and both have to be recognised.
  tool("claude",
       "case \"$1\" in\n"
       "  --version) printf '\\033[1m2.1.4 (Claude Code)\\033[0m\\nmore\\n';;\n"
       "  mcp) printf '\\342\\234\\223 corvelle: https://x/api/mcp (HTTP)\\ncorvelle-captures   https://x\\n';;\n"
       "esac");
  // The list names both entries but exits with 1, so neither counts as connected.
  tool("codex",
       "case \"$1\" in\n"
       "  --version) echo 'codex-cli 0.5.0';;\n"
       "  mcp) echo 'corvelle  https://x'; echo 'corvelle-captures  https://x'; exit 1;;\n"
       "esac");
  // gemini is not on PATH; the user picked it by hand.
  fs::path picked = tmp_ / "picked";
  // The version probe fails with 3, which leaves the version null but does not stop the list
  // probe. The entry corvelle-captures must not pass for corvelle as well, so captures is true and
  // full stays false.
  write_fake_tool(picked, "gemini", "case \"$1\" in --version) exit 3;; mcp) echo 'corvelle-captures: x';; esac");
  // The saved claude path does not exist, so detection has to fall back to the one on PATH.
  write_text(paths_file(), Json{{"gemini", (picked / "gemini").string()}, {"claude", "/gone/claude"}}.dump());

  Reply r = h_.call("detect_ai_clis");
  ASSERT_TRUE(r.ok) << r.error();
  Json want = Json::array({
      {{"kind", "claude"},
       {"path", (bin() / "claude").string()},
       {"version", "2.1.4 (Claude Code)"},
       {"connected", {{"full", true}, {"captures", true}}},
       {"note", nullptr}},
      {{"kind", "codex"},
       {"path", (bin() / "codex").string()},
       {"version", "codex-cli 0.5.0"},
       {"connected", {{"full", false}, {"captures", false}}},
       {"note", nullptr}},
      {{"kind", "gemini"},
       {"path", (picked / "gemini").string()},
       {"version", nullptr},
       {"connected", {{"full", false}, {"captures", true}}},
       {"note", nullptr}},
  });
  EXPECT_EQ(r.value, want);
  Calls seen = calls();
  for (const char* name : {"claude", "codex"}) {
    // The log is split by tool: the order of one tool's own probes is fixed, while how the calls
    // of different tools interleave is left open.
    Calls mine;
    for (const auto& c : seen) {
      if (c[0] == name) mine.push_back(c);
    }
    EXPECT_EQ(mine, (Calls{{name, "--version"}, {name, "mcp", "list"}})) << name;
  }
  EXPECT_EQ(recorded_calls(picked), (Calls{{"gemini", "--version"}, {"gemini", "mcp", "list"}}));
}

TEST_F(AiCliCommands, DetectWithNothingInstalledGivesEmptyRows) {
  Reply r = h_.call("detect_ai_clis");
  ASSERT_TRUE(r.ok) << r.error();
  // A tool that is not found still gets its row, so a caller can count on three rows in the order
  // of kAllCliKinds.
  ASSERT_EQ(r.value.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.value[i], (Json{{"kind", std::string(cli_name(kAllCliKinds[i]))},
                                {"path", nullptr},
                                {"version", nullptr},
                                {"connected", {{"full", false}, {"captures", false}}},
                                {"note", nullptr}}));
  }
}

TEST_F(AiCliCommands, ADetectionProbeThatHangsIsStoppedAtTheStepTimeOut) {
  // The sleep is a child of the script, so stopping the script alone would leave it running. Its
  // pid is recorded to check that the whole process tree ends.
  tool("claude",
       "case \"$1\" in --version) /bin/sleep 300 & echo $! >" + pid("hung") + "; wait;; mcp) echo corvelle;; esac");
  auto start = std::chrono::steady_clock::now();
  // Called directly, because the command has a fixed step limit and a short one is needed here.
  // With 300 ms against a sleep of 300 seconds, finishing within 3 seconds shows that the limit
  // took effect.
  auto rows = detect_clis({}, bin().string(), 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].version, std::nullopt);
  EXPECT_TRUE(rows[0].connected.full);  // the next probe still runs
  EXPECT_TRUE(wait_until_gone(read_pid_file(pid("hung"))));
}

TEST_F(AiCliCommands, LocateChecksTheNameAndRemembersThePath) {
  write_text(paths_file(), R"({"codex": "/old/codex", "other": "kept"})");
  const std::string before = read_text(paths_file());
  // One answer for each dialog, in order: a wrong extension, a dismissal, a relative path, and a
  // valid name in mixed case. The first three must leave the file untouched.
  h_.dialogs.paths = {fs::path("/tools/claude.bat"), std::nullopt, fs::path("tools/claude"),
                      fs::path("/tools/Claude.CMD")};
  Reply bat = h_.call("locate_ai_cli", {{"kind", "claude"}});
  EXPECT_EQ(bat.error(), "Pick the claude executable (named claude, claude.exe or claude.cmd).");
  Reply cancelled = h_.call("locate_ai_cli", {{"kind", "claude"}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, Json(nullptr));
  EXPECT_EQ(h_.call("locate_ai_cli", {{"kind", "claude"}}).error(),
            "invalid path: tools/claude is not a local file path");
  EXPECT_EQ(read_text(paths_file()), before);  // nothing written so far

  Reply ok = h_.call("locate_ai_cli", {{"kind", "claude"}});
  ASSERT_TRUE(ok.ok) << ok.error();
  EXPECT_EQ(ok.value, "/tools/Claude.CMD");
  // The name check ignores case, but the path is stored exactly as picked. The codex entry and the
  // key "other", which is no known tool, both survive the rewrite.
  EXPECT_EQ(read_text(paths_file()),
            "{\n  \"claude\": \"/tools/Claude.CMD\",\n  \"codex\": \"/old/codex\",\n  \"other\": \"kept\"\n}");
  // The list of answers is used up by now, and the result is the same null as for a dismissed
  // dialog.
  EXPECT_EQ(h_.call("locate_ai_cli", {{"kind", "gemini"}}).value, Json(nullptr));
}

TEST_F(AiCliCommands, ConnectClaudeWithBrowserSignInAtTheDefaultServer) {
  // The remove step fails because there is no entry yet. That must neither stop the add step nor
  // leave its message in stderrTail. The helper sends its output to /dev/null, so it outlives the
  // script without holding the script's output open.
  tool("claude",
       "case \"$2\" in\n"
       "  remove) echo 'No MCP server found with name: corvelle' >&2; exit 1;;\n"
       "  add) echo 'Added HTTP MCP server corvelle'; /bin/sleep 300 >/dev/null 2>&1 & echo $! >" +
           pid("helper") +
           ";;\n"
           "esac");
  Reply r = h_.call("connect_ai_cli", connect_args("claude", kOauth, "full"));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, (Json{{"ok", true},
                           {"stdoutTail", "Added HTTP MCP server corvelle"},
                           {"stderrTail", ""},
                           {"nextStep",
                            "Open a Claude Code session, type /mcp, pick corvelle and choose Authenticate to sign "
                            "in."}}));
  EXPECT_EQ(calls(),
            (Calls{{"claude", "mcp", "remove", "-s", "user", "corvelle"},
                   {"claude", "mcp", "add", "--transport", "http", "-s", "user", "corvelle", default_endpoint()}}));
  // What the add step left running ends with the command.
  EXPECT_TRUE(wait_until_gone(read_pid_file(pid("helper"))));
  EXPECT_EQ(running_logins(), 0u);
}

TEST_F(AiCliCommands, ConnectWithATokenPassesItOnlyWhereTheToolTakesIt) {
  AppConfig config;
  config.server_url = " https://Example.TEST/base// ";
  ASSERT_TRUE(save_app_config(config));
  const std::string url = "https://example.test/base/api/mcp";
  tool("codex", "[ \"$2\" = add ] && echo \"Added global MCP server '$3'.\"; exit 0");
  // Counting from mcp as $1, the header flag is $9 and the header with the token is the tenth
  // argument. It needs the braces, since the shell reads $10 as $1 followed by a 0. The script
  // thus echoes the token on both streams, to test the masking of each.
  tool("gemini", "[ \"$2\" = add ] && echo \"added: $*\" && echo \"warning about $9 ${10}\" >&2; exit 0");

  Reply codex = h_.call("connect_ai_cli", connect_args("codex", {{"type", "token"}, {"token", token()}}, "captures"));
  ASSERT_TRUE(codex.ok) << codex.error();
  // Codex is given the name of an environment variable, not the token, so the user has to set that
  // variable; the text shows a placeholder where the token goes.
  EXPECT_EQ(codex.value["nextStep"],
            "Set the environment variable CORVELLE_CAPTURES_MCP_TOKEN to the token you just created (Windows: setx "
            "CORVELLE_CAPTURES_MCP_TOKEN <token>; macOS/Linux: export CORVELLE_CAPTURES_MCP_TOKEN=<token> in your "
            "shell profile), then restart Codex.");
  EXPECT_EQ(codex.value["stdoutTail"], "Added global MCP server 'corvelle-captures'.");
  EXPECT_EQ(calls(), (Calls{{"codex", "mcp", "remove", "corvelle-captures"},
                            {"codex", "mcp", "add", "corvelle-captures", "--url", url, "--bearer-token-env-var",
                             "CORVELLE_CAPTURES_MCP_TOKEN"}}));

  // The log is shared by the tools in bin, so the codex calls must go before the gemini calls are
  // compared.
  forget_calls();
  Reply gemini = h_.call("connect_ai_cli", connect_args("gemini", {{"type", "token"}, {"token", token()}}, "full"));
  ASSERT_TRUE(gemini.ok) << gemini.error();
  EXPECT_EQ(calls(), (Calls{{"gemini", "mcp", "remove", "-s", "user", "corvelle"},
                            {"gemini", "mcp", "add", "-t", "http", "-s", "user", "corvelle", url, "-H",
                             "Authorization: Bearer " + token()}}));
  // What the tool echoes back never shows the token.
  EXPECT_EQ(
      gemini.value,
      (Json{{"ok", true},
            {"stdoutTail", "added: mcp add -t http -s user corvelle " + url + " -H Authorization: Bearer " + masked()},
            {"stderrTail", "warning about -H Authorization: Bearer " + masked()},
            {"nextStep", nullptr}}));
}

TEST_F(AiCliCommands, CodexBrowserSignInLogsInUnlessTheAddStepDid) {
  // In the first case the add step says on stdout that it logged in, with odd capitals, and no
  // login follows. In the second the words are on stderr and the login still runs, its output
  // joined to that of the add step by a line break. A failed login makes the result false, and a
  // failed add step ends the run before any login.
  struct Case {
    std::string add, login;
    bool logs_in, ok;
    std::string stdout_tail, stderr_tail;
  } cases[] = {
      {"echo 'Logged IN as ana'", "echo unexpected", false, true, "Logged IN as ana", ""},
      {"echo Added; echo 'already logged in' >&2", "echo 'Successfully logged in.'", true, true,
       "Added\nSuccessfully logged in.", "already logged in"},
      {"echo Added", "echo 'login failed' >&2; exit 1", true, false, "Added", "login failed"},
      {"echo 'Error: bad url' >&2; exit 2", "echo unexpected", false, false, "", "Error: bad url"},
  };
  for (const auto& c : cases) {
    forget_calls();
    // The script is written anew for each case. The remove step matches neither pattern, prints
    // nothing and exits with 0.
    tool("codex", "case \"$2\" in add) " + c.add + ";; login) " + c.login + ";; esac");
    Reply r = h_.call("connect_ai_cli", connect_args("codex", kOauth, "full"));
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value,
              (Json{{"ok", c.ok}, {"stdoutTail", c.stdout_tail}, {"stderrTail", c.stderr_tail}, {"nextStep", nullptr}}))
        << c.add;
    Calls want{{"codex", "mcp", "remove", "corvelle"},
               {"codex", "mcp", "add", "corvelle", "--url", default_endpoint()}};
    if (c.logs_in) want.push_back({"codex", "mcp", "login", "corvelle"});
    EXPECT_EQ(calls(), want) << c.add;
  }
}

TEST_F(AiCliCommands, EveryToolModeAndConnectionReachesTheToolExactly) {
  // Three tools, two modes and two connections make twelve runs. The expected calls come from the
  // same argument builders the program uses, so this checks that they reach the process unchanged;
  // the literal arguments are checked in the tests above.
  for (CliKind kind : kAllCliKinds) tool(std::string(cli_name(kind)), "exit 0");
  for (CliKind kind : kAllCliKinds) {
    for (bool with_token : {false, true}) {
      for (Connection connection : {Connection::Full, Connection::Captures}) {
        // Left as built by default, this stands for the browser sign-in and so matches kOauth.
        ConnectMode mode;
        Json mode_json = kOauth;
        if (with_token) {
          mode = ConnectMode{ConnectMode::Type::Token, token()};
          mode_json = {{"type", "token"}, {"token", token()}};
        }
        std::string name(cli_name(kind));
        std::string label = name + (with_token ? " token " : " oauth ") + std::string(connection_name(connection));
        forget_calls();
        Reply r = h_.call("connect_ai_cli", connect_args(name, mode_json, std::string(connection_name(connection))));
        ASSERT_TRUE(r.ok) << label << ": " << r.error();
        // Recorded calls start with the tool's name, which the argument builders leave out.
        auto prefixed = [&](std::vector<std::string> args) {
          args.insert(args.begin(), name);
          return args;
        };
        Calls want{prefixed(remove_args(kind, connection)),
                   prefixed(*add_args(kind, mode, connection, default_endpoint()))};
        // These scripts print nothing, so the add step never reports a login and codex always
        // needs its own login step in browser mode.
        if (kind == CliKind::Codex && !with_token) want.push_back(prefixed(codex_login_args(connection)));
        EXPECT_EQ(calls(), want) << label;
        auto step = next_step(kind, mode, connection);
        EXPECT_EQ(r.value["nextStep"], step ? Json(*step) : Json(nullptr)) << label;
        EXPECT_TRUE(r.value["ok"]) << label;
      }
    }
  }
}

TEST_F(AiCliCommands, APickedFileThatCannotStartFailsTheAddStepOnce) {
  // A .cmd that is no npm shim runs as it is, and Linux cannot run it.
  write_text(tmp_ / "picked/claude.cmd", "@echo off\r\nclaude.exe %*\r\n");
  write_text(paths_file(), Json{{"claude", (tmp_ / "picked/claude.cmd").string()}}.dump());
  // The command still gives a result here: a tool that cannot be started is reported as a failed
  // step, not as a command error.
  Reply r = h_.call("connect_ai_cli", connect_args("claude", kOauth, "full"));
  ASSERT_TRUE(r.ok) << r.error();
  // The remove step failed the same way; only the add step's failure shows.
  EXPECT_EQ(r.value, (Json{{"ok", false},
                           {"stdoutTail", ""},
                           {"stderrTail", "could not start the CLI: Permission denied (os error 13)"},
                           {"nextStep", nullptr}}));
  // The session must be released on this path too, or later sign-ins of the tool would be refused
  // as still in progress.
  EXPECT_EQ(running_logins(), 0u);
}

TEST_F(AiCliCommands, AnNpmShimPickedByHandRunsItsScriptWithNode) {
  fs::path npm = tmp_ / "npm";
  write_text(npm / "node_modules/@scope/gemini/cli.js", "");
  // The script's place is read out of the shim: %dp0% stands for the shim's own folder, so the
  // quoted path leads to the cli.js written above.
  write_text(npm / "gemini.cmd",
             "@ECHO off\r\nendLocal & \"%_prog%\" \"%dp0%\\node_modules\\@scope\\gemini\\cli.js\" %*\r\n");
  // Node lies beside the shim and not on PATH. Its first argument is the script, so --version
  // arrives as $2; for the list probe the test fails and the script exits with 1.
  write_fake_tool(npm, "node", "[ \"$2\" = --version ] && echo 0.9.1");
  write_text(paths_file(), Json{{"gemini", (npm / "gemini.cmd").string()}}.dump());
  Reply r = h_.call("detect_ai_clis");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value[2]["path"], (npm / "gemini.cmd").string());  // the shim, never node
  EXPECT_EQ(r.value[2]["version"], "0.9.1");
  std::string script = (npm / "node_modules/@scope/gemini/cli.js").string();
  EXPECT_EQ(recorded_calls(npm), (Calls{{"node", script, "--version"}, {"node", script, "mcp", "list"}}));
}

TEST_F(AiCliCommands, ConnectChecksEverythingBeforeRunningAnything) {
  // Installed and working, so the argument errors below cannot come from a missing tool, and a
  // call made too early would show up in the log.
  tool("claude", "exit 0");
  Json good_token = {{"type", "token"}, {"token", token()}};
  Json bad_token = {{"type", "token"}, {"token", token() + "!"}};
  struct Case {
    std::optional<std::string> server;
    std::string kind;
    Json mode;
    std::string error;
  } cases[] = {
      {"ftp://a b", "gemini", bad_token, "server URL contains a character that is not allowed"},
      {"http://10.0.0.2:3000", "gemini", bad_token, "plain http is only allowed for a loopback server"},
      {std::nullopt, "gemini", bad_token, "token has an unexpected format"},
      {"http://localhost:3000", "gemini", good_token, "gemini is not installed or not on PATH."},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.server_url = c.server;
    ASSERT_TRUE(save_app_config(config));
    EXPECT_EQ(h_.call("connect_ai_cli", connect_args(c.kind, c.mode, "full")).error(), c.error);
  }
  // A bad argument is reported with its name and the accepted values, before the server, the token
  // or the tool is looked at.
  EXPECT_EQ(h_.call("connect_ai_cli", connect_args("vim", kOauth, "full")).error(),
            "invalid args `kind` for command `connect_ai_cli`: unknown variant `vim`, expected one of `claude`, "
            "`codex`, `gemini`");
  EXPECT_EQ(h_.call("connect_ai_cli", connect_args("claude", {{"type", "token"}}, "full")).error(),
            "invalid args `mode` for command `connect_ai_cli`: missing field `token`");
  EXPECT_EQ(h_.call("connect_ai_cli", connect_args("claude", {{"type", "key"}}, "full")).error(),
            "invalid args `mode` for command `connect_ai_cli`: unknown variant `key`, expected `oauth` or `token`");
  EXPECT_EQ(h_.call("connect_ai_cli", connect_args("claude", kOauth, "all")).error(),
            "invalid args `connection` for command `connect_ai_cli`: unknown variant `all`, expected `full` or "
            "`captures`");
  // The log does not even exist, so no step of any tool was started, not even the remove step.
  EXPECT_FALSE(fs::exists(bin() / "calls.log"));
  EXPECT_EQ(running_logins(), 0u);
}

TEST_F(AiCliCommands, ASecondSignInOfOneToolIsRefusedWhileAnotherToolProceeds) {
  tool("codex", waiting_codex(pid("login"), pid("helper")));
  tool("gemini", "exit 0");
  auto first = start("connect_ai_cli", connect_args("codex", kOauth, "full"));
  // Once the pids are there, the first connect has reached its login step, so the second one is
  // sure to meet a running sign-in.
  pid_t login = read_pid_file(pid("login"));
  pid_t helper = read_pid_file(pid("helper"));
  ASSERT_NE(login, 0);

  // Asks for the other connection on purpose: the limit of one sign-in applies to the tool, not to
  // each of its connections.
  EXPECT_EQ(h_.call("connect_ai_cli", connect_args("codex", kOauth, "captures")).error(),
            "codex sign-in is already in progress.");
  Reply gemini = h_.call("connect_ai_cli", connect_args("gemini", kOauth, "full"));
  ASSERT_TRUE(gemini.ok) << gemini.error();
  EXPECT_TRUE(gemini.value["ok"]);
  // A removal is not a sign-in: it may run beside one.
  EXPECT_TRUE(h_.call("remove_ai_cli", {{"kind", "codex"}, {"connection", "captures"}}).value["ok"]);

  auto cancelled_at = std::chrono::steady_clock::now();
  Reply cancel = h_.call("cancel_ai_cli_login", {{"kind", "codex"}});
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.value, Json(nullptr));
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  // The helper would sleep for 300 seconds, so a reply within 2 seconds can only come from the
  // cancellation.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
  Reply r = first.get();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_FALSE(r.value["ok"]);
  // What the add and login steps printed before the cancellation is kept, and the notice goes to
  // stderrTail.
  EXPECT_EQ(r.value["stdoutTail"], "Added\nOpen this link to sign in");
  EXPECT_EQ(r.value["stderrTail"], "Cancelled.");
  EXPECT_TRUE(wait_until_gone(login));
  EXPECT_TRUE(wait_until_gone(helper));
  EXPECT_EQ(running_logins(), 0u);

  // Too late: nothing is running, nothing happens.
  EXPECT_EQ(h_.call("cancel_ai_cli_login", {{"kind", "codex"}}).value, Json(nullptr));
  // And the tool can be connected again.
  fs::remove(pid("login"));
  // The old pid file has to be gone before this start, or the next read would return the pid of
  // the login that has ended and the test would run ahead of the new one.
  auto again = start("connect_ai_cli", connect_args("codex", kOauth, "full"));
  ASSERT_NE(read_pid_file(pid("login")), 0);
  EXPECT_EQ(h_.call("cancel_ai_cli_login", {{"kind", "claude"}}).value, Json(nullptr));  // another tool: no effect
  // Still waiting after 200 ms, so cancelling claude left the codex sign-in alone.
  EXPECT_EQ(again.wait_for(200ms), std::future_status::timeout);
  h_.call("cancel_ai_cli_login", {{"kind", "codex"}});
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
}

TEST_F(AiCliCommands, CancelAllLoginsEndsEveryRunningSignInAndItsTree) {
  tool("codex", waiting_codex(pid("codex"), pid("codex-helper")));
  // This one hangs in the add step while codex hangs in its login step, so cancelling has to work
  // in either. The remove step fails the test in brackets and goes straight to exit 0.
  tool("claude", "[ \"$2\" = add ] && { /bin/sleep 300 & echo $! >" + pid("claude-helper") + "; echo $$ >" +
                     pid("claude") + "; wait; }; exit 0");
  auto codex = start("connect_ai_cli", connect_args("codex", kOauth, "full"));
  auto claude = start("connect_ai_cli", connect_args("claude", kOauth, "captures"));
  std::vector<pid_t> processes;
  for (const char* name : {"codex", "codex-helper", "claude", "claude-helper"}) {
    // All four pids are collected before cancelling, so both trees are known to be running in
    // full.
    processes.push_back(read_pid_file(pid(name)));
    ASSERT_NE(processes.back(), 0) << name;
  }
  ASSERT_EQ(running_logins(), 2u);

  cancel_all_logins(*h_.state.ai_logins);
  for (auto* f : {&codex, &claude}) {
    ASSERT_EQ(f->wait_for(5s), std::future_status::ready);
    Reply r = f->get();
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_FALSE(r.value["ok"]);
    std::string err = r.value["stderrTail"];
    // Takes the last line, as other error text may come before it. Without a line break rfind
    // gives npos, and npos + 1 wraps to 0, so the whole text is compared.
    EXPECT_EQ(err.substr(err.rfind('\n') + 1), "Cancelled.");
  }
  for (pid_t p : processes) EXPECT_TRUE(wait_until_gone(p)) << p;
  EXPECT_EQ(running_logins(), 0u);
  cancel_all_logins(*h_.state.ai_logins);  // nothing left: nothing happens
}

TEST_F(AiCliCommands, RemoveCountsAnEntryAlreadyGoneAsDone) {
  // A failed removal counts as done when the output says that the entry is missing, in any of
  // several wordings and whatever the case of the letters. In the fourth case "no mcp" on stdout
  // and " server" on stderr match only once joined. Any other failure, such as the denied
  // permission, stays a failure.
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {"echo \"No MCP server named 'corvelle-captures' found\" >&2; exit 1", true},
      {"echo 'Error: Server \"corvelle-captures\" NOT FOUND.'; exit 1", true},
      {"echo 'entry does not exist' >&2; exit 1", true},
      {"printf 'no mcp'; printf ' server' >&2; exit 1", true},  // the two streams are read as one text
      {"echo 'permission denied' >&2; exit 1", false},
      {"echo Removed; exit 0", true},
  };
  for (const auto& c : cases) {
    forget_calls();
    tool("codex", c.body);
    Reply r = h_.call("remove_ai_cli", {{"kind", "codex"}, {"connection", "captures"}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["ok"], c.ok) << c.body;
    EXPECT_EQ(r.value["nextStep"], Json(nullptr));
    // A single call in every case: a failed removal is not tried again.
    EXPECT_EQ(calls(), (Calls{{"codex", "mcp", "remove", "corvelle-captures"}})) << c.body;
  }
  tool("claude", "echo 'Removed MCP server corvelle'");
  Reply claude = h_.call("remove_ai_cli", {{"kind", "claude"}, {"connection", "full"}});
  EXPECT_EQ(
      claude.value,
      (Json{{"ok", true}, {"stdoutTail", "Removed MCP server corvelle"}, {"stderrTail", ""}, {"nextStep", nullptr}}));
  // A missing tool is an error of the command itself, unlike a tool that runs and fails.
  EXPECT_EQ(h_.call("remove_ai_cli", {{"kind", "gemini"}, {"connection", "full"}}).error(),
            "gemini is not installed or not on PATH.");
}

}  // namespace
}  // namespace corvelle
