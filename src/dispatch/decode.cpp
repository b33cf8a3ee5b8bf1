/*
 * Turns JSON values into C++ values and words the mismatch messages. A value of the wrong JSON
 * type gets "invalid type", while a number of the right kind but out of range gets "invalid
 * value"; both quote the value through describe_json. The list decoders stop at the first bad
 * element and return its error instead of a partial list.
 */
#include "dispatch/decode.h"

#include <limits>

namespace corvelle {

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // With the replace handler, bytes that are not valid UTF-8 become replacement characters;
      // the default handler would throw while the error message is being built.
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe_json(v) + ", expected " + expected;
}

Result<std::string> decode_string(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> decode_bool(const Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<uint64_t> decode_u64(const Json& v) {
  // The unsigned case must come first: is_number_integer is also true for unsigned numbers, and
  // reading a value above the int64_t maximum as signed would turn it negative.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    // The reader stores non-negative numbers as unsigned; values built in
    // code may still carry a signed type.
    if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return fail("invalid value: " + describe_json(v) + ", expected u64");
  }
  return fail(invalid_type(v, "u64"));
}

Result<int64_t> decode_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 is refused here, before the cast could
    // change its value.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return fail("invalid value: " + describe_json(v) + ", expected i64");
    }
    return static_cast<int64_t>(u);
  }
  return fail(invalid_type(v, "i64"));
}

namespace {

int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with its padding, as the page's encoder writes it; anything
// else is refused rather than guessed at.
Result<std::vector<uint8_t>> from_base64(const std::string& text) {
  const auto refuse = [] { return fail("invalid value: base64 text with a character outside the alphabet or a wrong length"); };
  // From here on the text consists of whole groups of four, so text[i + j] below stays in bounds.
  // Empty text passes and gives no bytes.
  if (text.size() % 4 != 0) return refuse();
  size_t pad = 0;
  // Counts at most two "=" at the end: "AA==" gives 2, "AAE=" gives 1, "AP8H" gives 0.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      // Only the counted "=" of the last group read as zero bits. An "=" anywhere else reaches
      // base64_digit, gets -1 and refuses the text.
      const bool padded = last && j >= 4 - pad;
      const int d = padded ? 0 : base64_digit(static_cast<unsigned char>(text[i + j]));
      if (d < 0) return refuse();
      // Four 6-bit digits make 24 bits. "AP8H" has the digits 0, 15, 60 and 7, which join to
      // 0x00FF07 and come out as the bytes 0, 255 and 7.
      group = (group << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    // Each "=" drops one byte from the end of the last group: "AAE=" joins to 0x000100 and yields
    // 0 and 1, without the third byte.
    if (!last || pad < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (!last || pad < 1) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

}  // namespace

// Bytes come as an array of their values or, from the page, as {"base64":
// text}: a large payload read as text is decoded far faster than an array of
// hundreds of thousands of numbers is parsed and checked.
Result<std::vector<uint8_t>> decode_bytes(const Json& v) {
  // An object with any further key does not count as base64 and falls through to the "expected a
  // sequence" error as a map.
  if (v.is_object() && v.size() == 1 && v.contains("base64")) {
    const Json& text = v["base64"];
    if (!text.is_string()) return fail(invalid_type(text, "base64 text"));
    return from_base64(text.get_ref<const std::string&>());
  }
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned()) {
      uint64_t u = e.get<uint64_t>();
      if (u > 255) return fail("invalid value: " + describe_json(e) + ", expected u8");
      out.push_back(static_cast<uint8_t>(u));
    } else if (e.is_number_integer()) {
      // Reached by numbers stored with a signed type: negatives from the reader, or values built
      // in code, where 0 to 255 is still accepted.
      int64_t i = e.get<int64_t>();
      if (i < 0 || i > 255) return fail("invalid value: " + describe_json(e) + ", expected u8");
      out.push_back(static_cast<uint8_t>(i));
    } else {
      return fail(invalid_type(e, "u8"));
    }
  }
  return out;
}

Result<std::vector<std::string>> decode_string_list(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return fail(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace corvelle
