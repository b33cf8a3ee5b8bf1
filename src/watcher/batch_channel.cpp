/*
 * Passes watcher messages between threads through a queue guarded by one mutex, with a condition
 * variable to wake the receiver; after closing, sends are refused and waits end at once.
 */
#include "watcher/batch_channel.h"

namespace corvelle {

bool BatchChannel::send(std::vector<WatchMessage> messages) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    for (auto& m : messages) queue_.push_back(std::move(m));
  }
  cv_.notify_one();
  return true;
}

void BatchChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  cv_.notify_all();
}

Received BatchChannel::wait_until(WatchClock::time_point deadline, WatchMessage& out) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_until(lock, deadline, [&] { return closed_ || !queue_.empty(); })) return Received::Timeout;
  // Closed implies an empty queue, so this must precede front().
  if (closed_) return Received::Disconnected;
  out = std::move(queue_.front());
  queue_.pop_front();
  return Received::Message;
}

}  // namespace corvelle
