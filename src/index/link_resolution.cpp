/*
 * Keeps a mirror of notes and links in memory and uses it to store, for each link row, the note it
 * points at. A mirror is filled from the tables by reading the notes, then the links into chunks,
 * then entering the chunks. After that, note writes, moves and deletions change it in step with
 * the tables and mark the keys whose claims moved. Resolution settles the links listed under those
 * dirty keys and then inserts the rows held back. For one note, its links get their ids first,
 * then the mirror is told of the note, and resolution comes last. Without a mirror, link rows go
 * in with a null target and resolution loads everything.
 */
#include "index/link_resolution.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "index/index_cache.h"
#include "index/link_preparation.h"
#include "index/link_state.h"
#include "index/sqlite_stmt.h"
#include "index/text_keys.h"

namespace corvelle {

// The number of a text doubles as its index in `keys`, so an entry is added exactly when the text
// is new. Growing may move the entries: hold no KeyEntry reference across a call.
KeyId LinkState::key(std::string_view text) {
  bool added = false;
  KeyId k = key_ids.number(text, &added);
  if (added) keys.emplace_back();
  return k;
}

void LinkState::mark_name_dirty(KeyId k) {
  KeyEntry& e = keys[static_cast<size_t>(k)];
  // Both flags share one list, so a key marked for its name and then for its title still enters
  // `dirty_keys` once.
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

// Claims stay sorted by rowid, so the front one belongs to the earliest-indexed note. With claims
// at rowids 3 and 9, a claim at 5 goes between them and the winner is still 3.
void add_claim(Claims& claims, int64_t rowid, NoteSlot slot) {
  auto at = std::lower_bound(claims.begin(), claims.end(), std::make_pair(rowid, slot));
  claims.insert(at, {rowid, slot});
}

// Finds the claim by the rowid it was made with, so a claim must be removed before the note's
// rowid is changed. An absent claim is ignored.
void remove_claim(Claims& claims, int64_t rowid, NoteSlot slot) {
  auto at = std::lower_bound(claims.begin(), claims.end(), std::make_pair(rowid, slot));
  if (at != claims.end() && *at == std::make_pair(rowid, slot)) claims.erase(at);
}

// Does not keep the order: the last id fills the hole. Removing 4 from {4, 7, 9} leaves {9, 7}.
void remove_id(std::vector<int64_t>& ids, int64_t id) {
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return;
  *at = ids.back();
  ids.pop_back();
}

KeyEntry& entry(LinkState& s, KeyId k) { return s.keys[static_cast<size_t>(k)]; }

void attach_link(LinkState& s, int64_t id, NoteSlot src, const LinkKeys& keys, NoteSlot dst) {
  // Both keys are numbered before any entry is touched, because numbering can grow `keys`.
  LinkEntry link{src, s.key(keys.name), s.key(keys.full), dst};
  entry(s, link.name_key).links_by_name.push_back(id);
  entry(s, link.full_key).links_by_full.push_back(id);
  s.links[id] = link;
  // A link whose source is not among the notes is still listed under its keys, but belongs to no
  // note's list.
  if (src != kNoNote) s.notes[static_cast<size_t>(src)].links.push_back(id);
}

// Takes the note's links out of the key lists and the id table, so that its new links can be
// attached or its slot given up.
void detach_links_of(LinkState& s, NoteSlot slot) {
  NoteEntry& note = s.notes[static_cast<size_t>(slot)];
  for (int64_t id : note.links) {
    LinkEntry* link = s.links.find(id);
    if (!link) continue;
    remove_id(entry(s, link->name_key).links_by_name, id);
    remove_id(entry(s, link->full_key).links_by_full, id);
    // An unwritten link still has its row waiting in `held`. It is flagged there rather than
    // erased, and the writing skips it. The binary search relies on ids being handed out in
    // ascending order.
    if (link->dst == kUnwritten) {
      auto held = std::lower_bound(s.held.begin(), s.held.end(), id,
                                   [](const auto& h, int64_t want) { return h.first < want; });
      if (held != s.held.end() && held->first == id) held->second.dropped = true;
    }
    s.links.erase(id);
  }
  note.links.clear();
}

// Claims the note's keys (and marks them dirty).
void claim_keys(LinkState& s, NoteSlot slot) {
  NoteEntry& n = s.notes[static_cast<size_t>(slot)];
  add_claim(entry(s, n.name_key).name_claims, n.rowid, slot);
  s.mark_name_dirty(n.name_key);
  // A negative title key means the note has no title, so it claims none.
  if (n.title_key >= 0) {
    add_claim(entry(s, n.title_key).title_claims, n.rowid, slot);
    s.mark_title_dirty(n.title_key);
  }
}

// Works from the rowid and keys stored in the note, so it must run before they are overwritten.
// Marking the keys dirty sends the links by them to the next claimant, or to none.
void release_keys(LinkState& s, NoteSlot slot) {
  NoteEntry& n = s.notes[static_cast<size_t>(slot)];
  remove_claim(entry(s, n.name_key).name_claims, n.rowid, slot);
  s.mark_name_dirty(n.name_key);
  if (n.title_key >= 0) {
    remove_claim(entry(s, n.title_key).title_claims, n.rowid, slot);
    s.mark_title_dirty(n.title_key);
  }
}

// Prefers a slot freed by an earlier resolution. Otherwise `notes` grows, which may move its
// entries, so references to notes have to be taken after this call.
NoteSlot new_slot(LinkState& s) {
  if (!s.free_slots.empty()) {
    NoteSlot slot = s.free_slots.back();
    s.free_slots.pop_back();
    return slot;
  }
  s.notes.emplace_back();
  return static_cast<NoteSlot>(s.notes.size() - 1);
}

// Any name claim beats every title claim, whatever the rowids. If x.md titled "Plan" has rowid 1
// and Plan.md has rowid 2, [[plan]] goes to Plan.md.
NoteSlot target_of(const LinkState& s, const LinkEntry& link) {
  const KeyEntry& by_name = s.keys[static_cast<size_t>(link.name_key)];
  if (!by_name.name_claims.empty()) return by_name.name_claims.front().second;
  const KeyEntry& by_title = s.keys[static_cast<size_t>(link.full_key)];
  if (!by_title.title_claims.empty()) return by_title.title_claims.front().second;
  return kNoNote;
}

// Writes the link's target when it differs from what is stored.
Status settle(Index& index, LinkState& s, int64_t id, LinkEntry& link) {
  if (link.dst == kUnwritten) return {};  // written with its target later
  NoteSlot dst = target_of(s, link);
  // `dst` is what the row is known to hold. A link marked kStaleNote matches no result of
  // target_of, so its row is written.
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
  // Set after the update has succeeded, so that a failed one does not leave the mirror claiming a
  // target the row lacks.
  link.dst = dst;
  return {};
}

Result<int64_t> next_link_id(Index& index) {
  // An empty table has no maximum, so coalesce makes the first id 0 + 1 = 1.
  auto stmt = one_off_stmt(index.db(), "SELECT coalesce(max(id), 0) + 1 FROM links");
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return stmt->int_at(0);
}

constexpr const char* kInsertLink =
    "INSERT INTO links (id, src_note_id, dst_note_id, dst_path_raw, link_text, position) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

Status insert_link(Index& index, int64_t id, const std::string& src, const LinkState::HeldLink& link,
                   const std::string* dst) {
  auto stmt = cached_stmt(index, kInsertLink);
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, id).bind_static(2, src);
  if (dst) {
    stmt->bind_static(3, *dst);
  } else {
    stmt->bind_null(3);
  }
  stmt->bind_static(4, link.dst_path_raw).bind_static(5, link.link_text).bind(6, link.position);
  return stmt->run();
}

// The view points into SQLite's own buffer and ends with the next step of the statement. NULL and
// empty text both give an empty view; where the difference matters, the callers check the column
// type first.
std::string_view column_view(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : std::string_view();
}

// Looks at the flag once in 4096 rows; counting from 1, the first look is at row 4096. A null flag
// means the reading cannot be stopped.
bool stopped(const std::atomic<bool>* stop, size_t row) {
  return stop && (row & 4095) == 0 && stop->load(std::memory_order_relaxed);
}

// For aggregates, which give a row even over an empty table; the column is read without testing
// that a row came.
Result<int64_t> single_int(sqlite3* db, const char* sql) {
  auto stmt = one_off_stmt(db, sql);
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return stmt->int_at(0);
}

}  // namespace

