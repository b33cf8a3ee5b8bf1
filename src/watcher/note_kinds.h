// The files the vault syncs as notes, by name: the watcher reports them as
// "modified" or "removed", the kinds that reach a note's synchronisation,
// and everything else as "tree". The front end's list of note extensions
// is the same one.
#pragma once

#include <string_view>

namespace corvelle {

// Ends in ".md", ".markdown", ".mdx", ".txt", ".html", ".htm" or ".canvas",
// in any case, after at least one other character.
bool is_note_kind_path(std::string_view rel);

}  // namespace corvelle
