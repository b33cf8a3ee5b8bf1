// The index's in-memory mirror of the notes' keys and the links, kept so that
// link resolution only revisits links whose target can have changed. The
// mirror follows every write the indexer makes; a rollback drops it, and the
// next resolution rebuilds it from the database with a full pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/flat_tables.h"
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

// Reads every note and link of `db` into a new mirror, each link with the
// target the table holds. A link whose stored target differs from the one
// the notes give it is marked, so the next resolution writes it: taking the
// mirror in and resolving then leaves the rows a full pass leaves. `stop`,
// when set, ends the reading early with an error.
Result<std::unique_ptr<LinkState>> load_mirror(sqlite3* db, const std::atomic<bool>* stop);

// The steps of load_mirror, for a reader that spreads them over several
// connections and threads: the notes into the mirror; the links with ids in
// [first_id, last_id] into a chunk, their texts numbered as they came; then
// the chunks, in id order, into the mirror.
struct LinkChunk {
  TextNumbers keys;
  TextNumbers sources;  // identifiers of the linking notes
  std::string targets;  // the stored targets, one after the other
  static constexpr uint32_t kNull = UINT32_MAX;
  struct Row {
    int64_t id;
    int32_t src;   // in sources
    int32_t name;  // in keys
    int32_t full;
    size_t dst_at;        // in targets
    uint32_t dst_length;  // kNull: NULL
  };
  std::vector<Row> rows;
};
Status read_mirror_notes(sqlite3* db, const std::atomic<bool>* stop, LinkState& s);
Status read_mirror_links(sqlite3* db, int64_t first_id, int64_t last_id, const std::atomic<bool>* stop, LinkChunk& out);
void enter_mirror_links(LinkState& s, std::vector<LinkChunk>& chunks);
// The lowest and highest link id (1 and 0 when there are none).
Result<std::pair<int64_t, int64_t>> link_id_range(sqlite3* db);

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

// Hashing for maps keyed by text that are searched with views of it, such
// as the column text SQLite hands over, without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

struct LinkState {
  TextNumbers key_ids;  // key text -> KeyId
  std::vector<KeyEntry> keys;
  TextMap<NoteSlot> note_slots;
  std::vector<NoteEntry> notes;
  std::vector<NoteSlot> free_slots;
  // Freed in this transaction; reusable only after the next resolution, so a
  // link's stored slot never silently changes meaning.
  std::vector<NoteSlot> released_slots;
  IdTable<LinkEntry> links;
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

  KeyId key(std::string_view text);
  void mark_name_dirty(KeyId k);
  void mark_title_dirty(KeyId k);
};

}  // namespace corvelle
