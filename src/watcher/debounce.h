// Gathering of changed paths into batches: a batch is flushed once the vault
// has been quiet for 150 ms, or at the first event that arrives when the
// gathering has been open for a second or more.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>

#include "watcher/batch_channel.h"

namespace corvelle {

inline constexpr std::chrono::milliseconds kQuietTime{150};
inline constexpr std::chrono::seconds kMaxGathering{1};

struct PendingBatch {
  std::unordered_set<std::string> paths;  // absolute paths, each once
  bool whole_vault = false;
};

// Runs until the source reports the disconnection; what is pending then is
// dropped without a flush.
void watcher_debounce_loop(MessageSource& source, const std::function<void(PendingBatch)>& flush);

}  // namespace corvelle
