// Which note each wikilink points at.
#pragma once

#include "index/index.h"

namespace corvelle {

// Brings `links.dst_note_id` of every link in line with the notes present
// now: a link finds the earliest-indexed note whose file name (without
// ".md", lower-cased) equals the link's, else the earliest whose lower-cased
// title equals the whole target, else none. Runs inside the caller's
// transaction. Only rows whose target changes are written.
Status resolve_links(Index& index);

}  // namespace corvelle
