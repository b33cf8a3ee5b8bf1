// Keeps the link mirror in step on a thread of its own while a rebuild fills
// an empty index, so the one thread that writes the database hands each note
// over and goes on with the next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/link_state.h"

namespace corvelle {

class MirrorFeed {
 public:
  // The mirror is the feed's alone until finish() returns.
  explicit MirrorFeed(LinkState& state);
  ~MirrorFeed();  // finishes
  MirrorFeed(const MirrorFeed&) = delete;
  MirrorFeed& operator=(const MirrorFeed&) = delete;

  // A note just written under a new identifier, with its links. In the
  // mirror they are what hold_links and mirror_written make of them, in the
  // order the notes were handed over.
  void add(std::string id, int64_t rowid, NoteKeys keys, std::vector<ParsedLink> links);
  // Returns once every note handed over is in the mirror; the feed takes no
  // more notes after it.
  void finish();

 private:
  struct Note {
    std::string id;
    int64_t rowid;
    NoteKeys keys;
    std::vector<ParsedLink> links;
  };
  void run();

  LinkState& state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Note> queue_;
  bool closed_ = false;
  bool idle_ = false;  // the thread waits for work
  std::thread thread_;
};

}  // namespace corvelle
