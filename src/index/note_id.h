// Note identifiers: version-4 UUIDs from the system's random source.
#pragma once

#include <string>

namespace corvelle {

// 36 lower-case hexadecimal characters and hyphens, e.g.
// "3f2b8c1e-9d4a-4c7b-8e2f-1a2b3c4d5e6f".
std::string new_note_id();

}  // namespace corvelle
