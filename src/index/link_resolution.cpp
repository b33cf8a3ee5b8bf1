#include "index/link_resolution.h"

#include <algorithm>

#include "index/index_cache.h"
#include "index/link_state.h"
#include "index/sqlite_stmt.h"
#include "index/text_keys.h"

namespace corvelle {

KeyId LinkState::key(const std::string& text) {
  auto [it, inserted] = key_ids.try_emplace(text, static_cast<KeyId>(keys.size()));
  if (inserted) keys.emplace_back();
  return it->second;
}

void LinkState::mark_name_dirty(KeyId k) {
  KeyEntry& e = keys[static_cast<size_t>(k)];
  if (!e.name_dirty && !e.title_dirty) dirty_keys.push_back(k);
  e.name_dirty = true;
}

void LinkState::mark_title_dirty(KeyId k) {
  KeyEntry& e = keys[static_cast<size_t>(k)];
  if (!e.name_dirty && !e.title_dirty) dirty_keys.push_back(k);
  e.title_dirty = true;
}

namespace {

using Claims = std::vector<std::pair<int64_t, NoteSlot>>;

void add_claim(Claims& claims, int64_t rowid, NoteSlot slot) {
  auto at = std::lower_bound(claims.begin(), claims.end(), std::make_pair(rowid, slot));
  claims.insert(at, {rowid, slot});
}

void remove_claim(Claims& claims, int64_t rowid, NoteSlot slot) {
  auto at = std::lower_bound(claims.begin(), claims.end(), std::make_pair(rowid, slot));
  if (at != claims.end() && *at == std::make_pair(rowid, slot)) claims.erase(at);
}

void remove_id(std::vector<int64_t>& ids, int64_t id) {
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return;
  *at = ids.back();
  ids.pop_back();
}

KeyEntry& entry(LinkState& s, KeyId k) { return s.keys[static_cast<size_t>(k)]; }

void attach_link(LinkState& s, int64_t id, NoteSlot src, std::string_view raw, NoteSlot dst) {
  LinkKeys keys = link_keys(raw);
  LinkEntry link{src, s.key(keys.name), s.key(keys.full), dst};
  entry(s, link.name_key).links_by_name.push_back(id);
  entry(s, link.full_key).links_by_full.push_back(id);
  s.links[id] = link;
  if (src != kNoNote) s.notes[static_cast<size_t>(src)].links.push_back(id);
}

void detach_links_of(LinkState& s, NoteSlot slot) {
  NoteEntry& note = s.notes[static_cast<size_t>(slot)];
  for (int64_t id : note.links) {
    auto it = s.links.find(id);
    if (it == s.links.end()) continue;
    remove_id(entry(s, it->second.name_key).links_by_name, id);
    remove_id(entry(s, it->second.full_key).links_by_full, id);
    s.links.erase(it);
  }
  note.links.clear();
}

// Claims the note's keys (and marks them dirty).
void claim_keys(LinkState& s, NoteSlot slot) {
  NoteEntry& n = s.notes[static_cast<size_t>(slot)];
  add_claim(entry(s, n.name_key).name_claims, n.rowid, slot);
  s.mark_name_dirty(n.name_key);
  if (n.title_key >= 0) {
    add_claim(entry(s, n.title_key).title_claims, n.rowid, slot);
    s.mark_title_dirty(n.title_key);
  }
}

void release_keys(LinkState& s, NoteSlot slot) {
  NoteEntry& n = s.notes[static_cast<size_t>(slot)];
  remove_claim(entry(s, n.name_key).name_claims, n.rowid, slot);
  s.mark_name_dirty(n.name_key);
  if (n.title_key >= 0) {
    remove_claim(entry(s, n.title_key).title_claims, n.rowid, slot);
    s.mark_title_dirty(n.title_key);
  }
}

NoteSlot new_slot(LinkState& s) {
  if (!s.free_slots.empty()) {
    NoteSlot slot = s.free_slots.back();
    s.free_slots.pop_back();
    return slot;
  }
  s.notes.emplace_back();
  return static_cast<NoteSlot>(s.notes.size() - 1);
}

NoteSlot target_of(const LinkState& s, const LinkEntry& link) {
  const KeyEntry& by_name = s.keys[static_cast<size_t>(link.name_key)];
  if (!by_name.name_claims.empty()) return by_name.name_claims.front().second;
  const KeyEntry& by_title = s.keys[static_cast<size_t>(link.full_key)];
  if (!by_title.title_claims.empty()) return by_title.title_claims.front().second;
  return kNoNote;
}

// Writes the link's target when it differs from what is stored.
Status settle(Index& index, LinkState& s, int64_t id, LinkEntry& link) {
  NoteSlot dst = target_of(s, link);
  if (dst == link.dst) return {};
  auto stmt = cached_stmt(index, "UPDATE links SET dst_note_id = ?1 WHERE id = ?2");
  if (!stmt) return std::move(stmt).take_error();
  if (dst == kNoNote) {
    stmt->bind_null(1);
  } else {
    stmt->bind(1, s.notes[static_cast<size_t>(dst)].id);
  }
  stmt->bind(2, id);
  if (Status r = stmt->run(); !r) return r;
  link.dst = dst;
  return {};
}

// Reads every note and link, then settles every link.
Status full_resolution(Index& index) {
  auto state = std::make_unique<LinkState>();
  LinkState& s = *state;
  {
    auto notes = one_off_stmt(index.db(), "SELECT rowid, id, path, title FROM notes ORDER BY rowid");
    if (!notes) return std::move(notes).take_error();
    for (;;) {
      auto row = notes->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      NoteSlot slot = new_slot(s);
      NoteEntry& n = s.notes[static_cast<size_t>(slot)];
      n.rowid = notes->int_at(0);
      n.id = notes->text_at(1);
      n.name_key = s.key(note_name_key(notes->text_at(2)));
      n.title_key = notes->is_null(3) ? -1 : s.key(unicode_lower(notes->text_at(3)));
      n.live = true;
      s.note_slots[n.id] = slot;
      // Rows come by ascending rowid, so appending keeps the claims ordered.
      entry(s, n.name_key).name_claims.emplace_back(n.rowid, slot);
      if (n.title_key >= 0) entry(s, n.title_key).title_claims.emplace_back(n.rowid, slot);
    }
  }
  {
    auto links = one_off_stmt(index.db(), "SELECT id, src_note_id, dst_path_raw, dst_note_id FROM links");
    if (!links) return std::move(links).take_error();
    for (;;) {
      auto row = links->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      auto src = s.note_slots.find(links->text_at(1));
      NoteSlot dst = kNoNote;
      if (!links->is_null(3)) {
        auto d = s.note_slots.find(links->text_at(3));
        dst = d == s.note_slots.end() ? kStaleNote : d->second;
      }
      attach_link(s, links->int_at(0), src == s.note_slots.end() ? kNoNote : src->second, links->text_at(2), dst);
    }
  }
  for (auto& [id, link] : s.links) {
    if (Status r = settle(index, s, id, link); !r) return r;
  }
  for (KeyEntry& k : s.keys) k.name_dirty = k.title_dirty = false;
  s.dirty_keys.clear();
  index.cache().links = std::move(state);
  return {};
}

Status settle_ids(Index& index, LinkState& s, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    auto it = s.links.find(id);
    if (it == s.links.end()) continue;
    if (Status r = settle(index, s, id, it->second); !r) return r;
  }
  return {};
}

}  // namespace

