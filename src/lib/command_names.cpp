// Prints the names of every command in the program's table as a JSON array,
// for the front end's check that each command has its wrapper.
#include <cstdio>

#include "dispatch/json.h"
#include "lib/command_table.h"

int main() {
  corvelle::Json names = corvelle::build_command_table().names();
  std::printf("%s\n", names.dump().c_str());
  return 0;
}
