/*
 * Reads two answers of a command-line tool: its version text and its list of MCP servers.
 * version_from_tail expects a tail that is already cleaned, whereas parse_mcp_list strips the
 * escape sequences itself and then compares the leading name of each line.
 */
#include "ai_cli/probe_output.h"

#include "ai_cli/output_text.h"
#include "util/unicode_space.h"

namespace corvelle {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// From the first ASCII letter or digit, the longest run of letters, digits,
// "-" and "_".
std::string_view leading_name(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && !is_ascii_alnum(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && (is_ascii_alnum(line[end]) || line[end] == '-' || line[end] == '_')) ++end;
  return line.substr(start, end - start);
}

}  // namespace

std::optional<std::string> version_from_tail(std::string_view tail) {
  if (tail.empty()) return std::nullopt;
  // Without a line feed, find gives npos and the whole tail is the line.
  std::string_view line = tail.substr(0, tail.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string trimmed = trim_white_space(line);
  // The first 100 characters: cut where the 101st begins.
  size_t count = 0;
  // Counts the bytes that begin a character, so a multi-byte character is not split. The
  // post-increment is 100 at the 101st such byte, and the text ends before it.
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) != 0x80 && count++ == kVersionChars) {
      trimmed.resize(i);
      break;
    }
  }
  return trimmed;
}

ConnectedState parse_mcp_list(std::string_view text) {
  // Must come before the name is read: the colour code "[32m" in front of "corvelle" would
  // otherwise give the name "32mcorvelle".
  std::string clean = strip_ansi(text);
  std::string_view rest = clean;
  ConnectedState state;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // The last line needs its own case, since npos + 1 is 0 and the loop would start over for
    // ever.
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view name = leading_name(line);
    // Whole names are compared, so "corvelle-captures" does not also set "full".
    if (name == "corvelle") state.full = true;
    if (name == "corvelle-captures") state.captures = true;
  }
  return state;
}

}  // namespace corvelle
