// Names in the vault's trash, ".context/trash/<stamp>/<path>". One stamp
// groups the notes of one batch; a taken name gets " (2)", " (3)", ...
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

// Non-empty, only ASCII letters, digits, "-" and "_".
bool is_valid_trash_stamp(std::string_view stamp);

// The candidate itself when nothing is at it, else the first free numbered
// form; the number goes before the last "." of the whole candidate.
Result<std::string> free_trash_path(const std::filesystem::path& root, const std::string& candidate);

}  // namespace corvelle
