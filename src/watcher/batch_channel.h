// The batch channel between the notifier's thread and the debounce thread,
// and the time source the debounce loop waits on. Tests replace both with a
// scripted source.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

namespace corvelle {

using WatchClock = std::chrono::steady_clock;

// What one notifier event says about its paths, beyond "changed".
enum class WatchEvent {
  Changed,
  Removed,  // deleted, or moved out of the watched tree
  Moved,    // renamed inside the watched tree: paths[0] became paths[1]
};

// The paths of one notifier event. `whole_vault` marks an event after which
// the notifier cannot say what changed (its queue overflowed).
struct WatchMessage {
  std::vector<std::filesystem::path> paths;
  bool whole_vault = false;
  WatchEvent event = WatchEvent::Changed;
  bool is_dir = false;
};

enum class Received { Message, Timeout, Disconnected };

class MessageSource {
 public:
  virtual ~MessageSource() = default;
  virtual WatchClock::time_point now() = 0;
  // Waits for the next message until `deadline`.
  virtual Received wait_until(WatchClock::time_point deadline, WatchMessage& out) = 0;
};

// Unbounded, one sender, one receiver. Closing it disconnects the receiver at
// once: messages still queued are dropped, never delivered.
class BatchChannel : public MessageSource {
 public:
  // False once the channel is closed.
  bool send(std::vector<WatchMessage> messages);
  void close();

  WatchClock::time_point now() override { return WatchClock::now(); }
  Received wait_until(WatchClock::time_point deadline, WatchMessage& out) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WatchMessage> queue_;
  bool closed_ = false;
};

}  // namespace corvelle
