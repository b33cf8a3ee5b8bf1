#pragma once

#include <filesystem>

#include "util/result.h"

namespace corvelle {

// The folder of the files that ship with the program: $CORVELLE_RESOURCE_DIR
// when set, else "resources" beside the executable, else the installed
// share folder.
Result<std::filesystem::path> find_resource_dir();

}  // namespace corvelle
