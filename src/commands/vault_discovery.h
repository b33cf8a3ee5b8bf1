// The vaults root (where new vaults and the folders of remote vaults go) and
// the tests that tell whether a folder is a vault, by absolute path, with or
// without an open vault.
#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// get_vaults_root, set_vaults_root, pick_vaults_root, list_vaults_root_dirs,
// is_vault, folder_exists, peek_vault_config.
void add_vault_discovery_commands(CommandTable& table);

}  // namespace corvelle
