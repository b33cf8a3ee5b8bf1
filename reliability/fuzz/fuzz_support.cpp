/*
 * Reports broken properties and makes temporary folders for the fuzz targets. A failed check
 * prints its text, passes the detail through the escaper so raw bytes stay readable, and aborts.
 * Folder creation relies on the same check, so a failed mkdtemp ends the run instead of returning
 * an unusable path.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace corvelle::fuzz {
namespace fs = std::filesystem;

void expect(bool ok, std::string_view what, std::string_view detail) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "  with: %s\n", escaped(detail).c_str());
  std::abort();
}

std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, as \x5c, so a literal "\x41" in the input cannot be mistaken
    // for an escaped byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

namespace {

std::vector<fs::path>& folders() {
  static std::vector<fs::path> made;
  return made;
}

void remove_folders() {
  std::error_code ec;
  for (const fs::path& p : folders()) fs::remove_all(p, ec);
}

}  // namespace

fs::path make_temp_folder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  expect(mkdtemp(buf.data()) != nullptr, "a temporary folder can be made", pattern);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_folders); });
  folders().emplace_back(buf.data());
  return folders().back();
}

}  // namespace corvelle::fuzz
