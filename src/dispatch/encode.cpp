/*
 * Builds JSON values from byte payloads and optional texts, with one template behind both byte
 * overloads.
 */
#include "dispatch/encode.h"

namespace corvelle {

namespace {

template <class Bytes>
Json to_array(const Bytes& bytes) {
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(bytes.size());
  // Where char is signed, the cast keeps high bytes positive: 0xFF becomes 255, not -1.
  for (auto b : bytes) items.emplace_back(static_cast<uint8_t>(b));
  return out;
}

}  // namespace

Json byte_array(std::string_view bytes) { return to_array(bytes); }
Json byte_array(const std::vector<uint8_t>& bytes) { return to_array(bytes); }

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace corvelle
