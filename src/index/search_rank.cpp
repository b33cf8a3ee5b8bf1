#include "index/search_rank.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "index/sqlite_stmt.h"

namespace corvelle {

namespace {

// bm25()'s term of one phrase: its frequency in the row against the row's
// size. The constants and the order of the operations are bm25()'s own.
double phrase_weight(double freq, double tokens, double avgdl) {
  const double k1 = 1.2;
  const double b = 0.75;
  return (freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * tokens / avgdl));
}

// As bm25() passes its result: a NaN becomes SQL NULL.
std::optional<double> as_result(double score) {
  if (std::isnan(score)) return std::nullopt;
  return score;
}

// bm25()'s inverse document frequency of a phrase held by `hits` of `rows`.
double bm25_idf(int64_t rows, int64_t hits) {
  // Negative where more than half the rows hold the phrase; bm25() keeps
  // the weight just above zero instead.
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<int64_t*>(hits);
  return SQLITE_OK;
}

// The table's statistics and, with more than one phrase, each phrase's
// count of rows, as bm25() takes them at the query's first row.
int start_query(const Fts5ExtensionApi* api, Fts5Context* fts, RankCollector& sink) {
  const int phrases = std::max(0, api->xPhraseCount(fts));
  std::vector<int> sizes(static_cast<size_t>(phrases));
  for (int p = 0; p < phrases; ++p) sizes[static_cast<size_t>(p)] = api->xPhraseSize(fts, p);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  const double avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  std::vector<double> idf;
  if (phrases != 1) {
    for (int p = 0; p < phrases; ++p) {
      int64_t hits = 0;
      rc = api->xQueryPhrase(fts, p, &hits, &count_row);
      if (rc != SQLITE_OK) return rc;
      idf.push_back(bm25_idf(rows, hits));
    }
  }
  sink.start(avgdl, rows, std::move(idf), std::move(sizes));
  return SQLITE_OK;
}

// The instances of the row's matches, each as (phrase, column, offset).
// Stops at the first failing call and returns its code.
template <class F>
int each_instance(const Fts5ExtensionApi* api, Fts5Context* fts, int count, int phrases, F&& f) {
  for (int i = 0; i < count; ++i) {
    int phrase = 0, col = 0, offset = 0;
    if (int rc = api->xInst(fts, i, &phrase, &col, &offset); rc != SQLITE_OK) return rc;
    if (phrase < 0 || phrase >= phrases) return SQLITE_CORRUPT_VTAB;
    if (int rc = f(phrase, col, offset); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// search_rank(table, column, collector): scores the row for the collector
// and, when it can be among the best, hands it its matches in `column`.
// Gives NULL.
void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs, sqlite3_value** args) {
  auto* sink = nargs == 2 ? static_cast<RankCollector*>(sqlite3_value_pointer(args[1], kRankCollectorType)) : nullptr;
  if (!sink) {
    sqlite3_result_error(ctx, "search_rank(): expects a column and a collector", -1);
    return;
  }
  sqlite3_result_null(ctx);
  int rc = sink->started() ? SQLITE_OK : start_query(api, fts, *sink);
  const int phrases = sink->phrases();
  std::vector<double> freq(static_cast<size_t>(phrases), 0.0);
  int count = 0, tokens = 0;
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &count);
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &tokens);
  // Every instance is one of the phrase's: its frequency is their count.
  if (phrases == 1) {
    freq[0] = count;
  } else if (rc == SQLITE_OK) {
    rc = each_instance(api, fts, count, phrases, [&](int phrase, int, int) {
      freq[static_cast<size_t>(phrase)] += 1.0;
      return SQLITE_OK;
    });
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  const RankCollector::Score score = sink->score(freq, static_cast<double>(tokens));
  if (!sink->wants(score)) return;

  const int column = sqlite3_value_int(args[0]);
  RowMatches row;
  rc = api->xColumnSize(fts, column, &row.column_tokens);
  if (rc == SQLITE_OK) row.matches.reserve(static_cast<size_t>(count));
  if (rc == SQLITE_OK) {
    rc = each_instance(api, fts, count, phrases, [&](int phrase, int col, int offset) {
      if (col != column) return SQLITE_OK;
      if (offset > row.column_tokens) return SQLITE_CORRUPT_VTAB;
      row.matches.push_back({offset, phrase});
      return SQLITE_OK;
    });
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sink->keep(api->xRowid(fts), score, std::move(row));
}

void search_rank_guarded(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                         sqlite3_value** args) {
  try {
    search_rank(api, fts, ctx, nargs, args);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

void RankCollector::start(double avgdl, int64_t rows, std::vector<double> idf, std::vector<int> phrase_sizes) {
  started_ = true;
  avgdl_ = avgdl;
  table_rows_ = rows;
  idf_ = std::move(idf);
  matches_.set_phrase_sizes(std::move(phrase_sizes));
}

// With one phrase the score is its weight times the phrase's idf, which is
// the same for every row and above zero: the order of the weights is the
// order of the scores, so they choose the rows to keep until the idf is known.
RankCollector::Score RankCollector::score(const std::vector<double>& freq, double tokens) {
  ++seen_;
  if (freq.size() == 1 && idf_.empty()) {
    const double weight = phrase_weight(freq[0], tokens, avgdl_);
    return {weight, as_result(-weight)};
  }
  double score = 0.0;
  for (size_t p = 0; p < freq.size(); ++p) score += idf_[p] * phrase_weight(freq[p], tokens, avgdl_);
  return {-1.0 * score, as_result(-1.0 * score)};
}

void RankCollector::keep(int64_t rowid, const Score& score, RowMatches matches) {
  rows_.push_back({rowid, score.value});
  matches_.add(rowid, score.key, std::move(matches));
}

std::vector<ScoredRow> RankCollector::best() const {
  const bool single = matches_.phrase_sizes().size() == 1 && idf_.empty();
  const double idf = single ? bm25_idf(table_rows_, seen_) : 0.0;
  std::vector<ScoredRow> out;
  out.reserve(rows_.size());
  for (const Row& r : rows_) {
    if (single) {
      double score = 0.0;
      score += idf * r.weight;
      out.push_back({r.rowid, as_result(-1.0 * score)});
    } else {
      out.push_back({r.rowid, as_result(r.weight)});
    }
  }
  // As ORDER BY sorts them: NULL first, then ascending.
  auto before = [](const ScoredRow& a, const ScoredRow& b) {
    if (a.score.has_value() != b.score.has_value()) return !a.score.has_value();
    if (a.score && *a.score != *b.score) return *a.score < *b.score;
    return a.rowid < b.rowid;
  };
  const size_t n = std::min(keep_, out.size());
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), before);
  out.resize(n);
  return out;
}

Status register_search_functions(sqlite3* db) {
  auto api = fts5_of(db);
  if (!api) return std::move(api).take_error();
  if ((*api)->xCreateFunction(*api, "search_rank", nullptr, &search_rank_guarded, nullptr) != SQLITE_OK) {
    return fail(sqlite_error(db));
  }
  return {};
}

}  // namespace corvelle
