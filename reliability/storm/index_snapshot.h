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
// "fresh"). Identifiers are not compared here.
std::vector<std::string> compare_snapshots(const IndexSnapshot& live, const IndexSnapshot& fresh);

}  // namespace corvelle::storm
