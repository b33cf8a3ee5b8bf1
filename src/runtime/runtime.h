// The asynchronous runtime: a fixed pool of worker threads for the "async"
// commands and a separate, growing pool for tasks that wait for long (child
// processes, the sign-in listener), so a long wait never starves the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvelle {

using Task = std::function<void()>;

class Runtime {
 public:
  // `workers` 0 picks the machine's core count (at least 2).
  explicit Runtime(size_t workers = 0);
  // Runs every task already queued, then joins all threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);
  void spawn_blocking(Task task);

 private:
  struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> queue;
    std::vector<std::thread> threads;
    size_t idle = 0;
    bool stopping = false;
  };
  static void work(Pool& pool);
  static void stop(Pool& pool);

  Pool workers_;
  Pool blocking_;
};

}  // namespace corvelle
