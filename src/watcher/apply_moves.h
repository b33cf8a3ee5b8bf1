// The renames of one batch that still hold on disk: the index follows them
// before the batch's other changes, so a moved note keeps its identifier and
// its backlinks, and the front end gets them as moves.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "watcher/debounce.h"

namespace corvelle {

// A rename that held, by vault-relative paths.
struct HeldMove {
  std::string from, to;
  bool is_dir = false;
  bool operator==(const HeldMove&) const = default;
};

struct Index;

// Runs with the index lock held, so the disk is read as the index sees it
// (`index` may be null: nothing to re-key). A move holds when its source is
// gone and its target is there, of the same kind (file or folder), both
// inside the vault and not ignored; one that does not hold leaves its paths
// to be classified like any other change. The source is the earliest place
// the item had in the batch that is gone now: where it started, where it
// stopped on the way, or those places under the earlier names of a folder
// that moved with it inside; the index follows from the one where it still
// holds the item. A pair can be older than the app's
// own writes since (the app may have written at its target, or moved a note
// onto its source and away again): each note is re-keyed only where the file
// at its new place is still the one its row describes (follow_outside_move),
// and whatever is not re-keyed goes as a removal and comes back as a new note.
// The new paths of the notes re-keyed, read from disk as they were, go into
// `rekeyed` (when given).
std::vector<HeldMove> hold_moves(const std::filesystem::path& root, Index* index, const std::vector<WatchMove>& moves,
                                 std::unordered_set<std::string>* rekeyed = nullptr);

}  // namespace corvelle
