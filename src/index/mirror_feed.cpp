/*
 * Mirrors queued notes on the feed's thread, in batch order: hold_links runs first because
 * mirror_written needs the links it returns. The LinkState is held by reference.
 */
#include "index/mirror_feed.h"

namespace corvelle {

MirrorFeed::MirrorFeed(LinkState& state)
    : thread_([&state](std::vector<Note>& batch) {
        for (Note& n : batch) {
          std::vector<NewLink> links = hold_links(state, n.links);
          mirror_written(state, n.id, n.rowid, n.keys, links);
        }
      }) {}

void MirrorFeed::add(std::string id, int64_t rowid, NoteKeys keys, std::vector<ParsedLink> links) {
  thread_.add(Note{std::move(id), rowid, std::move(keys), std::move(links)});
}

}  // namespace corvelle
