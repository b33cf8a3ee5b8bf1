// The one state object of the program, handed to every command that needs it.
// Its three locks are independent: no code holds two of them at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ai_cli/cli_kind.h"

namespace corvelle {

struct LoginSession;   // a running AI-tool sign-in (ai_cli)
struct SharedIndex;    // an open index connection behind its own lock (index)
struct WatcherHandle;  // a running file watch; dropping it ends the watch (watcher)
struct OAuthPending;   // the pending Google sign-in's outcome (oauth)

// The open vault. All of watcher, root and index are set or none is; epoch
// counts installations and changes only with them, by exactly 1.
struct VaultSession {
  std::shared_ptr<WatcherHandle> watcher;
  std::optional<std::filesystem::path> root;
  std::shared_ptr<SharedIndex> index;
  uint64_t epoch = 0;
};

using LoginRegistry = std::unordered_map<CliKind, std::shared_ptr<LoginSession>>;

struct AiLogins {
  std::mutex mutex;
  LoginRegistry sessions;
};

struct AppState {
  std::shared_ptr<AiLogins> ai_logins = std::make_shared<AiLogins>();

  std::mutex vault_mutex;
  VaultSession vault;

  std::mutex oauth_mutex;
  std::shared_ptr<OAuthPending> oauth;
};

}  // namespace corvelle
