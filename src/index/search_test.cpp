#include "index/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "index/index_test_support.h"
#include "index/sqlite_stmt.h"

namespace corvelle {
namespace {

using testing::TestVault;

TEST(BuildFtsQuery, EveryTermIsAQuotedPrefix) {
  struct Case {
    const char* query;
    const char* expr;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"\"'*():^", ""},
      {"--", "\"--\"*"},
      {"__", "\"__\"*"},
      {"alpha  Beta", "\"alpha\"* AND \"Beta\"*"},
      {"word++", "\"word\"*"},
      {"well-known", "\"well-known\"*"},
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       "\"a\"* AND \"b\"* AND \"c\"*"},                             // no-break and ideographic space
      {"x\xE2\x80\xA8y\xC2\x85z", "\"x\"* AND \"y\"* AND \"z\"*"},  // line separator, next line
      {"日本語 café", "\"日本語\"* AND \"café\"*"},
      {"NOT a OR b NEAR c AND", "\"NOT\"* AND \"a\"* AND \"OR\"* AND \"b\"* AND \"NEAR\"* AND \"c\"* AND \"AND\"*"},
      {"col:umn \"quoted phrase\"", "\"column\"* AND \"quoted\"* AND \"phrase\"*"},
      {"x²  ⅷ ٣", "\"x²\"* AND \"ⅷ\"* AND \"٣\"*"},  // other, letter and decimal numbers
      {"a a", "\"a\"* AND \"a\"*"},
      {"e\xCC\x81t\xC3\xA9", "\"et\xC3\xA9\"*"},                      // a combining acute is not alphabetic
      {"\xE0\xA4\x95\xE0\xA4\xBF", "\"\xE0\xA4\x95\xE0\xA4\xBF\"*"},  // a Devanagari vowel sign is
      {"😀 ok", "\"ok\"*"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_fts_query(c.query), c.expr) << c.query;
}

TEST(EscapeHtml, EachSpecialCharacterOnce) {
  EXPECT_EQ(escape_html(R"(<b>"Tom" & 'Jerry'</b> &amp;)"),
            "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt; &amp;amp;");
  EXPECT_EQ(escape_html("plain é"), "plain é");
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { index_ = vault_.open(); }
  void add(const std::string& rel, const std::string& text) {
    vault_.write(rel, text);
    ASSERT_TRUE(index_note(index_, vault_.root(), vault_ / rel));
  }
  std::vector<SearchHit> search(const std::string& q) {
    auto hits = full_text_search(index_, q);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? *hits : std::vector<SearchHit>{};
  }
  TestVault vault_;
  Index index_;
};

TEST_F(SearchTest, SnippetIsEscapedAndMarksOnlyTheMatch) {
  add("rock.md", "# Rocks\nThe <b>granite</b> & Tom's 'basalt' stones");
  auto hits = search("granite");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, "rock.md");
  EXPECT_EQ(hits[0].title, "Rocks");
  EXPECT_EQ(hits[0].id, vault_.id_of(index_, "rock.md"));
  EXPECT_EQ(hits[0].snippet,
            "# Rocks\nThe &lt;b&gt;<mark>granite</mark>&lt;/b&gt; &amp; Tom&#39;s &#39;basalt&#39; stones");
}

TEST_F(SearchTest, PrefixesCaseAndDiacriticsMatch) {
  add("a.md", "Résumé of the Photosynthesis lecture");
  add("b.md", "photograph album");
  EXPECT_EQ(search("phot").size(), 2u);
  EXPECT_EQ(search("PHOTO lecture").size(), 1u);
  EXPECT_EQ(search("resume").size(), 1u);
  EXPECT_EQ(search("photo  missing").size(), 0u);
  EXPECT_EQ(search("\"*)(:^").size(), 0u);
  EXPECT_EQ(search("--").size(), 0u);  // a term the tokenizer reduces to nothing
}

TEST_F(SearchTest, LongBodyIsCutToTwelveTokensWithEllipses) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += (i == 20 ? "target" : "w" + std::to_string(i)) + " ";
  add("long.md", body);
  auto hits = search("target");
  ASSERT_EQ(hits.size(), 1u);
  const std::string& s = hits[0].snippet;
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(s.rfind(ellipsis, 0), 0u) << s;
  EXPECT_EQ(s.compare(s.size() - ellipsis.size(), ellipsis.size(), ellipsis), 0) << s;
  EXPECT_NE(s.find("<mark>target</mark>"), std::string::npos) << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), ' '), 11) << s;  // twelve tokens
}

TEST_F(SearchTest, TitleOnlyMatchIsAHitWithABodySnippet) {
  add("t.md", "---\ntitle: Quasar notes\n---\nnothing else here");
  auto hits = search("quasar");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].title, "Quasar notes");
  EXPECT_EQ(hits[0].snippet, "nothing else here");
}

TEST_F(SearchTest, AtMostOneHundredHitsBestFirst) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 101; ++i) {
    std::string rel = "n" + std::to_string(i) + ".md";
    vault_.write(rel, i == 42 ? "zebra zebra zebra zebra" : "a zebra among many other words in this note");
    paths.push_back(vault_ / rel);
  }
  ASSERT_TRUE(index_notes(index_, vault_.root(), paths));
  auto hits = search("zeb");
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(hits[0].path, "n42.md");
}

