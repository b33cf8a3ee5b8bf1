/*
 * A worker thread waits on a condition variable until push() adds a job or the destructor sets the
 * stop flag; one mutex guards the queue and the flag.
 */
#include "index/serial_queue.h"

namespace corvelle {

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::push(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { drain(); });
  }
  ready_.notify_one();
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so other threads, or the job itself, can push().
    lock.unlock();
    job();
    job = nullptr;  // release what the job captured before taking the lock
    lock.lock();
  }
}

}  // namespace corvelle
