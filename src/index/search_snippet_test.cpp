// search_snippet() against FTS5's own snippet(), row by row, with the same
// arguments.
#include "index/search_snippet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/sqlite_stmt.h"

namespace corvelle {
namespace {

class SearchSnippetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!search_snippet_matches_snippet()) GTEST_SKIP() << "search_snippet is not used with " << sqlite3_libversion();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    index_ = Index(db);
    ASSERT_TRUE(exec_sql(db,
                         "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, "
                         "tokenize='unicode61 remove_diacritics 2')"));
    ASSERT_TRUE(register_search_snippet(db));
  }

  void add(const std::string& title, const std::string& body) {
    auto stmt = one_off_stmt(index_.db(), "INSERT INTO notes_fts (title, body) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, title).bind(2, body);  // with its length: a NUL byte stays
    ASSERT_TRUE(stmt->run());
  }

  // Compares the two functions on every row that `expr` matches, for both
  // columns and a few token counts and marks. Returns the rows compared.
  int expect_same(const std::string& expr) {
    struct Marks {
      const char *open, *close, *ellipsis;
    };
    const Marks marks[] = {{"\x01", "\x02", "\xE2\x80\xA6"}, {"[", "]", ""}};
    int rows = 0;
    for (int col : {1, 0}) {
      for (int tokens : {12, 2, 3, 64}) {
        for (const Marks& m : marks) {
          auto stmt = one_off_stmt(index_.db(),
                                   "SELECT rowid, snippet(notes_fts, ?2, ?3, ?4, ?5, ?6), "
                                   "search_snippet(notes_fts, ?2, ?3, ?4, ?5, ?6) "
                                   "FROM notes_fts WHERE notes_fts MATCH ?1");
          if (!stmt) {
            ADD_FAILURE() << stmt.error();
            return rows;
          }
          stmt->bind(1, expr).bind(2, int64_t{col}).bind(3, m.open).bind(4, m.close).bind(5, m.ellipsis);
          stmt->bind(6, int64_t{tokens});
          for (;;) {
            auto more = stmt->step();
            if (!more) {
              ADD_FAILURE() << expr << ": " << more.error();
              return rows;
            }
            if (!*more) break;
            ++rows;
            EXPECT_EQ(stmt->is_null(1), stmt->is_null(2));
            EXPECT_EQ(stmt->text_at(1), stmt->text_at(2))
                << expr << " row " << stmt->int_at(0) << " column " << col << " tokens " << tokens;
          }
        }
      }
    }
    return rows;
  }

  Index index_;
};

// Bodies in which a byte sits between two words before the match, one body
// per ASCII byte: a wrong guess of whether it separates tokens moves the marks.
std::vector<std::string> ascii_byte_bodies() {
  std::vector<std::string> bodies;
  for (int c = 1; c < 128; ++c) bodies.push_back("ab" + std::string(1, static_cast<char>(c)) + "cd one target two");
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

TEST_F(SearchSnippetTest, RejectsArgumentsItDoesNotReproduce) {
  add("t", "target");
  for (const char* sql :
       {"SELECT search_snippet(notes_fts, -1, '[', ']', '', 12) FROM notes_fts WHERE notes_fts MATCH 't'",
        "SELECT search_snippet(notes_fts, 1, '[', ']', '', 65) FROM notes_fts WHERE notes_fts MATCH 't'",
        "SELECT search_snippet(notes_fts, 1, '[', ']') FROM notes_fts WHERE notes_fts MATCH 't'"}) {
    auto stmt = one_off_stmt(index_.db(), sql);
    ASSERT_TRUE(stmt);
    EXPECT_FALSE(stmt->step()) << sql;
  }
}

}  // namespace
}  // namespace corvelle
