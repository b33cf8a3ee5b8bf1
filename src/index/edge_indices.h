// The resolved link pairs in a compact form for the graph view: each note's
// identifier once, and every pair as two numbers into that list. A big
// vault's pairs as objects repeat two 36-character identifiers per link;
// this form is a small fraction of that text on both sides of the channel.
#pragma once

#include <cstdint>
#include <vector>

#include "index/index.h"
#include "util/result.h"

namespace corvelle {

// The JSON text {"ids":[...],"ends":[s0,t0,s1,t1,...]}: the same pairs in
// the same order as the list of GraphEdge objects, each end an index into
// "ids" (identifiers in the order they first appear). The pairs are read in
// `parts` ranges at once (see for_each_resolved_edge_in_parts). The caller
// holds the index lock.
Result<std::vector<uint8_t>> edge_indices_text(Index& index, size_t parts);

}  // namespace corvelle
