// `search_snippet`: an FTS5 auxiliary function that returns exactly what
// FTS5's own snippet() returns for the same arguments (column, opening mark,
// closing mark, ellipsis, token count), in time linear in the column's size.
// The built-in one scores every match in a row against every other match and
// tokenizes the column twice from end to end, which takes seconds for a long
// note that holds a common word or a short prefix thousands of times.
//
// It reproduces snippet() for tables tokenized by unicode61 without
// "tokenchars" or "separators" options (notes_fts), for a column number of
// 0 or more and a token count from 2 to 64.
#pragma once

#include <sqlite3.h>

#include "util/result.h"

namespace corvelle {

// Makes search_snippet() available on the connection.
Status register_search_snippet(sqlite3* db);

// True when the linked SQLite's snippet() is the one search_snippet
// reproduces (checked against it by the tests); callers use snippet() itself
// otherwise.
bool search_snippet_matches_snippet();

}  // namespace corvelle
