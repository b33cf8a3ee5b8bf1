// Keeping the index in step with the vault's markdown files.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "commands/vault_paths.h"
#include "index/fresh_rebuild.h"
#include "index/fts_queue.h"
#include "index/index.h"
#include "index/index_cache.h"
#include "index/link_preparation.h"
#include "index/link_resolution.h"
#include "index/link_state.h"
#include "index/listing_ahead.h"
#include "index/mirror_feed.h"
#include "index/note_id.h"
#include "index/ordered_prefetch.h"
#include "index/rebuild_options.h"
#include "index/schema.h"
#include "index/sqlite_stmt.h"
#include "index/vault_walk.h"
#include "parse/note_parser.h"
#include "util/atomic_file.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int64_t whole_seconds(const struct stat& st) { return st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec; }

struct NoteFile {
  std::string text;
  int64_t mtime = 0;
};

Result<NoteFile> read_note_file(const fs::path& path) {
  struct stat st {};
  auto bytes = read_file_bytes(path, &st);
  if (!bytes) return std::move(bytes).take_error();
  NoteFile note{std::move(bytes).value(), whole_seconds(st)};
  if (!is_valid_utf8(note.text)) return fail("stream did not contain valid UTF-8");
  return note;
}

bool is_note_name(const std::string& n) { return is_indexed_note_name(n); }

int64_t file_mtime(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return whole_seconds(st);
}

std::string fallback_title(const fs::path& path) {
  std::string stem = path.filename().stem().native();
  return is_valid_utf8(stem) ? stem : "untitled";
}

// The vault-relative path of a path a caller gives. A component that is not
// UTF-8 would be left out of it, so that it named another note or folder
// (removing "a/<bad>" would remove all of "a"): such a path is refused.
Result<std::string> given_rel_path(const fs::path& root, const fs::path& path) {
  auto rel = vault_relative_path(root, path);
  if (!rel || is_valid_utf8(path.native())) return rel;
  fs::path r = normalize_lexically(root), p = normalize_lexically(path);
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end() && pi != p.end(); ++ri) ++pi;
  for (; pi != p.end(); ++pi) {
    if (!is_valid_utf8(pi->native())) return fail("path is not valid UTF-8: " + path_text_lossy(path));
  }
  return rel;
}

// A note file read and parsed, ready to be written; made on any thread.
struct PreparedNote {
  std::optional<Error> error;  // the file could not be read
  int64_t mtime = 0;
  std::string sha;
  ParsedNote parsed;
  NoteKeys keys;
  std::string new_id;  // made ahead for a note the index does not hold yet; "" otherwise
};

PreparedNote prepare_note(const fs::path& path, std::string_view rel) {
  PreparedNote p;
  auto file = read_note_file(path);
  if (!file) {
    p.error = std::move(file).take_error();
    return p;
  }
  p.mtime = file->mtime;
  p.sha = sha256_hex(file->text);
  p.parsed = parse_note(file->text, fallback_title(path));
  p.keys = note_keys(rel, p.parsed.title, p.parsed.links);
  return p;
}

// What the index holds for a note at a given path.
struct StoredNote {
  std::string id;
  int64_t rowid = 0;
  int64_t mtime = 0;
  std::string sha256;
};

Result<std::optional<StoredNote>> stored_note_at(Index& index, std::string_view rel) {
  auto stmt = cached_stmt(index, "SELECT id, rowid, mtime, sha256 FROM notes WHERE path = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, rel);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<StoredNote>();
  return std::optional<StoredNote>(StoredNote{stmt->text_at(0), stmt->int_at(1), stmt->int_at(2), stmt->text_at(3)});
}

Status run(Index& index, const char* sql, std::string_view a) {
  auto stmt = cached_stmt(index, sql);
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, a);
  return stmt->run();
}

