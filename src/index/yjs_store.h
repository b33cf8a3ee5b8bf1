// The collaborative documents kept in the index database: per document an
// append-only log of Yjs updates and at most one snapshot row with its state
// vector. The bytes are opaque here; nothing decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace corvelle {

using Bytes = std::vector<uint8_t>;

struct YjsState {
  std::optional<Bytes> snapshot;  // none: no row, or a row without snapshot
  std::vector<Bytes> updates;     // oldest first
};

struct StateVectorEntry {
  std::string doc_id;
  Bytes state_vector;
};

Result<YjsState> load_yjs_state(Index& index, std::string_view doc_id);
// Commits by itself (no transaction of its own).
Status append_yjs_update(Index& index, std::string_view doc_id, const Bytes& update, uint64_t created_at_ms);
// Stores the snapshot (seq + 1, or 1) and drops the document's log: the
// snapshot holds every update stored before it. Callers keep the order of
// appends and snapshots (yjs_commands.h).
Status save_yjs_snapshot(Index& index, std::string_view doc_id, const Bytes& snapshot, const Bytes& state_vector);
Result<std::vector<StateVectorEntry>> list_yjs_state_vectors(Index& index);
// All or nothing; an empty list touches nothing.
Status save_yjs_state_vectors(Index& index, const std::vector<StateVectorEntry>& entries);

}  // namespace corvelle
