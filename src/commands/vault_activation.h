// Opening a vault: check the folder, open and bring its index up to date,
// start its watcher, then install all three at once under the vault lock
// with the next epoch, record it in the settings and tell the front end.
#pragma once

#include <filesystem>
#include <mutex>

#include "dispatch/app_handle.h"
#include "state/app_state.h"
#include "state/vault_info.h"
#include "util/result.h"

namespace corvelle {

// Openings run one at a time, so epochs, "vault-opened" events and the
// recorded last vault follow the order of the openings. Held by
// activate_vault; an opening that does work of its own before the
// activation holds it across both and calls activate_vault_locked.
std::unique_lock<std::mutex> lock_activations();

Result<VaultInfo> activate_vault(AppHandle& app, AppState& state, const std::filesystem::path& path);
Result<VaultInfo> activate_vault_locked(AppHandle& app, AppState& state, const std::filesystem::path& path,
                                        const std::unique_lock<std::mutex>& activation);

// Points <vaults_root>/current at the vault (the path as given). Never fails;
// problems are reported on stderr and a `current` that is not a link is left.
void update_current_link(const std::filesystem::path& vaults_root, const std::filesystem::path& vault);

}  // namespace corvelle