// Fills a fresh state and must finish before the links are entered, since those look up their
// sources and targets among these notes. No key is marked dirty here: links whose stored target
// disagrees do that later.
Status read_mirror_notes(sqlite3* db, const std::atomic<bool>* stop, LinkState& s) {
  auto count = single_int(db, "SELECT count(*) FROM notes");
  if (!count) return std::move(count).take_error();
  s.notes.reserve(static_cast<size_t>(*count));
  s.note_slots.reserve(static_cast<size_t>(*count));
  // A name and a title per note, and as many again for targets no note claims.
  s.keys.reserve(static_cast<size_t>(*count) * 4);
  s.key_ids.reserve(static_cast<size_t>(*count) * 4);
  auto notes = one_off_stmt(db, "SELECT rowid, id, path, title FROM notes ORDER BY rowid");
  if (!notes) return std::move(notes).take_error();
  sqlite3_stmt* st = notes->raw();
  for (size_t row = 1;; ++row) {
    if (stopped(stop, row)) return fail("stopped");
    auto more = notes->step();
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    NoteSlot slot = new_slot(s);
    NoteEntry& n = s.notes[static_cast<size_t>(slot)];
    n.rowid = sqlite3_column_int64(st, 0);
    n.id = column_view(st, 1);
    n.name_key = s.key(note_name_key(column_view(st, 2)));
    // A NULL title gets no key, while an empty one is a key like any other.
    n.title_key = sqlite3_column_type(st, 3) == SQLITE_NULL ? -1 : s.key(unicode_lower(column_view(st, 3)));
    n.live = true;
    s.note_slots.emplace(n.id, slot);
    // Rows come by ascending rowid, so appending keeps the claims ordered.
    entry(s, n.name_key).name_claims.emplace_back(n.rowid, slot);
    if (n.title_key >= 0) entry(s, n.title_key).title_claims.emplace_back(n.rowid, slot);
  }
}

