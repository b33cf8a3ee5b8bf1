// The keys by which wikilinks find notes: lower-cased file names and titles.
#pragma once

#include <string>
#include <string_view>

namespace corvelle {

// Full Unicode lower-casing (root locale); ASCII-only text takes a fast path.
std::string unicode_lower(std::string_view utf8);

// Removes every trailing ".md" (exact lower case).
std::string_view strip_md_suffixes(std::string_view s);

// A note's name key: the part of its path after the last "/", without
// trailing ".md", lower-cased.
std::string note_name_key(std::string_view path);

// A wikilink target reduced to its keys: cut before "|", then before "#",
// trimmed and lower-cased (full); of that, the part after the last "/"
// without trailing ".md" (name).
struct LinkKeys {
  std::string full;
  std::string name;
};
LinkKeys link_keys(std::string_view raw_target);
// The same into `out`, reusing its buffers: for many targets in a row.
void link_keys(std::string_view raw_target, LinkKeys& out);

}  // namespace corvelle
