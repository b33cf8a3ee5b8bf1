/*
 * Sets the stored mtime of the note at a vault-relative path to 0; a row already at 0 is not
 * written again.
 */
#include "commands/vault_paths.h"
#include "index/index.h"
#include "index/sqlite_stmt.h"

namespace corvelle {

Status mark_note_changing(Index& index, const std::filesystem::path& root, const std::filesystem::path& path) {
  auto rel = vault_relative_path(root, path);
  if (!rel) return std::move(rel).take_error();
  auto stmt = cached_stmt(index, "UPDATE notes SET mtime = 0 WHERE path = ?1 AND mtime <> 0");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, *rel);
  return stmt->run();
}

}  // namespace corvelle