Result<int64_t> tag_id(Index& index, const std::string& name) {
  auto& known = index.cache().tag_ids;
  if (auto it = known.find(name); it != known.end()) return it->second;
  if (Status s = run(index, "INSERT OR IGNORE INTO tags (name) VALUES (?1)", name); !s) {
    return std::move(s).take_error();
  }
  auto stmt = cached_stmt(index, "SELECT id FROM tags WHERE name = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, name);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return fail("tag row vanished");
  int64_t id = stmt->int_at(0);
  known.emplace(name, id);
  return id;
}

// What a rebuild into an empty index, where every note is fresh, does other
// than note by note: the feed's thread enters each note into the link mirror,
// and the notes' tags are written together at the end, in key order.
struct FreshBuild {
  std::optional<MirrorFeed> feed;
  std::vector<std::pair<std::string, int64_t>> note_tags;  // (note id, tag id)
};

// Rows per statement for the tags written together.
constexpr size_t kNoteTagBatch = 128;

const char* note_tags_batch_sql() {
  static const std::string sql =
      multi_row_insert("INSERT OR IGNORE INTO note_tags (note_id, tag_id)", 2, kNoteTagBatch);
  return sql.c_str();
}

Status write_held_note_tags(Index& index, std::vector<std::pair<std::string, int64_t>>& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  Status s =
      insert_rows(index, note_tags_batch_sql(), "INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?1, ?2)", 2,
                  kNoteTagBatch, rows.size(),
                  [&](Stmt& stmt, int p, size_t r) { stmt.bind_static(p, rows[r].first).bind(p + 1, rows[r].second); });
  rows.clear();
  return s;
}

// Steps 8 onwards of an upsert: the note's rows, given its parsed content.
// `fresh` is true for an identifier made just now, which no row can hold yet.
Status write_note_rows(Index& index, const std::string& id, bool fresh, const std::string& rel, PreparedNote& note,
                       FreshBuild* build) {
  ParsedNote& parsed = note.parsed;
  const int64_t mtime = note.mtime;
  const std::string& sha = note.sha;
  int64_t rowid = 0;
  if (fresh) {
    auto stmt = cached_stmt(index,
                            "INSERT INTO notes (id, path, title, mtime, sha256, frontmatter) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind_static(1, id).bind_static(2, rel).bind_static(3, parsed.title).bind(4, mtime).bind_static(5, sha);
    stmt->bind(6, parsed.frontmatter);
    if (Status s = stmt->run(); !s) return s;
    rowid = sqlite3_last_insert_rowid(index.db());
  } else {
    auto stmt = cached_stmt(index,
                            "INSERT INTO notes (id, path, title, mtime, sha256, frontmatter) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                            "ON CONFLICT(id) DO UPDATE SET path = excluded.path, title = excluded.title, "
                            "mtime = excluded.mtime, sha256 = excluded.sha256, frontmatter = excluded.frontmatter "
                            "RETURNING rowid");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, id).bind(2, rel).bind(3, parsed.title).bind(4, mtime).bind(5, sha).bind(6, parsed.frontmatter);
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return fail("note row not written");
    rowid = stmt->int_at(0);
    if (Status s = stmt->run(); !s) return s;
    queue_fts_delete(index, rowid);
  }
  queue_fts_insert(index, rowid, parsed.title, std::move(parsed.body));
  if (index.cache().fts_flush_due) {
    if (Status s = flush_fts(index); !s) return s;
  }
  if (!fresh) {
    if (Status s = run(index, "DELETE FROM note_tags WHERE note_id = ?1", id); !s) return s;
  }
  for (const std::string& tag : parsed.tags) {
    auto tid = tag_id(index, tag);
    if (!tid) return std::move(tid).take_error();
    if (build) {
      build->note_tags.emplace_back(id, *tid);
      continue;
    }
    auto stmt = cached_stmt(index, "INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?1, ?2)");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind_static(1, id).bind(2, *tid);
    if (Status s = stmt->run(); !s) return s;
  }
  if (build && build->feed) {
    build->feed->add(id, rowid, std::move(note.keys), std::move(parsed.links));
    return {};
  }
  if (!fresh) {
    if (Status s = run(index, "DELETE FROM links WHERE src_note_id = ?1", id); !s) return s;
  }
  auto links = write_note_links(index, id, parsed.links);
  if (!links) return std::move(links).take_error();
  mirror_note_written(index, id, rowid, note.keys, *links);
  return {};
}

// After a write that failed part-way the mirror no longer knows which rows
// exist: it goes, and the next resolution reads the tables again.
void forget_mirror(Index& index) {
  if (Status s = release_mirror(index); !s) index.cache().broken = s.error();
}

// Writes a prepared note. With `stored` given, a file whose text is
// unchanged only has its modification time refreshed: every other column
// derives from the text and the path.
Status write_prepared(Index& index, const std::string& rel, const std::optional<std::string>& known_id,
                      const StoredNote* stored, PreparedNote& note, FreshBuild* build = nullptr) {
  if (note.error) return *note.error;
  if (stored && known_id && stored->id == *known_id && stored->sha256 == note.sha) {
    if (stored->mtime == note.mtime) return {};
    auto stmt = cached_stmt(index, "UPDATE notes SET mtime = ?1 WHERE id = ?2");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, note.mtime).bind(2, *known_id);
    return stmt->run();
  }
  std::string id = known_id ? *known_id : note.new_id.empty() ? new_note_id() : std::move(note.new_id);
  Status s = write_note_rows(index, id, !known_id, rel, note, build);
  if (!s) {
    // The mirror is the feed's until it finishes; then both go.
    if (build && build->feed) build->feed.reset();
    forget_mirror(index);
  }
  return s;
}

