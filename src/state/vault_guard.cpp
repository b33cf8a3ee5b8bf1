/*
 * Checks that a caller's pinned epoch matches the open vault, then hands out root and index taken
 * together under vault_mutex.
 */
#include "state/vault_guard.h"

#include <mutex>
#include <string>

namespace corvelle {

Result<VaultHandles> vault_epoch_guard(AppState& state, std::optional<uint64_t> expected_epoch) {
  std::lock_guard lock(state.vault_mutex);
  const VaultSession& v = state.vault;
  // This asks whether a pin was given, not whether it is nonzero, so a pinned 0 is compared too.
  if (expected_epoch && *expected_epoch != v.epoch) {
    return fail("vault-mismatch: caller pinned vault epoch " + std::to_string(*expected_epoch) + ", but epoch " +
                std::to_string(v.epoch) + " is open");
  }
  if (!v.root) return fail("no vault is open");
  if (!v.index) return fail("index not initialized");
  // The lock ends with this return; the shared pointer keeps the index alive even if the session
  // drops it later.
  return VaultHandles{*v.root, v.index};
}

Result<VaultHandles> enter_vault(const Args& args, CommandContext& ctx) {
  auto epoch = args.expected_epoch();
  if (!epoch) return std::move(epoch).take_error();
  return vault_epoch_guard(ctx.state, *epoch);
}

}  // namespace corvelle
