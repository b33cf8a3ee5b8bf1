/*
 * Tells by extension alone whether a path names a note, looking only past the last slash so that
 * dots in folder names don't count.
 */
#include "watcher/note_kinds.h"

#include <array>
#include <string>

namespace corvelle {

bool is_note_kind_path(std::string_view rel) {
  static constexpr std::array<std::string_view, 7> kExtensions = {"md",   "markdown", "mdx",   "txt",
                                                                  "html", "htm",      "canvas"};
  const size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place starts no extension: ".md" is refused, while "a.md" and ".a.md" pass.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  // Folding ASCII only: no other letter lower-cases into these extensions.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view known : kExtensions) {
    if (ext == known) return true;
  }
  return false;
}

}  // namespace corvelle
