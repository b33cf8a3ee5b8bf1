// What every vault-bound command does first and last: enter the open vault
// through the epoch guard, confine its paths, and make its one index call
// under the index lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "commands/path_args.h"
#include "commands/vault_paths.h"
#include "dispatch/command_table.h"
#include "index/index.h"
#include "state/vault_guard.h"

namespace corvelle {

// Runs `call(index)` while holding the index lock, and nothing else.
template <class F>
Status index_step(const VaultHandles& vault, F&& call) {
  std::lock_guard lock(vault.index->mutex);
  return call(vault.index->index);
}

}  // namespace corvelle
