#include "index/mirror_feed.h"

namespace corvelle {

MirrorFeed::MirrorFeed(LinkState& state) : state_(state), thread_([this] { run(); }) {}

MirrorFeed::~MirrorFeed() { finish(); }

void MirrorFeed::add(std::string id, int64_t rowid, NoteKeys keys, std::vector<ParsedLink> links) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Note{std::move(id), rowid, std::move(keys), std::move(links)});
    wake = idle_;
    idle_ = false;
  }
  // Only a waiting thread needs the wake-up, which costs more than a note.
  if (wake) wake_.notify_one();
}

void MirrorFeed::finish() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void MirrorFeed::run() {
  std::vector<Note> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !closed_) {
        idle_ = true;
        wake_.wait(lock);
      }
      if (queue_.empty()) return;  // closed, and everything is in
      batch.swap(queue_);
    }
    for (Note& n : batch) {
      std::vector<NewLink> links = hold_links(state_, n.links);
      mirror_written(state_, n.id, n.rowid, n.keys, links);
    }
    batch.clear();
  }
}

}  // namespace corvelle
