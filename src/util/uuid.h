// Version-4 UUIDs from the system's random source.
#pragma once

#include <string>

#include "util/result.h"

namespace corvelle {

// 36 lower-case hexadecimal characters and hyphens, e.g.
// "3f2b8c1e-9d4a-4c7b-8e2f-1a2b3c4d5e6f".
Result<std::string> random_uuid_v4();

}  // namespace corvelle
