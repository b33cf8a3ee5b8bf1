// Keeps the link mirror in step on a thread of its own while a rebuild fills
// an empty index, so the one thread that writes the database hands each note
// over and goes on with the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/feed_thread.h"
#include "index/link_state.h"

namespace corvelle {

class MirrorFeed {
 public:
  // The mirror is the feed's alone until finish() returns.
  explicit MirrorFeed(LinkState& state);

  // A note just written under a new identifier, with its links. In the
  // mirror they are what hold_links and mirror_written make of them, in the
  // order the notes were handed over.
  void add(std::string id, int64_t rowid, NoteKeys keys, std::vector<ParsedLink> links);
  // Returns once every note handed over is in the mirror; the feed takes no
  // more notes after it.
  void finish() { thread_.finish(); }

 private:
  struct Note {
    std::string id;
    int64_t rowid;
    NoteKeys keys;
    std::vector<ParsedLink> links;
  };
  FeedThread<Note> thread_;
};

}  // namespace corvelle
