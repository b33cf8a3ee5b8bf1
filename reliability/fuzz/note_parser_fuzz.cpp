// The note parser never crashes on any text, keeps its front-matter limits,
// and what it gives the index holds together: front matter is compact JSON
// with the members of every object in ascending byte order of their keys,
// tags are distinct and sorted, every link points at a "[[" of the text.
//
// Input: the note's text.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "parse/note_parser.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

using corvelle::fuzz::expect;

namespace {

constexpr size_t kMaxBlockBytes = 65536;
constexpr size_t kMaxMarks = 32;
constexpr size_t kMaxJsonBytes = size_t{1} << 20;

// The block between the opening and closing dashes, found by the rules for
// front matter as a second opinion: opens with "---" and a line break at the
// first byte, closes at the first "---" that starts a line and ends it.
struct Block {
  std::string_view raw;
  std::string_view body;
};

std::optional<Block> find_block(std::string_view text) {
  size_t open = text.starts_with("---\n") ? 4 : text.starts_with("---\r\n") ? 5 : 0;
  if (!open) return std::nullopt;
  std::string_view rest = text.substr(open);
  for (size_t at = 0; at + 3 <= rest.size(); ++at) {
    if (rest.compare(at, 3, "---") != 0) continue;
    if (at > 0 && rest[at - 1] != '\n') continue;
    size_t after = at + 3;
    if (after < rest.size() && rest[after] != '\n' && rest[after] != '\r') continue;
    std::string_view body = rest.substr(after);
    while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
    return Block{rest.substr(0, at), body};
  }
  return std::nullopt;
}

// Checks the key order of every object while the reader walks the text; the
// reader itself refuses anything that is not one JSON value.
struct KeyOrder : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::optional<std::string>> last;  // per open object, the previous key
  bool sorted = true;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    last.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    auto& prev = last.back();
    if (prev && !(*prev < k)) sorted = false;  // std::string orders by unsigned bytes
    prev = k;
    return true;
  }
  bool end_object() override {
    last.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// No white space outside strings.
bool compact(std::string_view json) {
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

void check_front_matter(std::string_view text, const corvelle::ParsedNote& note) {
  auto block = find_block(text);
  if (!block) {
    expect(note.body == text, "without a closed block the body is the whole text");
    expect(!note.frontmatter, "without a closed block there is no front matter");
    return;
  }
  expect(note.body == block->body, "the body begins after the block and its line breaks");
  if (!note.frontmatter) return;

  size_t marks = static_cast<size_t>(
      std::count_if(block->raw.begin(), block->raw.end(), [](char c) { return c == '&' || c == '*'; }));
  expect(block->raw.size() <= kMaxBlockBytes, "a block over 65536 bytes is not read");
  expect(marks <= kMaxMarks, "a block with more than 32 '&' or '*' is not read");
  expect(!corvelle::is_all_white_space(block->raw), "a blank block is not read");

  const std::string& json = *note.frontmatter;
  expect(json.size() <= kMaxJsonBytes, "front matter JSON stays within its size limit");
  expect(corvelle::is_valid_utf8(json), "front matter JSON is UTF-8", json);
  expect(compact(json), "front matter JSON is compact", json);
  KeyOrder order;
  expect(nlohmann::json::sax_parse(json, &order), "front matter is one valid JSON value", json);
  expect(order.sorted, "front matter keys are in ascending byte order, each once", json);
  expect(json != "null", "null front matter is dropped");
}

void check_parts(std::string_view text, const corvelle::ParsedNote& note) {
  expect(note.body.size() <= text.size() && text.ends_with(note.body), "the body is the end of the text");
  expect(corvelle::trim_white_space(note.title) == note.title, "the title is trimmed", note.title);

  for (size_t i = 0; i < note.tags.size(); ++i) {
    const std::string& tag = note.tags[i];
    expect(!tag.empty() && tag.front() != '#', "a tag is not empty and has no leading '#'", tag);
    // Front-matter pieces are trimmed before their leading "#" goes, so "#\u3000x" keeps
    // the space after the "#"; the end is always trimmed.
    expect(!corvelle::is_all_white_space(tag), "a tag is not blank", tag);
    expect(corvelle::trim_white_space(std::string("x") + tag) == "x" + tag, "a tag's end is trimmed", tag);
    if (i) expect(note.tags[i - 1] < tag, "tags are distinct, in ascending byte order", tag);
  }

  const int64_t body_at = static_cast<int64_t>(text.size() - note.body.size());
  int64_t after = body_at;
  for (const auto& link : note.links) {
    expect(link.position >= after, "links are in text order, inside the body, never overlapping");
    auto pos = static_cast<size_t>(link.position);
    expect(pos + 4 + link.link_text.size() <= text.size(), "a link lies inside the text");
    expect(text.compare(pos, 2, "[[") == 0, "a link's position is its opening brackets");
    expect(!link.dst_path_raw.empty(), "a link's target is not empty");
    expect(link.link_text.find_first_of("]\n") == std::string::npos, "link text holds no ']' or line feed",
           link.link_text);
    expect(link.dst_path_raw.find('|') == std::string::npos, "a target stops before '|'", link.dst_path_raw);
    expect(link.link_text.starts_with(link.dst_path_raw), "the target begins the link text", link.link_text);
    expect(corvelle::trim_white_space(link.dst_path_raw) == link.dst_path_raw, "a target is trimmed");
    after = link.position + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = corvelle::fuzz::as_text(data, size);
  corvelle::ParsedNote note = corvelle::parse_note(text, "fallback");
  check_front_matter(text, note);
  check_parts(text, note);
  return 0;
}
