/*
 * Checks parse_note from the outside, comparing whole results with hand-written ones. One
 * parameterized test serves four tables, on the front matter block, titles, tags and links, and
 * each row states all five fields of the result, so a row about tags also pins the title and the
 * body. The later tests build larger inputs to sit exactly on and just past the size, mark and
 * JSON limits. The last group feeds random and extreme texts, checked by general properties where
 * no exact result is written down, and runs the parser from several threads at once.
 */
#include "parse/note_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

namespace corvelle {

// Stands outside the unnamed namespace because GoogleTest looks it up through the namespace of
// ParsedLink, and argument-dependent lookup doesn't follow into an unnamed namespace nested there.
void PrintTo(const ParsedLink& l, std::ostream* os) {
  *os << "{" << l.dst_path_raw << " | " << l.link_text << " @" << l.position << "}";
}

namespace {

using Tags = std::vector<std::string>;
using Links = std::vector<ParsedLink>;
// Seen as a title in a result, this means neither the front matter nor a heading gave one.
constexpr const char* kFallback = "fallback";

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The expected fields follow the member order of ParsedNote. `frontmatter` is nullopt both when no
// block was recognized and when one was dropped; `body` tells the two apart, since it's the whole
// text in the first case and starts after the block in the second.
struct Case {
  const char* name;
  std::string text;
  std::string title;
  Tags tags;
  Links links;
  std::string body;
  std::optional<std::string> frontmatter;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseNote : public ::testing::TestWithParam<Case> {};

// Uses EXPECT rather than ASSERT so that one wrong field doesn't hide the state of the others.
TEST_P(ParseNote, Parses) {
  const Case& c = GetParam();
  ParsedNote n = parse_note(c.text, kFallback);
  EXPECT_EQ(n.title, c.title);
  EXPECT_EQ(n.tags, c.tags);
  EXPECT_EQ(n.links, c.links);
  EXPECT_EQ(n.body, c.body);
  EXPECT_EQ(n.frontmatter, c.frontmatter);
}

// The opening dashes must be the first bytes, so a byte order mark or a blank line before them
// leaves the whole text as body. In the second document row "--- b" doesn't close the block
// because a space follows the dashes; it stays inside, the YAML reader sees two documents and the
// block is dropped. The link position 25 in the syntax error row is 4 bytes of opening, 10 of
// YAML, 4 of closing line and 7 of body before the brackets.
INSTANTIATE_TEST_SUITE_P(
    FrontMatterBlock, ParseNote,
    ::testing::Values(
        Case{"title_from_front_matter", "---\ntitle: A\n---\n# B", "A", {}, {}, "# B", "{\"title\":\"A\"}"},
        Case{"crlf_lines", "---\r\ntitle: A\r\n---\r\n# B", "A", {}, {}, "# B", "{\"title\":\"A\"}"},
        Case{"empty_block", "---\n---\nBody", kFallback, {}, {}, "Body", std::nullopt},
        Case{"white_space_block", "---\n \t\n---\nBody", kFallback, {}, {}, "Body", std::nullopt},
        Case{"never_closed", "---\ntitle: A\n# B", "B", {}, {}, "---\ntitle: A\n# B", std::nullopt},
        Case{"close_with_trailing_space",
             "---\ntitle: A\n--- \n# B",
             "B",
             {},
             {},
             "---\ntitle: A\n--- \n# B",
             std::nullopt},
        Case{"close_with_four_dashes",
             "---\ntitle: A\n----\n# B",
             "B",
             {},
             {},
             "---\ntitle: A\n----\n# B",
             std::nullopt},
        Case{"close_after_dashes_inside_a_line",
             "---\na: x---\n---\nBody",
             kFallback,
             {},
             {},
             "Body",
             "{\"a\":\"x---\"}"},
        Case{"close_at_end_of_text", "---\na: 1\n---", kFallback, {}, {}, "", "{\"a\":1}"},
        Case{"close_followed_by_a_lone_cr", "---\na: 1\n---\rBody", kFallback, {}, {}, "Body", "{\"a\":1}"},
        Case{"all_line_breaks_after_the_close_dropped",
             "---\na: 1\n---\r\n\n\r\n\nBody\n",
             kFallback,
             {},
             {},
             "Body\n",
             "{\"a\":1}"},
        Case{"byte_order_mark_first",
             "\xEF\xBB\xBF---\ntitle: A\n---\nx",
             kFallback,
             {},
             {},
             "\xEF\xBB\xBF---\ntitle: A\n---\nx",
             std::nullopt},
        Case{"blank_line_first", "\n---\ntitle: A\n---\nx", kFallback, {}, {}, "\n---\ntitle: A\n---\nx", std::nullopt},
        Case{"text_after_opening_dashes",
             "--- x\ntitle: A\n---\nx",
             kFallback,
             {},
             {},
             "--- x\ntitle: A\n---\nx",
             std::nullopt},
        Case{"plain_string_gives_no_title", "---\ntitle\n---\nBody", kFallback, {}, {}, "Body", "\"title\""},
        Case{"keys_sorted", "---\nb: 1\na: 2\n---\n", kFallback, {}, {}, "", "{\"a\":2,\"b\":1}"},
        // Read failures drop the front matter but keep the body after the block.
        Case{"syntax_error_dropped",
             "---\ntitle: [A\n---\n# T\n#t [[x]]",
             "T",
             {"t"},
             {{"x", "x", 25}},
             "# T\n#t [[x]]",
             std::nullopt},
        Case{"null_dropped", "---\n~\n---\nx", kFallback, {}, {}, "x", std::nullopt},
        Case{"comment_only_dropped_and_not_a_heading",
             "---\n# just a comment\n---\nx",
             kFallback,
             {},
             {},
             "x",
             std::nullopt},
        Case{"second_document_dropped", "---\ntitle: A\n--- b\n---\nx", kFallback, {}, {}, "x", std::nullopt},
        Case{"value_without_json_form_dropped",
             "---\ntitle: A\nscore: .nan\n---\nx",
             kFallback,
             {},
             {},
             "x",
             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The white space after the hash may be a line break, which is why "#\nTitle" takes its title from
// the next line. A heading of only spaces gives an empty title instead of the fallback, whereas a
// blank front matter title gives way to the heading. The bytes E3 80 80 and C2 A0 are the
// ideographic and the no-break space, and both are trimmed like ASCII spaces.
INSTANTIATE_TEST_SUITE_P(
    Titles, ParseNote,
    ::testing::Values(
        Case{"first_heading", "intro\n# One  \r\n# Two", "One", {}, {}, "intro\n# One  \r\n# Two", std::nullopt},
        Case{"lone_hash_takes_next_line", "#\nTitle", "Title", {}, {}, "#\nTitle", std::nullopt},
        Case{"hash_and_spaces_at_end_give_empty_title", "text\n#   ", "", {}, {}, "text\n#   ", std::nullopt},
        Case{"double_hash_is_no_heading", "## Sub\nx", kFallback, {}, {}, "## Sub\nx", std::nullopt},
        Case{"hash_word_is_a_tag_not_a_heading", "#Word", kFallback, {"Word"}, {}, "#Word", std::nullopt},
        Case{"front_matter_title_trimmed",
             "---\ntitle: \"  Spaced \"\n---\n# H",
             "Spaced",
             {},
             {},
             "# H",
             "{\"title\":\"  Spaced \"}"},
        Case{"blank_front_matter_title_yields_to_heading",
             "---\ntitle: \" \"\n---\n# H",
             "H",
             {},
             {},
             "# H",
             "{\"title\":\" \"}"},
        Case{"number_title_yields_to_heading", "---\ntitle: 2024\n---\n# H", "H", {}, {}, "# H", "{\"title\":2024}"},
        Case{"heading_inside_front_matter_not_searched",
             "---\na: |\n  # Inner\n---\nplain",
             kFallback,
             {},
             {},
             "plain",
             "{\"a\":\"# Inner\\n\"}"},
        Case{"unicode_heading",
             "#\xE3\x80\x80\xC3\x89t\xC3\xA9\xC2\xA0",
             "\xC3\x89t\xC3\xA9",
             {},
             {},
             "#\xE3\x80\x80\xC3\x89t\xC3\xA9\xC2\xA0",
             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Front matter strings split at commas and ASCII spaces only; the no-break space after "y" is
// removed by trimming each piece. Inline tags need white space or the start of the body before the
// hash, so "#a#b #c" gives "a" and "c" but not "b". Byte order puts "Tag" (0x54) and "Zed" (0x5A)
// before "tag" (0x74), with the accented tag last.
INSTANTIATE_TEST_SUITE_P(
    Tags, ParseNote,
    ::testing::Values(
        Case{"front_matter_string_split",
             "---\ntags: a, b\n---\n",
             kFallback,
             {"a", "b"},
             {},
             "",
             "{\"tags\":\"a, b\"}"},
        Case{"front_matter_string_split_at_spaces_and_hashes_stripped",
             "---\ntags: '##x ,, y\xC2\xA0'\n---\n",
             kFallback,
             {"x", "y"},
             {},
             "",
             "{\"tags\":\"##x ,, y\xC2\xA0\"}"},
        Case{"front_matter_list_keeps_strings",
             "---\ntags: [x, 2, [y], ' #z ', 'a b']\n---\n",
             kFallback,
             {"a b", "x", "z"},
             {},
             "",
             "{\"tags\":[\"x\",2,[\"y\"],\" #z \",\"a b\"]}"},
        Case{"front_matter_hash_string", "---\ntags: '#x'\n---\n", kFallback, {"x"}, {}, "", "{\"tags\":\"#x\"}"},
        Case{"front_matter_other_type_ignored",
             "---\ntags: {a: b}\n---\n",
             kFallback,
             {},
             {},
             "",
             "{\"tags\":{\"a\":\"b\"}}"},
        Case{"case_kept_and_sorted_by_bytes",
             "#tag #Tag #\xC3\xA9t\xC3\xA9 #Zed",
             kFallback,
             {"Tag", "Zed", "tag", "\xC3\xA9t\xC3\xA9"},
             {},
             "#tag #Tag #\xC3\xA9t\xC3\xA9 #Zed",
             std::nullopt},
        Case{"front_matter_and_body_tag_merge",
             "---\ntags: tag\n---\n#tag",
             kFallback,
             {"tag"},
             {},
             "#tag",
             "{\"tags\":\"tag\"}"},
        Case{"tag_characters", "#a1-b/c_d. x", kFallback, {"a1-b/c_d"}, {}, "#a1-b/c_d. x", std::nullopt},
        Case{"no_tag_after_non_space_digit_or_double_hash",
             "a#b (#c) #1x ##d #",
             kFallback,
             {},
             {},
             "a#b (#c) #1x ##d #",
             std::nullopt},
        Case{"adjacent_tag_needs_space", "#a#b #c", kFallback, {"a", "c"}, {}, "#a#b #c", std::nullopt},
        Case{"unicode_space_before_tag",
             "x\xC2\xA0#nb\xE3\x80\x80#ideo\n#line",
             kFallback,
             {"ideo", "line", "nb"},
             {},
             "x\xC2\xA0#nb\xE3\x80\x80#ideo\n#line",
             std::nullopt},
        Case{"tag_at_start_of_body_after_front_matter",
             "---\na: 1\n---\n#first",
             kFallback,
             {"first"},
             {},
             "#first",
             "{\"a\":1}"},
        Case{"tags_inside_code_count", "```\n#code\n```", kFallback, {"code"}, {}, "```\n#code\n```", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions count from the start of the whole text, including bytes that belong to no field. With
// CRLF breaks dropped after the close, 4 + 5 + 3 + 4 gives 16, although the link is at the start
// of the body. Skipped links still take up room: those before "[[ok]]" fill 10, 13 and 6 bytes,
// which puts it at 29. In "[[[b]]" the match starts at the first bracket, so the third one becomes
// part of the target.
INSTANTIATE_TEST_SUITE_P(
    Links, ParseNote,
    ::testing::Values(
        Case{"target_heading_alias",
             "[[Note#Part|Alias]]",
             kFallback,
             {},
             {{"Note", "Note#Part|Alias", 0}},
             "[[Note#Part|Alias]]",
             std::nullopt},
        Case{"trimmed_parts",
             "x [[ Note | Alias ]]",
             kFallback,
             {},
             {{"Note", "Note | Alias", 2}},
             "x [[ Note | Alias ]]",
             std::nullopt},
        Case{"hash_after_bar_does_not_cut", "[[a|b#c]]", kFallback, {}, {{"a", "a|b#c", 0}}, "[[a|b#c]]", std::nullopt},
        Case{"unicode_space_trimmed",
             "[[\xE3\x80\x80N\xC2\xA0]]",
             kFallback,
             {},
             {{"N", "N", 0}},
             "[[\xE3\x80\x80N\xC2\xA0]]",
             std::nullopt},
        Case{"heading_only_or_blank_target_skipped",
             "[[#Part]] [[  |Alias]] [[ ]] [[ok]]",
             kFallback,
             {},
             {{"ok", "ok", 29}},
             "[[#Part]] [[  |Alias]] [[ ]] [[ok]]",
             std::nullopt},
        Case{"bracket_inside_prevents_match", "[[a]b]] [[c\nd]]", kFallback, {}, {}, "[[a]b]] [[c\nd]]", std::nullopt},
        Case{"leftmost_first", "[[[b]]", kFallback, {}, {{"[b", "[b", 0}}, "[[[b]]", std::nullopt},
        Case{"repeats_kept_in_order",
             "[[b]] [[a]] [[b]]",
             kFallback,
             {},
             {{"b", "b", 0}, {"a", "a", 6}, {"b", "b", 12}},
             "[[b]] [[a]] [[b]]",
             std::nullopt},
        Case{"position_counts_front_matter",
             "---\ntitle: abcd\n---\n1234 [[x]]",
             "abcd",
             {},
             {{"x", "x", 25}},
             "1234 [[x]]",
             "{\"title\":\"abcd\"}"},
        Case{"position_counts_dropped_line_breaks",
             "---\na: 1\n---\r\n\r\n[[x]]",
             kFallback,
             {},
             {{"x", "x", 16}},
             "[[x]]",
             "{\"a\":1}"},
        Case{"links_inside_code_count", "`[[code]]`", kFallback, {}, {{"code", "code", 1}}, "`[[code]]`", std::nullopt},
        Case{"links_in_front_matter_not_searched",
             "---\nsee: '[[x]]'\n---\nbody",
             kFallback,
             {},
             {},
             "body",
             "{\"see\":\"[[x]]\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A block of exactly `size` bytes (final line break included) giving a title
// and a tag, so what it contributes shows whether it was read.
std::string block_of(size_t size, size_t marks) {
  // The marks stand inside single quotes, where YAML reads them as plain text, so the block stays
  // valid whatever their number. `size` must be at least one more than the length of the head, or
  // the count of "v" wraps around. For 100 bytes and 32 marks the head is 62 bytes, leaving 37 for
  // padding and 1 for the line break.
  std::string head = "title: FM\ntags: fm\nm: '" + repeat("&", marks) + "'\npad: ";
  return head + repeat("v", size - head.size() - 1) + "\n";
}

TEST(ParseNoteLimits, BlockSizeAndMarkCountBoundWhatIsRead) {
  struct Limit {
    size_t size, marks;
    // Each pair of cases moves one quantity across its limit while the other stays well inside, so
    // a wrong result points at a single check.
    bool read;
  } cases[] = {{65536, 0, true}, {65537, 0, false}, {100, 32, true}, {100, 33, false}};
  for (const Limit& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.marks) + " marks");
    std::string block = block_of(c.size, c.marks);
    // Guards the helper itself: a block one byte off would test the wrong side of the limit.
    ASSERT_EQ(block.size(), c.size);
    std::string text = "---\n" + block + "---\n# H\n#t [[x]]";
    ParsedNote n = parse_note(text, kFallback);
    EXPECT_EQ(n.body, "# H\n#t [[x]]");
    // The terms are the opening line, the block, the closing line and the 7 bytes of "# H\n#t ".
    // For a block of 100 bytes that makes 115, and it holds whether or not the block was read.
    EXPECT_EQ(n.links, (Links{{"x", "x", static_cast<int64_t>(4 + c.size + 4 + 7)}}));
    if (c.read) {
      EXPECT_EQ(n.title, "FM");
      EXPECT_EQ(n.tags, (Tags{"fm", "t"}));
      ASSERT_TRUE(n.frontmatter);
      // Keys are sorted, so "m" comes first in the JSON although the block begins with the title.
      EXPECT_TRUE(n.frontmatter->starts_with("{\"m\":\"" + repeat("&", c.marks) + "\",\"pad\":\"vvv"));
    } else {
      EXPECT_EQ(n.title, "H");
      EXPECT_EQ(n.tags, (Tags{"t"}));
      EXPECT_EQ(n.frontmatter, std::nullopt);
    }
  }
}

TEST(ParseNoteLimits, StarsCountWithAmpersands) {
  // Neither character passes 32 alone; only their sum of 33 does. The second block drops one star
  // to land exactly on 32.
  std::string block = "a: '" + repeat("&", 16) + repeat("*", 17) + "'\n";
  EXPECT_EQ(parse_note("---\n" + block + "---\n", kFallback).frontmatter, std::nullopt);
  block = "a: '" + repeat("&", 16) + repeat("*", 16) + "'\n";
  EXPECT_TRUE(parse_note("---\n" + block + "---\n", kFallback).frontmatter);
}

TEST(ParseNoteLimits, AliasExpansionUpToOneMebibyteIsKept) {
  // {"p":"y…","s":"x…","t":["x…",…]} padded through "p" to an exact size.
  const std::string x = repeat("x", 40000);
  // Together 26 marks, inside the limit of 32, so the mark check can't be what drops the note.
  const int copies = 25;  // 25 "*" and one "&"
  // Builds the YAML and the JSON expected from it side by side. Each "y" of padding adds one byte
  // to both, which lets the JSON size be set exactly. The YAML lists s, t, p, while the JSON is
  // written in sorted order p, s, t.
  auto note_and_json = [&](size_t pad) {
    std::string yaml = "s: &a " + x + "\nt: [*a";
    std::string json = "{\"p\":\"" + repeat("y", pad) + "\",\"s\":\"" + x + "\",\"t\":[\"" + x + "\"";
    for (int i = 1; i < copies; ++i) {
      yaml += ", *a";
      json += ",\"" + x + "\"";
    }
    yaml += "]\np: '" + repeat("y", pad) + "'\n";
    json += "]}";
    return std::pair{"---\n" + yaml + "---\nbody", json};
  };
  const size_t mebibyte = size_t{1} << 20;
  // Without padding the JSON takes 1040096 bytes: 26 copies of 40000 plus 96 bytes of keys and
  // punctuation. The padding is therefore 8480. The base has to stay below one mebibyte for this
  // unsigned subtraction to make sense.
  size_t pad = mebibyte - note_and_json(0).second.size();
  auto [note, json] = note_and_json(pad);
  ASSERT_EQ(json.size(), mebibyte);
  // Keeps the block limit out of play, so the JSON size alone decides between the two notes below.
  ASSERT_LE(note.size(), 65536u);

  ParsedNote kept = parse_note(note, kFallback);
  EXPECT_EQ(kept.frontmatter, json);
  EXPECT_EQ(kept.body, "body");

  // One more byte of padding makes 1048577 bytes of JSON, and the front matter goes while the body
  // stays.
  ParsedNote dropped = parse_note(note_and_json(pad + 1).first, kFallback);
  EXPECT_EQ(dropped.frontmatter, std::nullopt);
  EXPECT_EQ(dropped.body, "body");
}

TEST(ParseNoteLimits, AliasBombIsDroppedLikeUnreadableFrontMatter) {
  // Within 32 marks, six levels of five aliases over a 60000-byte scalar
  // would expand to about 940 MB of JSON.
  std::string yaml = "title: Bomb\nl0: &l0 " + repeat("z", 60000) + "\n";
  // Each level lists the one before it four times, so six levels use 24 aliases and 7 anchors, 31
  // marks in all. The block also stays under 65536 bytes, which lets it reach the reader. The last
  // level alone stands for 4^6 = 4096 copies of the scalar, about 246 MB, so the JSON limit has to
  // stop it.
  for (int level = 1; level <= 6; ++level) {
    std::string prev = "*l" + std::to_string(level - 1);
    yaml += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + prev + ", " + prev + ", " + prev +
            ", " + prev + "]\n";
  }
  ParsedNote n = parse_note("---\n" + yaml + "---\n# Safe", kFallback);
  EXPECT_EQ(n.frontmatter, std::nullopt);
  // The title set inside the dropped block is lost with it, and the heading takes over.
  EXPECT_EQ(n.title, "Safe");
  EXPECT_EQ(n.body, "# Safe");
}

// Whatever the bytes, the result holds together: the body is the end of the
// text, every link points at "[[" in it, tags are sorted and distinct, and
// the front matter is compact sorted JSON.
void expect_consistent(std::string_view text, const ParsedNote& n) {
  // The ASSERT checks guard the lines after them: with a body longer than the text the unsigned
  // subtraction would wrap and substr() would throw. They need a function returning void and leave
  // only this helper, so callers that want to stop must look at the failure state themselves.
  ASSERT_LE(n.body.size(), text.size());
  EXPECT_EQ(text.substr(text.size() - n.body.size()), n.body);
  for (const ParsedLink& l : n.links) {
    // A link can't start before the body, whose offset is the text size less the body size. The
    // lower bound also rules out negative values before the cast below.
    ASSERT_GE(l.position, static_cast<int64_t>(text.size() - n.body.size()));
    ASSERT_LT(static_cast<size_t>(l.position), text.size());
    EXPECT_EQ(text.substr(static_cast<size_t>(l.position), 2), "[[");
    EXPECT_FALSE(l.dst_path_raw.empty());
  }
  EXPECT_TRUE(std::is_sorted(n.tags.begin(), n.tags.end()));
  // In a sorted list equal tags would be neighbours, so finding no equal pair proves they are
  // distinct.
  EXPECT_EQ(std::adjacent_find(n.tags.begin(), n.tags.end()), n.tags.end());
  if (n.frontmatter) {
    // Text that isn't JSON makes parse() throw, which fails the test as well.
    EXPECT_EQ(nlohmann::json::parse(*n.frontmatter).dump(), *n.frontmatter);
  }
}

TEST(ParseNoteRobustness, ArbitraryBytesNeverBreakIt) {
  // Fragments chosen so that random joins form block markers, headings, links, anchors and broken
  // YAML. The last multi-byte ones are invalid UTF-8: a byte that never occurs, a lead byte
  // without its follower and an encoded surrogate. The NUL is built with a length, since a literal
  // holding only NUL would give an empty string.
  const std::string pieces[] = {"---\n",
                                "---\r\n",
                                "---",
                                "\n",
                                "\r",
                                " ",
                                "#",
                                "##",
                                "[[",
                                "]]",
                                "|",
                                "&a ",
                                "*a",
                                "a: ",
                                "- ",
                                "[",
                                "]",
                                "{",
                                "}",
                                "'",
                                "\"",
                                "title: ",
                                "tags: ",
                                "x",
                                "\xC3\xA9",
                                "\xE3\x80\x80",
                                "\xFF",
                                "\xC3",
                                "\xED\xA0\x80",
                                std::string(1, '\0'),
                                "\t",
                                ":"};
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes back on every run. Changing the pieces or the order of draws changes all the texts.
  std::mt19937 rng(20240521);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // From 0 to 39 pieces, so the empty text is tried as well.
    size_t count = rng() % 40;
    for (size_t i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    // Prints the text with unprintable bytes escaped, as it is the only record of what a failing
    // round was given.
    SCOPED_TRACE(::testing::PrintToString(text));
    expect_consistent(text, parse_note(text, kFallback));
    // Stops at the first bad text, since the helper's assertions don't end this loop.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ParseNoteRobustness, HostileShapes) {
  // The first two blocks nest deeply at about 60000 bytes and so reach the YAML reader, while the
  // next two are about 80000 bytes and are refused on size. The long runs without a block aim at
  // the pattern searches. The order matters, because entries 6, 7 and 9 are used again by index
  // below. The last literal is split because "\xFF" followed directly by "b" would be read as one
  // longer hex escape.
  const std::string hostile[] = {
      "---\n" + repeat("[", 60000) + "\n---\nx",
      "---\n" + repeat("- ", 30000) + "x\n---\nx",
      "---\n" + repeat("{a: ", 20000) + "\n---\nx",
      "---\n" + repeat("a:\n ", 20000) + "\n---\nx",
      "---\n" + repeat("\xFF", 1000) + "\n---\n",
      repeat("#", 200000) + " " + repeat("\n", 200000),
      repeat("a", 2000000) + " #end [[far]]",
      repeat("[[a]] ", 100000),
      repeat("#t ", 100000),
      "[[\xFF]] [[a\xFF"
      "b]] #t\xFF\xFE [[ok]] #ok",
  };
  for (const std::string& text : hostile) {
    ParsedNote n = parse_note(text, kFallback);
    expect_consistent(text, n);
  }
  ParsedNote far = parse_note(hostile[6], kFallback);
  EXPECT_EQ(far.tags, (Tags{"end"}));
  // Two million letters and the 6 bytes of " #end " come before the brackets.
  EXPECT_EQ(far.links, (Links{{"far", "far", 2000006}}));
  EXPECT_EQ(parse_note(hostile[7], kFallback).links.size(), 100000u);
  ParsedNote invalid = parse_note(hostile[9], kFallback);
  // The links with an invalid byte inside don't match, but the search goes on after them. They
  // take 6 and 8 bytes and the tag with its space 5, which gives 19. That tag ends at its first
  // invalid byte, leaving "t".
  EXPECT_EQ(invalid.links, (Links{{"ok", "ok", 19}}));
  EXPECT_EQ(invalid.tags, (Tags{"ok", "t"}));
}

TEST(ParseNoteConcurrency, ThreadsShareTheExpressions) {
  const std::string text = "---\ntags: [fm]\n---\n# Title\n#a [[x|y]] #b [[z]]";
  // Positions are 19 bytes of front matter and 8 of heading, then 3 for "#a ", giving 30; the
  // second link is 11 bytes further on, at 41.
  const ParsedNote expected{"Title",
                            {"a", "b", "fm"},
                            {{"x", "x|y", 30}, {"z", "z", 41}},
                            "# Title\n#a [[x|y]] #b [[z]]",
                            "{\"tags\":[\"fm\"]}"};
  std::vector<std::thread> threads;
  // Threads only count mismatches, and the one expectation runs on the main thread after the
  // joins, so the outcome doesn't depend on assertions made from several threads.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (!(parse_note(text, "f") == expected)) ++mismatches;
    });
  // Joining comes before the counter is read and before the locals that the threads hold by
  // reference go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace corvelle
