// The index's in-memory mirror of the notes' keys and the links, kept so that
// link resolution only revisits links whose target can have changed. The
// mirror follows every write the indexer makes; a rollback drops it, and the
// next resolution rebuilds it from the database with a full pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/index.h"

namespace corvelle {

// One link as the indexer just inserted it.
struct NewLink {
  int64_t id;
  std::string dst_path_raw;
};

// Each of these does nothing while no mirror is loaded.
void mirror_note_written(Index& index, const std::string& id, int64_t rowid, const std::string& path,
                         const std::optional<std::string>& title, const std::vector<NewLink>& links);
void mirror_note_deleted(Index& index, const std::string& id);
void mirror_note_moved(Index& index, const std::string& id, const std::string& new_path);

// Starts an empty mirror; only valid when the notes and links tables are empty.
void mirror_start_empty(Index& index);

using KeyId = int32_t;
using NoteSlot = int32_t;
constexpr NoteSlot kNoNote = -1;     // dst_note_id is NULL
constexpr NoteSlot kStaleNote = -2;  // dst_note_id names no present note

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
  std::vector<int64_t> pending_links;

  KeyId key(const std::string& text);
  void mark_name_dirty(KeyId k);
  void mark_title_dirty(KeyId k);
};

}  // namespace corvelle
