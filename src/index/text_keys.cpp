/*
 * Turns note paths and wikilink targets into lower-case keys that can be compared as plain
 * strings. Note paths go through note_name_key, link targets through link_keys, and both share the
 * same slash, suffix and lower-casing helpers. ASCII text is lowered byte by byte, while other
 * text makes a round trip through ICU's UTF-16. The string_view helpers return views into their
 * argument, so that text must outlive the result.
 */
#include "index/text_keys.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "util/unicode_space.h"

namespace corvelle {

std::string unicode_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Each conversion runs twice, first without a buffer to learn the length, then for real. The
  // sizing call leaves an overflow error in status, and ICU functions do nothing when handed a
  // failed status, so it is reset each time. Malformed UTF-8 becomes U+FFFD instead of stopping
  // the conversion.
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> in(static_cast<size_t>(len16) + 1);
  u_strFromUTF8WithSub(in.data(), len16 + 1, &len16, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(s);
  // Lower-casing can lengthen the text; ask for the size first.
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(nullptr, 0, in.data(), len16, "", &status);
  // The extra unit is for the terminator. U+0130 shows why the input length is not enough: it
  // lowers to "i" plus a combining dot, two units from one.
  std::vector<UChar> lower(static_cast<size_t>(lower_len) + 1);
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_len + 1, in.data(), len16, "", &status);
  if (U_FAILURE(status)) return std::string(s);
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  std::string out(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8 + 1, &len8, lower.data(), lower_len, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
  return out;
}

std::string_view strip_md_suffixes(std::string_view s) {
  while (s.size() >= 3 && s.substr(s.size() - 3) == ".md") s.remove_suffix(3);
  return s;
}

namespace {

std::string_view after_last_slash(std::string_view s) {
  size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

std::string note_name_key(std::string_view path) { return unicode_lower(strip_md_suffixes(after_last_slash(path))); }

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// trim_white_space, looking only at the ends while they are ASCII.
std::string trimmed(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  // ASCII spaces are already gone here, so an ASCII byte at both ends means nothing is left to
  // trim; a non-ASCII end may be a Unicode space and needs the full trim.
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80)) {
    return std::string(s);
  }
  return trim_white_space(s);
}

}  // namespace

LinkKeys link_keys(std::string_view raw) {
  LinkKeys keys;
  link_keys(raw, keys);
  return keys;
}

void link_keys(std::string_view raw, LinkKeys& out) {
  // When the mark is absent, find gives npos and substr keeps the whole text.
  // "Dir/Note.md#Part|alias" becomes "Dir/Note.md", then full "dir/note.md" and name "note".
  raw = raw.substr(0, raw.find('|'));
  raw = raw.substr(0, raw.find('#'));
  std::string_view t = raw;
  while (!t.empty() && ascii_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && ascii_space(t.back())) t.remove_suffix(1);
  bool ascii = true;
  for (char c : t) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // Lowered in place, in buffers kept from the target before.
    out.full.assign(t);
    for (char& c : out.full) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    out.full = unicode_lower(trimmed(raw));
  }
  out.name.assign(strip_md_suffixes(after_last_slash(out.full)));
}

}  // namespace corvelle
