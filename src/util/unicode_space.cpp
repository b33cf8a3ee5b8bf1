#include "util/unicode_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvelle {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

namespace {

// Byte offsets of the first and one-past-last characters that are not space.
std::pair<size_t, size_t> content_span(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  size_t first = s.size(), last = 0;
  for (int32_t i = 0; i < len;) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // An ill-formed byte (c < 0) is content, never space.
    if (c < 0 || !u_isUWhiteSpace(c)) {
      if (first == s.size()) first = static_cast<size_t>(at);
      last = static_cast<size_t>(i);
    }
  }
  return {first, last};
}

}  // namespace

bool is_all_white_space(std::string_view s) { return content_span(s).first == s.size(); }

std::string trim_white_space(std::string_view s) {
  auto [first, last] = content_span(s);
  if (first == s.size()) return {};
  return std::string(s.substr(first, last - first));
}

}  // namespace corvelle
