// Writes to the full-text table, held back until just before the commit.
//
// FTS5 buffers new rows in memory and writes them out as one segment, but it
// must write its buffer out whenever another statement of the transaction
// opens a statement savepoint (as an INSERT into notes does). Interleaved
// with the other rows of each note, every note would become a segment of its
// own; queued and applied together, a whole rebuild makes a few large ones.
#pragma once

#include <cstdint>
#include <string>

#include "index/index.h"

namespace corvelle {

// Queued in order: deleting a row, and inserting one.
void queue_fts_delete(Index& index, int64_t rowid);
void queue_fts_insert(Index& index, int64_t rowid, std::string title, std::string body);
// Applies the queued writes in order. Transaction::commit calls it.
Status flush_fts(Index& index);

}  // namespace corvelle
