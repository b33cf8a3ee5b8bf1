/*
 * Lets the front end run a Google sign-in as two commands that meet in ctx.state.oauth. Listen
 * binds a loopback port, makes a fresh state string, stores the receiving end of a promise there
 * and gives the sending end to the listener. Await takes the receiver out and turns its outcome
 * into a code or an error. Listen has to come first, and a stored attempt can be awaited once.
 */
#include "oauth/oauth_commands.h"

#include <memory>
#include <mutex>

#include "util/uuid.h"

namespace corvelle {
namespace {

Result<Json> google_oauth_listen(CommandContext& ctx, const OAuthTimings& timings) {
  Result<LoopbackSocket> socket = bind_loopback();
  if (!socket) return std::move(socket).take_error();
  const uint16_t port = socket->port();
  Result<std::string> state = random_uuid_v4();
  if (!state) return fail("oauth: make state: " + state.error());

  std::promise<SignInOutcome> sender;
  auto pending = std::make_shared<OAuthPending>(OAuthPending{sender.get_future()});
  {
    std::lock_guard lock(ctx.state.oauth_mutex);
    ctx.state.oauth = pending;  // an earlier attempt's receiver is dropped
  }
  Status started = start_listener(std::move(*socket), std::move(sender), *state, timings.listener);
  if (!started) {
    std::lock_guard lock(ctx.state.oauth_mutex);
    // Another listen may have stored its own attempt since, so the slot is cleared only if it
    // still holds this one.
    if (ctx.state.oauth == pending) ctx.state.oauth.reset();
    return fail("oauth: start listener: " + started.error());
  }
  Json out;
  out["port"] = port;
  out["state"] = *state;
  return out;
}

Result<Json> google_oauth_await(CommandContext& ctx, const OAuthTimings& timings) {
  std::shared_ptr<OAuthPending> pending;
  {
    std::lock_guard lock(ctx.state.oauth_mutex);
    // Taking the receiver out under the lock lets the long wait below run without the mutex. An
    // attempt that times out is therefore gone as well.
    pending = std::move(ctx.state.oauth);
    ctx.state.oauth.reset();
  }
  if (!pending) return fail("oauth: no listen in progress");
  if (pending->outcome.wait_for(timings.await_limit) != std::future_status::ready) {
    return fail("Google sign-in timed out");
  }
  try {
    SignInOutcome outcome = pending->outcome.get();
    if (!outcome) return fail("Google sign-in failed: " + outcome.error());
    return Json(std::move(outcome).value());
  } catch (const std::future_error&) {
    return fail("Google sign-in was interrupted");  // the listener ended without a word
  }
}

}  // namespace

void add_oauth_commands(CommandTable& table, OAuthTimings timings) {
  // Runs on the main thread: binds, swaps the receiver and returns.
  table.add("google_oauth_listen", CommandKind::Sync,
            [timings](const Args&, CommandContext& ctx) { return google_oauth_listen(ctx, timings); });
  table.add("google_oauth_await", CommandKind::Blocking,
            [timings](const Args&, CommandContext& ctx) { return google_oauth_await(ctx, timings); });
}

}  // namespace corvelle
