#include "index/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <unordered_map>

#include "index/search_rank.h"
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

constexpr int kMaxHits = 100;
constexpr int kBodyColumn = 1;
const SnippetStyle kStyle{"\x01", "\x02", "\xE2\x80\xA6", 12};

// The rows in bm25 order with the matches of those that can be kept, in one
// pass over the match (search_rank.h); the notes' fields only for the kept.
constexpr const char* kRankSql =
    "SELECT notes_fts.rowid, search_rank(notes_fts, 1, ?2) FROM notes_fts WHERE notes_fts MATCH ?1";
constexpr const char* kNoteSql = "SELECT id, path, title FROM notes WHERE rowid = ?1";
// The hits in bm25 order as the statement that defines the search ranks
// them, without its snippets.
constexpr const char* kRankedOnlySql =
    "SELECT notes_fts.rowid, n.id, n.path, n.title "
    "FROM notes_fts "
    "JOIN notes n ON n.rowid = notes_fts.rowid "
    "WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts) "
    "LIMIT 100";

// Where the linked SQLite's snippet() is not the one SnippetBuilder
// reproduces, the ranked rows' snippets come from snippet() itself, in a
// second pass of the same match (a snippet is made from the match's
// positions in the row). The "+" keeps the rowid test out of the full-text
// table's plan: offered to it, the table runs the whole match once per
// listed rowid.
std::string snippets_sql() {
  std::string sql =
      "SELECT notes_fts.rowid, snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snip "
      "FROM notes_fts "
      "WHERE notes_fts MATCH ?1 AND +notes_fts.rowid IN (";
  for (int i = 0; i < kMaxHits; ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 2);
  sql += ")";
  return sql;
}

// Both passes read one snapshot, so every ranked row has its snippet.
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
  // False inside the caller's transaction, which may hold changes that only
  // this connection sees.
  bool own() const { return own_; }

 private:
  sqlite3* db_;
  bool own_;
  Status begun_;
};

struct RankedRow {
  int64_t rowid;
  std::vector<Result<std::string>> columns;  // id, path, title
};

using Snippets = std::unordered_map<int64_t, Result<std::optional<std::string>>>;

// The kept rows' snippets on up to four threads once their bodies are long:
// choosing the excerpt of a long body that holds a frequent word reads it
// nearly to the end, and the hundred bodies of such a query would take a
// third of the search on one thread. Below some hundred thousand tokens a
// thread's start and its connection cost more than they save, measured on
// long notes that hold a rare word.
constexpr int64_t kTokensPerThread = 256 * 1024;
constexpr size_t kMostThreads = 4;

size_t snippet_threads(const std::vector<SnippetRow>& rows) {
  int64_t tokens = 0;
  for (const SnippetRow& r : rows) tokens += r.matches->column_tokens;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(static_cast<size_t>(tokens / kTokensPerThread), 1, std::min(cores, kMostThreads));
}

// `shared`: other connections to the file read what this one reads.
Result<Snippets> own_snippets(Index& index, const std::vector<RankedRow>& ranked, const MatchCollector& matches,
                              bool shared) {
  std::vector<SnippetRow> rows;
  rows.reserve(ranked.size());
  for (const RankedRow& r : ranked) {
    const RowMatches* row = matches.find(r.rowid);
    if (!row) return fail("full-text search: no matches recorded for a ranked note");
    rows.push_back({r.rowid, row});
  }
  auto built =
      build_snippets(index.db(), kBodyColumn, rows, matches.phrase_sizes(), kStyle, shared ? snippet_threads(rows) : 1);
  if (!built) return std::move(built).take_error();
  Snippets snippets;
  for (size_t i = 0; i < rows.size(); ++i) snippets.emplace(rows[i].rowid, std::move((*built)[i]));
  return snippets;
}

Result<Snippets> builtin_snippets(Index& index, const std::string& expr, const std::vector<RankedRow>& ranked) {
  static const std::string sql = snippets_sql();
  Snippets snippets;
  auto stmt = cached_stmt(index, sql.c_str());
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, expr);
  for (size_t i = 0; i < ranked.size(); ++i) stmt->bind(static_cast<int>(i) + 2, ranked[i].rowid);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return snippets;
    if (stmt->is_null(1)) {
      snippets.emplace(stmt->int_at(0), std::optional<std::string>());
    } else {
      auto text = stmt->required_text(1);
      if (!text) {
        snippets.emplace(stmt->int_at(0), std::move(text).take_error());
      } else {
        snippets.emplace(stmt->int_at(0), std::optional<std::string>(std::move(*text)));
      }
    }
  }
}

