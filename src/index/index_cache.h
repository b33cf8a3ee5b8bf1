// What an Index keeps in memory beside its connection. Private to the index
// module.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvelle {

struct LinkState;  // link_state.h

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

  // After a rollback the mirrors may describe rows that no longer exist.
  void drop_mirrors();
  void finalize_statements();
};

}  // namespace corvelle
