// The single entry to the open vault for vault-bound commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "dispatch/command_table.h"
#include "state/app_state.h"
#include "util/result.h"

namespace corvelle {

struct VaultHandles {
  std::filesystem::path root;
  std::shared_ptr<SharedIndex> index;
};

// Under the vault lock, in this order: a pinned epoch that is not the current
// one fails with "vault-mismatch: caller pinned vault epoch <n>, but epoch <m>
// is open"; no root fails with "no vault is open"; no index with "index not
// initialized". Otherwise a copy of the root and a share of the index.
Result<VaultHandles> vault_epoch_guard(AppState& state, std::optional<uint64_t> expected_epoch);

// What every vault-bound command does first: decode `expectedEpoch`, then
// pass the guard.
Result<VaultHandles> enter_vault(const Args& args, CommandContext& ctx);

}  // namespace corvelle