// Numbers keys and sources within the chunk alone, so several threads can each fill a chunk
// without sharing anything. enter_mirror_links turns these numbers into the mirror's own.
Status read_mirror_links(sqlite3* db, int64_t first_id, int64_t last_id, const std::atomic<bool>* stop,
                         LinkChunk& out) {
  auto links =
      one_off_stmt(db, "SELECT id, src_note_id, dst_path_raw, dst_note_id FROM links WHERE id BETWEEN ?1 AND ?2");
  if (!links) return std::move(links).take_error();
  links->bind(1, first_id).bind(2, last_id);
  sqlite3_stmt* st = links->raw();
  // A note's links were written together, so they mostly come one after
  // the other: the source is numbered once for the run of them.
  std::string last_src;
  int32_t src = -1;
  LinkKeys keys;
  for (size_t row = 1;; ++row) {
    if (stopped(stop, row)) return fail("stopped");
    auto more = links->step();
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    std::string_view src_id = column_view(st, 1);
    // The first row is tested apart because `last_src` starts empty: a first source that is itself
    // empty would otherwise keep the number -1.
    if (row == 1 || src_id != last_src) {
      last_src.assign(src_id);
      src = out.sources.number(src_id);
    }
    link_keys(column_view(st, 2), keys);
    // Most targets have no folder part and no ".md": both keys are one.
    int32_t name = out.keys.number(keys.name);
    int32_t full = keys.full == keys.name ? name : out.keys.number(keys.full);
    // Kept as text: it is only compared with the target the notes give.
    size_t dst_at = out.targets.size();
    // Keeps a NULL target apart from an empty one, whose length is 0. The start is stored as an
    // offset because `targets` moves as it grows: after a first target of 36 bytes, the second
    // starts at 36.
    uint32_t dst_length = LinkChunk::kNull;
    if (sqlite3_column_type(st, 3) != SQLITE_NULL) {
      std::string_view dst = column_view(st, 3);
      dst_length = static_cast<uint32_t>(dst.size());
      out.targets.append(dst);
    }
    out.rows.push_back(LinkChunk::Row{sqlite3_column_int64(st, 0), src, name, full, dst_at, dst_length});
  }
}

