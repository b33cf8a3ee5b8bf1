// search_snippet() against FTS5's own snippet(), row by row, with the same
// arguments.
#include "index/search_snippet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/search_rank.h"
#include "index/sqlite_stmt.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

class SearchSnippetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!snippets_match_snippet()) GTEST_SKIP() << "not used with SQLite " << sqlite3_libversion();
    // In a file, which the snippets' helper threads read through connections
    // of their own.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "fts.sqlite").c_str(), &db), SQLITE_OK);
    index_ = Index(db);
    ASSERT_TRUE(exec_sql(db, "PRAGMA synchronous = OFF"));
    ASSERT_TRUE(exec_sql(db,
                         "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, "
                         "tokenize='unicode61 remove_diacritics 2')"));
    ASSERT_TRUE(register_search_functions(db));
  }

  void add(const std::string& title, const std::string& body) {
    auto stmt = one_off_stmt(index_.db(), "INSERT INTO notes_fts (title, body) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, title).bind(2, body);  // with its length: a NUL byte stays
    ASSERT_TRUE(stmt->run());
  }

  // Compares SnippetBuilder with snippet() on every row that `expr`
  // matches, for both columns and a few token counts and marks. Returns the
  // rows compared.
  int expect_same(const std::string& expr) {
    const SnippetStyle styles[] = {{"\x01", "\x02", "\xE2\x80\xA6", 12},
                                   {"[", "]", "", 2},
                                   {"<", ">", "...", 3},
                                   {"\x01", "\x02", "\xE2\x80\xA6", 64}};
    auto builder = SnippetBuilder::open(index_.db());
    if (!builder) {
      ADD_FAILURE() << builder.error();
      return 0;
    }
    int rows = 0;
    for (int col : {1, 0}) {
      for (const SnippetStyle& style : styles) {
        RankCollector rank(1 << 20);  // keeps every row
        auto stmt = one_off_stmt(index_.db(),
                                 "SELECT rowid, snippet(notes_fts, ?2, ?3, ?4, ?5, ?6), "
                                 "search_rank(notes_fts, ?2, ?7) "
                                 "FROM notes_fts WHERE notes_fts MATCH ?1");
        if (!stmt) {
          ADD_FAILURE() << stmt.error();
          return rows;
        }
        stmt->bind(1, expr).bind(2, int64_t{col}).bind(3, style.open).bind(4, style.close);
        stmt->bind(5, style.ellipsis).bind(6, int64_t{style.tokens});
        sqlite3_bind_pointer(stmt->raw(), 7, &rank, kRankCollectorType, nullptr);
        std::vector<std::pair<int64_t, std::optional<std::string>>> want;
        for (;;) {
          auto more = stmt->step();
          if (!more) {
            ADD_FAILURE() << expr << ": " << more.error();
            return rows;
          }
          if (!*more) break;
          want.emplace_back(stmt->int_at(0), stmt->is_null(1) ? std::nullopt : std::optional(stmt->text_at(1)));
        }
        for (const auto& [rowid, snippet] : want) {
          ++rows;
          const MatchCollector& matches = rank.matches();
          const RowMatches* row = matches.find(rowid);
          if (!row) {
            ADD_FAILURE() << "no matches recorded for row " << rowid;
            continue;
          }
          auto got = builder->build(rowid, col, *row, matches.phrase_sizes(), style);
          if (!got) {
            ADD_FAILURE() << got.error();
            continue;
          }
          EXPECT_EQ(*got, snippet) << expr << " row " << rowid << " column " << col << " tokens " << style.tokens;
        }
      }
    }
    return rows;
  }

  testing::TempDir dir_;
  Index index_;
};

// Bodies in which a byte sits between two words before a sentence and the
// match, one body per ASCII byte: a wrong guess of whether it separates
// tokens moves the sentence's start or the marks.
std::vector<std::string> ascii_byte_bodies() {
  std::vector<std::string> bodies;
  for (int c = 1; c < 128; ++c) {
    bodies.push_back("zero one two ab" + std::string(1, static_cast<char>(c)) +
                     "cd three. alpha target four five six seven eight nine ten eleven twelve");
  }
  return bodies;
}

