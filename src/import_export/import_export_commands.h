#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// import_paths, export_path.
void add_import_export_commands(CommandTable& table);

}  // namespace corvelle
