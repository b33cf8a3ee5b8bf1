// The commands of the vault index and the collaborative-document store.
#pragma once

#include "dispatch/command_table.h"
#include "index/yjs_store.h"

namespace corvelle {

// search_notes, list_note_titles, get_note_meta, graph_edges, get_backlinks,
// resolve_wikilink, and the five collaborative-document commands.
void add_index_commands(CommandTable& table);

// One [docId, stateVector] pair of save_yjs_state_vectors.
template <>
struct Decoder<StateVectorEntry> {
  static Result<StateVectorEntry> decode(const Json& v);
};
template <>
struct Decoder<std::vector<StateVectorEntry>> {
  static Result<std::vector<StateVectorEntry>> decode(const Json& v);
};

}  // namespace corvelle
