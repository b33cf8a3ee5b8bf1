// A rebuild with a substitute folder lister, so tests can make a folder fail
// to list whatever the process's privileges.
#pragma once

#include "index/index.h"
#include "index/vault_walk.h"

namespace corvelle {

struct RebuildOptions {
  FolderLister lister;  // empty: list_folder; called from more than one thread
};

Status rebuild(Index& index, const std::filesystem::path& root, const RebuildOptions& options);

}  // namespace corvelle
