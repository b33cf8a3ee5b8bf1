// A thread of its own that takes items in the order they are handed over and
// processes them in batches, so the thread handing them over never waits for
// the work.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvelle {

template <class Item>
class FeedThread {
 public:
  // `take` runs on the feed's thread, for each batch in order.
  explicit FeedThread(std::function<void(std::vector<Item>&)> take)
      : take_(std::move(take)), thread_([this] { run(); }) {}
  ~FeedThread() { finish(); }
  FeedThread(const FeedThread&) = delete;
  FeedThread& operator=(const FeedThread&) = delete;

  void add(Item item) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(item));
      wake = idle_;
      idle_ = false;
    }
    // Only a waiting thread needs the wake-up, which costs more than an item.
    if (wake) wake_.notify_one();
  }

  // Returns once every item handed over is processed; takes no more after it.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::vector<Item> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        while (queue_.empty() && !closed_) {
          idle_ = true;
          wake_.wait(lock);
        }
        if (queue_.empty()) return;  // closed, and everything is processed
        batch.swap(queue_);
      }
      take_(batch);
      batch.clear();
    }
  }

  std::function<void(std::vector<Item>&)> take_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Item> queue_;
  bool closed_ = false;
  bool idle_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace corvelle
