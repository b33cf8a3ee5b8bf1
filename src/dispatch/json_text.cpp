#include "dispatch/json_text.h"

#include <cstring>

namespace corvelle {

namespace {

// "JT": marks a binary value that holds JSON text.
constexpr std::uint64_t kJsonTextSubtype = 0x4A54;

std::string serialised(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool plain_json_text(std::string_view text) {
  // Printable ASCII but the quote and the backslash stand for themselves.
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_json_string(std::vector<uint8_t>& out, std::string_view text) {
  if (!plain_json_text(text)) {
    // Anything that needs an escape or is not ASCII is written by the same
    // serialiser as every other reply, so the two never differ.
    append_json_raw(out, serialised(Json(std::string(text))));
    return;
  }
  size_t at = out.size();
  out.resize(at + text.size() + 2);
  out[at] = '"';
  std::memcpy(out.data() + at + 1, text.data(), text.size());
  out[at + text.size() + 1] = '"';
}

Json json_text_result(std::vector<uint8_t> text) { return Json::binary(std::move(text), kJsonTextSubtype); }

bool is_json_text(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kJsonTextSubtype;
}

std::string reply_text(const Json& value) {
  if (!is_json_text(value)) return serialised(value);
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

Json reply_tree(Json value) {
  if (!is_json_text(value)) return value;
  const auto& bytes = value.get_binary();
  return Json::parse(bytes.begin(), bytes.end());
}

}  // namespace corvelle
