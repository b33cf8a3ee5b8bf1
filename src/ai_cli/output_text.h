// Turning what a tool printed into the short, clean and token-masked text
// the front end shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle {

inline constexpr size_t kTailChars = 2000;

// Drops ANSI control sequences (ESC "[" ... final byte 0x40-0x7E) and every
// other escape character; an unterminated sequence drops the rest.
std::string strip_ansi(std::string_view text);

// Every occurrence of a non-empty token, left to right, becomes the token
// prefix followed by "***".
std::string mask_token(std::string_view text, const std::optional<std::string>& token);

// The last `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string last_chars(std::string_view utf8, size_t n);

// Lossy UTF-8, stripped, masked, cut to the last 2000 characters, trimmed.
std::string output_tail(std::string_view bytes, const std::optional<std::string>& token);

}  // namespace corvelle
