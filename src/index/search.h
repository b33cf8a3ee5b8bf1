// Full-text search over the notes' titles and bodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace corvelle {

struct SearchHit {
  std::string id;
  std::string path;
  std::string title;
  // HTML: an excerpt of the body, escaped, with matched words in <mark>.
  std::string snippet;
};

// The typed query as a match expression every part of which is a quoted
// prefix term: words split at Unicode White_Space, reduced to letters,
// digits, "-" and "_", joined with AND. Empty when nothing is left.
std::string build_fts_query(std::string_view query);

// Escapes " & ' < > for insertion into HTML.
std::string escape_html(std::string_view text);

// At most 100 hits, best first. Runs no statement for an empty expression.
Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query);

// Where the ranking and the snippets come from: computed here in one pass
// over the matches, or from SQLite's bm25() and, in a second pass, snippet()
// (the default only with SQLite releases whose snippet() the first does not
// reproduce, and for a full-text table made otherwise).
enum class SnippetSource { kOwn, kBuiltin };
Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query, SnippetSource source);

}  // namespace corvelle
