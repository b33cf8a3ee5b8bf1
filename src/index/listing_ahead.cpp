/*
 * Runs a folder lister on helper threads and hands the results to a single walking thread. Each
 * successful list() call queues the subfolders to be entered; a later call for one of them takes
 * the finished result, waits for a running one, or lists it itself. One mutex guards the stack,
 * the map and the stop flag, and is released around lister calls.
 */
#include "index/listing_ahead.h"

namespace corvelle {
namespace fs = std::filesystem;

ListingAhead::ListingAhead(FolderLister lister, std::function<bool(const WalkEntry&)> will_enter, size_t threads)
    : lister_(std::move(lister)), will_enter_(std::move(will_enter)) {
  // The helpers start using the other members at once; threads_ is declared last, so those are
  // already constructed.
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ListingAhead::~ListingAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Queued folders are abandoned, but a listing in progress must return before join can.
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool ListingAhead::list(const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
  bool ready = false, ok = false;
  {
    std::unique_lock lock(mutex_);
    auto it = listings_.find(folder.native());
    if (it != listings_.end()) {
      if (it->second.state == State::Queued) {
        it->second.state = State::Taken;  // not started yet: listed here, without waiting
      } else {
        // `it` survives the wait because only this thread inserts or erases entries.
        done_.wait(lock, [&] { return it->second.state == State::Done; });
        ok = it->second.ok;
        out = std::move(it->second.entries);
        ready = true;
      }
      listings_.erase(it);
    }
  }
  if (!ready) ok = lister_(folder, is_root, out);
  if (ok) schedule(out);
  return ok;
}

void ListingAhead::schedule(const std::vector<WalkEntry>& entries) {
  if (threads_.empty()) return;
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    // Pushed last to first, so the walk's next folder is on top.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (e->kind != WalkEntry::Kind::Folder || !e->examined || !will_enter_(*e)) continue;
      // A path that already has a listing is not queued twice.
      if (!listings_.try_emplace(e->path.native()).second) continue;
      stack_.push_back(e->path);
      any = true;
    }
  }
  if (any) work_.notify_all();
}

void ListingAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !stack_.empty(); });
    if (stop_) return;
    fs::path folder = std::move(stack_.back());
    stack_.pop_back();
    auto it = listings_.find(folder.native());
    if (it == listings_.end() || it->second.state != State::Queued) continue;  // the walk took it
    it->second.state = State::Running;
    lock.unlock();
    std::vector<WalkEntry> entries;
    bool ok = lister_(folder, false, entries);
    // The map may have rehashed while unlocked, invalidating `it`, hence the second lookup.
    lock.lock();
    // The entry stays where it is: only the walk erases it, and only once Done.
    Listing& listing = listings_.at(folder.native());
    listing.ok = ok;
    listing.entries = std::move(entries);
    listing.state = State::Done;
    done_.notify_all();
  }
}

}  // namespace corvelle
