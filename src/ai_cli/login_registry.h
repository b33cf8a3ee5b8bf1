// The running AI-tool connections (AppState::ai_logins): at most one per
// tool, so the user can cancel it and the program can end it at exit. The
// registry's lock is held only to look up, enter, remove or copy out.
#pragma once

#include <memory>

#include "ai_cli/cli_kind.h"
#include "ai_cli/cli_runner.h"
#include "state/app_state.h"
#include "util/result.h"

namespace corvelle {

// Held by a connect command for its whole run. Letting it go ends whatever
// the session's steps left running, then removes the registry entry.
class LoginGuard {
 public:
  LoginGuard(std::shared_ptr<AiLogins> registry, std::shared_ptr<LoginSession> session, CliKind kind)
      : registry_(std::move(registry)), session_(std::move(session)), kind_(kind) {}
  ~LoginGuard();
  LoginGuard(LoginGuard&& other) noexcept = default;
  LoginGuard& operator=(LoginGuard&&) = delete;

  LoginSession& session() { return *session_; }

 private:
  std::shared_ptr<AiLogins> registry_;
  std::shared_ptr<LoginSession> session_;
  CliKind kind_;
};

// A new session entered under the kind, or "{kind} sign-in is already in
// progress." while another connection of that tool runs.
Result<LoginGuard> register_login(const std::shared_ptr<AiLogins>& registry, CliKind kind);

// Marks the kind's running connection cancelled and ends its process tree;
// nothing when none runs.
void cancel_login(AiLogins& registry, CliKind kind);

// The same for every running connection, without waiting for the commands
// to finish. For the exit hook, on the application's final exit event.
void cancel_all_logins(AiLogins& registry);

}  // namespace corvelle
