// The index's in-memory mirror of the notes' keys and the links, kept so that
// link resolution only revisits links whose target can have changed. The
// mirror follows every write the indexer makes; a rollback drops it, and the
// next resolution rebuilds it from the database with a full pass.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/text_keys.h"
#include "parse/note_parser.h"

namespace corvelle {

// One link row of a note being written.
struct NewLink {
  int64_t id;
  bool written;  // false: held back until its target is known (see write_note_links)
};

// Writes a note's links. With a mirror loaded they get their identifiers now
// but reach the table only at the next resolve_links, with their target, so
// no row is written twice; without one they are inserted unresolved.
Result<std::vector<NewLink>> write_note_links(Index& index, const std::string& src_id, std::vector<ParsedLink>& links);

// The keys of a note and its links, computed where the note is read so the
// thread that writes the database does not have to.
struct NoteKeys {
  std::string name;
  std::optional<std::string> title;
  std::vector<LinkKeys> links;  // in the order of the note's links
};
NoteKeys note_keys(std::string_view path, const std::optional<std::string>& title,
                   const std::vector<ParsedLink>& links);

// Each of these does nothing while no mirror is loaded.
void mirror_note_written(Index& index, const std::string& id, int64_t rowid, const NoteKeys& keys,
                         const std::vector<NewLink>& links);
void mirror_note_deleted(Index& index, const std::string& id);
void mirror_note_moved(Index& index, const std::string& id, const std::string& new_path);

struct LinkState;
// The same two steps on a given mirror, for a writer that feeds the mirror
// from another thread (mirror_feed.h): identifiers for the note's links,
// which are held back, then the note and its links in the mirror.
std::vector<NewLink> hold_links(LinkState& s, std::vector<ParsedLink>& links);
void mirror_written(LinkState& s, const std::string& id, int64_t rowid, const NoteKeys& keys,
                    const std::vector<NewLink>& links);

// Starts an empty mirror; only valid when the notes and links tables are empty.
Status mirror_start_empty(Index& index);
// Forgets the mirror inside a transaction that goes on (after a write failed
// part-way), first writing the links it held back, unresolved; the next
// resolve_links then makes a full pass.
Status release_mirror(Index& index);
// Writes the held-back links with their targets as the mirror knows them.
Status write_held_links(Index& index);

using KeyId = int32_t;
using NoteSlot = int32_t;
constexpr NoteSlot kNoNote = -1;     // dst_note_id is NULL
constexpr NoteSlot kStaleNote = -2;  // dst_note_id names no present note
constexpr NoteSlot kUnwritten = -3;  // the row is held back, not in the table yet

struct KeyEntry {
  // Notes claiming this key, by ascending rowid: the first one wins.
  std::vector<std::pair<int64_t, NoteSlot>> name_claims;
  std::vector<std::pair<int64_t, NoteSlot>> title_claims;
  // Links whose name key / full key this is.
  std::vector<int64_t> links_by_name;
  std::vector<int64_t> links_by_full;
  bool name_dirty = false;
  bool title_dirty = false;
};

struct NoteEntry {
  std::string id;
  int64_t rowid = 0;
  KeyId name_key = -1;
  KeyId title_key = -1;  // -1: the title is NULL
  std::vector<int64_t> links;
  bool live = false;
};

struct LinkEntry {
  NoteSlot src = kNoNote;
  KeyId name_key = -1;
  KeyId full_key = -1;
  NoteSlot dst = kNoNote;  // what the database holds now
};

struct LinkState {
  std::unordered_map<std::string, KeyId> key_ids;
  std::vector<KeyEntry> keys;
  std::unordered_map<std::string, NoteSlot> note_slots;
  std::vector<NoteEntry> notes;
  std::vector<NoteSlot> free_slots;
  // Freed in this transaction; reusable only after the next resolution, so a
  // link's stored slot never silently changes meaning.
  std::vector<NoteSlot> released_slots;
  std::unordered_map<int64_t, LinkEntry> links;
  std::vector<KeyId> dirty_keys;
  struct HeldLink {
    std::string dst_path_raw;
    std::string link_text;
    int64_t position;
    bool dropped = false;  // its note was written again or removed meanwhile
  };
  // By ascending id: identifiers are handed out in order.
  std::deque<std::pair<int64_t, HeldLink>> held;
  int64_t next_link_id = 1;

  KeyId key(const std::string& text);
  void mark_name_dirty(KeyId k);
  void mark_title_dirty(KeyId k);
};

}  // namespace corvelle
