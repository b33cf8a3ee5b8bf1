#include "index/lookups.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "index/sqlite_stmt.h"
#include "index/text_keys.h"
#include "util/unicode_space.h"

namespace corvelle {

namespace {

// Reads every row of a statement with `read` (which may fail on a column).
template <class T, class Read>
Result<std::vector<T>> collect(Stmt& stmt, Read read) {
  std::vector<T> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return out;
    Result<T> item = read(stmt);
    if (!item) return std::move(item).take_error();
    out.push_back(std::move(item).value());
  }
}

// Escapes the LIKE pattern characters of `text` with "\".
std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Result<std::vector<NoteTitle>> list_titles(Index& index) {
  auto stmt = cached_stmt(index, "SELECT id, path, title FROM notes ORDER BY title");
  if (!stmt) return std::move(stmt).take_error();
  return collect<NoteTitle>(*stmt, [](Stmt& s) -> Result<NoteTitle> {
    auto id = s.required_text(0);
    if (!id) return std::move(id).take_error();
    auto path = s.required_text(1);
    if (!path) return std::move(path).take_error();
    return NoteTitle{std::move(*id), std::move(*path), s.text_at(2)};
  });
}

Result<std::optional<NoteMeta>> note_meta_by_path(Index& index, std::string_view path) {
  NoteMeta meta;
  {
    auto stmt = cached_stmt(index, "SELECT id, path, title, mtime, sha256, frontmatter FROM notes WHERE path = ?1");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, path);
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<NoteMeta>();
    auto id = stmt->required_text(0);
    if (!id) return std::move(id).take_error();
    auto p = stmt->required_text(1);
    if (!p) return std::move(p).take_error();
    meta.id = std::move(*id);
    meta.path = std::move(*p);
    meta.title = stmt->text_at(2);
    meta.mtime = stmt->int_at(3);
    meta.sha256 = stmt->text_at(4);
    if (!stmt->is_null(5)) meta.frontmatter = stmt->text_at(5);
  }
  auto stmt = cached_stmt(index,
                          "SELECT t.name FROM tags t "
                          "JOIN note_tags nt ON nt.tag_id = t.id "
                          "WHERE nt.note_id = ?1 ORDER BY t.name");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, meta.id);
  auto tags = collect<std::string>(*stmt, [](Stmt& s) { return s.required_text(0); });
  if (!tags) return std::move(tags).take_error();
  meta.tags = std::move(*tags);
  return std::optional<NoteMeta>(std::move(meta));
}

namespace {

// The links by source in the order of the source index, and within a source
// by id: the order in which a DISTINCT over that scan yields its pairs.
constexpr const char* kEdgesSql =
    "SELECT src_note_id, dst_note_id FROM links WHERE dst_note_id IS NOT NULL ORDER BY src_note_id, id";
// The same for the sources from ?1 on, or from ?1 up to before ?2.
constexpr const char* kEdgesFromSql =
    "SELECT src_note_id, dst_note_id FROM links WHERE src_note_id >= ?1 AND dst_note_id IS NOT NULL "
    "ORDER BY src_note_id, id";
constexpr const char* kEdgesBeforeSql =
    "SELECT src_note_id, dst_note_id FROM links WHERE src_note_id < ?1 AND dst_note_id IS NOT NULL "
    "ORDER BY src_note_id, id";
constexpr const char* kEdgesBetweenSql =
    "SELECT src_note_id, dst_note_id FROM links WHERE src_note_id >= ?1 AND src_note_id < ?2 "
    "AND dst_note_id IS NOT NULL ORDER BY src_note_id, id";

// Steps through such a statement, giving each pair once. A pair repeats
// only within its source's run, so the run's targets are all that must be
// remembered.
Status scan_edges(Stmt& stmt, const std::function<void(std::string_view, std::string_view)>& edge) {
  sqlite3_stmt* raw = stmt.raw();
  auto column = [raw](int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, col));
    return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(raw, col)));
  };
  std::string src;
  // The targets of the current source, one after the other in `targets`.
  std::string targets;
  std::vector<std::pair<size_t, size_t>> seen;
  std::unordered_set<std::string> seen_set;  // the same, once the run is long
  constexpr size_t kScanned = 32;
  for (size_t row = 0;; ++row) {
    auto more = stmt.step();
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    for (int col : {0, 1}) {
      if (sqlite3_column_type(raw, col) != SQLITE_TEXT) return std::move(stmt.required_text(col)).take_error();
    }
    std::string_view src_now = column(0);
    if (row == 0 || src_now != src) {
      src.assign(src_now);
      targets.clear();
      seen.clear();
      seen_set.clear();
    }
    std::string_view dst = column(1);
    bool repeated = false;
    if (seen.size() < kScanned) {
      for (auto [at, length] : seen) {
        if (std::string_view(targets).substr(at, length) == dst) {
          repeated = true;
          break;
        }
      }
    } else {
      if (seen_set.empty()) {
        for (auto [at, length] : seen) seen_set.emplace(targets, at, length);
      }
      repeated = !seen_set.emplace(dst).second;
    }
    if (repeated) continue;
    seen.emplace_back(targets.size(), dst.size());
    targets.append(dst);
    edge(src, dst);
  }
}

