/*
 * Stores collaborative documents in two tables: yjs_updates takes one row per appended update,
 * yjs_snapshot one row per document. Loading returns the snapshot together with the logged
 * updates. Saving a snapshot clears that document's log in the same transaction, so the two tables
 * change together. State vectors sit in the snapshot row and may be there before any snapshot is.
 */
#include "index/yjs_store.h"

#include "index/sqlite_stmt.h"

namespace corvelle {

Result<YjsState> load_yjs_state(Index& index, std::string_view doc_id) {
  YjsState state;
  {
    auto stmt = cached_stmt(index, "SELECT snapshot FROM yjs_snapshot WHERE doc_id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, doc_id);
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    // A row created by save_yjs_state_vectors has a NULL snapshot; the null check leaves the
    // optional empty instead of reading that column as a blob.
    if (*row && !stmt->is_null(0)) state.snapshot = stmt->blob_at(0);
  }
  // UPDATE is an SQL keyword, so the column name stays quoted.
  auto stmt = cached_stmt(index, "SELECT \"update\" FROM yjs_updates WHERE doc_id = ?1 ORDER BY id ASC");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, doc_id);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    // End of rows is the normal exit; an unknown document therefore yields an empty state, not an
    // error.
    if (!*row) return state;
    state.updates.push_back(stmt->blob_at(0));
  }
}

Status append_yjs_update(Index& index, std::string_view doc_id, const Bytes& update, uint64_t created_at_ms) {
  auto stmt = cached_stmt(index, "INSERT INTO yjs_updates (doc_id, \"update\", created_at) VALUES (?1, ?2, ?3)");
  if (!stmt) return std::move(stmt).take_error();
  // SQLite integers are signed 64-bit, hence the cast.
  stmt->bind(1, doc_id).bind_blob(2, update).bind(3, static_cast<int64_t>(created_at_ms));
  return stmt->run();
}

Status save_yjs_snapshot(Index& index, std::string_view doc_id, const Bytes& snapshot, const Bytes& state_vector) {
  Transaction tx(index);
  if (!tx.begun()) return tx.begun();
  // Without a row seq stays 1. A row holding only a state vector has seq 0 and also gets 1; a row
  // at 4 gets 5.
  int64_t seq = 1;
  {
    auto stmt = cached_stmt(index, "SELECT seq FROM yjs_snapshot WHERE doc_id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, doc_id);
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (*row) seq = stmt->int_at(0) + 1;
  }
  {
    auto stmt = cached_stmt(index,
                            "INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) VALUES (?1, ?2, ?3, ?4) "
                            "ON CONFLICT(doc_id) DO UPDATE SET snapshot = excluded.snapshot, "
                            "state_vector = excluded.state_vector, seq = excluded.seq");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, doc_id).bind_blob(2, snapshot).bind_blob(3, state_vector).bind(4, seq);
    if (Status s = stmt->run(); !s) return s;
  }
  {
    // Runs only after the upsert succeeded, so the log is not cleared without the snapshot that
    // replaces it.
    auto stmt = cached_stmt(index, "DELETE FROM yjs_updates WHERE doc_id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, doc_id);
    if (Status s = stmt->run(); !s) return s;
  }
  return tx.commit();
}

Result<std::vector<StateVectorEntry>> list_yjs_state_vectors(Index& index) {
  auto stmt = cached_stmt(index, "SELECT doc_id, state_vector FROM yjs_snapshot WHERE state_vector IS NOT NULL");
  if (!stmt) return std::move(stmt).take_error();
  std::vector<StateVectorEntry> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return out;
    out.push_back(StateVectorEntry{stmt->text_at(0), stmt->blob_at(1)});
  }
}

Status save_yjs_state_vectors(Index& index, const std::vector<StateVectorEntry>& entries) {
  if (entries.empty()) return {};
  Transaction tx(index);
  if (!tx.begun()) return tx.begun();
  for (const StateVectorEntry& e : entries) {
    // A new row gets seq 0 and no snapshot. On conflict only the state vector changes, so an
    // existing snapshot and its seq survive; if a document is listed twice, the later entry wins.
    auto stmt = cached_stmt(index,
                            "INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) VALUES (?1, NULL, ?2, 0) "
                            "ON CONFLICT(doc_id) DO UPDATE SET state_vector = excluded.state_vector");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, e.doc_id).bind_blob(2, e.state_vector);
    if (Status s = stmt->run(); !s) return s;
  }
  return tx.commit();
}

}  // namespace corvelle
