// The three expressions the note parser searches with, compiled once per
// process and shared by every thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvelle {

enum class NotePattern {
  heading,     // (?m)^#\s+(.+?)\s*$
  inline_tag,  // (?:^|\s)#([\p{L}][\p{L}\p{N}_/\-]*)
  wikilink,    // \[\[([^\]\n]+)\]\]
};

// Byte offsets into the subject: the whole match and its group 1.
struct PatternMatch {
  size_t begin = 0, end = 0;
  size_t group_begin = 0, group_end = 0;
};

// The first match that starts at or after `from`. The subject is always the
// whole text searched, so "^" holds only at its start. Bytes that are not
// UTF-8 match nothing. No value when there is no further match, also when the
// engine gives up on a pathological subject.
std::optional<PatternMatch> find_pattern(NotePattern pattern, std::string_view subject, size_t from);

}  // namespace corvelle
