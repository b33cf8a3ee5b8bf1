// The supported AI command-line tools.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvelle {

// The order of detection and of every list.
enum class CliKind : uint8_t { Claude, Codex, Gemini };

inline constexpr std::array<CliKind, 3> kAllCliKinds = {CliKind::Claude, CliKind::Codex, CliKind::Gemini};

// The lower-case name: the JSON value, the program searched for and the name
// used in file names and messages.
constexpr std::string_view cli_name(CliKind kind) {
  switch (kind) {
    case CliKind::Claude:
      return "claude";
    case CliKind::Codex:
      return "codex";
    case CliKind::Gemini:
      return "gemini";
  }
  return "";
}

}  // namespace corvelle
