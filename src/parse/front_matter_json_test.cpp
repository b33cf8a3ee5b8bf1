/*
 * Runs front_matter_to_json on small YAML texts and compares the JSON text, the failures and the
 * extracted title and tags with literal expectations. Two parameterized suites carry the bulk: one
 * table of texts that must convert, each also used to probe the size limit from both sides, and
 * one table of texts that must fail. The plain tests at the end cover what a table row can't show:
 * alias expansion refused on size, replaced values left out of the count, and which top-level
 * members are picked up.
 */
#include "parse/front_matter_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvelle {
namespace {

// One gibibyte, far above what any table row produces, so a failure under this limit has a cause
// other than size.
constexpr size_t kNoLimit = size_t{1} << 30;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// `name` becomes the suffix of the generated test name, so it has to be unique within the table
// and free of spaces and punctuation.
struct Converts {
  const char* name;
  std::string yaml;
  std::string json;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of dumping
// the whole struct, whose texts can run to hundreds of bytes.
void PrintTo(const Converts& c, std::ostream* os) { *os << c.name; }

class FrontMatterConverts : public ::testing::TestWithParam<Converts> {};

// nlohmann::json keeps object members in a sorted map and dump() without arguments adds no white
// space, so the round trip only matches text that was compact and sorted already, with numbers in
// the same form.
TEST_P(FrontMatterConverts, WritesCompactSortedJsonOfExactlyCountedSize) {
  const Converts& c = GetParam();
  auto r = front_matter_to_json(c.yaml, kNoLimit);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json, c.json);
  // Another JSON library reads it back to the same compact, sorted text.
  EXPECT_EQ(nlohmann::json::parse(r->json).dump(), r->json);
  // The size is known before writing: a limit of exactly that size passes,
  // one byte less fails.
  EXPECT_TRUE(front_matter_to_json(c.yaml, r->json.size()).ok());
  // The JSON is never empty here, so the subtraction can't wrap. For "hello world" with its quotes
  // the limits tried are 13, which passes, and 12, which fails.
  EXPECT_FALSE(front_matter_to_json(c.yaml, r->json.size() - 1).ok());
}

// The number rows mark the edges of the integer range. 18446744073709551615 is 2^64 - 1 and stays
// an integer, while 0x10000000000000000 is 2^64 and becomes a float, as does -9223372036854775809,
// one below the smallest signed 64-bit value. 007 is decimal 7, since only 0o starts an octal. In
// the key order row "Z" (0x5A) sorts before "a" (0x61), and the two-byte letter starting with 0xC3
// comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontMatterConverts,
    ::testing::Values(
        Converts{"keys_in_byte_order", "b: 1\na: 2\nZ: 3\n\xC3\xA9: 4\n", "{\"Z\":3,\"a\":2,\"b\":1,\"\xC3\xA9\":4}"},
        Converts{"plain_string_document", "hello world\n", "\"hello world\""},
        Converts{"core_schema_plain_scalars",
                 "v: [~, null, Null, NULL, true, True, FALSE, false, yes, no, on, 12, -7, +3, 0o17, 0x1F, 0x, 007,"
                 " 1.5, -.5, 1e3, 1., .5e-1, 12345678901234567890, 123456789012345678901234, 2024-01-02, 1:30]\n"
                 "e:\n",
                 "{\"e\":null,\"v\":[null,null,null,null,true,true,false,false,\"yes\",\"no\",\"on\",12,-7,3,15,31,"
                 "\"0x\",7,1.5,-0.5,1000.0,1.0,0.05,12345678901234567890,1.2345678901234569e+23,\"2024-01-02\","
                 "\"1:30\"]}"},
        Converts{"integers_beyond_64_bits",
                 "a: 0x10000000000000000\nb: -9223372036854775809\nc: 18446744073709551615\n",
                 "{\"a\":1.8446744073709552e+19,\"b\":-9.223372036854776e+18,\"c\":18446744073709551615}"},
        Converts{"quoted_block_and_tagged_strings",
                 "a: '12'\nb: \"true\"\nc: !!str 5\nd: ! 7\ne: |\n  x\nf: ''\ng: !custom 8\n",
                 "{\"a\":\"12\",\"b\":\"true\",\"c\":\"5\",\"d\":\"7\",\"e\":\"x\\n\",\"f\":\"\",\"g\":8}"},
        Converts{"escapes", "s: \"q\\\"b\\\\\\t\\n\\x01\\x1f\\u00e9/\\x7f\"\n",
                 "{\"s\":\"q\\\"b\\\\\\t\\n\\u0001\\u001f\xC3\xA9/\x7f\"}"},
        Converts{"nesting_and_empty_collections", "m: {}\nl: []\nn: {x: [1, {y: z}]}\n",
                 "{\"l\":[],\"m\":{},\"n\":{\"x\":[1,{\"y\":\"z\"}]}}"},
        Converts{"repeated_key_keeps_last_value", "a: [1, 2, 3, 4, 5, 6]\nb: 0\na: 2\n", "{\"a\":2,\"b\":0}"},
        Converts{"scalar_keys_stand_as_their_text", "1: a\ntrue: b\n~: c\n.inf: d\n'x y': e\n",
                 "{\".inf\":\"d\",\"1\":\"a\",\"true\":\"b\",\"x y\":\"e\",\"~\":\"c\"}"},
        Converts{"aliases_expand", "a: &x [1, {k: v}]\nb: *x\nc: &s text\n*s : *s\n",
                 "{\"a\":[1,{\"k\":\"v\"}],\"b\":[1,{\"k\":\"v\"}],\"c\":\"text\",\"text\":\"text\"}"},
        Converts{"merge_key_is_a_plain_key", "base: &b {x: 1}\nm:\n  <<: *b\n  y: 2\n",
                 "{\"base\":{\"x\":1},\"m\":{\"<<\":{\"x\":1},\"y\":2}}"},
        Converts{"nesting_at_the_depth_limit", repeat("[", 256) + repeat("]", 256),
                 repeat("[", 256) + repeat("]", 256)}),
    [](const auto& info) { return std::string(info.param.name); });

