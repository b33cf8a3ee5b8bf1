// What an Index keeps in memory beside its connection. Private to the index
// module.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvelle {

struct LinkState;       // link_state.h
class LinkPreparation;  // link_preparation.h

// One queued write of the full-text table (fts_queue.h).
struct FtsWrite {
  int64_t rowid;
  bool insert;  // false: delete
  std::string title;
  std::string body;
};

struct IndexCache {
  IndexCache();
  ~IndexCache();

  // Prepared statements by SQL text; finalized when the Index closes.
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  // tags.name -> tags.id as far as known; tags rows are never deleted.
  std::unordered_map<std::string, int64_t> tag_ids;
  // Mirror of notes and links for incremental link resolution; null until the
  // first full resolution loads it.
  std::unique_ptr<LinkState> links;
  // The mirror being read on a thread of its own; taken in by the first
  // write that needs the mirror. With the connection's data_version when it
  // began.
  std::unique_ptr<LinkPreparation> prepared_links;
  int64_t prepared_data_version = 0;
  // Full-text writes of the open transaction, not yet applied.
  std::vector<FtsWrite> fts_pending;
  size_t fts_pending_bytes = 0;
  bool fts_flush_due = false;  // enough text queued to write it out now
  // Set when rows held back in memory could not be written: the open
  // transaction must not commit.
  std::optional<std::string> broken;

  // After a rollback the mirrors may describe rows that no longer exist, and
  // queued writes belong to the abandoned transaction. A preparation not
  // taken in yet stays: it read the rows as committed, which the rollback
  // returns to.
  void drop_mirrors();
  void finalize_statements();
};

}  // namespace corvelle
