#include "ai_cli/output_text.h"

#include "ai_cli/build_settings.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

namespace corvelle {

std::string strip_ansi(std::string_view text) {
  // Byte-wise is enough: the escape, "[" and the final bytes are ASCII, and
  // no byte of a multi-byte character falls in 0x40-0x7E.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      i = j + 1;  // past the final byte, or past the end when unterminated
      continue;
    }
    ++i;  // a lone escape; what follows is read normally
  }
  return out;
}

std::string mask_token(std::string_view text, const std::optional<std::string>& token) {
  if (!token || token->empty()) return std::string(text);
  std::string masked = std::string(mcp_token_prefix()) + "***";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(*token, from)) != std::string_view::npos; from = at + token->size()) {
    out.append(text.substr(from, at - from));
    out += masked;
  }
  out.append(text.substr(from));
  return out;
}

std::string last_chars(std::string_view utf8, size_t n) {
  size_t count = 0;
  for (size_t i = utf8.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(utf8[i - 1]) & 0xC0) != 0x80 && ++count == n) {
      return std::string(utf8.substr(i - 1));
    }
  }
  return std::string(utf8);
}

std::string output_tail(std::string_view bytes, const std::optional<std::string>& token) {
  std::string text = mask_token(strip_ansi(utf8_lossy(bytes)), token);
  return trim_white_space(last_chars(text, kTailChars));
}

}  // namespace corvelle