void mirror_start_empty(Index& index) { index.cache().links = std::make_unique<LinkState>(); }

void mirror_note_written(Index& index, const std::string& id, int64_t rowid, const std::string& path,
                         const std::optional<std::string>& title, const std::vector<NewLink>& links) {
  LinkState* state = index.cache().links.get();
  if (!state) return;
  LinkState& s = *state;
  KeyId name_key = s.key(note_name_key(path));
  KeyId title_key = title ? s.key(unicode_lower(*title)) : -1;
  auto found = s.note_slots.find(id);
  NoteSlot slot;
  if (found == s.note_slots.end()) {
    slot = new_slot(s);
    NoteEntry& n = s.notes[static_cast<size_t>(slot)];
    n = NoteEntry{id, rowid, name_key, title_key, {}, true};
    s.note_slots[id] = slot;
    claim_keys(s, slot);
  } else {
    slot = found->second;
    NoteEntry& n = s.notes[static_cast<size_t>(slot)];
    if (n.rowid != rowid || n.name_key != name_key || n.title_key != title_key) {
      release_keys(s, slot);
      n.rowid = rowid;
      n.name_key = name_key;
      n.title_key = title_key;
      claim_keys(s, slot);
    }
    detach_links_of(s, slot);
  }
  for (const NewLink& link : links) {
    attach_link(s, link.id, slot, link.dst_path_raw, kNoNote);
    s.pending_links.push_back(link.id);
  }
}

void mirror_note_deleted(Index& index, const std::string& id) {
  LinkState* state = index.cache().links.get();
  if (!state) return;
  LinkState& s = *state;
  auto found = s.note_slots.find(id);
  if (found == s.note_slots.end()) return;
  NoteSlot slot = found->second;
  release_keys(s, slot);
  detach_links_of(s, slot);
  s.notes[static_cast<size_t>(slot)] = NoteEntry{};
  s.note_slots.erase(found);
  s.released_slots.push_back(slot);
}

void mirror_note_moved(Index& index, const std::string& id, const std::string& new_path) {
  LinkState* state = index.cache().links.get();
  if (!state) return;
  LinkState& s = *state;
  auto found = s.note_slots.find(id);
  if (found == s.note_slots.end()) return;
  NoteEntry& n = s.notes[static_cast<size_t>(found->second)];
  KeyId name_key = s.key(note_name_key(new_path));
  if (name_key == n.name_key) return;
  remove_claim(entry(s, n.name_key).name_claims, n.rowid, found->second);
  s.mark_name_dirty(n.name_key);
  n.name_key = name_key;
  add_claim(entry(s, n.name_key).name_claims, n.rowid, found->second);
  s.mark_name_dirty(n.name_key);
}

Status resolve_links(Index& index) {
  LinkState* state = index.cache().links.get();
  if (!state) return full_resolution(index);
  LinkState& s = *state;
  for (KeyId k : s.dirty_keys) {
    KeyEntry& e = entry(s, k);
    // A change of who claims a name affects the links by that name; a change
    // of who claims a title affects links whose whole target is that title
    // (they fall back to it when no name matches).
    if (e.name_dirty) {
      if (Status r = settle_ids(index, s, e.links_by_name); !r) return r;
    }
    if (e.title_dirty) {
      if (Status r = settle_ids(index, s, e.links_by_full); !r) return r;
    }
  }
  if (Status r = settle_ids(index, s, s.pending_links); !r) return r;
  for (KeyId k : s.dirty_keys) entry(s, k).name_dirty = entry(s, k).title_dirty = false;
  s.dirty_keys.clear();
  s.pending_links.clear();
  s.free_slots.insert(s.free_slots.end(), s.released_slots.begin(), s.released_slots.end());
  s.released_slots.clear();
  return {};
}

}  // namespace corvelle
