// How long a start waits for its display. A restart replaces the running
// program in place, and the display server may still be dropping the old
// program's connection when the new one knocks: an X server that has lost
// its last client resets and drops whoever connected meanwhile. A restarted
// program therefore tries again for a while instead of ending with no window;
// a first start with no display fails at once, as before.
#pragma once

#include <chrono>
#include <functional>

namespace corvelle::platform {

// Set by a restarting program for the program that replaces it, and cleared
// by that one at start, so nothing it starts inherits it.
inline constexpr const char* kRestartedVariable = "CORVELLE_RESTARTED";

// The time to keep trying: `restarted` is the variable's value (or null).
std::chrono::milliseconds display_wait(const char* restarted);

// Calls `open` until it returns true, sleeping between attempts, for at most
// `budget` of sleeps; false when every attempt failed.
bool open_within(const std::function<bool()>& open, std::chrono::milliseconds budget,
                 const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace corvelle::platform
