/*
 * Turns the text of an unquoted YAML scalar into a JSON literal by trying the forms from narrowest
 * to widest: fixed words, octal and hex, decimal integers, then floats. Text that matches none of
 * them becomes a string with an empty literal, while a missing result means a number JSON cannot
 * write. Integers stay exact as long as 64 bits hold them and fall back to a double after that.
 */
#include "parse/yaml_core_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace corvelle {

namespace {

// Empty text fails, so a bare "0x" or a lone "-" does not count as digits and ends up a string.
bool all_of(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && is_dec(s[i])) ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t whole = digits(), fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  // At least one digit must stand beside the point: "1." and ".5" pass, "." and "-.e3" do not.
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The finite check comes first because nlohmann::json dumps infinities and NaN as null, which
// would silently change the value's type.
std::optional<PlainScalar> number(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  return PlainScalar{PlainScalar::Type::number, nlohmann::json(d).dump()};
}

std::optional<PlainScalar> number(std::string digits) {
  return PlainScalar{PlainScalar::Type::number, std::move(digits)};
}

std::optional<PlainScalar> radix_number(std::string_view digits, int base) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec == std::errc() && end == digits.data() + digits.size()) return number(std::to_string(v));
  double d = 0;
  // Reached when the digits overflow 64 bits, such as "0x10000000000000000". Setting bit 0x20
  // lowers a letter, so 'F' gives 'f' - 'a' + 10 = 15. A value too large for a double grows to
  // infinity, which number() turns into no value.
  for (char c : digits) d = d * base + (is_dec(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return number(d);
}

}  // namespace

std::optional<PlainScalar> resolve_plain_scalar(std::string_view s) {
  using T = PlainScalar::Type;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return PlainScalar{T::null, "null"};
  if (s == "true" || s == "True" || s == "TRUE") return PlainScalar{T::boolean, "true"};
  if (s == "false" || s == "False" || s == "FALSE") return PlainScalar{T::boolean, "false"};
  if (s.starts_with("0o") && all_of(s.substr(2), is_oct)) return radix_number(s.substr(2), 8);
  if (s.starts_with("0x") && all_of(s.substr(2), is_hex)) return radix_number(s.substr(2), 16);

  // s[0] is valid here because empty text has already returned as null.
  std::string_view unsigned_part = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  std::string_view parse_from = s[0] == '+' ? s.substr(1) : s;  // from_chars takes no "+"
  const char* first = parse_from.data();
  const char* last = first + parse_from.size();
  if (all_of(unsigned_part, is_dec)) {
    // Signed is tried first for negatives, then unsigned for values up to 18446744073709551615.
    // Printing the parsed value also normalizes the text, as JSON allows no leading zeros or "+":
    // "+007" becomes "7".
    int64_t i = 0;
    if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last)
      return number(std::to_string(i));
    uint64_t u = 0;
    if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last)
      return number(std::to_string(u));
    // Beyond 64 bits: read as a float below.
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") return std::nullopt;
  // Compared with the sign still on, so "-.nan" is a string although "-.inf" has no value.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::nullopt;
  // The shape is checked before from_chars, which would also accept words such as "inf" and "nan".
  if (is_core_float(s)) {
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;  // beyond the range of a double
    return number(d);
  }
  return PlainScalar{T::string, {}};
}

}  // namespace corvelle
