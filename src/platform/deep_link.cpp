#include "platform/deep_link.h"

#include <algorithm>
#include <cctype>

namespace corvelle::platform {

bool is_url_of_scheme(std::string_view text, const std::vector<std::string>& schemes) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // Control characters and spaces never belong in a link handed to us.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
    return s.size() == scheme.size() && std::equal(s.begin(), s.end(), scheme.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

std::optional<std::string> link_from_launch(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& schemes) {
  if (argv.size() != 2 || !is_url_of_scheme(argv[1], schemes)) return std::nullopt;
  return argv[1];
}

std::string quote_exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string desktop_entry_text(const std::string& program, const std::string& name, const std::string& scheme) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Exec=" +
         quote_exec_argument(program) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/" +
         scheme + ";\n";
}

}  // namespace corvelle::platform
