#include "index/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

Result<std::vector<SearchHit>> full_text_search(Index& index, std::string_view query) {
  std::vector<SearchHit> hits;
  std::string expr = build_fts_query(query);
  if (expr.empty()) return hits;
  auto stmt = cached_stmt(index,
                          "SELECT n.id, n.path, n.title, "
                          "snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snip "
                          "FROM notes_fts "
                          "JOIN notes n ON n.rowid = notes_fts.rowid "
                          "WHERE notes_fts MATCH ?1 "
                          "ORDER BY bm25(notes_fts) "
                          "LIMIT 100");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, expr);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return hits;
    SearchHit hit;
    for (int col = 0; col < 4; ++col) {
      auto text = stmt->required_text(col);
      if (!text) return std::move(text).take_error();
      std::string& field = col == 0 ? hit.id : col == 1 ? hit.path : col == 2 ? hit.title : hit.snippet;
      field = std::move(*text);
    }
    hit.snippet = with_marks(escape_html(hit.snippet));
    hits.push_back(std::move(hit));
  }
}

}  // namespace corvelle
