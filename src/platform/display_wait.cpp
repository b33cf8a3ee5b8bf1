#include "platform/display_wait.h"

#include <cstring>

namespace corvelle::platform {

namespace {
constexpr std::chrono::milliseconds kRestartWait{20000};
constexpr std::chrono::milliseconds kStep{250};
}  // namespace

std::chrono::milliseconds display_wait(const char* restarted) {
  return restarted && std::strcmp(restarted, "1") == 0 ? kRestartWait : std::chrono::milliseconds{0};
}

bool open_within(const std::function<bool()>& open, std::chrono::milliseconds budget,
                 const std::function<void(std::chrono::milliseconds)>& sleep) {
  for (std::chrono::milliseconds slept{0};; slept += kStep) {
    if (open()) return true;
    if (slept + kStep > budget) return false;
    sleep(kStep);
  }
}

}  // namespace corvelle::platform
