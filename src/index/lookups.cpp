#include "index/lookups.h"

#include <algorithm>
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

Status for_each_resolved_edge(Index& index, const std::function<void(std::string_view, std::string_view)>& edge) {
  // The links by source in the order of the source index, and within a
  // source by id: the order in which a DISTINCT over that scan yields its
  // pairs. A pair repeats only within its source's run, so the run's
  // targets are all that must be remembered to give each pair once.
  auto stmt = cached_stmt(index,
                          "SELECT src_note_id, dst_note_id "
                          "FROM links "
                          "WHERE dst_note_id IS NOT NULL "
                          "ORDER BY src_note_id, id");
  if (!stmt) return std::move(stmt).take_error();
  sqlite3_stmt* raw = stmt->raw();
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
    auto more = stmt->step();
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    for (int col : {0, 1}) {
      if (sqlite3_column_type(raw, col) != SQLITE_TEXT) return std::move(stmt->required_text(col)).take_error();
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
