// The search box's text becomes an FTS5 match expression that FTS5 always
// accepts and whose structure the user cannot change: every term is one
// quoted phrase with the prefix operator, the terms joined by AND, so no text
// becomes an operator, a column filter, a NEAR group or a bareword. The
// expression is run on a table made by the index's own definition, and the
// search itself on a real vault index, whose snippets must be safe HTML.
//
// Input: the query as typed.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "index/index.h"
#include "index/search.h"
#include "util/atomic_file.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

namespace fs = std::filesystem;
using corvelle::fuzz::expect;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  expect(rc == SQLITE_OK, "setup statement runs", error ? error : sql);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  expect(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, "statement prepares", sqlite3_errmsg(db));
  return stmt;
}

struct Fixture {
  corvelle::Index index;   // a real vault's index, with a few notes
  sqlite3* mem = nullptr;  // notes_fts by the index's definition, plus a scratch copy
  sqlite3_stmt* match_notes = nullptr;
  sqlite3_stmt* match_one = nullptr;
  sqlite3_stmt* insert_one = nullptr;
  sqlite3_stmt* insert_term = nullptr;
  sqlite3_stmt* tokened_terms = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* rollback = nullptr;
};

const char* const kNotes[][2] = {
    {"Cafe.md", "# Café\nnaïve <b>bold</b> & 'quotes' \"double\" foo-bar snake_case #tag [[Link]]\n"},
    {"Words.md", "AND OR NOT NEAR title body column: x^y * (group) {a b} 日本語 テスト 123 ½ Ⅻ\n"},
    {"Notes/Deep.md", "---\ntitle: Deep\n---\nthe quick brown fox jumps over the lazy dog - _ --\n"},
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* out = new Fixture;
    fs::path root = corvelle::fuzz::make_temp_folder("corvelle-fuzz-search");
    for (const auto& note : kNotes) {
      fs::create_directories((root / note[0]).parent_path());
      expect(bool(corvelle::write_file_atomic(root / note[0], note[1])), "a note can be written");
    }
    auto opened = corvelle::open_index(root);
    expect(bool(opened), "the index opens");
    out->index = std::move(*opened);
    expect(bool(corvelle::rebuild(out->index, root)), "the index is built");

    // The full-text table exactly as the index defines it.
    sqlite3_stmt* def = prepare(out->index.db(), "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'");
    expect(sqlite3_step(def) == SQLITE_ROW, "the index has notes_fts");
    std::string create = reinterpret_cast<const char*>(sqlite3_column_text(def, 0));
    sqlite3_finalize(def);
    std::string scratch = create;
    scratch.replace(scratch.find("notes_fts"), 9, "one_fts");
    std::string terms = create;
    terms.replace(terms.find("notes_fts"), 9, "term_fts");

    expect(sqlite3_open(":memory:", &out->mem) == SQLITE_OK, "an in-memory database opens");
    exec(out->mem, create);
    exec(out->mem, scratch);
    exec(out->mem, terms);
    exec(out->mem, "CREATE VIRTUAL TABLE term_vocab USING fts5vocab(term_fts, 'instance')");
    sqlite3_stmt* ins = prepare(out->mem, "INSERT INTO notes_fts (title, body) VALUES (?1, ?2)");
    for (const auto& note : kNotes) {
      sqlite3_bind_text(ins, 1, note[0], -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, note[1], -1, SQLITE_STATIC);
      expect(sqlite3_step(ins) == SQLITE_DONE, "a row goes in");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    out->match_notes =
        prepare(out->mem, "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts)");
    out->match_one = prepare(out->mem, "SELECT count(*) FROM one_fts WHERE one_fts MATCH ?1");
    out->insert_one = prepare(out->mem, "INSERT INTO one_fts (rowid, title, body) VALUES (1, '', ?1)");
    out->insert_term = prepare(out->mem, "INSERT INTO term_fts (rowid, title, body) VALUES (?1, '', ?2)");
    out->tokened_terms = prepare(out->mem, "SELECT DISTINCT doc FROM term_vocab ORDER BY doc");
    out->begin = prepare(out->mem, "BEGIN");
    out->rollback = prepare(out->mem, "ROLLBACK");
    return out;
  }();
  return *f;
}

// Runs a statement to its end; false with the message on an error.
bool run(sqlite3* db, sqlite3_stmt* stmt, std::string& error, std::vector<int64_t>* column0 = nullptr) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (column0) column0->push_back(sqlite3_column_int64(stmt, 0));
  }
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE;
}