// Whether the rebuild takes in an entry (and what lies below it). A name
// that is not UTF-8 has no vault-relative path of its own (the component
// would be left out, and the rows would land on another path).
bool indexed_name(const WalkEntry& e) { return is_valid_utf8(e.name) && !is_ignored_name(e.name); }

// Prepared notes read ahead of the writer; a small batch is not worth the threads.
size_t workers_for(size_t n) { return n >= 16 ? prefetch_workers() : 0; }
constexpr size_t kReadAhead = 256;

// The rows of notes under a folder: the byte range of paths that begin with
// "rel/" (compared exactly, so letter case counts and "%" or "_" in a name
// are ordinary characters).
struct PrefixRange {
  std::string low;   // rel + "/"
  std::string high;  // rel + "0", the first text after every "rel/..."
};
PrefixRange under(std::string_view rel) { return {std::string(rel) + "/", std::string(rel) + "0"}; }

struct NoteRef {
  std::string id;
  int64_t rowid;
  std::string path;
};

Result<std::vector<NoteRef>> notes_under(Index& index, std::string_view rel) {
  PrefixRange r = under(rel);
  auto stmt = cached_stmt(index, "SELECT id, rowid, path FROM notes WHERE path >= ?1 AND path < ?2");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, r.low).bind(2, r.high);
  std::vector<NoteRef> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return out;
    out.push_back(NoteRef{stmt->text_at(0), stmt->int_at(1), stmt->text_at(2)});
  }
}

void timing_line(const char* label, size_t n, Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::fprintf(stderr, "[index] %s: %zu files in %lld ms (%.2f ms/file)\n", label, n, static_cast<long long>(ms),
               static_cast<double>(ms) / static_cast<double>(n));
}

Status single(Result<IndexFailures> r) {
  if (!r) return std::move(r).take_error();
  if (!r->empty()) return fail(r->front().second);
  return {};
}

}  // namespace

