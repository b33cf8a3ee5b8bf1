/*
 * Collects full-text deletes and inserts in the index's cache and applies them later in the order
 * they were queued, so a note's old row can be deleted before its new one goes in under the same
 * rowid.
 */
#include "index/fts_queue.h"

#include "index/index_cache.h"
#include "index/sqlite_stmt.h"

namespace corvelle {

namespace {

// Far above a note's size, far below what memory allows: a rebuild of a big
// vault writes a segment every few megabytes of text.
constexpr size_t kFlushBytes = 16 << 20;

}  // namespace

void queue_fts_delete(Index& index, int64_t rowid) {
  index.cache().fts_pending.push_back(FtsWrite{rowid, false, {}, {}});
}

void queue_fts_insert(Index& index, int64_t rowid, std::string title, std::string body) {
  IndexCache& cache = index.cache();
  // The sizes must be added before the next line moves the texts away.
  cache.fts_pending_bytes += title.size() + body.size();
  cache.fts_pending.push_back(FtsWrite{rowid, true, std::move(title), std::move(body)});
  // Only raises a flag; nothing is written until flush_fts is called.
  if (cache.fts_pending_bytes >= kFlushBytes) cache.fts_flush_due = true;
}

// An error returns at once with the queue intact and the earlier writes already applied, so the
// transaction has to be rolled back rather than flushed again.
Status flush_fts(Index& index) {
  IndexCache& cache = index.cache();
  for (const FtsWrite& w : cache.fts_pending) {
    if (!w.insert) {
      auto del = cached_stmt(index, "DELETE FROM notes_fts WHERE rowid = ?1");
      if (!del) return std::move(del).take_error();
      del->bind(1, w.rowid);
      if (Status s = del->run(); !s) return s;
      continue;
    }
    auto ins = cached_stmt(index, "INSERT INTO notes_fts (rowid, title, body) VALUES (?1, ?2, ?3)");
    if (!ins) return std::move(ins).take_error();
    ins->bind(1, w.rowid).bind_static(2, w.title).bind_static(3, w.body);
    if (Status s = ins->run(); !s) return s;
  }
  cache.fts_pending.clear();
  cache.fts_pending_bytes = 0;
  cache.fts_flush_due = false;
  return {};
}

}  // namespace corvelle
