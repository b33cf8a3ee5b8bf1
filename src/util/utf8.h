// UTF-8 checks and lossy conversion of OS byte strings (paths) to text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvelle {

bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one per maximal invalid
// subpart, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text_lossy(const std::filesystem::path& p);

}  // namespace corvelle