TEST_F(SearchSnippetTest, CraftedTextsAndQueries) {
  std::string long_text, late_cluster;
  for (int i = 0; i < 3000; ++i) {
    long_text += (i % 97 == 0 ? "target" : i % 13 == 0 ? "alpha" : "w" + std::to_string(i % 50));
    long_text += i % 17 == 0 ? ". " : i % 29 == 0 ? ":\n" : " ";
  }
  for (int i = 0; i < 2000; ++i) late_cluster += i % 300 == 0 || i > 1990 ? "target " : "filler ";
  const std::string bodies[] = {
      "",
      "one",
      "target",
      "short note with the target inside",
      "First sentence here. Second one has target: and more words follow. Third\n\nline target. "
      "(Parenthetical.) target again.",
      "  (leading text) target",
      "\xE2\x80\x94 target",
      "Café naïve résumé — 日本語のテキスト target 😀 emoji e\xCC\x81t\xC3\xA9 straße ﬁne ǅ x² ٣ target",
      "a well known fact, well-known facts, well known-ish, and wellknown",
      "alpha beta gamma alpha beta gamma beta alpha beta. alpha-beta",
      std::string("before\0after target and\0 more target", 36),
      "one two three four five six seven eight nine ten eleven target",
      "one two three four five six seven eight nine ten eleven twelve target",
      "end.\ttarget end.\r\ntarget end.target end:  target end . target end.) target",
      "target target target target target target target target target target target target target target",
      "... --- !!! ::: ",
      long_text,
      late_cluster,
  };
  int n = 0;
  for (const std::string& body : bodies) add("Title target " + std::to_string(n++), body);
  for (const std::string& body : ascii_byte_bodies()) add("", body);
  add("Only the title has quasar", "nothing else here. at all");

  const char* queries[] = {
      "\"target\"*",
      "\"t\"*",
      "\"well known\"*",
      "\"alpha beta\"* AND \"beta gamma\"*",
      "\"caf\"*",
      "\"resume\"",
      "\"日本語のテキスト\"*",
      "\"ab\"* AND \"cd\"*",
      "\"quasar\"*",
      "\"e\"*",
      "\"w1\"*",
      "\"alpha\"* AND \"target\"*",
      "\"filler\"*",
      "\"after\"*",
      "\"end\"* AND \"t\"*",
      "\"a\"* AND \"a\"*",
      "\"target\"* AND \"target\"*",
  };
  for (const char* q : queries) EXPECT_GT(expect_same(q), 0) << q;
}

// Random prose from a small vocabulary, so that windows tie and compete, with
// sentence marks and other punctuation between the words.
TEST_F(SearchSnippetTest, RandomTexts) {
  std::mt19937 rng(20261216);
  const std::vector<std::string> words = {"ka",  "kalo", "lomi", "mine", "nero", "ta", "tavi",
                                          "su",  "de",   "po",   "ri",   "an",   "el", "or",
                                          "the", "of",   "café", "éa",   "日本", "x2", "a-b"};
  const char* gaps[] = {" ", " ", " ", " ", ". ", ": ", ", ", "\n\n", ".\n", " (", ") ", " — ", ".", "  "};
  for (int doc = 0; doc < 60; ++doc) {
    int length = doc % 10 == 0 ? 5000 : static_cast<int>(rng() % 300);
    std::string body;
    for (int i = 0; i < length; ++i) {
      body += words[rng() % words.size()];
      body += gaps[rng() % (sizeof gaps / sizeof *gaps)];
    }
    add(words[rng() % words.size()] + " " + words[rng() % words.size()], body);
  }
  const char* queries[] = {"\"ka\"*",
                           "\"kalo\"*",
                           "\"t\"*",
                           "\"the\"* AND \"of\"*",
                           "\"cafe\"*",
                           "\"日本\"*",
                           "\"a b\"*",
                           "\"su\"* AND \"de\"* AND \"po\"*",
                           "\"lo\"*",
                           "\"x2\"",
                           "\"e\"*",
                           "\"an\"* AND \"an\"*",
                           "\"mine\" AND \"nero\"*"};
  for (const char* q : queries) EXPECT_GT(expect_same(q), 0) << q;
}

// Snippets made on several threads come back in the rows' order, each the
// one snippet() makes, and a row that cannot be read fails alone: long
// bodies among short ones, so that the threads finish rows out of order.
TEST_F(SearchSnippetTest, RowsBuiltOnSeveralThreadsKeepTheirOrder) {
  std::mt19937 rng(99);
  const char* words[] = {"target", "tar", "alpha", "beta", "gamma.", "delta:", "日本", "café"};
  for (int doc = 0; doc < 40; ++doc) {
    std::string body;
    for (int i = 0, n = doc % 5 == 0 ? 6000 : 40; i < n; ++i) {
      body += words[rng() % (sizeof words / sizeof *words)];
      body += ' ';
    }
    add("t" + std::to_string(doc), body);
  }
  ASSERT_TRUE(exec_sql(index_.db(), "INSERT INTO notes_fts (title, body) VALUES ('target only here', NULL)"));

  const SnippetStyle style{"\x01", "\x02", "\xE2\x80\xA6", 12};
  RankCollector rank(1 << 20);
  auto stmt = one_off_stmt(index_.db(),
                           "SELECT rowid, snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12), "
                           "search_rank(notes_fts, 1, ?2) FROM notes_fts WHERE notes_fts MATCH ?1");
  ASSERT_TRUE(stmt);
  stmt->bind(1, "\"t\"*");
  sqlite3_bind_pointer(stmt->raw(), 2, &rank, kRankCollectorType, nullptr);
  std::vector<std::pair<int64_t, std::optional<std::string>>> want;
  while (*stmt->step()) {
    want.emplace_back(stmt->int_at(0), stmt->is_null(1) ? std::nullopt : std::optional(stmt->text_at(1)));
  }
  ASSERT_EQ(want.size(), 41u);
  std::reverse(want.begin(), want.end());
  std::vector<SnippetRow> rows;
  for (const auto& w : want) rows.push_back({w.first, rank.matches().find(w.first)});
  // A row the table does not hold, with the matches of another.
  const size_t missing = 3;
  rows.insert(rows.begin() + missing, SnippetRow{1 << 30, rows[0].matches});

  auto one = build_snippets(index_.db(), 1, rows, rank.matches().phrase_sizes(), style, 1);
  ASSERT_TRUE(one) << one.error();
  for (size_t threads : {2, 4}) {
    auto got = build_snippets(index_.db(), 1, rows, rank.matches().phrase_sizes(), style, threads);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const Snippet& s = (*got)[i];
      if (i == missing) {
        ASSERT_FALSE(s) << threads << " threads";
        EXPECT_FALSE(s.error().empty());
        EXPECT_EQ(s.error(), (*one)[i].error());
        continue;
      }
      ASSERT_TRUE(s) << "row " << rows[i].rowid << ": " << s.error();
      EXPECT_EQ(*s, want[i < missing ? i : i - 1].second) << "row " << rows[i].rowid << ", " << threads << " threads";
    }
  }
}

// The collector keeps the rows that can be among the best: scores come in
// any order, lower is better, and a row that ties with the last kept one
// may stand in for it.
TEST(MatchCollector, KeepsEveryRowThatCanBeAmongTheBest) {
  MatchCollector c(2);
  const std::pair<int64_t, double> rows[] = {{1, -1.0}, {2, -3.0}, {3, -0.5}, {4, -2.0}, {5, -1.0}, {6, -2.0}};
  for (const auto& [rowid, score] : rows) {
    if (c.wants(score)) c.add(rowid, score, RowMatches{});
  }
  // After 1 and 2 the bar is -1.0: 3 is worse; 4 raises the bar to -2.0, so
  // 5 is out and 6 ties.
  for (int64_t kept : {1, 2, 4, 6}) EXPECT_NE(c.find(kept), nullptr) << kept;
  for (int64_t dropped : {3, 5}) EXPECT_EQ(c.find(dropped), nullptr) << dropped;
  EXPECT_TRUE(c.wants(std::nullopt));  // NULL sorts first
}

}  // namespace
}  // namespace corvelle