// The search against the statement that defines it, run as it stands: the
// same hits in the same bm25 order with the same snippets, on a vault of
// short and long notes. Rows with equal scores may come in any order, and
// where the limit cuts through them, either side may keep other ones.
// The statement that defines the search, run as it stands, its rows mapped as
// the command maps them.
constexpr const char* kStatement =
    "SELECT n.id, n.path, n.title, "
    "snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snip "
    "FROM notes_fts "
    "JOIN notes n ON n.rowid = notes_fts.rowid "
    "WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts) "
    "LIMIT 100";

std::string as_html(const std::string& snip) {
  std::string out;
  for (char c : escape_html(snip)) out += c == '\x01' ? "<mark>" : c == '\x02' ? "</mark>" : std::string(1, c);
  return out;
}

std::vector<SearchHit> statement_hits(Index& index, const std::string& expr) {
  std::vector<SearchHit> hits;
  auto stmt = one_off_stmt(index.db(), kStatement);
  EXPECT_TRUE(stmt);
  if (!stmt) return hits;
  stmt->bind(1, expr);
  while (*stmt->step()) {
    hits.push_back({stmt->text_at(0), stmt->text_at(1), stmt->text_at(2), as_html(stmt->text_at(3))});
  }
  return hits;
}

class SearchMatchesStatementTest : public SearchTest {
 protected:
  std::map<std::string, double> scores(const std::string& expr) {
    std::map<std::string, double> by_id;
    auto stmt = one_off_stmt(index_.db(),
                             "SELECT n.id, bm25(notes_fts) FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                             "WHERE notes_fts MATCH ?1");
    EXPECT_TRUE(stmt);
    if (!stmt) return by_id;
    stmt->bind(1, expr);
    while (*stmt->step()) by_id[stmt->text_at(0)] = sqlite3_column_double(stmt->raw(), 1);
    return by_id;
  }

  std::string statement_snippet(const std::string& expr, const std::string& id) {
    auto stmt = one_off_stmt(index_.db(),
                             "SELECT snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) FROM notes_fts "
                             "JOIN notes n ON n.rowid = notes_fts.rowid WHERE notes_fts MATCH ?1 AND n.id = ?2");
    EXPECT_TRUE(stmt);
    if (!stmt) return "";
    stmt->bind(1, expr).bind(2, id);
    return *stmt->step() ? as_html(stmt->text_at(0)) : "<no row>";
  }

  void make_vault() {
    std::mt19937 rng(4242);
    const std::vector<std::string> words = {"ka",    "kalo", "kami", "lomi",  "mine",       "nero",   "ro",   "rota",
                                            "ta",    "tavi", "su",   "de",    "po",         "the",    "the",  "the",
                                            "of",    "of",   "and",  "and",   "café",       "Résumé", "日本", "x2",
                                            "naïve", "a-b",  "<b>",  "Tom's", "well-known", "&",      "\"q\""};
    const char* gaps[] = {" ", " ", " ", " ", " ", ". ", ": ", ", ", "\n\n", ".\n", " (", ") ", " \xE2\x80\x94 "};
    auto prose = [&](size_t bytes) {
      std::string text;
      while (text.size() < bytes) {
        text += words[rng() % words.size()];
        text += gaps[rng() % (sizeof gaps / sizeof *gaps)];
      }
      return text;
    };
    std::vector<std::filesystem::path> paths;
    auto note = [&](const std::string& rel, const std::string& text) {
      vault_.write(rel, text);
      paths.push_back(vault_ / rel);
    };
    for (int i = 0; i < 150; ++i) {
      size_t bytes = i % 15 == 0 ? 0 : i % 7 == 0 ? 40 : rng() % 3000;
      std::string head =
          i % 3 == 0 ? "---\ntitle: " + words[rng() % words.size()] + " " + std::to_string(i) + "\n---\n" : "";
      note("short/n" + std::to_string(i) + ".md", head + prose(bytes));
    }
    for (int i = 0; i < 6; ++i)
      note("long/l" + std::to_string(i) + ".md", prose(40000 + 16000 * static_cast<size_t>(i)));
    for (int i = 0; i < 110; ++i)
      note("same/stripe " + std::to_string(100 + i) + ".md", "zebra stripes and more zebra");
    for (int i = 0; i < 5; ++i)
      note("titled/t" + std::to_string(i) + ".md", "---\ntitle: Quasar survey\n---\n" + prose(500));
    ASSERT_TRUE(index_notes(index_, vault_.root(), paths));
  }
};

TEST_F(SearchMatchesStatementTest, SameHitsOrderAndSnippets) {
  ASSERT_NO_FATAL_FAILURE(make_vault());
  constexpr int kSome = -1;  // one or more
  struct Case {
    const char* query;
    int hits;
  };
  const Case cases[] = {
      {"ka", 100},             // a prefix of many words, in every long note
      {"the", 100},            // a word in nearly every note
      {"kalo", kSome},         // a whole word
      {"ro ta", 100},          // two prefixes
      {"the of kami", kSome},  // three terms
      {"Nero  SU", kSome},     // letter case, two spaces
      {"quasar", 5},           // only in the five titles
      {"zebra", 100},          // 110 notes with equal scores
      {"stripe zebra", 100},
      {"well-known", kSome},   // one term of two tokens
      {"resume cafe", kSome},  // diacritics
      {"日本", kSome},
      {"b", kSome},  // the tag's letter, among escaped characters
      {"zzqx", 0},   // no match
      {"-- ka", 0},  // a term with no token
      {"\"*)", 0},   // nothing left to search
  };
  for (const Case& c : cases) {
    for (SnippetSource source : {SnippetSource::kOwn, SnippetSource::kBuiltin}) {
      SCOPED_TRACE(std::string(c.query) + (source == SnippetSource::kOwn ? " (own snippets)" : " (snippet())"));
      std::string expr = build_fts_query(c.query);
      auto found = full_text_search(index_, c.query, source);
      ASSERT_TRUE(found) << found.error();
      const std::vector<SearchHit>& got = *found;
      std::vector<SearchHit> want = expr.empty() ? std::vector<SearchHit>{} : statement_hits(index_, expr);
      ASSERT_EQ(got.size(), want.size());
      if (c.hits == kSome) {
        EXPECT_FALSE(got.empty());
      } else {
        EXPECT_EQ(got.size(), static_cast<size_t>(c.hits));
      }
      if (got.empty()) continue;
      auto score = scores(expr);
      std::map<std::string, const SearchHit*> wanted;
      for (const SearchHit& h : want) wanted[h.id] = &h;
      std::set<std::string> seen;
      for (size_t i = 0; i < got.size(); ++i) {
        const SearchHit& g = got[i];
        EXPECT_TRUE(seen.insert(g.id).second) << "twice: " << g.path;
        EXPECT_EQ(score[g.id], score[want[i].id]) << "rank " << i << ": " << g.path << " for " << want[i].path;
        auto w = wanted.find(g.id);
        if (w == wanted.end()) {
          // Only a row tied with the last one kept may stand in for another.
          EXPECT_EQ(score[g.id], score[want.back().id]) << g.path;
          EXPECT_EQ(g.snippet, statement_snippet(expr, g.id)) << g.path;
          continue;
        }
        EXPECT_EQ(g.path, w->second->path);
        EXPECT_EQ(g.title, w->second->title);
        EXPECT_EQ(g.snippet, w->second->snippet) << g.path;
      }
    }
  }
}

// A full-text row whose note row is gone (an index left inconsistent) is no
// hit, as the statement's join leaves it out, and the next row takes its place.
TEST_F(SearchTest, FullTextRowWithoutItsNoteIsNoHit) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 102; ++i) {
    std::string rel = "n" + std::to_string(i) + ".md";
    vault_.write(rel, i == 7 ? "orphan orphan orphan" : "an orphan among other words");
    paths.push_back(vault_ / rel);
  }
  ASSERT_TRUE(index_notes(index_, vault_.root(), paths));
  ASSERT_TRUE(exec_sql(index_.db(), "DELETE FROM notes WHERE path = 'n7.md'"));
  for (SnippetSource source : {SnippetSource::kOwn, SnippetSource::kBuiltin}) {
    auto hits = full_text_search(index_, "orphan", source);
    ASSERT_TRUE(hits) << hits.error();
    auto want = statement_hits(index_, build_fts_query("orphan"));
    ASSERT_EQ(hits->size(), 100u);
    ASSERT_EQ(want.size(), 100u);
    for (const SearchHit& h : *hits) EXPECT_NE(h.path, "n7.md");
  }
}

