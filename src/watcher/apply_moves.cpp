#include "watcher/apply_moves.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "commands/vault_paths.h"
#include "index/index.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> usable_rel(const fs::path& root, const std::string& native) {
  auto rel = vault_relative_path(root, fs::path(native));
  if (!rel || rel->empty() || is_ignored_path(*rel)) return std::nullopt;
  return std::move(rel).value();
}

bool absent(const std::string& native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) != 0 && errno == ENOENT;
}

bool present_as(const std::string& native, bool is_dir) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) == is_dir;
}

bool strictly_under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A place where the index may still hold the item a move carried, and the
// move of a folder it was found through (`via`, an index into the batch's
// moves), if any.
struct Place {
  std::string path;  // absolute
  size_t via = SIZE_MAX;
};

// Earliest first: where the move started and where it stopped on the way
// (the app may have moved the item there itself), then, for an item inside a
// folder another move of the batch carried, the same places under that
// folder's earlier names.
std::vector<Place> places_before(const WatchMove& m, const std::vector<WatchMove>& moves) {
  std::vector<std::string> direct{m.from};
  direct.insert(direct.end(), m.stops.begin(), m.stops.end());
  std::vector<Place> places;
  auto add = [&](std::string path, size_t via) {
    for (const Place& p : places) {
      if (p.path == path) return;
    }
    places.push_back(Place{std::move(path), via});
  };
  for (const std::string& place : direct) add(place, SIZE_MAX);
  for (size_t i = 0; i < moves.size(); ++i) {
    const WatchMove& folder = moves[i];
    if (!folder.is_dir || &folder == &m) continue;
    std::vector<std::string> earlier{folder.from};
    earlier.insert(earlier.end(), folder.stops.begin(), folder.stops.end());
    std::vector<std::string> reached = folder.stops;
    reached.push_back(folder.to);
    for (const std::string& place : direct) {
      for (const std::string& prefix : reached) {
        if (!strictly_under(place, prefix)) continue;
        for (const std::string& name : earlier) add(name + place.substr(prefix.size()), i);
      }
    }
  }
  return places;
}

}  // namespace

std::vector<HeldMove> hold_moves(const fs::path& root, Index* index, const std::vector<WatchMove>& moves,
                                 std::unordered_set<std::string>* rekeyed) {
  // Each held move with the place it takes in the report: a move found through
  // a folder's earlier names left the folder before the folder's own move is
  // done, so it comes first, in the names the folder had before.
  std::vector<std::pair<size_t, HeldMove>> held;
  for (size_t i = 0; i < moves.size(); ++i) {
    const WatchMove& m = moves[i];
    auto to = usable_rel(root, m.to);
    if (!to || !present_as(m.to, m.is_dir)) continue;
    // A move from a name that is never reported (a temporary file renamed
    // over a note: a save) is the move of the first place it reached that
    // is; a place filled again since is no longer the item's.
    std::optional<std::string> from;
    size_t via = SIZE_MAX;
    for (const Place& place : places_before(m, moves)) {
      auto rel = usable_rel(root, place.path);
      if (!rel || *rel == *to || !absent(place.path)) continue;
      if (!index) {
        from = std::move(rel);
        via = place.via;
        break;
      }
      auto followed = follow_outside_move(*index, root, fs::path(place.path), fs::path(m.to), m.is_dir);
      if (!followed) {
        std::fprintf(stderr, "[watcher] following the move of %s failed: %s\n",
                     path_text_lossy(fs::path(place.path)).c_str(), followed.error().c_str());
        continue;
      }
      if (!from) {
        from = *rel;
        via = place.via;
      }
      if (followed->empty()) continue;  // the index holds it elsewhere, or not at all
      from = std::move(rel);
      via = place.via;
      if (rekeyed) rekeyed->insert(followed->begin(), followed->end());
      break;
    }
    if (!from) continue;
    held.emplace_back(via == SIZE_MAX ? 2 * i + 1 : 2 * via, HeldMove{std::move(*from), std::move(*to), m.is_dir});
  }
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeldMove> out;
  out.reserve(held.size());
  for (auto& [order, move] : held) out.push_back(std::move(move));
  return out;
}

}  // namespace corvelle
