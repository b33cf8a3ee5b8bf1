#include "watcher/debounce.h"

#include <iterator>
#include <optional>

namespace corvelle {

namespace {

bool at_or_under(const std::string& path, const std::string& prefix) {
  return path == prefix ||
         (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

void add_move(std::vector<WatchMove>& moves, std::string from, std::string to, bool is_dir) {
  // The latest move that ended where this one starts is the same item
  // moving on.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (it->to != from) continue;
    if (it->from == to) {
      moves.erase(std::next(it).base());  // back where it started
    } else {
      it->stops.push_back(std::move(it->to));
      it->to = std::move(to);
    }
    return;
  }
  moves.push_back(WatchMove{std::move(from), std::move(to), is_dir});
}

}  // namespace

void gather_message(PendingBatch& batch, const WatchMessage& message) {
  for (const auto& p : message.paths) batch.paths.insert(p.native());
  batch.whole_vault = batch.whole_vault || message.whole_vault;
  if (message.event == WatchEvent::Moved && message.paths.size() == 2) {
    add_move(batch.moves, message.paths[0].native(), message.paths[1].native(), message.is_dir);
  } else if (message.event == WatchEvent::Removed) {
    // A target removed later voids its move: what is left is the removal
    // of the source.
    for (const auto& p : message.paths) {
      std::erase_if(batch.moves, [&](const WatchMove& m) { return at_or_under(m.to, p.native()); });
    }
  }
}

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
    gather_message(pending, message);
    if (window_start && source.now() - *window_start >= kMaxGathering && !pending.paths.empty()) flush_now();
  }
}

}  // namespace corvelle
