// Lists folders ahead of a depth-first walk: when a listing comes back, the
// folders in it that the walk will enter are listed on helper threads, so the
// walk mostly finds its next listing ready instead of waiting on the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "index/vault_walk.h"

namespace corvelle {

class ListingAhead {
 public:
  // `will_enter` says which folder entries the walk's visitor goes into.
  ListingAhead(FolderLister lister, std::function<bool(const WalkEntry&)> will_enter, size_t threads);
  ~ListingAhead();
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  // The lister to give walk_vault: the same listings `lister` gives.
  bool list(const std::filesystem::path& folder, bool is_root, std::vector<WalkEntry>& out);

 private:
  enum class State { Queued, Running, Done, Taken };
  struct Listing {
    State state = State::Queued;
    bool ok = false;
    std::vector<WalkEntry> entries;
  };
  void schedule(const std::vector<WalkEntry>& entries);
  void run();

  FolderLister lister_;
  std::function<bool(const WalkEntry&)> will_enter_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  // Folders to list; the back is the one the walk reaches first.
  std::vector<std::filesystem::path> stack_;
  std::unordered_map<std::string, Listing> listings_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvelle
