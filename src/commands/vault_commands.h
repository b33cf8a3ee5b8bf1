// The commands that open vaults, report the vault epoch and keep the open
// vault's settings file (.context/config.json, stored unread).
#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// open_vault, pick_vault, create_vault, open_vault_in_root, get_vault_epoch,
// get_vault_config, set_vault_config.
void add_vault_commands(CommandTable& table);

}  // namespace corvelle
