// Applying one gathered batch: classify each changed path, bring the index up
// to date under one hold of its lock, and tell the front end.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/json.h"
#include "watcher/apply_moves.h"

namespace corvelle {

struct SharedIndex;

// What the file system says about a changed path (links followed).
enum class PathState { RegularFile, OtherKind, Missing };

struct Classification {
  std::string kind;  // "modified", "removed" or "tree"
  bool leaves_index = false;
};

// nullopt for paths that are never reported: the root and ignored paths.
std::optional<Classification> classify_change(std::string_view rel, PathState state);

struct ClassifiedChange {
  std::filesystem::path path;
  std::string rel;
  Classification what;
};

// Classifies every path against the disk, sorted by relative path, then kind.
std::vector<ClassifiedChange> classify_batch(const std::filesystem::path& root,
                                             const std::unordered_set<std::string>& paths);

// The "files-changed" payload: {"changes": [{"path", "kind"}...],
// "moves": [{"from", "to", "isDir"}...]}. The changes list every path as it
// would without the moves (a moved note shows as its old path removed and
// its new one modified), so a reader that knows no moves still follows.
Json files_changed_payload(const std::vector<ClassifiedChange>& changes, const std::vector<HeldMove>& moves = {});

void apply_file_changes(const std::filesystem::path& root, const std::shared_ptr<SharedIndex>& index, AppHandle& app,
                        std::unordered_set<std::string> paths, const std::vector<WatchMove>& moves = {});

}  // namespace corvelle
