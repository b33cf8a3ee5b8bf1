// Native file dialogs and reading a file outside the vault, for the front
// end, which can do neither by itself. None needs an open vault.
#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// save_file, pick_files, pick_folder, read_external_file.
void add_dialog_commands(CommandTable& table);

}  // namespace corvelle
