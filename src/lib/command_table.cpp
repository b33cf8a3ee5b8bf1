#include "lib/command_table.h"

#include "commands/legal.h"
#include "commands/settings_commands.h"

namespace corvelle {

CommandTable build_command_table() {
  CommandTable table;
  add_settings_commands(table);
  add_legal_commands(table);
  return table;
}

}  // namespace corvelle
