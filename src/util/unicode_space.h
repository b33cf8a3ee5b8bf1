// Unicode White_Space tests and trimming for UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace corvelle {

bool is_white_space(char32_t c);
// True for the empty text too.
bool is_all_white_space(std::string_view utf8);
// Removes leading and trailing White_Space characters.
std::string trim_white_space(std::string_view utf8);

}  // namespace corvelle
