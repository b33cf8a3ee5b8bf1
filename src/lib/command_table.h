#pragma once

#include "dispatch/command_table.h"

namespace corvelle {

// Every command of the program, each added by the module that owns it.
CommandTable build_command_table();

}  // namespace corvelle
