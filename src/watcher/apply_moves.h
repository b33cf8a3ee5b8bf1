// The renames of one batch that still hold on disk, for the front end to
// follow as moves. The index takes them as the removals and creations they
// are on disk: re-keying it from a pair raced the app's own writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "watcher/debounce.h"

namespace corvelle {

// A rename that held, by vault-relative paths.
struct HeldMove {
  std::string from, to;
  bool is_dir = false;
  bool operator==(const HeldMove&) const = default;
};

// Runs with the index lock held, so the disk is read as the index sees it. A move holds when its source is gone and its target is there, of the same
// kind (file or folder), both inside the vault and not ignored; one that
// does not hold leaves its paths to be classified like any other change.
std::vector<HeldMove> hold_moves(const std::filesystem::path& root, const std::vector<WatchMove>& moves);

}  // namespace corvelle
