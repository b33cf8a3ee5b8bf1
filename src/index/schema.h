// The index database's schema statements (index_db.cpp).
#pragma once

#include <sqlite3.h>

#include "util/result.h"

namespace corvelle {

// The secondary indexes of links and note_tags. Filling empty tables is
// faster without them, and building them afterwards from the filled tables
// gives the same indexes: a rebuild into a fresh index drops them first and
// makes them again before it commits.
Status drop_secondary_indexes(sqlite3* db);
Status create_secondary_indexes(sqlite3* db);

}  // namespace corvelle
