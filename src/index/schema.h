// The index database's schema statements (index_db.cpp).
#pragma once

#include <sqlite3.h>

#include <string>

#include "util/result.h"

namespace corvelle {

// The secondary indexes of links and note_tags. Filling empty tables is
// faster without them, and building them afterwards from the filled tables
// gives the same indexes: a rebuild into a fresh index drops them first and
// makes them again before it commits.
Status drop_secondary_indexes(sqlite3* db);
Status create_secondary_indexes(sqlite3* db);

// True when no note, link or tag assignment is stored yet.
Result<bool> index_is_empty(sqlite3* db);

// Switches the connection's journal mode ("delete" or "wal"); the result is
// the mode in effect afterwards, which stays the old one where SQLite cannot
// switch (another connection is open, say).
Result<std::string> set_journal_mode(sqlite3* db, const char* mode);

}  // namespace corvelle
