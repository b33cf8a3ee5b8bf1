#include "watcher/apply_moves.h"

#include <sqlite3.h>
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

// Whether the index holds the note at `rel` or, for a folder, any note below.
bool holds_rows(Index& index, const std::string& rel, bool is_dir) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql = is_dir ? "SELECT 1 FROM notes WHERE path >= ?1 AND path < ?2 LIMIT 1"
                           : "SELECT 1 FROM notes WHERE path = ?1 LIMIT 1";
  if (sqlite3_prepare_v2(index.db(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  // Below a folder: from "rel/" up to "rel0", compared as bytes.
  const std::string low = is_dir ? rel + "/" : rel, high = rel + "0";
  sqlite3_bind_text(stmt, 1, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
  if (is_dir) sqlite3_bind_text(stmt, 2, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

}  // namespace

std::vector<HeldMove> hold_moves(const fs::path& root, Index* index, const std::vector<WatchMove>& moves) {
  std::vector<HeldMove> held;
  for (const WatchMove& m : moves) {
    auto from = usable_rel(root, m.from);
    auto to = usable_rel(root, m.to);
    if (!from || !to || *from == *to) continue;
    if (!absent(m.from) || !present_as(m.to, m.is_dir)) continue;
    // A note that becomes a file the index does not hold (a.md to a.txt)
    // leaves the index as a removal of its old path.
    const bool rekey = m.is_dir || is_indexed_note_name(*to);
    // Re-keyed only onto a destination the index does not hold yet: a note
    // the app wrote there after the move keeps its own identity, and the
    // moved rows then leave as a removal and come back as new notes.
    if (index && rekey && holds_rows(*index, *from, m.is_dir) && !holds_rows(*index, *to, m.is_dir)) {
      if (Status s = rename_indexed_path(*index, root, fs::path(m.from), fs::path(m.to)); !s) {
        std::fprintf(stderr, "[watcher] rename failed for %s: %s\n", path_text_lossy(fs::path(m.from)).c_str(),
                     s.error().c_str());
      }
    }
    held.push_back(HeldMove{std::move(*from), std::move(*to), m.is_dir});
  }
  return held;
}

}  // namespace corvelle