// Bounds of the source ranges read at once: note identifiers are
// lower-case hexadecimal UUIDs, so their first digits share them out evenly
// (other identifiers are read all the same, only less evenly).
std::vector<std::string> source_bounds(size_t parts) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::vector<std::string> bounds;
  for (size_t i = 1; i < parts; ++i) bounds.emplace_back(1, digits[i * digits.size() / parts]);
  return bounds;
}

}  // namespace

Status for_each_resolved_edge(Index& index, const std::function<void(std::string_view, std::string_view)>& edge) {
  auto stmt = cached_stmt(index, kEdgesSql);
  if (!stmt) return std::move(stmt).take_error();
  return scan_edges(*stmt, edge);
}

size_t edge_read_parts(Index& index) {
  // Below some tens of thousands of links one part is quicker than
  // opening connections; the ids span the links (and more, after edits).
  int64_t ends[2] = {0, 0};
  const char* sql[2] = {"SELECT min(id) FROM links", "SELECT max(id) FROM links"};
  for (int i = 0; i < 2; ++i) {
    auto stmt = cached_stmt(index, sql[i]);
    if (!stmt) return 1;
    auto row = stmt->step();
    if (!row || !*row) return 1;
    ends[i] = stmt->int_at(0);
  }
  if (ends[1] - ends[0] < 20000) return 1;
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, 4);
}

Status for_each_resolved_edge_in_parts(Index& index, size_t parts,
                                       const std::function<void(size_t, std::string_view, std::string_view)>& edge) {
  if (parts <= 1) return for_each_resolved_edge(index, [&](std::string_view s, std::string_view d) { edge(0, s, d); });
  const char* file = sqlite3_db_filename(index.db(), "main");
  if (!file || !*file) return fail("the index has no file");
  std::vector<std::string> bounds = source_bounds(parts);
  std::vector<Status> results(parts);
  // Every range on a read-only connection of its own, with a small page
  // cache: each page is read once, so a cache only holds what the scan has
  // left behind, and the index's own connection keeps its cache for the
  // lookups that use it. The caller holds the index lock, so nothing is
  // written meanwhile and every connection reads the same commit.
  auto read_part = [&](size_t part) -> Status {
    sqlite3* db = nullptr;
    Status s;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      s = fail(sqlite_error(db));
    } else if (Status c = exec_sql(db, "PRAGMA cache_size = -256"); !c) {
      s = std::move(c);
    } else {
      auto visit = [&](std::string_view src, std::string_view dst) { edge(part, src, dst); };
      auto stmt = one_off_stmt(db, part == 0 ? kEdgesBeforeSql : part + 1 == parts ? kEdgesFromSql : kEdgesBetweenSql);
      if (!stmt) {
        s = std::move(stmt).take_error();
      } else {
        stmt->bind(1, bounds[part == 0 ? 0 : part - 1]);
        if (part > 0 && part + 1 < parts) stmt->bind(2, bounds[part]);
        s = scan_edges(*stmt, visit);
      }
    }
    sqlite3_close_v2(db);
    return s;
  };
  std::vector<std::thread> threads;
  for (size_t part = 1; part < parts; ++part) {
    threads.emplace_back([&, part] { results[part] = read_part(part); });
  }
  results[0] = read_part(0);
  for (std::thread& t : threads) t.join();
  for (Status& r : results) {
    if (!r) return r;
  }
  return {};
}

