#include "watcher/whole_vault.h"

#include <sqlite3.h>

#include <mutex>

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

}  // namespace corvelle
