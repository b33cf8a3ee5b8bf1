// The link mirror (link_state.h) read on threads of its own while a vault
// opens, so that the first write after the opening does not read every note
// and link while it holds the index lock.
//
// The threads read through read-only connections of their own, each in a
// read transaction, so they see the index as last committed and never need
// the index lock. Until a write takes the mirror in, no write may commit a
// change to notes or links: every writer of those rows asks for the mirror
// first (link_mirror), which waits for the reading when it is not done. A
// commit by another connection meanwhile makes the mirror stale; it is then
// dropped, and the next resolution reads the tables itself.
//
// While the rebuild of the opening runs, the notes and the links are read
// by two threads only: on a machine whose processors are busy, every thread
// run beside the opening's own delays it. Once the rebuild is over, or a
// write needs the mirror, more helpers share the links still unread (hurry).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/index.h"
#include "index/link_state.h"

namespace corvelle {

class LinkPreparation {
 public:
  // Starts reading the database file `file`. `after_snapshot`, when given,
  // runs on the thread once its view of the database is fixed, before it
  // reads the rows (tests hold the reading there).
  LinkPreparation(std::string file, std::function<void()> after_snapshot);
  // Stops the reading early and waits for its threads.
  ~LinkPreparation();
  LinkPreparation(const LinkPreparation&) = delete;
  LinkPreparation& operator=(const LinkPreparation&) = delete;

  // Starts more helpers for the links still unread; once is enough, later
  // calls do nothing.
  void hurry();
  // The mirror, once read (hurrying and waiting for it); an error when it
  // could not be.
  Result<std::unique_ptr<LinkState>> take();

 private:
  // The links in id ranges, each read by whichever thread takes it first.
  struct Ranges {
    int64_t first = 1;
    int64_t last = 0;
    uint64_t span = 1;
    size_t count = 0;
    std::vector<LinkChunk> chunks;  // by range, so in id order
    std::vector<Status> read;
    std::atomic<size_t> next{0};
    size_t finished = 0;  // under mutex_
  };

  void run(const std::function<void()>& after_snapshot);
  Result<std::unique_ptr<LinkState>> read_mirror(const std::function<void()>& after_snapshot);
  // Takes ranges until none are left, reading them through `db`, or a
  // connection of its own when null.
  void read_ranges(sqlite3* db);
  void start_helpers(size_t n);  // under mutex_

  const std::string file_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool hurried_ = false;
  bool ranges_ready_ = false;
  bool done_ = false;
  Ranges ranges_;
  std::vector<std::thread> helpers_;
  Result<std::unique_ptr<LinkState>> result_{fail("not read")};
  std::thread thread_;  // last: it starts once the rest exists
};

// Starts a preparation for `index` unless it has a mirror or one is under
// way. Called while the caller holds the index lock (or before the index is
// shared).
Status prepare_link_mirror(Index& index, std::function<void()> after_snapshot = {});

// Hurries the preparation of `index`, if one is under way: the opening no
// longer needs the processor before it.
void hurry_link_mirror(Index& index);

// The index's link mirror, taking in a finished preparation first (and
// waiting for one still reading); null when there is none, and the next
// resolution then reads the tables. Called inside a write transaction.
LinkState* link_mirror(Index& index);

}  // namespace corvelle