Result<std::optional<std::string>> note_id_by_path(Index& index, std::string_view rel) {
  auto stmt = cached_stmt(index, "SELECT id FROM notes WHERE path = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, rel);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->text_at(0));
}

Status upsert_note(Index& index, const fs::path& root, const fs::path& path,
                   const std::optional<std::string>& known_id) {
  auto rel = given_rel_path(root, path);
  if (!rel) return std::move(rel).take_error();
  PreparedNote note = prepare_note(path, *rel);
  return write_prepared(index, *rel, known_id, nullptr, note);
}

Status delete_note_rows(Index& index, std::string_view id, int64_t rowid) {
  queue_fts_delete(index, rowid);
  Status s = run(index, "DELETE FROM note_tags WHERE note_id = ?1", id);
  if (s) s = run(index, "DELETE FROM links WHERE src_note_id = ?1", id);
  if (s) s = run(index, "DELETE FROM notes WHERE id = ?1", id);
  if (s) {
    mirror_note_deleted(index, std::string(id));
  } else {
    forget_mirror(index);
  }
  return s;
}

bool is_indexed_note_name(std::string_view n) {
  return n.size() >= 3 && n[n.size() - 3] == '.' && (n[n.size() - 2] | 0x20) == 'm' && (n[n.size() - 1] | 0x20) == 'd';
}

Result<IndexFailures> index_notes(Index& index, const fs::path& root, const std::vector<fs::path>& paths) {
  IndexFailures failures;
  if (paths.empty()) return failures;
  auto start = Clock::now();
  Transaction tx(index);
  if (!tx.begun()) return fail(tx.begun().error());
  size_t indexed = 0;
  std::vector<Result<std::string>> rels;
  rels.reserve(paths.size());
  for (const fs::path& path : paths) rels.push_back(given_rel_path(root, path));
  ordered_prefetch<size_t, PreparedNote>(
      workers_for(paths.size()), kReadAhead,
      [&](const std::function<void(size_t)>& push) {
        for (size_t i = 0; i < paths.size(); ++i) push(i);
      },
      [&](const size_t& i) { return rels[i] ? prepare_note(paths[i], *rels[i]) : PreparedNote{}; },
      [&](const size_t& i, PreparedNote& note) {
        if (!rels[i]) {
          failures.emplace_back(paths[i], rels[i].error());
          return true;
        }
        // Looked up now, not ahead: an earlier path of the batch may be this one.
        auto stored = stored_note_at(index, *rels[i]);
        if (!stored) {
          failures.emplace_back(paths[i], stored.error());
          return true;
        }
        std::optional<std::string> id;
        if (*stored) id = (*stored)->id;
        if (Status s = write_prepared(index, *rels[i], id, stored->has_value() ? &**stored : nullptr, note); !s) {
          failures.emplace_back(paths[i], s.error());
          return true;
        }
        ++indexed;
        return true;
      });
  if (indexed > 0) {
    if (Status s = resolve_links(index); !s) return std::move(s).take_error();
  }
  if (Status s = tx.commit(); !s) return std::move(s).take_error();
  if (paths.size() >= 50) timing_line("index_notes", paths.size(), start);
  return failures;
}

Status index_note(Index& index, const fs::path& root, const fs::path& path) {
  return single(index_notes(index, root, {path}));
}

namespace {

// The rows of the note at `rel` and of everything below it, inside the
// caller's transaction.
Status remove_rows_at(Index& index, const std::string& rel) {
  auto exact = stored_note_at(index, rel);
  if (!exact) return std::move(exact).take_error();
  if (*exact) {
    if (Status s = delete_note_rows(index, (*exact)->id, (*exact)->rowid); !s) return s;
  }
  auto below = notes_under(index, rel);
  if (!below) return std::move(below).take_error();
  for (const NoteRef& n : *below) {
    if (Status s = delete_note_rows(index, n.id, n.rowid); !s) return s;
  }
  PrefixRange r = under(rel);
  auto stmt = cached_stmt(index, "DELETE FROM folders WHERE id = ?1 OR (path >= ?2 AND path < ?3)");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, rel).bind(2, r.low).bind(3, r.high);
  return stmt->run();
}

}  // namespace

Result<IndexFailures> remove_indexed_paths(Index& index, const fs::path& root, const std::vector<fs::path>& paths) {
  IndexFailures failures;
  if (paths.empty()) return failures;
  Transaction tx(index);
  if (!tx.begun()) return fail(tx.begun().error());
  size_t removed = 0;
  for (const fs::path& path : paths) {
    auto remove_one = [&]() -> Status {
      auto rel = given_rel_path(root, path);
      if (!rel) return std::move(rel).take_error();
      return remove_rows_at(index, *rel);
    };
    if (Status s = remove_one(); !s) {
      failures.emplace_back(path, s.error());
      continue;
    }
    ++removed;
  }
  if (removed > 0) {
    if (Status s = resolve_links(index); !s) return std::move(s).take_error();
  }
  if (Status s = tx.commit(); !s) return std::move(s).take_error();
  return failures;
}

Status remove_indexed_path(Index& index, const fs::path& root, const fs::path& path) {
  return single(remove_indexed_paths(index, root, {path}));
}

