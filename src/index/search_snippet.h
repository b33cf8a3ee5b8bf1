// Snippets of search hits exactly as FTS5's snippet() makes them, built for
// the kept hits only and in time linear in the part of the body they need.
//
// snippet() in the ranking statement is computed for every matching row
// before the limit drops all but 100, and each call scores every match of the
// row against every other one and tokenizes the whole column twice: seconds
// for long notes that hold a common word or a short prefix thousands of
// times. Instead the ranking (search_rank.h) records the matches of the rows
// that can still be among the kept ones, and SnippetBuilder makes the kept
// rows' snippets from those matches and the table's stored text, read only as
// far as the choice of the excerpt needs.
//
// This reproduces snippet() for the notes_fts table (tokenized by unicode61
// with "remove_diacritics 2" and no other option), for a token count from 2
// to 64, with the SQLite releases for which snippets_match_snippet() holds.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace corvelle {

// One match of a query phrase in a column: the position of its first token.
struct SnippetMatch {
  int offset;
  int phrase;
};

// A row's matches in one column, in the order FTS5 reports them.
struct RowMatches {
  int column_tokens = 0;  // the column's size in tokens
  std::vector<SnippetMatch> matches;
};

// The matches of the rows whose score (ascending: lower is better) can still
// be among the `keep` best, recorded by the ranking as the rows come.
class MatchCollector {
 public:
  explicit MatchCollector(size_t keep) : keep_(keep) {}

  // The recorded matches of a row, or null.
  const RowMatches* find(int64_t rowid) const;
  // The number of tokens of each phrase of the query; empty before a row is
  // recorded.
  const std::vector<int>& phrase_sizes() const { return phrase_sizes_; }

  // Used by the ranking.
  bool wants(std::optional<double> score) const;
  void add(int64_t rowid, std::optional<double> score, RowMatches matches);
  void set_phrase_sizes(std::vector<int> sizes) { phrase_sizes_ = std::move(sizes); }

 private:
  size_t keep_;
  std::vector<double> best_;  // a max-heap of the best `keep_` scores so far
  std::unordered_map<int64_t, RowMatches> rows_;
  std::vector<int> phrase_sizes_;
};

// The connection's FTS5 interface.
Result<fts5_api*> fts5_of(sqlite3* db);

// The marks and size of a snippet, as snippet()'s arguments 2 to 5 give them.
struct SnippetStyle {
  std::string open;
  std::string close;
  std::string ellipsis;
  int tokens;  // 2 to 64
};

// Builds snippets of notes_fts rows from recorded matches, reading the text of
// the row's column from the table's own stored copy.
class SnippetBuilder {
 public:
  static Result<SnippetBuilder> open(sqlite3* db);
  SnippetBuilder(SnippetBuilder&& other) noexcept;
  SnippetBuilder& operator=(SnippetBuilder&&) = delete;
  ~SnippetBuilder();

  // What snippet(notes_fts, column, style...) gives for the row; nullopt
  // where it gives NULL (a NULL column).
  Result<std::optional<std::string>> build(int64_t rowid, int column, const RowMatches& row,
                                           const std::vector<int>& phrase_sizes, const SnippetStyle& style);

 private:
  struct State;
  SnippetBuilder(sqlite3* db, std::unique_ptr<State> state);
  Result<std::optional<sqlite3_blob*>> text_of(int64_t rowid, int column);
  sqlite3* db_;
  std::unique_ptr<State> state_;
};

// One row of build_snippets().
struct SnippetRow {
  int64_t rowid;
  const RowMatches* matches;
};

using Snippet = Result<std::optional<std::string>>;

// The snippets of `rows`, in their order, each what SnippetBuilder::build
// gives for it (an error stays that row's), made on up to `threads` threads:
// the calling one on `db`, the others on read-only connections of their own
// to its file. Fails only where no builder can be had on `db`.
//
// More than one thread only where a new connection reads what `db` reads:
// `db` holds no uncommitted change, and nothing is committed to the file
// until the call returns.
Result<std::vector<Snippet>> build_snippets(sqlite3* db, int column, const std::vector<SnippetRow>& rows,
                                            const std::vector<int>& phrase_sizes, const SnippetStyle& style,
                                            size_t threads);

// True when the linked SQLite's snippet() is the one SnippetBuilder
// reproduces (checked against it by the tests); callers use snippet()
// itself otherwise.
bool snippets_match_snippet();

}  // namespace corvelle