bool term_is_safe(std::string_view term) {
  if (term.empty() || !corvelle::is_valid_utf8(term)) return false;
  for (size_t i = 0; i < term.size();) {
    auto c = static_cast<unsigned char>(term[i]);
    if (c < 0x80) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (!corvelle::trim_white_space(term.substr(i, n)).size()) return false;  // a White_Space character
    i += n;
  }
  return true;
}

// The terms of `"t1"* AND "t2"* ...`, or false when the text has another shape.
bool split_terms(std::string_view expr, std::vector<std::string_view>& terms) {
  while (true) {
    if (!expr.starts_with('"')) return false;
    size_t close = expr.find('"', 1);
    if (close == std::string_view::npos || expr.substr(close, 2) != "\"*") return false;
    terms.push_back(expr.substr(1, close - 1));
    expr.remove_prefix(close + 2);
    if (expr.empty()) return true;
    if (!expr.starts_with(" AND ")) return false;
    expr.remove_prefix(5);
  }
}

int64_t count_in_one(Fixture& f, const std::string& expr) {
  sqlite3_bind_text(f.match_one, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
  expect(sqlite3_step(f.match_one) == SQLITE_ROW, "a match runs on the one-row table", expr);
  int64_t n = sqlite3_column_int64(f.match_one, 0);
  sqlite3_reset(f.match_one);
  sqlite3_clear_bindings(f.match_one);
  return n;
}

// A row holding exactly the terms is found by the expression, and by each
// term alone that the tokenizer turns into at least one token: the terms are
// phrases and AND joins them, nothing else.
void check_meaning(Fixture& f, const std::vector<std::string_view>& terms, const std::string& expr) {
  std::string row;
  for (auto t : terms) {
    if (!row.empty()) row += ' ';
    row += t;
  }
  // The rows live only inside this transaction, so both tables start empty each time.
  std::string error;
  expect(run(f.mem, f.begin, error), "a transaction begins", error);
  sqlite3_bind_text(f.insert_one, 1, row.data(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
  expect(run(f.mem, f.insert_one, error), "the row goes in", error);

  for (size_t i = 0; i < terms.size(); ++i) {
    sqlite3_bind_int64(f.insert_term, 1, static_cast<int64_t>(i));
    sqlite3_bind_text(f.insert_term, 2, terms[i].data(), static_cast<int>(terms[i].size()), SQLITE_TRANSIENT);
    expect(run(f.mem, f.insert_term, error), "a term goes in", error);
  }
  std::vector<int64_t> tokened;
  expect(run(f.mem, f.tokened_terms, error, &tokened), "the term vocabulary reads", error);

  bool all = tokened.size() == terms.size();
  for (int64_t i : tokened) {
    std::string alone = "\"" + std::string(terms[static_cast<size_t>(i)]) + "\"*";
    expect(count_in_one(f, alone) == 1, "a term alone finds the row that holds it", alone);
  }
  expect(count_in_one(f, expr) == (all ? 1 : 0), "the expression is the AND of its terms", expr);
  expect(run(f.mem, f.rollback, error), "the transaction rolls back", error);
}

void check_snippet(std::string_view snippet) {
  std::string plain;
  for (size_t i = 0; i < snippet.size();) {
    if (snippet.substr(i, 6) == "<mark>") {
      i += 6;
    } else if (snippet.substr(i, 7) == "</mark>") {
      i += 7;
    } else {
      plain += snippet[i++];
    }
  }
  expect(plain.find_first_of("<>\"'") == std::string::npos, "a snippet holds no raw HTML character", snippet);
  for (size_t at = plain.find('&'); at != std::string::npos; at = plain.find('&', at + 1)) {
    std::string_view rest = std::string_view(plain).substr(at);
    bool entity = rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                  rest.starts_with("&quot;") || rest.starts_with("&#39;");
    expect(entity, "every '&' of a snippet begins an entity", snippet);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  std::string_view query = corvelle::fuzz::as_text(data, size);
  const std::string expr = corvelle::build_fts_query(query);

  if (!expr.empty()) {
    std::vector<std::string_view> terms;
    expect(split_terms(expr, terms), "the expression is quoted prefix terms joined by AND", expr);
    for (auto t : terms) expect(term_is_safe(t), "a term holds only letters, digits, '-' and '_'", t);

    std::string error;
    sqlite3_bind_text(f.match_notes, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
    expect(run(f.mem, f.match_notes, error), "FTS5 accepts the expression", expr + " -> " + error);
    if (terms.size() <= 8) check_meaning(f, terms, expr);
  }

  auto hits = corvelle::full_text_search(f.index, query);
  expect(bool(hits), "the search runs", hits ? "" : hits.error());
  expect(hits->size() <= 100, "at most 100 hits");
  for (const auto& hit : *hits) check_snippet(hit.snippet);
  return 0;
}
