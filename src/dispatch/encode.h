// JSON forms of results that several commands share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/json.h"

namespace corvelle {

// Byte payloads cross to the front end as arrays of byte values.
Json byte_array(std::string_view bytes);
Json byte_array(const std::vector<uint8_t>& bytes);

// A text, or null for none.
Json optional_text(const std::optional<std::string>& text);

}  // namespace corvelle
