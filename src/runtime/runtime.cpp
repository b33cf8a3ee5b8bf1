/*
 * Both pools run the same loop over their own queue, and differ in that spawn_blocking may add a
 * thread before it wakes one.
 */
#include "runtime/runtime.h"

#include <algorithm>

namespace corvelle {

Runtime::Runtime(size_t workers) {
  // hardware_concurrency may return 0, which also ends up as 2.
  if (workers == 0) workers = std::max<size_t>(2, std::thread::hardware_concurrency());
  for (size_t i = 0; i < workers; ++i) workers_.threads.emplace_back([this] { work(workers_); });
}

Runtime::~Runtime() {
  stop(workers_);
  stop(blocking_);
}

void Runtime::work(Pool& pool) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    ++pool.idle;
    pool.ready.wait(lock, [&] { return pool.stopping || !pool.queue.empty(); });
    --pool.idle;
    if (pool.queue.empty()) return;  // stopping and drained
    Task task = std::move(pool.queue.front());
    pool.queue.pop_front();
    lock.unlock();
    // Runs unlocked, so other threads can take tasks and a task can itself spawn.
    task();
    lock.lock();
  }
}

void Runtime::stop(Pool& pool) {
  {
    std::lock_guard lock(pool.mutex);
    pool.stopping = true;
  }
  pool.ready.notify_all();
  // Joined with the mutex released, since threads need it to finish.
  for (auto& t : pool.threads) t.join();
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(workers_.mutex);
    workers_.queue.push_back(std::move(task));
  }
  workers_.ready.notify_one();
}

void Runtime::spawn_blocking(Task task) {
  std::lock_guard lock(blocking_.mutex);
  blocking_.queue.push_back(std::move(task));
  // Every waiting task gets a thread of its own; idle threads are reused.
  if (blocking_.idle < blocking_.queue.size()) {
    // A woken thread counts as idle until it runs, but its task is still queued too: 1 idle and 2
    // queued adds one.
    blocking_.threads.emplace_back([this] { work(blocking_); });
  }
  blocking_.ready.notify_one();
}

}  // namespace corvelle