// Merges the chunks into a state that already holds the notes, and empties them on the way. Chunks
// in id order give lists in id order.
void enter_mirror_links(LinkState& s, std::vector<LinkChunk>& chunks) {
  // What the rows consult, kept small and together: the first name and
  // title claimant of each key.
  std::vector<std::pair<NoteSlot, NoteSlot>> winners(s.keys.size(), {kNoNote, kNoNote});
  for (size_t k = 0; k < s.keys.size(); ++k) {
    if (!s.keys[k].name_claims.empty()) winners[k].first = s.keys[k].name_claims.front().second;
    if (!s.keys[k].title_claims.empty()) winners[k].second = s.keys[k].title_claims.front().second;
  }
  struct Row {
    int64_t id;
    NoteSlot src;
    KeyId name;
    KeyId full;
    NoteSlot dst;
  };
  std::vector<Row> rows;
  size_t total = 0;
  for (const LinkChunk& c : chunks) total += c.rows.size();
  rows.reserve(total);
  std::vector<KeyId> key_map;
  std::vector<NoteSlot> note_map;
  // The notes' identifiers one after the other, for the comparisons.
  std::string ids;
  // Start and length of each slot's identifier in `ids`, in slot order, so a slot number indexes
  // it directly.
  std::vector<std::pair<size_t, size_t>> id_spans;
  id_spans.reserve(s.notes.size());
  for (const NoteEntry& n : s.notes) {
    id_spans.emplace_back(ids.size(), n.id.size());
    ids += n.id;
  }
  auto id_of = [&](NoteSlot slot) {
    auto [at, length] = id_spans[static_cast<size_t>(slot)];
    return std::string_view(ids).substr(at, length);
  };
  for (LinkChunk& c : chunks) {
    key_map.resize(c.keys.size());
    for (size_t k = 0; k < c.keys.size(); ++k) {
      key_map[k] = s.key(c.keys.text(static_cast<int32_t>(k)));
      // Keys are numbered in sequence, so a new one equals the present length of `winners`: with
      // 10 keys known it gets 10, and the entry added here is number 10. Links by texts no note
      // claims need this, or the lookup below would run past the end.
      if (static_cast<size_t>(key_map[k]) == winners.size()) winners.emplace_back(kNoNote, kNoNote);  // no claimant
    }
    note_map.resize(c.sources.size());
    for (size_t n = 0; n < c.sources.size(); ++n) {
      auto found = s.note_slots.find(c.sources.text(static_cast<int32_t>(n)));
      // A link whose source is not among the notes is kept, without a source.
      note_map[n] = found == s.note_slots.end() ? kNoNote : found->second;
    }
    for (const LinkChunk::Row& r : c.rows) {
      KeyId name = key_map[static_cast<size_t>(r.name)];
      KeyId full = key_map[static_cast<size_t>(r.full)];
      NoteSlot target = winners[static_cast<size_t>(name)].first;
      // The same order as target_of: the name first, then the whole target against the titles.
      if (target == kNoNote) target = winners[static_cast<size_t>(full)].second;
      // A stored target that is not the one the notes give (or names no
      // note) is marked below, for the next resolution to write.
      bool agrees =
          r.dst_length == LinkChunk::kNull
              ? target == kNoNote
              : target != kNoNote && std::string_view(c.targets).substr(r.dst_at, r.dst_length) == id_of(target);
      rows.push_back(Row{r.id, note_map[static_cast<size_t>(r.src)], name, full, agrees ? target : kStaleNote});
    }
    // Gives up the chunk's rows and texts before the next one is translated, so both forms of all
    // links are not held at once.
    c = LinkChunk{};
  }
  // Entered once the length of every list they go into is known: a vault's
  // links land in tens of thousands of short lists.
  std::vector<uint32_t> by_name(s.keys.size()), by_full(s.keys.size()), of_note(s.notes.size());
  for (const Row& r : rows) {
    ++by_name[static_cast<size_t>(r.name)];
    ++by_full[static_cast<size_t>(r.full)];
    if (r.src != kNoNote) ++of_note[static_cast<size_t>(r.src)];
  }
  for (size_t k = 0; k < s.keys.size(); ++k) {
    s.keys[k].links_by_name.reserve(by_name[k]);
    s.keys[k].links_by_full.reserve(by_full[k]);
  }
  for (size_t n = 0; n < s.notes.size(); ++n) s.notes[n].links.reserve(of_note[n]);
  // The table of links by id on a thread of its own: it shares nothing with
  // the lists.
  std::thread by_id([&] {
    s.links.reserve(rows.size());
    for (const Row& r : rows) s.links[r.id] = LinkEntry{r.src, r.name, r.full, r.dst};
  });
  for (const Row& r : rows) {
    entry(s, r.name).links_by_name.push_back(r.id);
    entry(s, r.full).links_by_full.push_back(r.id);
    if (r.src != kNoNote) s.notes[static_cast<size_t>(r.src)].links.push_back(r.id);
    // The name key is enough even when a title decides the target: the link is listed under its
    // name, and settling it looks at names and titles both.
    if (r.dst == kStaleNote) s.mark_name_dirty(r.name);
  }
  // The thread uses `rows` and `s` by reference, so it has to end before this returns.
  by_id.join();
}

