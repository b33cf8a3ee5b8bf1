// The supported AI command-line tools.
#pragma once

#include <cstdint>

namespace corvelle {

enum class CliKind : uint8_t { Claude, Codex, Gemini };

}  // namespace corvelle
