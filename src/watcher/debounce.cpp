#include "watcher/debounce.h"

#include <optional>

namespace corvelle {

void watcher_debounce_loop(MessageSource& source, const std::function<void(PendingBatch)>& flush) {
  PendingBatch pending;
  std::optional<WatchClock::time_point> window_start;
  auto flush_now = [&] {
    PendingBatch batch = std::move(pending);
    pending = PendingBatch{};
    window_start.reset();
    flush(std::move(batch));
  };
  for (;;) {
    WatchMessage message;
    // A fresh deadline for every wait: any message restarts the quiet time.
    Received got = source.wait_until(source.now() + kQuietTime, message);
    if (got == Received::Disconnected) return;
    if (got == Received::Timeout) {
      if (!pending.paths.empty()) flush_now();
      continue;
    }
    if (pending.paths.empty()) window_start = source.now();
    for (const auto& p : message.paths) pending.paths.insert(p.native());
    pending.whole_vault = pending.whole_vault || message.whole_vault;
    if (window_start && source.now() - *window_start >= kMaxGathering && !pending.paths.empty()) flush_now();
  }
}

}  // namespace corvelle
