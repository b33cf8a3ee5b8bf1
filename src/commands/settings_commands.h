#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// get_last_vault, get_recent_vaults, remove_recent_vault, clear_last_vault,
// get_server_url, set_server_url.
void add_settings_commands(CommandTable& table);

}  // namespace corvelle
