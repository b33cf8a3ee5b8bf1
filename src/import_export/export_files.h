// Export: copying a note, a folder or the whole vault out of the vault.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace corvelle {

// Copies the vault path `rel` ("" for the whole vault) to `dest`: a file to
// `dest` itself, a folder into dest/<its name>, leaving out hidden and
// ignored names and links. Stops at the first failure.
Status export_vault_path(const std::filesystem::path& root, std::string_view rel, const std::filesystem::path& dest);

}  // namespace corvelle
