// The bm25 ranking of a full-text query in one pass over its matches, which
// also records the matches of the rows that can be kept, for their snippets.
//
// bm25() weighs each phrase of the query by the number of rows that hold it,
// and counts them with a second full run of the phrase over the index: for a
// short prefix in long notes that second run costs as much as the match
// itself. A query of one phrase matches exactly the rows that hold the
// phrase, so its count is the number of rows the match yields, known once
// the match has run; the ranking then needs no second run. A query of more
// phrases counts each phrase as bm25() does.
//
// The scores are bm25()'s with its default weights, computed with the same
// operations in the same order, so they are equal to the last bit.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "index/search_snippet.h"
#include "util/result.h"

namespace corvelle {

struct ScoredRow {
  int64_t rowid;
  std::optional<double> score;  // nullopt where bm25() gives NULL
};

// Where search_rank(notes_fts, column, collector) ranks the rows of a query
// and keeps the matches in `column` of those that can be among the `keep`
// best. Bound as a pointer parameter of the type kRankCollectorType; one
// collector serves one run of one statement.
class RankCollector {
 public:
  explicit RankCollector(size_t keep) : keep_(keep), matches_(keep) {}

  // After the statement: the best `keep` rows, best first, with the scores
  // bm25() gives them. Rows of equal scores come in rowid order.
  std::vector<ScoredRow> best() const;
  // The recorded matches of the rows that best() can give.
  const MatchCollector& matches() const { return matches_; }

  // Used by search_rank(): the statistics of the query, taken at its first
  // row; an empty `idf` leaves the one phrase's weight until best().
  bool started() const { return started_; }
  void start(double avgdl, int64_t rows, std::vector<double> idf, std::vector<int> phrase_sizes);
  // Counts a matching row and scores it from its frequency of each phrase
  // and its size in tokens: `value` as best() takes it, `key` ordered as the
  // final score.
  struct Score {
    double value;
    std::optional<double> key;
  };
  Score score(const std::vector<double>& freq, double tokens);
  bool wants(const Score& score) const { return matches_.wants(score.key); }
  // A row that can be among the best, with its matches.
  void keep(int64_t rowid, const Score& score, RowMatches matches);
  int phrases() const { return static_cast<int>(matches_.phrase_sizes().size()); }

 private:
  struct Row {
    int64_t rowid;
    double weight;  // the score, or with one phrase its weight before the phrase's
  };
  size_t keep_;
  MatchCollector matches_;
  bool started_ = false;
  double avgdl_ = 0;
  int64_t table_rows_ = 0;
  std::vector<double> idf_;
  int64_t seen_ = 0;
  std::vector<Row> rows_;
};

inline constexpr const char* kRankCollectorType = "corvelle_rank_collector";

// Makes search_rank() available on the connection.
Status register_search_functions(sqlite3* db);

}  // namespace corvelle