struct Rejects {
  const char* name;
  std::string yaml;
};

void PrintTo(const Rejects& c, std::ostream* os) { *os << c.name; }

class FrontMatterRejects : public ::testing::TestWithParam<Rejects> {};

TEST_P(FrontMatterRejects, Fails) {
  auto r = front_matter_to_json(GetParam().yaml, kNoLimit);
  // The streamed `r->json` is evaluated only when the expectation fails, which is when the result
  // does hold a value.
  EXPECT_FALSE(r.ok()) << r->json;
}

// Several rows sit just past a limit: 257 brackets against the 256 accepted above, and 300 hex
// digits f, about 2^1200, where a double ends near 2^1024. In the row with aliases neither part is
// too deep alone, but 60 brackets around an alias of 200 make 260 levels. The NUL row passes its
// length of 7 explicitly, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontMatterRejects,
    ::testing::Values(Rejects{"syntax_error", "a: [1, 2\n"}, Rejects{"tab_indentation", "a:\n\t- b\n"},
                      Rejects{"two_documents", "a: 1\n---\nb: 2\n"},
                      Rejects{"document_end_then_more", "a: 1\n...\nb: 2\n"}, Rejects{"null_document", "~\n"},
                      Rejects{"empty_plain_document", "--- \n"}, Rejects{"comments_only", "# nothing here\n"},
                      Rejects{"infinity", "v: .inf\n"}, Rejects{"negative_infinity", "v: [1, -.Inf]\n"},
                      Rejects{"not_a_number", "v: .nan\n"}, Rejects{"float_beyond_double", "v: 1e400\n"},
                      Rejects{"hex_beyond_double", "v: 0x" + repeat("f", 300) + "\n"},
                      Rejects{"sequence_as_key", "? [a, b]\n: c\n"}, Rejects{"mapping_as_key_in_flow", "{{a: 1}: b}\n"},
                      Rejects{"alias_of_collection_as_key", "a: &x [1]\n*x : 2\n"},
                      Rejects{"unknown_alias", "a: *nope\n"}, Rejects{"alias_inside_its_own_anchor", "a: &x [1, *x]\n"},
                      Rejects{"invalid_utf8", "a: \xFF\xFE\n"}, Rejects{"nul_byte", std::string("a: b\0c\n", 7)},
                      Rejects{"deeper_than_the_limit", repeat("[", 257) + repeat("]", 257)},
                      Rejects{"deep_and_unclosed", repeat("[", 60000)},
                      Rejects{"deep_through_aliases", "a: &a " + repeat("[", 200) + repeat("]", 200) +
                                                          "\nb: " + repeat("[", 60) + "*a" + repeat("]", 60) + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrontMatterJson, AliasBombFailsOnSizeWithoutExpanding) {
  // Eight levels of eight aliases: 8^8 copies of the innermost list.
  std::string yaml = "l0: &l0 [x, x, x, x, x, x, x, x]\n";
  // Each anchor has to be defined before an alias names it, so the levels are written from the
  // innermost outwards. The text holds 9 anchors and 64 aliases.
  for (int level = 1; level <= 8; ++level) {
    std::string prev = "*l" + std::to_string(level - 1);
    yaml += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + prev;
    for (int i = 1; i < 8; ++i) yaml += ", " + prev;
    yaml += "]\n";
  }
  auto r = front_matter_to_json(yaml, size_t{1} << 20);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "front matter expands to more than 1048576 bytes of JSON");
}

