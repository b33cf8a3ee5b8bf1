/*
 * Exercises the two promises callers lean on: long waits leave the workers free, and destruction
 * finishes what was queued.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace corvelle {
namespace {

TEST(Runtime, BlockingTasksDoNotStarveWorkers) {
  // With a single worker, one wait landing on it would block the task spawned below.
  Runtime rt(1);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> waiting = 0;
  // More long waits than there are workers.
  for (int i = 0; i < 4; ++i) {
    rt.spawn_blocking([&, gate] {
      ++waiting;
      gate.wait();
    });
  }
  std::promise<void> ran;
  rt.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  while (waiting < 4) std::this_thread::yield();  // all four wait at once
  release.set_value();
}

TEST(Runtime, DestructorRunsQueuedTasks) {
  // Declared outside the block, so it outlives the runtime, whose destructor joins before the
  // count is read.
  std::atomic<int> done = 0;
  {
    Runtime rt(2);
    for (int i = 0; i < 100; ++i) rt.spawn([&] { ++done; });
    for (int i = 0; i < 10; ++i) rt.spawn_blocking([&] { ++done; });
  }
  EXPECT_EQ(done, 110);
}

}  // namespace
}  // namespace corvelle
