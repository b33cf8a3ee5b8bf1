#include "oauth/callback_request.h"

#include "util/unicode_space.h"

namespace corvelle {
namespace {

// Decodes one scalar of valid UTF-8 at `at` and returns its length.
size_t scalar_at(std::string_view s, size_t at, char32_t& out) {
  auto b = static_cast<unsigned char>(s[at]);
  size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (at + len > s.size()) len = s.size() - at;
  char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  for (size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  out = c;
  return len;
}

}  // namespace

std::string_view request_target(std::string_view line) {
  int piece = 0;
  size_t at = 0;
  while (at < line.size()) {
    char32_t c;
    size_t len = scalar_at(line, at, c);
    if (is_white_space(c)) {
      at += len;
      continue;
    }
    size_t start = at;
    while (at < line.size()) {
      len = scalar_at(line, at, c);
      if (is_white_space(c)) break;
      at += len;
    }
    if (++piece == 2) return line.substr(start, at - start);
  }
  return {};
}

CallbackParams callback_params(std::string_view target) {
  CallbackParams params;
  size_t q = target.find('?');
  if (q == std::string_view::npos) return params;
  std::string_view query = target.substr(q + 1);
  while (true) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq);
      std::string value(piece.substr(eq + 1));
      if (key == "code") params.code = std::move(value);
      if (key == "state") params.state = std::move(value);
      if (key == "error") params.error = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

CallbackAnswer answer_callback(std::string_view line, std::string_view expected_state) {
  CallbackParams p = callback_params(request_target(line));
  if (!p.state || *p.state != expected_state) {
    return {400, false, fail("unexpected sign-in callback (state mismatch)")};
  }
  // A code wins, even an empty one and even beside an error.
  if (p.code) return {200, true, std::move(*p.code)};
  if (p.error) return {200, false, fail(std::move(*p.error))};
  return {200, false, fail("missing authorization code")};
}

}  // namespace corvelle
