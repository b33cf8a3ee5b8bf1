/*
 * Runs ordered_prefetch with integer jobs and uneven delays, then checks what the consumer saw.
 * fed_run() supplies the feed, producer and consumer and records order, results and read-ahead in
 * a FedRun, which the tests compare across worker counts, window sizes and early stops.
 */
#include "index/ordered_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>

namespace corvelle {
namespace {

struct FedRun {
  std::vector<int> consumed;
  bool ran_too_far_ahead = false;
  bool result_mismatch = false;
};

// Pushes `n` jobs (pausing now and then, as a walk waits on the disk), works
// them with uneven delays, and stops after `stop_after` items when given.
FedRun fed_run(size_t workers, size_t ahead, int n, int stop_after = -1) {
  FedRun run;
  std::atomic<int> started{0};
  // Seeded from the parameters, so a given combination gets the same pauses on every run.
  std::mt19937 rng(static_cast<unsigned>(workers * 131 + ahead * 7 + static_cast<size_t>(n)));
  std::vector<int> pauses(static_cast<size_t>(n));
  for (int& p : pauses) p = static_cast<int>(rng() % 50) == 0 ? 200 : static_cast<int>(rng() % 3) * 20;
  // All threads are joined before this returns, so the callbacks may hold the locals by reference.
  ordered_prefetch<int, int>(
      workers, ahead,
      [&](const std::function<void(int)>& push) {
        for (int i = 0; i < n; ++i) {
          if (pauses[static_cast<size_t>(i)] == 200) std::this_thread::sleep_for(std::chrono::microseconds(200));
          push(i);
        }
      },
      [&](const int& job) {
        // The window moves when an item is taken, just before consume raises `started`, so the
        // count can lag by one. With ahead 3 and `started` still 0, job 3 may already run, but job
        // 4 may not.
        if (job > started.load() + static_cast<int>(ahead)) run.ran_too_far_ahead = true;
        std::this_thread::sleep_for(std::chrono::microseconds(pauses[static_cast<size_t>(job)]));
        return job * 3 + 1;
      },
      [&](const int& job, int& result) {
        started.fetch_add(1);
        if (result != job * 3 + 1) run.result_mismatch = true;
        run.consumed.push_back(job);
        // The default of -1 never equals a size, so such a run goes to the end.
        return static_cast<int>(run.consumed.size()) != stop_after;
      });
  return run;
}

TEST(OrderedPrefetch, ConsumesEveryPushedJobInOrderWithinTheReadAhead) {
  for (size_t workers : {0u, 1u, 4u}) {
    for (size_t ahead : {1u, 3u, 64u}) {
      for (int n : {0, 1, 300}) {
        FedRun run = fed_run(workers, ahead, n);
        std::vector<int> expected(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) expected[static_cast<size_t>(i)] = i;
        EXPECT_EQ(run.consumed, expected) << workers << " workers, ahead " << ahead << ", " << n << " jobs";
        EXPECT_FALSE(run.result_mismatch);
        // Without workers a job is produced right before it is consumed, so there is no read-ahead
        // to bound.
        if (workers > 0) {
          EXPECT_FALSE(run.ran_too_far_ahead) << workers << " workers, ahead " << ahead;
        }
      }
    }
  }
}

TEST(OrderedPrefetch, AConsumerThatStopsEndsTheRunWhileTheFeedGoesOn) {
  for (size_t workers : {0u, 4u}) {
    FedRun run = fed_run(workers, 8, 300, 10);
    ASSERT_EQ(run.consumed.size(), 10u) << workers << " workers";
    // The item on which consume returns false still counts: jobs 0 to 9 make ten.
    EXPECT_EQ(run.consumed.back(), 9);
  }
}

}  // namespace
}  // namespace corvelle
