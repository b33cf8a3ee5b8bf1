#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// detect_ai_clis, locate_ai_cli, connect_ai_cli, remove_ai_cli,
// cancel_ai_cli_login.
void add_ai_cli_commands(CommandTable& table);

}  // namespace corvelle
