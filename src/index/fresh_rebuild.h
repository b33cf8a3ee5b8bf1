// Rebuilding an index that holds no notes yet, the first opening of a vault.
#pragma once

#include <filesystem>

#include "index/index.h"
#include "index/rebuild_options.h"

namespace corvelle {

// The rebuild itself, into whatever the index holds (indexer.cpp).
Status rebuild_rows(Index& index, const std::filesystem::path& root, const RebuildOptions& options);

// rebuild_rows for an empty index, the first opening of a vault, written
// the way a database written from scratch is written fastest.
Status rebuild_empty(Index& index, const std::filesystem::path& root, const RebuildOptions& options);

}  // namespace corvelle
