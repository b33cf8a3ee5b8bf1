#include "index_snapshot.h"

#include <algorithm>

namespace corvelle::storm {

namespace {

std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

// Runs `sql` and hands every row to `row`.
template <class F>
Status each_row(sqlite3* db, const char* sql, F&& row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::string error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return fail(error);
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
  return {};
}

std::string link_text(const LinkRow& l) {
  return std::get<0>(l) + " -> " + (std::get<1>(l).empty() ? "(unresolved)" : std::get<1>(l)) +
         " raw=" + std::get<2>(l) + " text=" + std::get<3>(l) + " pos=" + std::to_string(std::get<4>(l));
}

std::string shorten(const std::string& text) {
  std::string out = text.size() > 60 ? text.substr(0, 60) + "..." : text;
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

}  // namespace

Result<IndexSnapshot> read_snapshot(sqlite3* db) {
  IndexSnapshot snap;
  Status s = each_row(db, "SELECT path, id, title FROM notes", [&](sqlite3_stmt* st) {
    NoteRow& n = snap.notes[column_text(st, 0)];
    n.id = column_text(st, 1);
    n.title = column_text(st, 2);
  });
  if (s) {
    s = each_row(db, "SELECT n.path, f.title, f.body FROM notes_fts f JOIN notes n ON n.rowid = f.rowid",
                 [&](sqlite3_stmt* st) {
                   NoteRow& n = snap.notes[column_text(st, 0)];
                   n.fts_title = column_text(st, 1);
                   n.fts_body = column_text(st, 2);
                   n.has_fts = true;
                 });
  }
  if (s) {
    s = each_row(db,
                 "SELECT n.path, t.name FROM note_tags nt JOIN notes n ON n.id = nt.note_id "
                 "JOIN tags t ON t.id = nt.tag_id",
                 [&](sqlite3_stmt* st) { snap.tags.emplace(column_text(st, 0), column_text(st, 1)); });
  }
  if (s) {
    s = each_row(db,
                 "SELECT s.path, d.path, l.dst_path_raw, l.link_text, l.position FROM links l "
                 "JOIN notes s ON s.id = l.src_note_id LEFT JOIN notes d ON d.id = l.dst_note_id",
                 [&](sqlite3_stmt* st) {
                   snap.links.emplace(column_text(st, 0), column_text(st, 1), column_text(st, 2), column_text(st, 3),
                                      sqlite3_column_int64(st, 4));
                 });
  }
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
  tag_diff.clear();
  std::set_difference(fresh.tags.begin(), fresh.tags.end(), live.tags.begin(), live.tags.end(),
                      std::back_inserter(tag_diff));
  for (const auto& [path, tag] : tag_diff) out.push_back("fresh only: tag " + tag + " of " + path);
  std::vector<LinkRow> link_diff;
  std::set_difference(live.links.begin(), live.links.end(), fresh.links.begin(), fresh.links.end(),
                      std::back_inserter(link_diff));
  for (const auto& l : link_diff) out.push_back("live only: link " + link_text(l));
  link_diff.clear();
  std::set_difference(fresh.links.begin(), fresh.links.end(), live.links.begin(), live.links.end(),
                      std::back_inserter(link_diff));
  for (const auto& l : link_diff) out.push_back("fresh only: link " + link_text(l));
  return out;
}

}  // namespace corvelle::storm