Result<std::pair<int64_t, int64_t>> link_id_range(sqlite3* db) {
  // Each on its own, so that SQLite reads only one end of the table.
  std::pair<int64_t, int64_t> range{1, 0};
  for (auto [sql, end] :
       {std::pair{"SELECT min(id) FROM links", &range.first}, {"SELECT max(id) FROM links", &range.second}}) {
    auto stmt = one_off_stmt(db, sql);
    if (!stmt) return std::move(stmt).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    // Over an empty table min and max give one row holding NULL, which leaves the default in
    // place.
    if (*row && !stmt->is_null(0)) *end = stmt->int_at(0);
  }
  return range;
}

// Reads everything through one connection, with all links in a single chunk. It only reads: wrong
// stored targets come out as dirty keys for resolve_dirty to write.
Result<std::unique_ptr<LinkState>> load_mirror(sqlite3* db, const std::atomic<bool>* stop) {
  auto state = std::make_unique<LinkState>();
  if (Status r = read_mirror_notes(db, stop, *state); !r) return std::move(r).take_error();
  auto range = link_id_range(db);
  if (!range) return std::move(range).take_error();
  std::vector<LinkChunk> chunks(1);
  if (Status r = read_mirror_links(db, range->first, range->second, stop, chunks[0]); !r) {
    return std::move(r).take_error();
  }
  enter_mirror_links(*state, chunks);
  state->next_link_id = range->second + 1;
  return state;
}

namespace {

Status resolve_dirty(Index& index, LinkState& s);

// Reads every note and link, then settles every link whose target changes.
Status full_resolution(Index& index) {
  auto loaded = load_mirror(index.db(), nullptr);
  if (!loaded) return std::move(loaded).take_error();
  // Kept in the cache, so that later resolutions can work from dirty keys instead of reading the
  // tables again.
  index.cache().links = std::move(loaded).value();
  return resolve_dirty(index, *index.cache().links);
}

Status settle_ids(Index& index, LinkState& s, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    LinkEntry* link = s.links.find(id);
    // An id with no entry in the mirror is passed over.
    if (!link) continue;
    if (Status r = settle(index, s, id, *link); !r) return r;
  }
  return {};
}

}  // namespace

// Reads no notes or links, so it fits an index whose tables hold none. Only the next id is taken
// from the table.
Status mirror_start_empty(Index& index) {
  auto state = std::make_unique<LinkState>();
  auto next = next_link_id(index);
  if (!next) return std::move(next).take_error();
  state->next_link_id = *next;
  index.cache().links = std::move(state);
  return {};
}

Result<std::vector<NewLink>> write_note_links(Index& index, const std::string& src_id, std::vector<ParsedLink>& links) {
  std::vector<NewLink> out;
  out.reserve(links.size());
  LinkState* state = link_mirror(index);
  // With a mirror no row is inserted yet. The links get their ids now and their rows at the
  // resolution, with the target already in place, which saves an update for each.
  if (state) return hold_links(*state, links);
  for (ParsedLink& link : links) {
    auto stmt = cached_stmt(index,
                            "INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, link_text, position) "
                            "VALUES (?1, NULL, ?2, ?3, ?4)");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, src_id).bind(2, link.dst_path_raw).bind(3, link.link_text).bind(4, link.position);
    if (Status s = stmt->run(); !s) return std::move(s).take_error();
    // Read directly after the insert, as the next insert on this connection replaces it. `true`
    // records that the row exists, with a null target.
    out.push_back(NewLink{sqlite3_last_insert_rowid(index.db()), true});
  }
  return out;
}