Status rename_indexed_path(Index& index, const fs::path& root, const fs::path& old_path, const fs::path& new_path) {
  auto from = given_rel_path(root, old_path);
  if (!from) return std::move(from).take_error();
  auto to = given_rel_path(root, new_path);
  if (!to) return std::move(to).take_error();
  Transaction tx(index);
  if (!tx.begun()) return tx.begun();
  auto move_note = [&](const std::string& id, const std::string& path) -> Status {
    auto stmt = cached_stmt(index, "UPDATE notes SET path = ?1 WHERE id = ?2");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, path).bind(2, id);
    if (Status s = stmt->run(); !s) return s;
    mirror_note_moved(index, id, path);
    // A title taken from the file name, and the full-text row that holds
    // it, follow the new name: the note is read again at its new path. A
    // file that cannot be read keeps its moved rows (the watcher reports it).
    PreparedNote note = prepare_note(root / path, path);
    if (note.error) return {};
    return write_prepared(index, path, id, nullptr, note);
  };
  // The move went where nothing was on disk: rows still held there are of
  // files another program removed before the watcher reported it. Those
  // notes are gone, and their rows would collide with the moved ones.
  if (Status s = remove_rows_at(index, *to); !s) return s;
  auto id = note_id_by_path(index, *from);
  if (!id) return std::move(id).take_error();
  if (*id) {
    if (Status s = move_note(**id, *to); !s) return s;
  }
  auto below = notes_under(index, *from);
  if (!below) return std::move(below).take_error();
  for (const NoteRef& n : *below) {
    if (Status s = move_note(n.id, *to + "/" + n.path.substr(from->size() + 1)); !s) return s;
  }
  if (Status s = resolve_links(index); !s) return s;
  return tx.commit();
}

Result<std::vector<std::string>> follow_outside_move(Index& index, const fs::path& root, const fs::path& old_path,
                                                     const fs::path& new_path, bool is_dir) {
  auto from = given_rel_path(root, old_path);
  if (!from) return std::move(from).take_error();
  auto to = given_rel_path(root, new_path);
  if (!to) return std::move(to).take_error();
  std::vector<std::string> moved;
  if (from->empty() || to->empty()) return moved;
  struct Candidate {
    std::string id, sha256, dest;
  };
  std::vector<Candidate> candidates;
  if (is_dir) {
    PrefixRange r = under(*from);
    auto stmt = cached_stmt(index, "SELECT id, path, sha256 FROM notes WHERE path >= ?1 AND path < ?2");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, r.low).bind(2, r.high);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      candidates.push_back(Candidate{stmt->text_at(0), stmt->text_at(2), *to + stmt->text_at(1).substr(from->size())});
    }
  } else {
    auto stored = stored_note_at(index, *from);
    if (!stored) return std::move(stored).take_error();
    if (*stored) candidates.push_back(Candidate{(*stored)->id, (*stored)->sha256, *to});
  }
  if (candidates.empty()) return moved;
  Transaction tx(index);
  if (!tx.begun()) return fail(tx.begun().error());
  for (Candidate& c : candidates) {
    // A note renamed to a kind the index does not hold leaves as a removal.
    if (!is_indexed_note_name(c.dest)) continue;
    PreparedNote note = prepare_note(root / c.dest, c.dest);
    if (note.error || note.sha != c.sha256) continue;
    auto held = stored_note_at(index, c.dest);
    if (!held) return std::move(held).take_error();
    if (*held) {
      // A row that describes the file there is the app's own write since
      // the move, which keeps its identity; any other is of the note the
      // move replaced, which is gone.
      if ((*held)->sha256 == note.sha) continue;
      if (Status s = delete_note_rows(index, (*held)->id, (*held)->rowid); !s) return std::move(s).take_error();
    }
    auto stmt = cached_stmt(index, "UPDATE notes SET path = ?1 WHERE id = ?2");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, c.dest).bind(2, c.id);
    if (Status s = stmt->run(); !s) return std::move(s).take_error();
    mirror_note_moved(index, c.id, c.dest);
    // Read again at the new path: a title taken from the file name follows it.
    if (Status s = write_prepared(index, c.dest, c.id, nullptr, note); !s) return std::move(s).take_error();
    moved.push_back(c.dest);
  }
  if (!moved.empty()) {
    if (Status s = resolve_links(index); !s) return std::move(s).take_error();
  }
  if (Status s = tx.commit(); !s) return std::move(s).take_error();
  return moved;
}

Status rebuild(Index& index, const fs::path& root) { return rebuild(index, root, RebuildOptions{}); }

