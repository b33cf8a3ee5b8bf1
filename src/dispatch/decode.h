// Strict decoding of JSON argument values into C++ types. Each decoder
// returns the reader's message on a mismatch; nothing is coerced (a negative
// or fractional number is not an unsigned integer, 256 is not a byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/json.h"
#include "util/result.h"

namespace corvelle {

// "string \"abc\"", "integer `-1`", "floating point `1.5`", "null", ...
std::string describe_json(const Json& value);
std::string invalid_type(const Json& value, const char* expected);

Result<std::string> decode_string(const Json& v);
Result<bool> decode_bool(const Json& v);
Result<uint64_t> decode_u64(const Json& v);
Result<int64_t> decode_i64(const Json& v);
Result<std::vector<uint8_t>> decode_bytes(const Json& v);
Result<std::vector<std::string>> decode_string_list(const Json& v);

template <class T>
struct Decoder;

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& v) { return decode_string(v); }
};
template <>
struct Decoder<bool> {
  static Result<bool> decode(const Json& v) { return decode_bool(v); }
};
template <>
struct Decoder<uint64_t> {
  static Result<uint64_t> decode(const Json& v) { return decode_u64(v); }
};
template <>
struct Decoder<int64_t> {
  static Result<int64_t> decode(const Json& v) { return decode_i64(v); }
};
template <>
struct Decoder<std::vector<uint8_t>> {
  static Result<std::vector<uint8_t>> decode(const Json& v) { return decode_bytes(v); }
};
template <>
struct Decoder<std::vector<std::string>> {
  static Result<std::vector<std::string>> decode(const Json& v) { return decode_string_list(v); }
};

}  // namespace corvelle