// Moves the texts out of `links`, so note_keys must have read them before. Ids only grow, which
// keeps `held` sorted for the search in detach_links_of.
std::vector<NewLink> hold_links(LinkState& s, std::vector<ParsedLink>& links) {
  std::vector<NewLink> out;
  out.reserve(links.size());
  for (ParsedLink& link : links) {
    int64_t id = s.next_link_id++;
    out.push_back(NewLink{id, false});
    s.held.emplace_back(id,
                        LinkState::HeldLink{std::move(link.dst_path_raw), std::move(link.link_text), link.position});
  }
  return out;
}

// Rows per statement when many links are written at once: one statement
// step per row costs more than the row.
constexpr size_t kLinkBatch = 64;

// Built on the first call and kept, so the pointer stays valid. A full batch binds 64 * 6 = 384
// values.
const char* batch_insert_sql() {
  static const std::string sql = multi_row_insert(
      "INSERT INTO links (id, src_note_id, dst_note_id, dst_path_raw, link_text, position)", 6, kLinkBatch);
  return sql.c_str();
}

// Inserts the held rows with the targets the claims give at this moment, so it belongs after all
// note changes of the pass. Each held link not dropped must have been attached by mirror_written,
// or the lookup by id throws.
Status write_held_links(Index& index) {
  LinkState* state = index.cache().links.get();
  if (!state) return {};
  LinkState& s = *state;
  struct Row {
    int64_t id;
    const std::string* src;
    const std::string* dst;  // null: unresolved
    const LinkState::HeldLink* link;
  };
  // Holds pointers into `notes` and `held`; neither may grow or be cleared until the rows are
  // inserted.
  std::vector<Row> rows;
  rows.reserve(s.held.size());
  for (const auto& [id, held] : s.held) {
    if (held.dropped) continue;
    LinkEntry& link = s.links.at(id);
    NoteSlot dst = target_of(s, link);
    rows.push_back(Row{id, &s.notes[static_cast<size_t>(link.src)].id,
                       dst == kNoNote ? nullptr : &s.notes[static_cast<size_t>(dst)].id, &held});
    // Replaces kUnwritten, so from now on settle compares this link and updates its row like any
    // other.
    link.dst = dst;
  }
  Status written =
      insert_rows(index, batch_insert_sql(), kInsertLink, 6, kLinkBatch, rows.size(), [&](Stmt& stmt, int p, size_t i) {
        // Row `i` takes the six parameters from `p` on, in the column order of both insert
        // statements.
        const Row& r = rows[i];
        stmt.bind(p, r.id).bind_static(p + 1, *r.src);
        if (r.dst) {
          stmt.bind_static(p + 2, *r.dst);
        } else {
          stmt.bind_null(p + 2);
        }
        stmt.bind_static(p + 3, r.link->dst_path_raw)
            .bind_static(p + 4, r.link->link_text)
            .bind(p + 5, r.link->position);
      });
  if (!written) return written;
  // Cleared only after every row went in.
  s.held.clear();
  return {};
}

// Gives the mirror up without losing links: their ids were handed out but their rows exist only in
// `held`, so they are inserted here with a null target. The next resolution finds no mirror and
// reads the tables.
Status release_mirror(Index& index) {
  // A mirror still being read goes as well: the rows this transaction
  // changed before failing may reach the commit without it.
  index.cache().prepared_links.reset();
  // Taken out of the cache first, so the index has no mirror even if an insert below fails.
  std::unique_ptr<LinkState> state = std::move(index.cache().links);
  if (!state) return {};
  for (const auto& [id, link] : state->held) {
    if (link.dropped) continue;
    const std::string& src_id = state->notes[static_cast<size_t>(state->links.at(id).src)].id;
    if (Status r = insert_link(index, id, src_id, link, nullptr); !r) return r;
  }
  return {};
}

// Must run before the links are written, which may move their texts away. `keys.links[i]` belongs
// to `links[i]`, and mirror_written pairs them by that position.
NoteKeys note_keys(std::string_view path, const std::optional<std::string>& title,
                   const std::vector<ParsedLink>& links) {
  NoteKeys keys;
  keys.name = note_name_key(path);
  if (title) keys.title = unicode_lower(*title);
  keys.links.reserve(links.size());
  for (const ParsedLink& link : links) keys.links.push_back(link_keys(link.dst_path_raw));
  return keys;
}

void mirror_note_written(Index& index, const std::string& id, int64_t rowid, const NoteKeys& keys,
                         const std::vector<NewLink>& links) {
  if (LinkState* state = link_mirror(index)) mirror_written(*state, id, rowid, keys, links);
}