// An index whose full-text table was made with other tokenizer options (here
// "_" as a token character) gets the snippets that snippet() makes of it.
TEST(SearchOtherTable, SnippetsComeFromSnippetItself) {
  TestVault vault;
  {
    std::filesystem::create_directories(vault.root() / ".context");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((vault.root() / ".context" / "index.sqlite").c_str(), &db), SQLITE_OK);
    Index made_elsewhere(db);
    ASSERT_TRUE(exec_sql(db,
                         "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, "
                         "tokenize=\"unicode61 remove_diacritics 2 tokenchars '_'\")"));
  }
  Index index = vault.open();
  vault.write("a.md", "snake_case words. alpha target beta gamma delta epsilon zeta eta theta iota kappa lambda");
  ASSERT_TRUE(index_note(index, vault.root(), vault / "a.md"));
  auto hits = full_text_search(index, "target");
  ASSERT_TRUE(hits) << hits.error();
  auto want = statement_hits(index, build_fts_query("target"));
  ASSERT_EQ(hits->size(), 1u);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ((*hits)[0].snippet, want[0].snippet);
  // Built from the ASCII rule the snippet would differ: the case bites.
  auto own = full_text_search(index, "target", SnippetSource::kOwn);
  ASSERT_TRUE(own);
  EXPECT_NE((*own)[0].snippet, want[0].snippet);
}

}  // namespace
}  // namespace corvelle
