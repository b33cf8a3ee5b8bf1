// Read-only questions about the indexed notes: titles, metadata, backlinks,
// graph edges and the note a typed wikilink names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace corvelle {

struct NoteTitle {
  std::string id;
  std::string path;
  std::string title;  // "" for NULL
};

struct ResolvedNote {
  std::string id;
  std::string path;
};

struct NoteMeta {
  std::string id;
  std::string path;
  std::string title;
  int64_t mtime = 0;
  std::string sha256;
  std::optional<std::string> frontmatter;
  std::vector<std::string> tags;  // by name, byte order
};

struct GraphEdge {
  std::string source;
  std::string target;
};

struct Backlink {
  std::string id;
  std::string path;
  std::string title;
  std::string link_text;
};

// Every note, ordered by title (byte order).
Result<std::vector<NoteTitle>> list_titles(Index& index);
// The note stored at exactly `path`, or none.
Result<std::optional<NoteMeta>> note_meta_by_path(Index& index, std::string_view path);
// Each resolved (source, target) pair once, by source identifier (byte
// order) and then by the first link that carries the pair.
Result<std::vector<GraphEdge>> resolved_edges(Index& index);
// The same pairs in the same order, handed over one by one without copies;
// the views last until the next call.
Status for_each_resolved_edge(Index& index, const std::function<void(std::string_view, std::string_view)>& edge);
// The same read in `parts` ranges of source identifiers at once, each on a
// thread and a connection of its own: edge(part, source, target) is called
// from several threads, for each part from one, and the parts' pairs one
// after the other in part order are the whole list. The caller holds the
// index lock.
Status for_each_resolved_edge_in_parts(Index& index, size_t parts,
                                       const std::function<void(size_t, std::string_view, std::string_view)>& edge);
// How many parts are worth it for this index's links.
size_t edge_read_parts(Index& index);
// One entry per link that resolves to `note_id`, ordered by the linking note's title.
Result<std::vector<Backlink>> backlinks_of(Index& index, std::string_view note_id);
// The note a wikilink target names: by path, then by file name in any
// folder, then by title (ASCII letters compared without case). None when the
// target is empty once alias, heading and ".md" are cut off.
Result<std::optional<ResolvedNote>> resolve_note_name(Index& index, std::string_view target);
// One lookup: the first row's id and path, or none.
Result<std::optional<ResolvedNote>> find_resolved_note(Index& index, const char* sql,
                                                       const std::vector<std::string>& params);

}  // namespace corvelle