// Brings the mirror in line with a note just written, new or changed. `links` replaces whatever
// links the note had.
void mirror_written(LinkState& s, const std::string& id, int64_t rowid, const NoteKeys& keys,
                    const std::vector<NewLink>& links) {
  KeyId name_key = s.key(keys.name);
  KeyId title_key = keys.title ? s.key(*keys.title) : -1;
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
    // When rowid, name and title are unchanged, no claim moves and no key becomes dirty, so
    // editing a note's body leaves the links of other notes alone.
    if (n.rowid != rowid || n.name_key != name_key || n.title_key != title_key) {
      // Released under the old rowid and keys, then claimed under the new: the other order would
      // look for claims that were never made.
      release_keys(s, slot);
      n.rowid = rowid;
      n.name_key = name_key;
      n.title_key = title_key;
      claim_keys(s, slot);
    }
    detach_links_of(s, slot);
  }
  for (size_t i = 0; i < links.size(); ++i) {
    const NewLink& link = links[i];
    // A row already inserted has a null target, which kNoNote matches. A held one is kUnwritten,
    // and settle leaves it to write_held_links.
    attach_link(s, link.id, slot, keys.links[i], link.written ? kNoNote : kUnwritten);
    if (link.written) s.mark_name_dirty(s.links[link.id].name_key);  // settled by the next resolution
  }
}

void mirror_note_deleted(Index& index, const std::string& id) {
  LinkState* state = link_mirror(index);
  if (!state) return;
  LinkState& s = *state;
  auto found = s.note_slots.find(id);
  if (found == s.note_slots.end()) return;
  NoteSlot slot = found->second;
  // Both calls read the note's entry, so they come before it is reset.
  release_keys(s, slot);
  detach_links_of(s, slot);
  s.notes[static_cast<size_t>(slot)] = NoteEntry{};
  s.note_slots.erase(found);
  // Not free for reuse until the next resolution, because links still name this slot as their
  // target. If slot 4 went at once to a new note of the same name, settle would find 4 equal to 4
  // and leave the deleted note's id in the row.
  s.released_slots.push_back(slot);
}

void mirror_note_moved(Index& index, const std::string& id, const std::string& new_path) {
  LinkState* state = link_mirror(index);
  if (!state) return;
  LinkState& s = *state;
  auto found = s.note_slots.find(id);
  if (found == s.note_slots.end()) return;
  NoteEntry& n = s.notes[static_cast<size_t>(found->second)];
  KeyId name_key = s.key(note_name_key(new_path));
  // A move between folders keeps the key: a/Note.md and c/Note.md both give "note", so no link
  // changes.
  if (name_key == n.name_key) return;
  remove_claim(entry(s, n.name_key).name_claims, n.rowid, found->second);
  // The old key is marked for the links that lose this note, the new one below for those that may
  // gain it. Rowid and title stay, so the title claim does too.
  s.mark_name_dirty(n.name_key);
  n.name_key = name_key;
  add_claim(entry(s, n.name_key).name_claims, n.rowid, found->second);
  s.mark_name_dirty(n.name_key);
}

Status resolve_links(Index& index) {
  // A cache marked broken fails with its recorded message before anything is read or written.
  if (index.cache().broken) return fail(*index.cache().broken);
  LinkState* state = link_mirror(index);
  if (!state) return full_resolution(index);
  return resolve_dirty(index, *state);
}

namespace {

Status resolve_dirty(Index& index, LinkState& s) {
  // Settling marks no further keys, so the list does not change under the loop. A link reached by
  // both its name and its title is written at most once: the second visit finds its target already
  // stored.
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
  if (Status r = write_held_links(index); !r) return r;
  // Flags and list are cleared after every write succeeded; an error above returns with the keys
  // still dirty.
  for (KeyId k : s.dirty_keys) entry(s, k).name_dirty = entry(s, k).title_dirty = false;
  s.dirty_keys.clear();
  // Links that pointed at deleted notes have been settled by now, so no stored target uses these
  // slots and new notes may have them.
  s.free_slots.insert(s.free_slots.end(), s.released_slots.begin(), s.released_slots.end());
  s.released_slots.clear();
  return {};
}

}  // namespace

}  // namespace corvelle
