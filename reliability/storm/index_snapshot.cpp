/*
 * Reads the index tables into ordered containers, then works on those alone: one part lists the
 * rows in which two snapshots differ, another recomputes where each link should point. All queries
 * go through one helper that reports failure as a Status, and the first failure ends the reading,
 * so a caller gets a complete snapshot or an error. The queries run one after another with no
 * transaction around them, so the caller must keep writers out meanwhile. Both checks return
 * printable lines, and an empty list means that nothing was found.
 */
#include "index_snapshot.h"

#include <algorithm>

#include "index/text_keys.h"

namespace corvelle::storm {

namespace {

// A NULL column becomes an empty string, which is how an unresolved link gets its "" target. The
// text is fetched before the byte count so that the count belongs to the UTF-8 form.
std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

// Runs `sql` and hands every row to `row`.
template <class F>
Status each_row(sqlite3* db, const char* sql, F&& row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    // Copied before the finalize, because the message is SQLite's own buffer and later calls may
    // overwrite it.
    std::string error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return fail(error);
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
  sqlite3_finalize(stmt);
  // The loop also ends on an error, so only SQLITE_DONE proves that every row was seen. Rows
  // handed over before a failure are not taken back.
  if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
  return {};
}

std::string link_text(const LinkRow& l) {
  return std::get<0>(l) + " -> " + (std::get<1>(l).empty() ? "(unresolved)" : std::get<1>(l)) +
         " raw=" + std::get<2>(l) + " text=" + std::get<3>(l) + " pos=" + std::to_string(std::get<4>(l));
}

// Cuts at 60 bytes: 60 stay whole, 61 become 60 plus "...". Newlines turn into spaces to keep a
// report entry on one line.
std::string shorten(const std::string& text) {
  std::string out = text.size() > 60 ? text.substr(0, 60) + "..." : text;
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// The link with its target replaced by the key through which it was found.
LinkRow by_key(const IndexSnapshot& snap, LinkRow l) {
  std::string& dst = std::get<1>(l);
  if (dst.empty()) return l;
  auto note = snap.notes.find(dst);
  std::string name = note_name_key(dst);
  // Tells which rule matched by comparing name keys. If A/beta.md and B/beta.md share a name key,
  // links to either end up with the same text and compare equal.
  if (name == link_keys(std::get<2>(l)).name) {
    dst = "(a note named " + name + ")";
  } else {
    dst = "(a note titled " + (note == snap.notes.end() ? std::string("?") : unicode_lower(note->second.title)) + ")";
  }
  return l;
}

}  // namespace

Result<IndexSnapshot> read_snapshot(sqlite3* db) {
  IndexSnapshot snap;
  Status s = each_row(db, "SELECT path, id, title, rowid FROM notes", [&](sqlite3_stmt* st) {
    NoteRow& n = snap.notes[column_text(st, 0)];
    n.id = column_text(st, 1);
    n.title = column_text(st, 2);
    n.rowid = sqlite3_column_int64(st, 3);
  });
  if (s) {
    // Fills in rows made by the first query; a note without a full-text row keeps has_fts false.
    s = each_row(db, "SELECT n.path, f.title, f.body FROM notes_fts f JOIN notes n ON n.rowid = f.rowid",
                 [&](sqlite3_stmt* st) {
                   NoteRow& n = snap.notes[column_text(st, 0)];
                   n.fts_title = column_text(st, 1);
                   n.fts_body = column_text(st, 2);
                   n.has_fts = true;
                 });
  }
  if (s) {
    // The inner joins drop rows whose note or tag is gone; the orphan queries below pick those up.
    s = each_row(db,
                 "SELECT n.path, t.name FROM note_tags nt JOIN notes n ON n.id = nt.note_id "
                 "JOIN tags t ON t.id = nt.tag_id",
                 [&](sqlite3_stmt* st) { snap.tags.emplace(column_text(st, 0), column_text(st, 1)); });
  }
  if (s) {
    // The LEFT JOIN keeps links without a target. A target identifier that matches no note also
    // reads as "" here, and is told apart by the last orphan query.
    s = each_row(db,
                 "SELECT s.path, d.path, l.dst_path_raw, l.link_text, l.position FROM links l "
                 "JOIN notes s ON s.id = l.src_note_id LEFT JOIN notes d ON d.id = l.dst_note_id",
                 [&](sqlite3_stmt* st) {
                   snap.links.emplace(column_text(st, 0), column_text(st, 1), column_text(st, 2), column_text(st, 3),
                                      sqlite3_column_int64(st, 4));
                 });
  }
  // The NULL test in the last query matters when notes is empty: NOT IN an empty set is true even
  // for NULL, so unresolved links would count as orphans.
  const char* orphan_queries[] = {
      "SELECT 'full-text row ' || rowid FROM notes_fts WHERE rowid NOT IN (SELECT rowid FROM notes)",
      "SELECT 'note_tags row of ' || note_id FROM note_tags WHERE note_id NOT IN (SELECT id FROM notes)",
      "SELECT 'note_tags row of tag ' || tag_id FROM note_tags WHERE tag_id NOT IN (SELECT id FROM tags)",
      "SELECT 'links row of ' || src_note_id FROM links WHERE src_note_id NOT IN (SELECT id FROM notes)",
      "SELECT 'links row to ' || dst_note_id FROM links "
      "WHERE dst_note_id IS NOT NULL AND dst_note_id NOT IN (SELECT id FROM notes)",
  };
  for (const char* sql : orphan_queries) {
    if (!s) break;
    s = each_row(db, sql, [&](sqlite3_stmt* st) { snap.orphans.push_back(column_text(st, 0)); });
  }
  if (!s) return std::move(s).take_error();
  return snap;
}

std::vector<std::string> compare_snapshots(const IndexSnapshot& live, const IndexSnapshot& fresh) {
  std::vector<std::string> out;
  for (const auto& o : live.orphans) out.push_back("live: orphan " + o);
  for (const auto& o : fresh.orphans) out.push_back("fresh: orphan " + o);
  for (const auto& [path, n] : live.notes) {
    auto f = fresh.notes.find(path);
    if (f == fresh.notes.end()) {
      out.push_back("live only: note " + path);
      continue;
    }
    if (n.title != f->second.title)
      out.push_back("title of " + path + ": live " + n.title + ", fresh " + f->second.title);
    // has_fts is compared on its own because a missing row and a row with empty columns hold the
    // same strings.
    if (n.has_fts != f->second.has_fts || n.fts_title != f->second.fts_title || n.fts_body != f->second.fts_body) {
      out.push_back("full-text row of " + path + ": live \"" + shorten(n.fts_body) + "\", fresh \"" +
                    shorten(f->second.fts_body) + "\"");
    }
  }
  for (const auto& [path, n] : fresh.notes) {
    if (!live.notes.count(path)) out.push_back("fresh only: note " + path);
  }
  std::vector<std::pair<std::string, std::string>> tag_diff;
  std::set_difference(live.tags.begin(), live.tags.end(), fresh.tags.begin(), fresh.tags.end(),
                      std::back_inserter(tag_diff));
  for (const auto& [path, tag] : tag_diff) out.push_back("live only: tag " + tag + " of " + path);
  // back_inserter appends, so without this the live-only tags would be reported again as fresh
  // only.
  tag_diff.clear();
  std::set_difference(fresh.tags.begin(), fresh.tags.end(), live.tags.begin(), live.tags.end(),
                      std::back_inserter(tag_diff));
  for (const auto& [path, tag] : tag_diff) out.push_back("fresh only: tag " + tag + " of " + path);
  // Sorted anew because by_key changes a field that takes part in the order, and set_difference
  // needs sorted input. Duplicates count: three equal links against one leave two lines.
  std::multiset<LinkRow> live_links, fresh_links;
  for (const auto& l : live.links) live_links.insert(by_key(live, l));
  for (const auto& l : fresh.links) fresh_links.insert(by_key(fresh, l));
  std::vector<LinkRow> link_diff;
  std::set_difference(live_links.begin(), live_links.end(), fresh_links.begin(), fresh_links.end(),
                      std::back_inserter(link_diff));
  for (const auto& l : link_diff) out.push_back("live only: link " + link_text(l));
  link_diff.clear();
  std::set_difference(fresh_links.begin(), fresh_links.end(), live_links.begin(), live_links.end(),
                      std::back_inserter(link_diff));
  for (const auto& l : link_diff) out.push_back("fresh only: link " + link_text(l));
  return out;
}

std::vector<std::string> check_link_targets(const IndexSnapshot& snap, const char* side) {
  // Key -> (rowid, path) of the earliest indexed note that has it.
  std::map<std::string, std::pair<long long, std::string>> by_name, by_title;
  auto claim = [](auto& keys, const std::string& key, long long rowid, const std::string& path) {
    auto [it, added] = keys.try_emplace(key, rowid, path);
    if (!added && rowid < it->second.first) it->second = {rowid, path};
  };
  for (const auto& [path, n] : snap.notes) {
    claim(by_name, note_name_key(path), n.rowid, path);
    claim(by_title, unicode_lower(n.title), n.rowid, path);
  }
  std::vector<std::string> out;
  for (const auto& l : snap.links) {
    LinkKeys keys = link_keys(std::get<2>(l));
    std::string expected;
    // A name match wins even when a note with a matching title has a lower rowid.
    if (auto it = by_name.find(keys.name); it != by_name.end()) {
      expected = it->second.second;
    } else if (auto t = by_title.find(keys.full); t != by_title.end()) {
      expected = t->second.second;
    }
    // An empty path stands for "no target" on both sides, so this also catches a link that points
    // somewhere when no note matches.
    if (expected != std::get<1>(l)) {
      out.push_back(std::string(side) + ": link " + link_text(l) + " should point at " +
                    (expected.empty() ? "(unresolved)" : expected));
    }
  }
  return out;
}

}  // namespace corvelle::storm
