// The vault after a kill, opened again through the command table as the
// program opens it: the opening (with its rebuild) must succeed, and the
// tree, the attachment list, the index and an import must show exactly the
// files found on disk, never a temporary sibling.
#pragma once

#include <filesystem>

#include "observe.h"

namespace corvelle::crash {

// Uses the settings folder the environment names (never the storm's own).
void check_reopened(const std::filesystem::path& vault, Findings& out);

}  // namespace corvelle::crash
