// The one-pass ranking against bm25() itself, on the same table and query.
#include "index/search_rank.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/search_snippet.h"
#include "index/sqlite_stmt.h"

namespace corvelle {
namespace {

class SearchRankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!snippets_match_snippet()) GTEST_SKIP() << "not used with SQLite " << sqlite3_libversion();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    index_ = Index(db);
    ASSERT_TRUE(exec_sql(db,
                         "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, "
                         "tokenize='unicode61 remove_diacritics 2')"));
    ASSERT_TRUE(register_search_functions(db));
  }

  void add(const std::string& title, const std::string& body) {
    auto stmt = one_off_stmt(index_.db(), "INSERT INTO notes_fts (title, body) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, title).bind(2, body);
    ASSERT_TRUE(stmt->run());
  }

  // Rows of few and many words from a small vocabulary: some words are in
  // most rows (the weight's lower bound), some in few, and scores tie.
  void fill() {
    std::mt19937 rng(77);
    const std::vector<std::string> words = {"ka",  "kalo", "kami", "lo", "lomi", "ta",   "tavi", "the",
                                            "the", "the",  "of",   "su", "de",   "rare", "x2",   "a-b"};
    for (int i = 0; i < 300; ++i) {
      const int length = i % 50 == 0 ? 4000 : i % 9 == 0 ? 0 : static_cast<int>(rng() % 200);
      std::string body;
      for (int w = 0; w < length; ++w) {
        const std::string& word = words[rng() % words.size()];
        if (word == "rare" && rng() % 40 != 0) continue;
        body += word + (w % 11 == 10 ? ". " : " ");
      }
      add(i % 7 == 0 ? "ka title " + std::to_string(i) : "", body);
    }
    for (int i = 0; i < 20; ++i) add("same", "zebra zebra stripes");
  }

  std::vector<ScoredRow> ranked(const std::string& expr, size_t keep) {
    RankCollector rank(keep);
    auto stmt = one_off_stmt(index_.db(),
                             "SELECT rowid, search_rank(notes_fts, 1, ?2) FROM notes_fts WHERE notes_fts MATCH ?1");
    EXPECT_TRUE(stmt);
    if (!stmt) return {};
    stmt->bind(1, expr);
    sqlite3_bind_pointer(stmt->raw(), 2, &rank, kRankCollectorType, nullptr);
    Status run = stmt->run();
    EXPECT_TRUE(run) << run.error();
    return rank.best();
  }

  std::vector<ScoredRow> bm25(const std::string& expr, size_t keep) {
    std::vector<ScoredRow> rows;
    auto stmt = one_off_stmt(index_.db(),
                             "SELECT rowid, bm25(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 "
                             "ORDER BY bm25(notes_fts), rowid LIMIT ?2");
    EXPECT_TRUE(stmt);
    if (!stmt) return rows;
    stmt->bind(1, expr).bind(2, static_cast<int64_t>(keep));
    while (*stmt->step()) {
      rows.push_back(
          {stmt->int_at(0), stmt->is_null(1) ? std::nullopt : std::optional(sqlite3_column_double(stmt->raw(), 1))});
    }
    return rows;
  }

  Index index_;
};

// Equal scores to the last bit, in bm25() order, ties by rowid; with a small
// limit too, where the rows a query of one phrase keeps are chosen before its
// weight is known.
TEST_F(SearchRankTest, SameRowsAndScoresAsBm25) {
  ASSERT_NO_FATAL_FAILURE(fill());
  const char* queries[] = {
      "\"ka\"*",                             // a prefix of several words, in titles too
      "\"the\"*",                            // in most rows: the weight's lower bound
      "\"rare\"*",                           // in few rows
      "\"kalo\"",                            // a whole word, no prefix
      "\"a b\"*",                            // one phrase of two tokens
      "\"zebra\"*",                          // twenty rows of equal scores
      "\"ka\"* AND \"lo\"*",                 // two phrases, each counted
      "\"the\"* AND \"of\"* AND \"rare\"*",  // three
      "\"ka\"* AND \"ka\"*",                 // the same phrase twice
      "\"title\"*",                          // only in titles
      "\"nothing\"*",                        // no row
  };
  for (const char* q : queries) {
    for (size_t keep : {size_t{1}, size_t{7}, size_t{100}, size_t{100000}}) {
      SCOPED_TRACE(std::string(q) + " keep " + std::to_string(keep));
      const auto got = ranked(q, keep);
      const auto want = bm25(q, keep);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rowid, want[i].rowid) << "rank " << i;
        EXPECT_EQ(got[i].score, want[i].score) << "rank " << i;
      }
    }
  }
}

}  // namespace
}  // namespace corvelle
