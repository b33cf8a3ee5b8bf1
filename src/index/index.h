// The vault index: one SQLite database per vault (.context/index.sqlite)
// holding what the application derives from the markdown notes (titles, front
// matter, full-text rows, tags, wikilinks, folders) and the collaborative
// documents. The entry points below keep it in step with the disk.
//
// Locking: nothing here locks. `rebuild` runs before the index is shared;
// every other call is made while the caller holds `SharedIndex::mutex`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

struct sqlite3;

namespace corvelle {

struct IndexCache;  // prepared statements and link-resolution state (index module only)
class SerialQueue;  // serial_queue.h

// The one open connection to a vault's index.sqlite. Move-only; closing it is
// the destructor's job.
struct Index {
  Index();
  explicit Index(sqlite3* db);
  ~Index();
  Index(Index&& other) noexcept;
  Index& operator=(Index&& other) noexcept;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  sqlite3* db() const { return db_; }
  IndexCache& cache() { return *cache_; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<IndexCache> cache_;
};

// The index as the open vault shares it: the commands, the watcher and
// in-flight operations all hold a share and take `mutex` around every use.
struct SharedIndex {
  std::mutex mutex;
  Index index;

  SharedIndex();
  explicit SharedIndex(Index i);
  ~SharedIndex();
  SharedIndex(const SharedIndex&) = delete;
  SharedIndex& operator=(const SharedIndex&) = delete;

  // Runs this vault's collaborative-document commands one at a time, in the
  // order they were queued (yjs_commands.h).
  SerialQueue& yjs_queue() { return *yjs_queue_; }

 private:
  std::unique_ptr<SerialQueue> yjs_queue_;
};

// Opens (creating when missing) <root>/.context/index.sqlite and makes sure
// the schema exists. Errors are the OS's or SQLite's own message.
Result<Index> open_index(const std::filesystem::path& root);

// One entry per path that failed: the path exactly as given, and the message.
using IndexFailures = std::vector<std::pair<std::filesystem::path, std::string>>;

// Every entry point takes disk paths inside `root`, stores vault-relative
// paths and is exactly one transaction (rolled back on an error return).

// Brings the whole index up to date with the disk: re-reads new notes and
// notes whose modification time changed, removes rows of notes and folders
// that are gone. On an index that holds notes it also has the link mirror
// read beside it, for the first write after it (link_preparation.h).
Status rebuild(Index& index, const std::filesystem::path& root);

// The files the index holds as notes: a name that ends in ".md", in any
// case. Other note kinds (text, canvas) are synced but not indexed.
bool is_indexed_note_name(std::string_view name);

// Indexes the given files as notes (no extension or ignored-name test).
Result<IndexFailures> index_notes(Index& index, const std::filesystem::path& root,
                                  const std::vector<std::filesystem::path>& paths);
// index_notes for one path; its failure becomes the error (without the path).
Status index_note(Index& index, const std::filesystem::path& root, const std::filesystem::path& path);

// Removes the rows of a note, or of everything under a folder.
Result<IndexFailures> remove_indexed_paths(Index& index, const std::filesystem::path& root,
                                           const std::vector<std::filesystem::path>& paths);
Status remove_indexed_path(Index& index, const std::filesystem::path& root, const std::filesystem::path& path);

// Moves the rows of a note, or of everything under a folder, keeping note
// identifiers. All or nothing.
Status rename_indexed_path(Index& index, const std::filesystem::path& root, const std::filesystem::path& old_path,
                           const std::filesystem::path& new_path);

// Follows a move another program made, from `old_path` to `new_path` (a
// note, or with `is_dir` a folder and the notes below it): a note keeps its
// identifier, and so its backlinks, where the file now at its new place holds
// the text its row describes, unless a row already there describes that file
// too (the app wrote there after the move). A row there that does not is of
// the note the move replaced, and goes. Any row not moved stays where it is,
// for the caller to remove and index afresh: a note changed since it was
// indexed is not the note the row describes. One transaction; the result is
// the new paths of the notes re-keyed, each read from its file just now.
Result<std::vector<std::string>> follow_outside_move(Index& index, const std::filesystem::path& root,
                                                     const std::filesystem::path& old_path,
                                                     const std::filesystem::path& new_path, bool is_dir);

// Called before a note's file is replaced: its row stops looking current to
// `rebuild` (the stored modification time is set to 0) until the note is
// indexed again. Modification times are whole seconds, so without this a
// process that dies between the write and the indexing, in the same second
// as the note's last indexing, leaves the old row to every later rebuild.
Status mark_note_changing(Index& index, const std::filesystem::path& root, const std::filesystem::path& path);

// Workers: they run inside the caller's transaction and begin none. After
// them the caller runs resolve_links (link_resolution.h) before committing.
Status upsert_note(Index& index, const std::filesystem::path& root, const std::filesystem::path& path,
                   const std::optional<std::string>& known_id);
Result<std::optional<std::string>> note_id_by_path(Index& index, std::string_view rel);
Status delete_note_rows(Index& index, std::string_view id, int64_t rowid);

}  // namespace corvelle
