/*
 * Turns the text of one note into its title, tags, links, body and front matter JSON. The text is
 * first split into an optional front matter block and a body, both views into the caller's text;
 * the block is converted only if it passes cheap checks on size and marks. A block that is refused
 * or fails to convert contributes nothing, but the body still starts after it. Headings, inline
 * tags and links are searched in the body alone, and link offsets are shifted back to the whole
 * text.
 */
#include "parse/note_parser.h"

#include <algorithm>
#include <set>

#include "parse/front_matter_json.h"
#include "parse/note_patterns.h"
#include "util/unicode_space.h"

namespace corvelle {

namespace {

// What front matter may be before the YAML reader sees it, and what it may
// become: the first two bound the reader's work, the last the aliases'.
constexpr size_t kMaxFrontMatterBytes = 65536;
constexpr size_t kMaxAnchorsAndAliases = 32;
constexpr size_t kMaxFrontMatterJsonBytes = size_t{1} << 20;

// An absent block means none was found, while "---\n---\n" gives a block that is present but
// empty.
struct Split {
  std::optional<std::string_view> block;  // the raw front matter, final line break included
  std::string_view body;
};

// The block opens with "---" and a line break at the very first byte and
// closes at the first "---" that starts a line and ends it (or the text).
Split split_front_matter(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("---\n"))
    rest = text.substr(4);
  else if (text.starts_with("---\r\n"))
    rest = text.substr(5);
  else
    return {std::nullopt, text};

  // Stepping by 3 can't miss a close, since a match starting one or two bytes later would follow a
  // dash, not a line break. In "a: x---\n---" the hit at 4 is rejected and the one at 8 closes.
  for (size_t at = rest.find("---"); at != std::string_view::npos; at = rest.find("---", at + 3)) {
    bool starts_line = at == 0 || rest[at - 1] == '\n';
    size_t after = at + 3;
    bool ends_line = after == rest.size() || rest[after] == '\n' || rest[after] == '\r';
    if (!starts_line || !ends_line) continue;
    std::string_view body = rest.substr(after);
    size_t skip = body.find_first_not_of("\r\n");
    body.remove_prefix(skip == std::string_view::npos ? body.size() : skip);
    return {rest.substr(0, at), body};
  }
  return {std::nullopt, text};
}

// Counts the mark characters wherever they stand, even inside quotes, so the count is an upper
// bound found without parsing.
bool worth_reading(std::string_view block) {
  if (block.size() > kMaxFrontMatterBytes) return false;
  if (is_all_white_space(block)) return false;
  size_t marks =
      static_cast<size_t>(std::count_if(block.begin(), block.end(), [](char c) { return c == '&' || c == '*'; }));
  return marks <= kMaxAnchorsAndAliases;
}

void add_front_matter_tag(std::set<std::string>& tags, std::string_view piece) {
  std::string tag = trim_white_space(piece);
  size_t hashes = tag.find_first_not_of('#');
  tag.erase(0, hashes == std::string::npos ? tag.size() : hashes);
  if (!tag.empty()) tags.insert(std::move(tag));
}

void add_front_matter_tags(std::set<std::string>& tags, const FrontMatterJson& fm) {
  if (fm.tags_text) {
    std::string_view text = *fm.tags_text;
    size_t start = 0;
    // Runs one past the end so the last piece is flushed too. "a, b" gives "a", an empty piece and
    // "b"; the empty one is dropped later.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ',' || text[i] == ' ') {
        add_front_matter_tag(tags, text.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // List items aren't split, so 'a b' stays one tag.
  for (const std::string& item : fm.tags_items) add_front_matter_tag(tags, item);
}

std::string_view group(std::string_view subject, const PatternMatch& m) {
  return subject.substr(m.group_begin, m.group_end - m.group_begin);
}

std::string choose_title(const std::optional<FrontMatterJson>& fm, std::string_view body, std::string_view fallback) {
  if (fm && fm->title) {
    std::string title = trim_white_space(*fm->title);
    if (!title.empty()) return title;
  }
  // A heading that trims to nothing still wins and gives an empty title; the fallback needs there
  // to be no heading.
  if (auto heading = find_pattern(NotePattern::heading, body, 0)) return trim_white_space(group(body, *heading));
  return std::string(fallback);
}

std::vector<ParsedLink> collect_links(std::string_view body, int64_t body_offset) {
  std::vector<ParsedLink> links;
  size_t from = 0;
  while (auto m = find_pattern(NotePattern::wikilink, body, from)) {
    // Advance before the `continue` below, or a skipped link would be found again forever.
    from = m->end;
    std::string inner = trim_white_space(group(body, *m));
    // A missing character gives npos, the largest size_t, so min() falls back to the other bound.
    // "Note#Part|Alias" is cut at 4.
    size_t cut = std::min(inner.find('|'), inner.size());
    cut = std::min(inner.find('#'), cut);
    std::string target = trim_white_space(std::string_view(inner).substr(0, cut));
    if (target.empty()) continue;
    links.push_back({std::move(target), std::move(inner), body_offset + static_cast<int64_t>(m->begin)});
  }
  return links;
}

}  // namespace

ParsedNote parse_note(std::string_view text, std::string_view fallback_title) {
  Split split = split_front_matter(text);
  std::optional<FrontMatterJson> fm;
  if (split.block && worth_reading(*split.block)) {
    if (auto read = front_matter_to_json(*split.block, kMaxFrontMatterJsonBytes)) fm = std::move(read.value());
  }

  ParsedNote note;
  note.title = choose_title(fm, split.body, fallback_title);

  // The set merges repeats from both sources and yields byte order.
  std::set<std::string> tags;
  if (fm) add_front_matter_tags(tags, *fm);
  size_t from = 0;
  while (auto m = find_pattern(NotePattern::inline_tag, split.body, from)) {
    from = m->end;
    tags.emplace(group(split.body, *m));
  }
  note.tags.assign(std::make_move_iterator(tags.begin()), std::make_move_iterator(tags.end()));

  // The body is a suffix of the text, so its offset is what comes before it.
  note.links = collect_links(split.body, static_cast<int64_t>(text.size() - split.body.size()));
  note.body = std::string(split.body);
  if (fm) note.frontmatter = std::move(fm->json);
  return note;
}

}  // namespace corvelle
