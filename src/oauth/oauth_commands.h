// google_oauth_listen and google_oauth_await: one Google sign-in attempt's
// loopback listener and the wait for its outcome.
#pragma once

#include <chrono>
#include <future>

#include "dispatch/command_table.h"
#include "oauth/loopback_listener.h"

namespace corvelle {

// The pending sign-in held in AppState::oauth: the receiving end of the
// listener's one-shot channel.
struct OAuthPending {
  std::future<SignInOutcome> outcome;
};

struct OAuthTimings {
  ListenerTimings listener;
  // How long google_oauth_await waits for the listener's outcome.
  std::chrono::milliseconds await_limit{185'000};
};

void add_oauth_commands(CommandTable& table, OAuthTimings timings = {});

}  // namespace corvelle
