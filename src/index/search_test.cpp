#include "index/search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "index/index_test_support.h"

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

}  // namespace
}  // namespace corvelle