TEST(FrontMatterJson, ReplacedValuesDoNotCountTowardsTheSize) {
  std::string big = repeat("x", 1000);
  // The first value alone is 1000 bytes, yet a limit of 10 is enough because only the 7 bytes of
  // the final object count.
  auto r = front_matter_to_json("a: " + big + "\na: 1\n", 10);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json, "{\"a\":1}");
}

TEST(FrontMatterJson, TopLevelTitleAndTagsAreTakenOnlyWhenStrings) {
  // The title keeps its spaces, so trimming is left to the caller. Of the six tag elements only
  // "a" and "c" are strings; the number, the nested list, the map and the null are skipped.
  auto list = front_matter_to_json("title: ' T '\ntags: [a, 2, [b], \"c\", {d: e}, null]\n", kNoLimit);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->title, " T ");
  EXPECT_EQ(list->tags_text, std::nullopt);
  EXPECT_EQ(list->tags_items, (std::vector<std::string>{"a", "c"}));

  // A string of tags is handed over whole, without being split at the comma.
  auto text = front_matter_to_json("tags: x, y\n", kNoLimit);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->title, std::nullopt);
  EXPECT_EQ(text->tags_text, "x, y");

  auto typed = front_matter_to_json("title: 2024\ntags: true\n", kNoLimit);
  ASSERT_TRUE(typed.ok());
  EXPECT_EQ(typed->title, std::nullopt);
  EXPECT_EQ(typed->tags_text, std::nullopt);
  EXPECT_TRUE(typed->tags_items.empty());

  auto nested = front_matter_to_json("meta: {title: inner}\n", kNoLimit);
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested->title, std::nullopt);

  // Here "title" and "tags" are elements of a sequence, not keys of an object root, so nothing is
  // extracted.
  auto sequence = front_matter_to_json("- title\n- tags\n", kNoLimit);
  ASSERT_TRUE(sequence.ok());
  EXPECT_EQ(sequence->json, "[\"title\",\"tags\"]");
  EXPECT_EQ(sequence->title, std::nullopt);
}

}  // namespace
}  // namespace corvelle
