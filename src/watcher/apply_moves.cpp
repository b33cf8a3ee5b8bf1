#include "watcher/apply_moves.h"

#include <sys/stat.h>

#include <cerrno>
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

}  // namespace

std::vector<HeldMove> hold_moves(const fs::path& root, Index* index, const std::vector<WatchMove>& moves,
                                 std::unordered_set<std::string>* rekeyed) {
  std::vector<HeldMove> held;
  for (const WatchMove& m : moves) {
    // A move from a name that is never reported (a temporary file renamed
    // over a note: a save) is the move of the first place it reached that is.
    const std::string* source = &m.from;
    auto from = usable_rel(root, m.from);
    for (auto stop = m.stops.begin(); !from && stop != m.stops.end(); ++stop) {
      source = &*stop;
      from = usable_rel(root, *stop);
    }
    auto to = usable_rel(root, m.to);
    if (!from || !to || *from == *to) continue;
    if (!absent(*source) || !present_as(m.to, m.is_dir)) continue;
    if (index) {
      auto followed = follow_outside_move(*index, root, fs::path(*source), fs::path(m.to), m.is_dir);
      if (!followed) {
        std::fprintf(stderr, "[watcher] following the move of %s failed: %s\n", path_text_lossy(fs::path(*source)).c_str(),
                     followed.error().c_str());
      } else if (rekeyed) {
        rekeyed->insert(followed->begin(), followed->end());
      }
    }
    held.push_back(HeldMove{std::move(*from), std::move(*to), m.is_dir});
  }
  return held;
}

}  // namespace corvelle
