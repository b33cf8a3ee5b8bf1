// What the index says about a vault's notes, read straight from its tables,
// and the rows in which two such readings differ.
#pragma once

#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "util/result.h"

namespace corvelle::storm {

struct NoteRow {
  std::string id;
  long long rowid = 0;
  std::string title;
  std::string fts_title;  // the full-text row's columns
  std::string fts_body;
  bool has_fts = false;
};

// src path, dst path ("" when unresolved), raw target, text, position.
using LinkRow = std::tuple<std::string, std::string, std::string, std::string, long long>;

struct IndexSnapshot {
  std::map<std::string, NoteRow> notes;                // by path
  std::set<std::pair<std::string, std::string>> tags;  // note path, tag name
  std::multiset<LinkRow> links;
  // Rows that no note owns, or that point at a note that does not exist.
  std::vector<std::string> orphans;
};

Result<IndexSnapshot> read_snapshot(sqlite3* db);

// One line per differing row, naming the side that has it ("live" or
// "fresh"). Identifiers are not compared here. A link finds the earliest
// indexed of the notes that share its key, and the two indexes were filled
// in different orders: a link's target is compared by the key it matched
// (the file name or the title), not by which of those notes it is.
std::vector<std::string> compare_snapshots(const IndexSnapshot& live, const IndexSnapshot& fresh);

// One line per link whose target is not the one the rule gives for the
// notes the index holds: the earliest indexed (lowest rowid) note with the
// link's file-name key, else the earliest with its title, else none.
std::vector<std::string> check_link_targets(const IndexSnapshot& snap, const char* side);

}  // namespace corvelle::storm