// The full-text table as open_index creates it. An index made elsewhere may
// hold one of the same name tokenized otherwise, whose snippets only
// snippet() itself knows.
constexpr const char* kFtsTable =
    "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize='unicode61 remove_diacritics 2')";

Result<SnippetSource> snippet_source(Index& index) {
  if (!snippets_match_snippet()) return SnippetSource::kBuiltin;
  auto stmt = cached_stmt(index, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'notes_fts'");
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return *row && stmt->text_at(0) == kFtsTable ? SnippetSource::kOwn : SnippetSource::kBuiltin;
}

}  // namespace

Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query) {
  if (build_fts_query(query).empty()) return std::vector<SearchHit>{};
  auto source = snippet_source(index);
  if (!source) return std::move(source).take_error();
  return full_text_search(index, query, *source);
}

namespace {

// The ranked rows, the notes' fields of each read by the row's rowid.
// Nullopt when a ranked row has no note (an index left inconsistent): the
// defining statement's join leaves such a row out and takes the next one,
// whose matches need not have been kept.
Result<std::optional<std::vector<RankedRow>>> own_ranking(Index& index, const std::string& expr, RankCollector& rank) {
  {
    auto stmt = cached_stmt(index, kRankSql);
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, expr);
    sqlite3_bind_pointer(stmt->raw(), 2, &rank, kRankCollectorType, nullptr);
    if (Status s = stmt->run(); !s) return std::move(s).take_error();
  }
  std::vector<RankedRow> ranked;
  auto note = cached_stmt(index, kNoteSql);
  if (!note) return std::move(note).take_error();
  for (const ScoredRow& row : rank.best()) {
    note->reset();
    note->bind(1, row.rowid);
    auto found = note->step();
    if (!found) return std::move(found).take_error();
    if (!*found) return std::optional<std::vector<RankedRow>>();
    RankedRow r{row.rowid, {}};
    for (int col = 0; col < 3; ++col) r.columns.push_back(note->required_text(col));
    ranked.push_back(std::move(r));
  }
  return std::optional<std::vector<RankedRow>>(std::move(ranked));
}

Result<std::vector<RankedRow>> builtin_ranking(Index& index, const std::string& expr) {
  std::vector<RankedRow> ranked;
  auto stmt = cached_stmt(index, kRankedOnlySql);
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, expr);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return ranked;
    RankedRow r{stmt->int_at(0), {}};
    for (int col = 1; col < 4; ++col) r.columns.push_back(stmt->required_text(col));
    ranked.push_back(std::move(r));
  }
}

}  // namespace

Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query, SnippetSource source) {
  std::vector<SearchHit> hits;
  std::string expr = build_fts_query(query);
  if (expr.empty()) return hits;
  ReadSnapshot snapshot(index.db());
  if (!snapshot.begun()) return Error{snapshot.begun().error()};

  RankCollector rank(kMaxHits);
  std::vector<RankedRow> ranked;
  if (source == SnippetSource::kOwn) {
    auto own = own_ranking(index, expr, rank);
    if (!own) return std::move(own).take_error();
    if (!*own) return full_text_search(index, query, SnippetSource::kBuiltin);
    ranked = std::move(**own);
  } else {
    auto builtin = builtin_ranking(index, expr);
    if (!builtin) return std::move(builtin).take_error();
    ranked = std::move(*builtin);
  }
  if (ranked.empty()) return hits;
  // The caller holds the index lock: nothing is written while it runs.
  auto snippets = source == SnippetSource::kOwn ? own_snippets(index, ranked, rank.matches(), snapshot.own())
                                                : builtin_snippets(index, expr, ranked);
  if (!snippets) return std::move(snippets).take_error();

  // Errors as the rows come, in rank order and column order, the snippet last.
  for (RankedRow& r : ranked) {
    SearchHit hit;
    std::string* fields[] = {&hit.id, &hit.path, &hit.title};
    for (size_t col = 0; col < 3; ++col) {
      if (!r.columns[col]) return std::move(r.columns[col]).take_error();
      *fields[col] = std::move(*r.columns[col]);
    }
    auto snip = snippets->find(r.rowid);
    if (snip == snippets->end()) return fail("full-text search: no snippet for a ranked note");
    if (!snip->second) return std::move(snip->second).take_error();
    // A NULL body, reported as the snippet column of a single statement would be.
    if (!snip->second.value()) return fail("Invalid column type Null at index: 3, name: snip");
    hit.snippet = with_marks(escape_html(*snip->second.value()));
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace corvelle
