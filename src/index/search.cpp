#include "index/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <unordered_map>

#include "index/search_snippet.h"
#include "index/sqlite_stmt.h"

namespace corvelle {

namespace {

bool term_character(UChar32 c) {
  if (c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void flush_term(std::string& term, std::string& out) {
  if (term.empty()) return;
  if (!out.empty()) out += " AND ";
  out += '"';
  out += term;
  out += "\"*";
  term.clear();
}

}  // namespace

std::string build_fts_query(std::string_view query) {
  const auto* p = reinterpret_cast<const uint8_t*>(query.data());
  int32_t len = static_cast<int32_t>(query.size());
  std::string out, term;
  for (int32_t i = 0; i < len;) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) continue;  // an ill-formed byte is dropped like any other non-letter
    if (u_isUWhiteSpace(c)) {
      flush_term(term, out);
    } else if (term_character(c)) {
      term.append(query.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)));
    }
  }
  flush_term(term, out);
  return out;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

std::string with_marks(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size() + 32);
  for (char c : escaped) {
    if (c == '\x01') {
      out += "<mark>";
    } else if (c == '\x02') {
      out += "</mark>";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace {

constexpr int kMaxHits = 100;

// The hits in bm25 order, without snippets: ranking needs only the match, and
// the snippets of rows that the limit drops would be built for nothing (the
// sorter computes every selected column of every matching row).
constexpr const char* kRankedSql =
    "SELECT notes_fts.rowid, n.id, n.path, n.title "
    "FROM notes_fts "
    "JOIN notes n ON n.rowid = notes_fts.rowid "
    "WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts) "
    "LIMIT 100";

// The snippets of the ranked rows, from the same match (a snippet is made
// from the match's positions in the row). The "+" keeps the rowid test out
// of the full-text table's plan: offered to it, the table runs the whole
// match once per listed rowid.
std::string snippets_sql(const char* function) {
  std::string sql = "SELECT notes_fts.rowid, ";
  sql += function;
  sql +=
      "(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snip "
      "FROM notes_fts "
      "WHERE notes_fts MATCH ?1 AND +notes_fts.rowid IN (";
  for (int i = 0; i < kMaxHits; ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 2);
  sql += ")";
  return sql;
}

const char* snippets_statement() {
  static const std::string sql = snippets_sql(search_snippet_matches_snippet() ? "search_snippet" : "snippet");
  return sql.c_str();
}

// Both statements read one snapshot, so every ranked row has its snippet.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(sqlite3* db) : db_(db), own_(sqlite3_get_autocommit(db) != 0) {
    if (own_) begun_ = exec_sql(db, "BEGIN");
  }
  ~ReadSnapshot() {
    if (own_ && begun_) (void)exec_sql(db_, "COMMIT");
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  const Status& begun() const { return begun_; }

 private:
  sqlite3* db_;
  bool own_;
  Status begun_;
};

struct RankedRow {
  int64_t rowid;
  std::vector<Result<std::string>> columns;  // id, path, title
};

}  // namespace

Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query) {
  std::vector<SearchHit> hits;
  std::string expr = build_fts_query(query);
  if (expr.empty()) return hits;
  ReadSnapshot snapshot(index.db());
  if (!snapshot.begun()) return Error{snapshot.begun().error()};

  std::vector<RankedRow> ranked;
  {
    auto stmt = cached_stmt(index, kRankedSql);
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, expr);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      RankedRow r{stmt->int_at(0), {}};
      for (int col = 1; col < 4; ++col) r.columns.push_back(stmt->required_text(col));
      ranked.push_back(std::move(r));
    }
  }
  if (ranked.empty()) return hits;

  std::unordered_map<int64_t, Result<std::string>> snippets;
  {
    auto stmt = cached_stmt(index, snippets_statement());
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, expr);
    for (size_t i = 0; i < ranked.size(); ++i) stmt->bind(static_cast<int>(i) + 2, ranked[i].rowid);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      snippets.emplace(stmt->int_at(0), stmt->required_text(1));
    }
  }

  // Errors as the rows come, in rank order and column order.
  for (RankedRow& r : ranked) {
    SearchHit hit;
    std::string* fields[] = {&hit.id, &hit.path, &hit.title};
    for (size_t col = 0; col < 3; ++col) {
      if (!r.columns[col]) return std::move(r.columns[col]).take_error();
      *fields[col] = std::move(*r.columns[col]);
    }
    auto snip = snippets.find(r.rowid);
    if (snip == snippets.end()) return fail("full-text search: no snippet for a ranked note");
    if (!snip->second) return std::move(snip->second).take_error();
    hit.snippet = with_marks(escape_html(snip->second.value()));
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace corvelle
