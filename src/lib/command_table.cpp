#include "lib/command_table.h"

#include "ai_cli/ai_cli_commands.h"
#include "commands/attachments.h"
#include "commands/dialog_commands.h"
#include "commands/health_probe.h"
#include "commands/legal.h"
#include "commands/note_commands.h"
#include "commands/settings_commands.h"
#include "commands/tree.h"
#include "commands/vault_commands.h"
#include "commands/vault_discovery.h"
#include "import_export/import_export_commands.h"
#include "index/index_commands.h"
#include "keychain/keychain_commands.h"
#include "oauth/oauth_commands.h"

namespace corvelle {

CommandTable build_command_table() {
  CommandTable table;
  add_settings_commands(table);
  add_legal_commands(table);
  add_vault_discovery_commands(table);
  add_vault_commands(table);
  add_note_commands(table);
  add_folder_commands(table);
  add_dialog_commands(table);
  add_oauth_commands(table);
  add_keychain_commands(table);
  add_health_commands(table);
  add_ai_cli_commands(table);
  add_index_commands(table);
  add_tree_commands(table);
  add_attachment_commands(table);
  add_import_export_commands(table);
  return table;
}

}  // namespace corvelle
