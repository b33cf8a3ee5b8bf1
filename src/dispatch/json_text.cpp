#include "dispatch/json_text.h"

#include <array>
#include <cstring>

namespace corvelle {

namespace {

// "JT": marks a binary value that holds JSON text.
constexpr std::uint64_t kJsonTextSubtype = 0x4A54;

std::string serialised(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Each byte value's decimal digits and a comma, padded to four characters
// so that every entry is copied whole; `size` counts the digits and comma.
struct ByteText {
  char text[4];
  uint8_t size;
};

constexpr std::array<ByteText, 256> byte_texts() {
  std::array<ByteText, 256> table{};
  for (int b = 0; b < 256; ++b) {
    ByteText& e = table[b];
    int n = 0;
    if (b >= 100) e.text[n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) e.text[n++] = static_cast<char>('0' + b / 10 % 10);
    e.text[n++] = static_cast<char>('0' + b % 10);
    e.text[n++] = ',';
    e.size = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr std::array<ByteText, 256> kByteTexts = byte_texts();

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

void append_json_byte_array(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    append_json_raw(out, "[]");
    return;
  }
  // Room for the widest case; what is left over is cut off at the end.
  size_t at = out.size();
  out.resize(at + 1 + 4 * bytes.size());
  uint8_t* p = out.data() + at;
  *p++ = '[';
  for (uint8_t b : bytes) {
    std::memcpy(p, kByteTexts[b].text, 4);
    p += kByteTexts[b].size;
  }
  p[-1] = ']';  // over the last comma
  out.resize(static_cast<size_t>(p - out.data()));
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