Status rebuild(Index& index, const fs::path& root, const RebuildOptions& options) {
  auto empty = index_is_empty(index.db());
  if (!empty) return std::move(empty).take_error();
  if (*empty) return rebuild_empty(index, root, options);
  // The first write after the opening needs the link mirror, which would
  // otherwise be read then, under the index lock: it is read now instead,
  // beside the walk, on one thread, and on more once the walk is over. A
  // preparation that cannot start leaves that to the first write.
  (void)prepare_link_mirror(index);
  Status built = rebuild_rows(index, root, options);
  hurry_link_mirror(index);
  return built;
}

Status rebuild_rows(Index& index, const fs::path& root, const RebuildOptions& options) {
  auto start = Clock::now();
  Transaction tx(index);
  if (!tx.begun()) return tx.begun();

  std::unordered_map<std::string, StoredNote> known;
  {
    auto stmt = one_off_stmt(index.db(), "SELECT path, id, mtime, rowid, sha256 FROM notes");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      known.emplace(stmt->text_at(0), StoredNote{stmt->text_at(1), stmt->int_at(3), stmt->int_at(2), stmt->text_at(4)});
    }
  }
  struct FolderRow {
    std::optional<std::string> parent;
    std::string name;
  };
  std::unordered_map<std::string, FolderRow> folder_rows;
  {
    auto stmt = one_off_stmt(index.db(), "SELECT id, parent_id, name FROM folders");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      FolderRow f;
      if (!stmt->is_null(1)) f.parent = stmt->text_at(1);
      f.name = stmt->text_at(2);
      folder_rows.emplace(stmt->text_at(0), std::move(f));
    }
  }
  bool fresh = false;
  if (known.empty()) {
    auto empty = index_is_empty(index.db());
    if (!empty) return std::move(empty).take_error();
    fresh = *empty;
  }
  if (fresh) {
    // A fresh index: follow the new rows in memory from the start instead of
    // reading them all back for the link resolution, and index the filled
    // tables at the end instead of row by row.
    if (!link_mirror(index)) {
      if (Status s = mirror_start_empty(index); !s) return s;
    }
    if (Status s = drop_secondary_indexes(index.db()); !s) return s;
  }
  std::optional<FreshBuild> build;
  if (fresh) build.emplace().feed.emplace(*index.cache().links);

  std::unordered_set<std::string> seen_notes, seen_folders;
  std::vector<std::string> unreadable;  // vault-relative; "" is the root
  std::vector<std::pair<std::string, std::string>> skipped;
  struct NoteJob {
    fs::path path;
    std::string rel;
    const StoredNote* stored;
  };
  struct FolderWrite {
    std::string rel;
    std::optional<std::string> parent;
    std::string name;
  };
  std::vector<FolderWrite> folder_writes;
  size_t upserted = 0;
  bool changed = false;

  // The walk runs on a thread of its own and hands over each note to read as
  // it finds it, so reading and writing start with the first folder instead
  // of after the last. Everything the walk fills in is the caller's again
  // once ordered_prefetch returns.
  auto walk = [&](const std::function<void(NoteJob)>& push) {
    WalkVisitor visitor;
    // Vault-relative paths are built along the walk: the folder entered last
    // at each depth is the parent of the entries one level below it.
    std::vector<std::string> folder_rels{""};
    auto rel_of = [&](const WalkEntry& e) {
      const std::string& parent = folder_rels[static_cast<size_t>(e.depth - 1)];
      return parent.empty() ? e.name : parent + '/' + e.name;
    };
    visitor.entry = [&](const WalkEntry& e) -> bool {
      if (!indexed_name(e)) return false;
      if (e.kind == WalkEntry::Kind::Folder) {
        std::string rel = rel_of(e);
        folder_rels.resize(static_cast<size_t>(e.depth) + 1);
        folder_rels.back() = rel;
        seen_folders.insert(rel);
        std::optional<std::string> parent;
        if (e.depth > 1) parent = folder_rels[static_cast<size_t>(e.depth - 1)];
        auto existing = folder_rows.find(rel);
        if (existing == folder_rows.end() || existing->second.parent != parent || existing->second.name != e.name) {
          folder_writes.push_back(FolderWrite{std::move(rel), std::move(parent), e.name});
        }
        return true;
      }
      if (e.kind != WalkEntry::Kind::File) return false;
      if (!is_note_name(e.name)) return false;
      std::string rel = rel_of(e);
      auto stored = known.find(rel);
      seen_notes.insert(rel);
      if (stored != known.end() && stored->second.mtime == (e.mtime >= 0 ? e.mtime : file_mtime(e.path))) return false;
      push(NoteJob{e.path, std::move(rel), stored == known.end() ? nullptr : &stored->second});
      return false;
    };
    visitor.unreadable = [&](const fs::path& p) {
      auto rel = vault_relative_path(root, p);
      if (rel) unreadable.push_back(*rel);
    };
    // The walk mostly waits on the disk: the folders it will enter are listed
    // ahead, on two threads. When notes are known, their modification times
    // are read there too, off the walk's own thread.
    FolderLister lister = options.lister ? options.lister : FolderLister(list_folder);
    const bool compare_times = !known.empty();
    auto with_times = [&lister, compare_times](const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
      bool ok = lister(folder, is_root, out);
      for (WalkEntry& e : out) {
        if (compare_times && e.kind == WalkEntry::Kind::File && is_note_name(e.name)) e.mtime = file_mtime(e.path);
      }
      return ok;
    };
    ListingAhead ahead(with_times, indexed_name, 2);
    walk_vault(root, visitor, [&ahead](const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
      return ahead.list(folder, is_root, out);
    });
  };

  // The notes to read, in walk order: read and parsed ahead, written in order.
  ordered_prefetch<NoteJob, PreparedNote>(
      prefetch_workers(), kReadAhead, walk,
      [](const NoteJob& job) {
        PreparedNote note = prepare_note(job.path, job.rel);
        if (!job.stored && !note.error) note.new_id = new_note_id();  // off the writing thread
        return note;
      },
      [&](const NoteJob& job, PreparedNote& note) {
        std::optional<std::string> id;
        if (job.stored) id = job.stored->id;
        if (Status s = write_prepared(index, job.rel, id, job.stored, note, build ? &*build : nullptr); !s) {
          skipped.emplace_back(job.rel, s.error());
        } else {
          ++upserted;
          changed = true;
        }
        return true;
      });
  for (const FolderWrite& f : folder_writes) {
    auto stmt = cached_stmt(index,
                            "INSERT INTO folders (id, parent_id, name, path) VALUES (?1, ?2, ?3, ?1) "
                            "ON CONFLICT(id) DO UPDATE SET parent_id = excluded.parent_id, name = excluded.name");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, f.rel).bind(2, f.parent).bind(3, f.name);
    if (Status s = stmt->run(); !s) return s;
  }

  if (build) {
    // The feed's thread is still working through the last notes: the rows
    // that do not wait for the link mirror are written meanwhile.
    if (Status s = flush_fts(index); !s) return s;
    if (Status s = write_held_note_tags(index, build->note_tags); !s) return s;
    build->feed.reset();
  }

  // Rows below a folder that could not be listed stay: their files may well
  // still be there.
  auto kept = [&](const std::string& path) {
    for (const std::string& u : unreadable) {
      if (u.empty() || path == u ||
          (path.size() > u.size() && path.compare(0, u.size(), u) == 0 && path[u.size()] == '/')) {
        return true;
      }
    }
    return false;
  };
  for (const auto& [path, note] : known) {
    if (seen_notes.count(path) || kept(path)) continue;
    if (Status s = delete_note_rows(index, note.id, note.rowid); !s) return s;
    changed = true;
  }
  for (const auto& [path, row] : folder_rows) {
    if (seen_folders.count(path) || kept(path)) continue;
    auto stmt = cached_stmt(index, "DELETE FROM folders WHERE path = ?1");
    if (!stmt) return std::move(stmt).take_error();
    stmt->bind(1, path);
    if (Status s = stmt->run(); !s) return s;
    changed = true;
  }
  if (changed) {
    if (Status s = resolve_links(index); !s) return s;
  }
  if (fresh) {
    if (Status s = write_held_links(index); !s) return s;
    if (Status s = create_secondary_indexes(index.db()); !s) return s;
  }
  if (Status s = tx.commit(); !s) return s;
  if (upserted >= 50) timing_line("rebuild", upserted, start);
  if (!skipped.empty()) {
    std::fprintf(stderr, "[index] rebuild skipped %zu unreadable file(s):\n", skipped.size());
    for (const auto& [rel, message] : skipped) std::fprintf(stderr, "[index]   %s: %s\n", rel.c_str(), message.c_str());
  }
  return {};
}

}  // namespace corvelle
