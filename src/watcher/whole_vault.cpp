/*
 * Widens a set of changed paths to cover notes for which no event arrived. Both functions walk the
 * disk first, passing over ignored names, and then add paths from the index, which still knows
 * notes that are gone from disk. One covers the whole vault, the other only what lies below paths
 * already in the set. The index mutex is taken after the walk, so slow disk work does not hold up
 * other users of the index.
 */
#include "watcher/whole_vault.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "commands/dir_walk.h"
#include "commands/vault_paths.h"
#include "index/index.h"

namespace corvelle {
namespace fs = std::filesystem;

void add_whole_vault(const fs::path& root, const std::shared_ptr<SharedIndex>& index,
                     std::unordered_set<std::string>& paths) {
  (void)walk_dir(root, WalkErrors::Skip, [&](const WalkItem& w) -> Result<WalkStep> {
    if (is_ignored_name(w.entry.name)) return WalkStep::Next;
    paths.insert(w.path.native());
    return WalkStep::Enter;  // links are never entered
  });
  if (!index) return;
  // Notes deleted while events were lost exist only in the index now.
  std::lock_guard lock(index->mutex);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(index->index.db(), "SELECT path FROM notes", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (text) paths.insert((root / text).native());
  }
  sqlite3_finalize(stmt);
}

void add_folder_contents(const fs::path& root, const std::shared_ptr<SharedIndex>& index,
                         std::unordered_set<std::string>& paths) {
  // Both lists are filled before anything is inserted, because inserting into the set while
  // looping over it could rehash it and invalidate the iterator.
  std::vector<std::string> rels;
  std::vector<fs::path> folders;
  for (const auto& native : paths) {
    fs::path path(native);
    auto rel = vault_relative_path(root, path);
    if (!rel || rel->empty() || is_ignored_path(*rel)) continue;
    rels.push_back(*rel);
    struct stat st;
    // lstat does not follow links, so a link to a folder is not walked. A path gone from disk
    // fails here but stays in rels for the index query.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(std::move(path));
  }
  for (const fs::path& folder : folders) {
    (void)walk_dir(folder, WalkErrors::Skip, [&](const WalkItem& w) -> Result<WalkStep> {
      if (is_ignored_name(w.entry.name)) return WalkStep::Next;
      paths.insert(w.path.native());
      return WalkStep::Enter;
    });
  }
  if (!index || rels.empty()) return;
  std::lock_guard lock(index->mutex);
  sqlite3_stmt* stmt = nullptr;
  // The paths that begin with "rel/": from there up to "rel0", compared as bytes.
  if (sqlite3_prepare_v2(index->index.db(), "SELECT path FROM notes WHERE path >= ?1 AND path < ?2", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  for (const std::string& rel : rels) {
    // '0' is the byte right after '/', so for "a" the range takes "a/x.md" but neither "a.md" nor
    // "ab/x.md".
    const std::string low = rel + "/", high = rel + "0";
    sqlite3_bind_text(stmt, 1, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (text) paths.insert((root / text).native());
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

}  // namespace corvelle
