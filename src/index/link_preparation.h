// The link mirror (link_state.h) read on threads of its own while a vault
// opens, so that the first write after the opening does not read every note
// and link while it holds the index lock.
//
// The threads read through read-only connections of their own, each in a
// read transaction, so they see the index as last committed and never need
// the index lock. Until a write takes the mirror in, no write may commit a
// change to notes or links: every writer of those rows asks for the mirror
// first (link_mirror), which waits for the thread when it is still reading.
// A commit by another connection meanwhile makes the mirror stale; it is
// then dropped, and the next resolution reads the tables itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "index/index.h"
#include "index/link_state.h"

namespace corvelle {

class LinkPreparation {
 public:
  // Starts reading the database file `file`. `after_snapshot`, when given,
  // runs on the thread once its view of the database is fixed, before it
  // reads the rows (tests hold the reading there).
  LinkPreparation(std::string file, std::function<void()> after_snapshot);
  // Stops the reading early and waits for the thread.
  ~LinkPreparation();
  LinkPreparation(const LinkPreparation&) = delete;
  LinkPreparation& operator=(const LinkPreparation&) = delete;

  // The mirror, once read (waiting for it); an error when it could not be.
  Result<std::unique_ptr<LinkState>> take();

 private:
  void run(const std::string& file, const std::function<void()>& after_snapshot);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  Result<std::unique_ptr<LinkState>> result_{fail("not read")};
  std::thread thread_;  // last: it starts once the rest exists
};

// Starts a preparation for `index` unless it has a mirror or one is under
// way. Called while the caller holds the index lock (or before the index is
// shared).
Status prepare_link_mirror(Index& index, std::function<void()> after_snapshot = {});

// The index's link mirror, taking in a finished preparation first (and
// waiting for one still reading); null when there is none, and the next
// resolution then reads the tables. Called inside a write transaction.
LinkState* link_mirror(Index& index);

}  // namespace corvelle
