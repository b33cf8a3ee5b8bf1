/*
 * Keeps one session per tool while a connection runs and lets other threads cancel it. Sessions
 * are shared pointers: cancelling copies them out under the registry lock and kills after
 * releasing it, so a slow kill does not block the registry.
 */
#include "ai_cli/login_registry.h"

#include <vector>

namespace corvelle {

namespace {

void cancel(LoginSession& session) {
  // Set before the kill, so a step that starts just after it sees the flag and stops.
  session.cancelled = true;
  kill_session(session);
}

}  // namespace

LoginGuard::~LoginGuard() {
  if (!session_) return;  // moved from
  kill_session(*session_);
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->sessions.find(kind_);
  // Erases the entry only if it is still this guard's own session.
  if (it != registry_->sessions.end() && it->second == session_) registry_->sessions.erase(it);
}

Result<LoginGuard> register_login(const std::shared_ptr<AiLogins>& registry, CliKind kind) {
  std::lock_guard lock(registry->mutex);
  // Checked and entered under one lock, so two simultaneous requests for a tool cannot both
  // succeed.
  if (registry->sessions.count(kind)) return fail(std::string(cli_name(kind)) + " sign-in is already in progress.");
  auto session = std::make_shared<LoginSession>();
  registry->sessions.emplace(kind, session);
  return LoginGuard(registry, std::move(session), kind);
}

void cancel_login(AiLogins& registry, CliKind kind) {
  std::shared_ptr<LoginSession> session;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.sessions.find(kind);
    if (it == registry.sessions.end()) return;
    session = it->second;
  }
  cancel(*session);
}

void cancel_all_logins(AiLogins& registry) {
  std::vector<std::shared_ptr<LoginSession>> running;
  {
    std::lock_guard lock(registry.mutex);
    for (const auto& [kind, session] : registry.sessions) running.push_back(session);
  }
  for (const auto& session : running) cancel(*session);
}

}  // namespace corvelle
