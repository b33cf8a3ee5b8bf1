// Shared-note links handed to the program on its command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle::platform {

// True when `text` is a URL of one of the schemes (compared without case).
bool is_url_of_scheme(std::string_view text, const std::vector<std::string>& schemes);

// The link a launch carries: only when the argument list (program path
// first) holds exactly one further argument and it is a URL of one of the
// schemes.
std::optional<std::string> link_from_launch(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& schemes);

// The desktop entry that makes the program the handler of `scheme`.
std::string desktop_entry_text(const std::string& program, const std::string& name, const std::string& scheme);

// One argument of an Exec line, quoted and escaped.
std::string quote_exec_argument(std::string_view arg);

}  // namespace corvelle::platform
