// The renames of one batch, applied to the index before its other changes,
// so a moved note keeps its identifier and its backlinks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "watcher/debounce.h"

namespace corvelle {

struct Index;

// A rename that held, by vault-relative paths.
struct HeldMove {
  std::string from, to;
  bool is_dir = false;
  bool operator==(const HeldMove&) const = default;
};

// Runs with the index lock held (`index` may be null: no index to re-key).
// A move holds when its source is gone and its target is there, of the same
// kind (file or folder), both inside the vault and not ignored; one that
// does not hold leaves its paths to be classified like any other change.
// The index is re-keyed only where it still holds rows at the source: a
// rename made by a command has been applied to the index already.
std::vector<HeldMove> hold_moves(const std::filesystem::path& root, Index* index, const std::vector<WatchMove>& moves);

}  // namespace corvelle
