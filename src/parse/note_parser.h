// What the index stores about one markdown note: title, tags, wikilinks, the
// body for full-text search and the front matter as JSON. Parsing is a pure
// function of its inputs; it reads no file and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle {

// One [[wikilink]] occurrence. The field names are the columns of the index's
// links table, which stores them unchanged.
struct ParsedLink {
  // The target as written: the bracketed text, trimmed, cut before the first
  // "|" and before a "#" ahead of it, trimmed again. Never empty.
  std::string dst_path_raw;
  // The whole bracketed text, trimmed.
  std::string link_text;
  // Byte offset of the opening "[[" from the start of the note's text, front
  // matter included.
  int64_t position = 0;

  bool operator==(const ParsedLink&) const = default;
};

struct ParsedNote {
  std::string title;
  // Distinct tags in ascending byte order, case kept, without "#".
  std::vector<std::string> tags;
  // In the order they occur in the text; repeats are kept.
  std::vector<ParsedLink> links;
  // The text after the front matter block (the whole text when there is none).
  std::string body;
  // Compact JSON, object members in ascending byte order of their keys; absent
  // when the note has no usable front matter.
  std::optional<std::string> frontmatter;

  bool operator==(const ParsedNote&) const = default;
};

// `fallback_title` is the title when neither the front matter nor a heading
// gives one (the index passes the file name without its extension).
// Safe to call from any thread.
ParsedNote parse_note(std::string_view text, std::string_view fallback_title);

}  // namespace corvelle