Result<std::vector<GraphEdge>> resolved_edges(Index& index) {
  std::vector<GraphEdge> out;
  Status s = for_each_resolved_edge(index, [&](std::string_view src, std::string_view dst) {
    out.push_back(GraphEdge{std::string(src), std::string(dst)});
  });
  if (!s) return std::move(s).take_error();
  return out;
}

Result<std::vector<Backlink>> backlinks_of(Index& index, std::string_view note_id) {
  auto stmt = cached_stmt(index,
                          "SELECT n.id, n.path, n.title, l.link_text "
                          "FROM links l "
                          "JOIN notes n ON n.id = l.src_note_id "
                          "WHERE l.dst_note_id = ?1 "
                          "ORDER BY n.title");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, note_id);
  return collect<Backlink>(*stmt, [](Stmt& s) -> Result<Backlink> {
    auto id = s.required_text(0);
    if (!id) return std::move(id).take_error();
    auto path = s.required_text(1);
    if (!path) return std::move(path).take_error();
    auto title = s.required_text(2);
    if (!title) return std::move(title).take_error();
    return Backlink{std::move(*id), std::move(*path), std::move(*title), s.text_at(3)};
  });
}

Result<std::optional<ResolvedNote>> find_resolved_note(Index& index, const char* sql,
                                                       const std::vector<std::string>& params) {
  auto stmt = cached_stmt(index, sql);
  if (!stmt) return std::move(stmt).take_error();
  for (size_t i = 0; i < params.size(); ++i) stmt->bind(static_cast<int>(i + 1), params[i]);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<ResolvedNote>();
  auto id = stmt->required_text(0);
  if (!id) return std::move(id).take_error();
  auto path = stmt->required_text(1);
  if (!path) return std::move(path).take_error();
  return std::optional<ResolvedNote>(ResolvedNote{std::move(*id), std::move(*path)});
}

Result<std::optional<ResolvedNote>> resolve_note_name(Index& index, std::string_view target) {
  std::string_view cut = target.substr(0, target.find('|'));
  cut = cut.substr(0, cut.find('#'));
  std::string name(strip_md_suffixes(trim_white_space(cut)));
  if (name.empty()) return std::optional<ResolvedNote>();
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);

  auto by_path =
      find_resolved_note(index, "SELECT id, path FROM notes WHERE lower(path) = lower(?1) LIMIT 1", {name + ".md"});
  if (!by_path || *by_path) return by_path;
  // LIKE compares ASCII letters without case, as lower() does on both sides.
  auto by_file = find_resolved_note(index,
                                    "SELECT id, path FROM notes "
                                    "WHERE lower(path) = lower(?1) OR path LIKE ?2 ESCAPE '\\' LIMIT 1",
                                    {base + ".md", "%/" + like_literal(base) + ".md"});
  if (!by_file || *by_file) return by_file;
  return find_resolved_note(index, "SELECT id, path FROM notes WHERE lower(title) = lower(?1) LIMIT 1", {name});
}

}  // namespace corvelle
