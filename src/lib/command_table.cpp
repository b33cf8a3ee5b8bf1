#include "lib/command_table.h"

#include "commands/dialog_commands.h"
#include "commands/legal.h"
#include "commands/settings_commands.h"
#include "commands/vault_discovery.h"

namespace corvelle {

CommandTable build_command_table() {
  CommandTable table;
  add_settings_commands(table);
  add_legal_commands(table);
  add_vault_discovery_commands(table);
  add_dialog_commands(table);
  return table;
}

}  // namespace corvelle
