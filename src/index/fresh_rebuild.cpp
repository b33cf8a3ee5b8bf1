#include "index/fresh_rebuild.h"

#include <cstdio>

#include "index/schema.h"

namespace corvelle {

// Pages written anew go straight into the database file with a rollback
// journal (pages past its old end need no journal entry), where the
// write-ahead log writes each twice, into the log and again when the log is
// checkpointed. The connection returns to the log as soon as the rebuild
// ends, and a rebuild that dies part-way is rolled back from the journal at
// the next opening.
Status rebuild_empty(Index& index, const std::filesystem::path& root, const RebuildOptions& options) {
  auto mode = set_journal_mode(index.db(), "delete");
  const bool journal = mode && *mode == "delete";
  Status s = rebuild_rows(index, root, options);
  if (journal) {
    mode = set_journal_mode(index.db(), "wal");
    if (!mode || *mode != "wal") {
      // Still a working index, only with readers and the writer taking turns.
      std::fprintf(stderr, "[index] could not return to write-ahead logging: %s\n",
                   mode ? mode->c_str() : mode.error().c_str());
    }
  }
  return s;
}

}  // namespace corvelle
