// Work produced on helper threads and consumed in order on the caller's:
// reading and parsing notes runs ahead of the single thread that writes the
// database.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvelle {

// Helper threads worth starting on this machine (0 on a single core).
inline size_t prefetch_workers() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min<size_t>(cores - 1, 4);
}

// feed(push) runs on a thread of its own and calls push(job) for each item in
// turn, as it finds them; produce(job) runs on up to `workers` threads, at
// most `ahead` items beyond the one being consumed, and consume(job, result)
// on the calling thread in the order the jobs were pushed. consume returning
// false stops the run (the feed still runs to its end). With no workers, the
// feed runs first and the rest on the caller's thread.
template <class Job, class R, class Feed, class Produce, class Consume>
void ordered_prefetch(size_t workers, size_t ahead, Feed feed, Produce produce, Consume consume) {
  if (workers == 0) {
    std::vector<Job> jobs;
    feed([&jobs](Job job) { jobs.push_back(std::move(job)); });
    for (Job& job : jobs) {
      R r = produce(job);
      if (!consume(job, r)) return;
    }
    return;
  }
  struct Slot {
    std::optional<Job> job;  // until a worker takes it
    std::optional<std::pair<Job, R>> done;
  };
  std::deque<Slot> slots;  // element references survive push_back; all access under m
  std::mutex m;
  std::condition_variable ready, space;
  size_t next = 0, consumed = 0, idle_workers = 0;
  bool consumer_waiting = false, fed = false, stop = false;
  // Wake-ups cost more than the work of one small item, so each side wakes
  // the other only when it really waits: the consumer for the item it needs,
  // idle workers once a quarter of the read-ahead is free again.
  const size_t refill = std::max<size_t>(1, ahead / 4);
  auto work = [&] {
    for (;;) {
      std::optional<Job> job;
      size_t i;
      {
        std::unique_lock lock(m);
        while (!stop && (next >= consumed + ahead || (next >= slots.size() && !fed))) {
          ++idle_workers;
          space.wait(lock);
          --idle_workers;
        }
        if (stop || next >= slots.size()) return;
        i = next++;
        job = std::move(slots[i].job);
        slots[i].job.reset();
      }
      R r = produce(*job);
      std::lock_guard lock(m);
      slots[i].done.emplace(std::move(*job), std::move(r));
      if (consumer_waiting && i == consumed) ready.notify_one();
    }
  };
  std::thread feeder([&] {
    feed([&](Job job) {
      bool wake;
      {
        std::lock_guard lock(m);
        slots.push_back(Slot{std::move(job), std::nullopt});
        wake = idle_workers > 0 && next < consumed + ahead;  // an idle worker may take it now
      }
      if (wake) space.notify_one();
    });
    {
      std::lock_guard lock(m);
      fed = true;
    }
    space.notify_all();
    ready.notify_one();
  });
  std::vector<std::thread> threads;
  for (size_t t = 0; t < workers; ++t) threads.emplace_back(work);
  for (size_t i = 0;; ++i) {
    std::optional<std::pair<Job, R>> item;
    bool wake = false;
    {
      std::unique_lock lock(m);
      while (!(i < slots.size() && slots[i].done) && !(fed && i >= slots.size())) {
        consumer_waiting = true;
        ready.wait(lock);
        consumer_waiting = false;
      }
      if (i >= slots.size()) break;
      item = std::move(slots[i].done);
      slots[i].done.reset();
      consumed = i + 1;
      wake = idle_workers > 0 && consumed + ahead >= next + refill;
    }
    if (wake) space.notify_all();
    if (!consume(item->first, item->second)) break;
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  space.notify_all();
  for (auto& t : threads) t.join();
  feeder.join();
}

}  // namespace corvelle
