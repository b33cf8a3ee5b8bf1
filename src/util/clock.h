#pragma once

#include <chrono>
#include <cstdint>

namespace corvelle {

// Milliseconds since 1970-01-01T00:00:00Z; 0 when the clock reads earlier.
inline uint64_t unix_millis_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace corvelle
