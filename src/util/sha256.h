#pragma once

#include <string>
#include <string_view>

namespace corvelle {

// The SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvelle
