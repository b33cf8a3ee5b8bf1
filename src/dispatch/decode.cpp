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
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return fail("invalid value: " + describe_json(v) + ", expected i64");
    }
    return static_cast<int64_t>(u);
  }
  return fail(invalid_type(v, "i64"));
}

Result<std::vector<uint8_t>> decode_bytes(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned()) {
      uint64_t u = e.get<uint64_t>();
      if (u > 255) return fail("invalid value: " + describe_json(e) + ", expected u8");
      out.push_back(static_cast<uint8_t>(u));
    } else if (e.is_number_integer()) {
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
