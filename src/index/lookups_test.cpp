/*
 * Checks the read-only lookups against a real index filled from notes written to a temporary
 * vault. Tests call add() to write and index a note, then query by name, path or identifier.
 * Identifiers are random, so expectations obtain them through id() instead of spelling them out.
 */
#include "index/lookups.h"

#include <gtest/gtest.h>

#include "index/index_test_support.h"

namespace corvelle {
namespace {

using testing::TestVault;

class LookupsTest : public ::testing::Test {
 protected:
  void SetUp() override { index_ = vault_.open(); }
  // The ASSERT leaves only this helper: a failed indexing marks the test as failed, but its body
  // runs on.
  void add(const std::string& rel, const std::string& text) {
    vault_.write(rel, text);
    ASSERT_TRUE(index_note(index_, vault_.root(), vault_ / rel));
  }
  std::string id(const std::string& rel) { return vault_.id_of(index_, rel); }
  std::string resolve(const std::string& name) {
    auto r = resolve_note_name(index_, name);
    EXPECT_TRUE(r) << r.error();
    return r && *r ? (*r)->path : "<none>";
  }
  // Declared before index_ and so destroyed after it: the index opened from this vault goes away
  // first.
  TestVault vault_;
  Index index_;
};

TEST_F(LookupsTest, ResolveWikilinkLookupOrder) {
  add("Projects/Plan.md", "p");
  add("Plan.md", "root plan");
  add("x/a_b.md", "ab");
  add("x/aXb.md", "aXb");
  add("y/100%.md", "pct");
  add("2024/wr.md", "# Weekly Review");
  add("été.md", "e");
  add("Deep/Topic.md", "# Other Title");
  struct Case {
    const char* name;
    const char* path;
  };
  // "Archive/Topic" shows the fallback: no path equals archive/topic.md, so the base name "Topic"
  // is tried and the pattern "%/Topic.md" finds Deep/Topic.md.
  const Case cases[] = {
      {"Plan", "Plan.md"},                    // by path before by file name
      {"Projects/Plan", "Projects/Plan.md"},  // by path
      {"Plan|shown text", "Plan.md"},
      {"Plan#Heading", "Plan.md"},
      {"  Plan  ", "Plan.md"},
      {"Plan.md", "Plan.md"},
      {"Plan.md.md", "Plan.md"},
      {"topic", "Deep/Topic.md"},          // by file name in any folder, ASCII case folded
      {"Archive/Topic", "Deep/Topic.md"},  // only the base name counts there
      {"a_b", "x/a_b.md"},
      {"100%", "y/100%.md"},
      {"1000", "<none>"},
      {"weekly review", "2024/wr.md"},  // by title
      {"ÉTÉ", "<none>"},                // no folding beyond ASCII
      {"été", "été.md"},
      {"#Heading", "<none>"},
      {"|alias", "<none>"},
      {"   ", "<none>"},
      {".md", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.name), c.path) << c.name;
  // An underscore or percent sign matches only itself, not any character.
  add("z/aYb.md", "only this one");
  // With x/a_b.md gone, z/aYb.md is the near miss left: an unescaped "_" in the LIKE pattern would
  // match its "Y" and return it.
  ASSERT_TRUE(remove_indexed_path(index_, vault_.root(), vault_ / "x"));
  EXPECT_EQ(resolve("a_b"), "<none>");
}

TEST_F(LookupsTest, NoteMetaByExactPath) {
  add("Meta.md", "---\ntags: [beta, Alpha, alpha]\nz: 1\n---\n# Title\n#inline");
  add("bare.md", "text");
  auto meta = note_meta_by_path(index_, "Meta.md");
  ASSERT_TRUE(meta && *meta);
  EXPECT_EQ((*meta)->id, id("Meta.md"));
  EXPECT_EQ((*meta)->title, "Title");
  EXPECT_EQ((*meta)->sha256.size(), 64u);
  EXPECT_GT((*meta)->mtime, 0);
  // The stored JSON keeps the tags in written order, while the tag list below is sorted by bytes,
  // keeps "Alpha" and "alpha" apart and adds the tag from the body.
  EXPECT_EQ((*meta)->frontmatter, R"({"tags":["beta","Alpha","alpha"],"z":1})");
  EXPECT_EQ((*meta)->tags, (std::vector<std::string>{"Alpha", "alpha", "beta", "inline"}));
  auto bare = note_meta_by_path(index_, "bare.md");
  ASSERT_TRUE(bare && *bare);
  // A note without frontmatter has NULL in that column, which reads as no value rather than as an
  // empty string.
  EXPECT_EQ((*bare)->frontmatter, std::nullopt);
  EXPECT_TRUE((*bare)->tags.empty());
  // "meta.md" must miss although Meta.md exists: this lookup compares case, unlike
  // resolve_note_name.
  for (const char* absent : {"meta.md", "Missing.md", "", "pic.png"}) {
    auto none = note_meta_by_path(index_, absent);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << absent;
  }
}

TEST_F(LookupsTest, BacklinksEdgesAndTitles) {
  add("target.md", "# Target\n[[target]]");
  add("b.md", "# Beta\n[[Target]] and [[target|again]] and [[nowhere]]");
  add("a.md", "# alpha\n[[target#part]]");
  auto back = backlinks_of(index_, id("target.md"));
  ASSERT_TRUE(back);
  std::vector<std::string> got;
  for (const Backlink& b : *back) got.push_back(b.title + ":" + b.link_text);
  // One entry per link, ordered by title in byte order.
  EXPECT_EQ(got, (std::vector<std::string>{"Beta:Target", "Beta:target|again", "Target:target", "alpha:target#part"}));
  auto none = backlinks_of(index_, id("a.md"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto edges = resolved_edges(index_);
  ASSERT_TRUE(edges);
  // Edges come ordered by source identifier, which is random, so the pairs are compared as a set;
  // the size check on the vector catches duplicates the set would hide.
  std::set<std::pair<std::string, std::string>> pairs;
  for (const GraphEdge& e : *edges) pairs.insert({e.source, e.target});
  EXPECT_EQ(edges->size(), 3u);  // each pair once; the unresolved link gives none
  EXPECT_EQ(pairs,
            (std::set<std::pair<std::string, std::string>>{
                {id("target.md"), id("target.md")}, {id("b.md"), id("target.md")}, {id("a.md"), id("target.md")}}));
  auto titles = list_titles(index_);
  ASSERT_TRUE(titles);
  std::vector<std::string> order;
  for (const NoteTitle& t : *titles) order.push_back(t.title);
  EXPECT_EQ(order, (std::vector<std::string>{"Beta", "Target", "alpha"}));
}

}  // namespace
}  // namespace corvelle
