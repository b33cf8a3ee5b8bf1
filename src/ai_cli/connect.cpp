/*
 * Adds or removes a server entry by running the tool's own commands one after another and
 * collecting their output into a StepResult. Adding runs all its steps in one registered session,
 * so a single cancellation reaches whichever step is running and also stops the later ones at
 * their start. Removing uses a private session and a single step.
 */
#include "ai_cli/connect.h"

#include <chrono>

#include "ai_cli/login_registry.h"
#include "ai_cli/mcp_config.h"
#include "util/utf8.h"

namespace corvelle {

namespace {

// Lowers ASCII letters only, so "Logged in" matches "logged in". Bytes of multi-byte UTF-8
// characters lie outside A to Z and pass unchanged.
std::string lower_text(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::chrono::seconds secs(uint64_t n) { return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(n)); }

}  // namespace

Result<StepResult> connect_cli(const ConnectRequest& request, const std::string& server_base,
                               const CliPaths& saved_paths, const std::string& path_value,
                               const std::shared_ptr<AiLogins>& registry) {
  auto url = mcp_server_url(server_base);
  if (!url) return std::move(url).take_error();
  auto add = add_args(request.kind, request.mode, request.connection, *url);
  if (!add) return std::move(add).take_error();
  auto launch = require_cli(request.kind, saved_paths, path_value);
  if (!launch) return std::move(launch).take_error();
  // Registered last, so a request that fails an earlier check never occupies the tool's slot. The
  // guard must live until the function returns, because its destructor frees that slot.
  auto guard = register_login(registry, request.kind);
  if (!guard) return std::move(guard).take_error();
  LoginSession& session = guard->session();

  std::optional<std::string> token;
  if (request.mode.is_token()) token = request.mode.token;
  StepResult result;

  // The entry usually does not exist yet; whatever this step says is dropped.
  (void)run_cli(*launch, remove_args(request.kind, request.connection), path_value, secs(kStepTimeoutSecs), session);

  uint64_t add_timeout = add_timeout_secs(request.kind, request.mode);
  auto added = run_cli(*launch, *add, path_value, secs(add_timeout), session);
  // Searches all the captured stdout, not the shortened tail that append_step stores.
  bool signed_in = added && lower_text(added->stdout_bytes).find("logged in") != std::string::npos;
  bool ok = append_step(result, added, token, add_timeout);

  // A separate login runs only for Codex with browser sign-in, after an add that succeeded without
  // reporting a sign-in. Its outcome then replaces ok, so a failed login fails the whole
  // connection.
  if (request.kind == CliKind::Codex && !request.mode.is_token() && ok && !signed_in) {
    auto login = run_cli(*launch, codex_login_args(request.connection), path_value, secs(kSignInTimeoutSecs), session);
    ok = append_step(result, login, std::nullopt, kSignInTimeoutSecs);
  }
  result.ok = ok;
  if (ok) result.next_step = next_step(request.kind, request.mode, request.connection);
  return result;  // the guard ends what the steps left running and leaves the registry
}

Result<StepResult> remove_cli(CliKind kind, Connection connection, const CliPaths& saved_paths,
                              const std::string& path_value) {
  auto launch = require_cli(kind, saved_paths, path_value);
  if (!launch) return std::move(launch).take_error();
  LoginSession session;  // not registered: a removal cannot be cancelled
  auto run = run_cli(*launch, remove_args(kind, connection), path_value, secs(kStepTimeoutSecs), session);
  bool gone = false;
  if (run) {
    std::string said = lower_text(run->stdout_bytes) + lower_text(run->stderr_bytes);
    // Tools may exit with an error when the entry is absent. A failed run that prints "No MCP
    // server" sets gone, and the result is ok although append_step returned false.
    gone = said.find("no mcp server") != std::string::npos || said.find("not found") != std::string::npos ||
           said.find("does not exist") != std::string::npos;
  }
  StepResult result;
  bool ok = append_step(result, run, std::nullopt, kStepTimeoutSecs);
  result.ok = ok || gone;
  return result;
}

}  // namespace corvelle
