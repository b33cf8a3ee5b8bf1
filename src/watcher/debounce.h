// Gathering of changed paths into batches: a batch is flushed once the vault
// has been quiet for 150 ms, or at the first event that arrives when the
// gathering has been open for a second or more.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "watcher/batch_channel.h"

namespace corvelle {

inline constexpr std::chrono::milliseconds kQuietTime{150};
inline constexpr std::chrono::seconds kMaxGathering{1};

// A rename inside the vault, by absolute paths. `stops` are the places the
// item passed through on the way, in order: a file saved by renaming a
// temporary one over a note and then moved is that note moving from its first
// stop.
struct WatchMove {
  std::string from, to;
  bool is_dir = false;
  std::vector<std::string> stops{};
  bool operator==(const WatchMove&) const = default;
};

struct PendingBatch {
  std::unordered_set<std::string> paths;  // absolute paths, each once
  bool whole_vault = false;
  // In the order they happened, chains joined: a→b then b→c is a→c, and
  // a→b then b→a is nothing. A move whose target was removed later is gone.
  std::vector<WatchMove> moves;
};

// Adds one message to the batch.
void gather_message(PendingBatch& batch, const WatchMessage& message);

// Runs until the source reports the disconnection; what is pending then is
// dropped without a flush.
void watcher_debounce_loop(MessageSource& source, const std::function<void(PendingBatch)>& flush);

}  // namespace corvelle
