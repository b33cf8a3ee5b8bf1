// The commands that read and change notes and folders inside the open vault.
// Each passes the vault epoch guard, confines its paths to the vault, changes
// the disk and then brings the index up to date under the index lock; an
// index failure is the command's error while the disk change stays.
#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// read_note, write_note, write_note_if_missing, create_note, trash_note.
void add_note_commands(CommandTable& table);

// create_folder, ensure_folder, rename_path, delete_path,
// delete_folder_if_empty.
void add_folder_commands(CommandTable& table);

}  // namespace corvelle
