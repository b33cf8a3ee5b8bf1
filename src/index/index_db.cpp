// The index connection: opening, the schema and the handle types.
#include <system_error>

#include "index/index.h"
#include "index/index_cache.h"
#include "index/link_preparation.h"
#include "index/link_state.h"
#include "index/schema.h"
#include "index/search_rank.h"
#include "index/serial_queue.h"
#include "index/sqlite_stmt.h"
#include "index/write_combining_vfs.h"
#include "util/os_error.h"

namespace corvelle {
namespace fs = std::filesystem;

IndexCache::IndexCache() = default;
IndexCache::~IndexCache() = default;

// Entries waiting in fts_pending are discarded here, not written. The byte count and the flush
// flag describe that list, so they are reset with it. The prepared statements and prepared_links
// stay.
void IndexCache::drop_mirrors() {
  tag_ids.clear();
  links.reset();
  fts_pending.clear();
  fts_pending_bytes = 0;
  fts_flush_due = false;
  broken.reset();
}

// The map holds raw statement pointers that it owns. It is emptied afterwards so that no finalized
// statement can be picked up again, and a second call does nothing.
void IndexCache::finalize_statements() {
  for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
  statements.clear();
}

Index::Index() : cache_(std::make_unique<IndexCache>()) {}
Index::Index(sqlite3* db) : db_(db), cache_(std::make_unique<IndexCache>()) {}

// The order matters: first the link preparation, then the statements, then the connection.
// sqlite3_close_v2 keeps a connection alive while it still has unfinalized statements, so
// finalizing them first lets it really close.
Index::~Index() {
  if (cache_) {
    cache_->prepared_links.reset();  // its thread reads the same file
    cache_->finalize_statements();
  }
  if (db_) sqlite3_close_v2(db_);
}

// The source is left with no connection, so its destructor closes nothing, and with a fresh cache,
// so its cache pointer is not null.
Index::Index(Index&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
  other.cache_ = std::make_unique<IndexCache>();
}

Index& Index::operator=(Index&& other) noexcept {
  if (this != &other) {
    // Takes over the old connection and cache, and closes them in the destructor's order at the
    // end of this block. Without the self-assignment check above, the index would close its own
    // connection here.
    Index gone(std::move(*this));
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
    other.cache_ = std::make_unique<IndexCache>();
  }
  return *this;
}

SharedIndex::SharedIndex() : yjs_queue_(std::make_unique<SerialQueue>()) {}
SharedIndex::SharedIndex(Index i) : index(std::move(i)), yjs_queue_(std::make_unique<SerialQueue>()) {}
// The queue goes first: its pending jobs still use the index and the lock.
SharedIndex::~SharedIndex() { yjs_queue_.reset(); }

namespace {

// Run on every open: IF NOT EXISTS creates what is absent and leaves an existing table as it is,
// so a column added here does not reach an index file that already has the table. No table
// declares a foreign key, so deleting a note removes nothing from links or note_tags by itself. A
// null dst_note_id marks a link with no resolved note. "update" is quoted because it is an SQL
// keyword.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  path TEXT UNIQUE NOT NULL,
  title TEXT,
  mtime INTEGER,
  sha256 TEXT,
  frontmatter TEXT
);
CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(title, body, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT UNIQUE
);
CREATE TABLE IF NOT EXISTS note_tags (
  note_id TEXT,
  tag_id INTEGER,
  PRIMARY KEY (note_id, tag_id)
);
CREATE TABLE IF NOT EXISTS links (
  id INTEGER PRIMARY KEY,
  src_note_id TEXT NOT NULL,
  dst_note_id TEXT,
  dst_path_raw TEXT,
  link_text TEXT,
  position INTEGER
);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  name TEXT,
  path TEXT
);
CREATE INDEX IF NOT EXISTS idx_links_dst ON links(dst_note_id);
CREATE INDEX IF NOT EXISTS idx_links_src ON links(src_note_id);
CREATE INDEX IF NOT EXISTS idx_note_tags_note ON note_tags(note_id);
)sql"
                                R"sql(
CREATE TABLE IF NOT EXISTS yjs_updates (
  id INTEGER PRIMARY KEY,
  doc_id TEXT,
  "update" BLOB,
  created_at INTEGER
);
CREATE TABLE IF NOT EXISTS yjs_snapshot (
  doc_id TEXT PRIMARY KEY,
  snapshot BLOB,
  state_vector BLOB,
  seq INTEGER
);
CREATE INDEX IF NOT EXISTS idx_yjs_updates_doc ON yjs_updates(doc_id);
)sql";

// The same three definitions as in kSchema. Keep them alike: with IF NOT EXISTS, whichever text
// runs first decides what the index looks like.
constexpr const char* kSecondaryIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_links_dst ON links(dst_note_id);
CREATE INDEX IF NOT EXISTS idx_links_src ON links(src_note_id);
CREATE INDEX IF NOT EXISTS idx_note_tags_note ON note_tags(note_id);
)sql";

}  // namespace

// Leaves idx_yjs_updates_doc in place. Opening the index again also brings the dropped ones back,
// since kSchema contains them.
Status drop_secondary_indexes(sqlite3* db) {
  return exec_sql(db,
                  "DROP INDEX IF EXISTS idx_links_dst; DROP INDEX IF EXISTS idx_links_src; "
                  "DROP INDEX IF EXISTS idx_note_tags_note;");
}

Status create_secondary_indexes(sqlite3* db) { return exec_sql(db, kSecondaryIndexes); }

// A SELECT without FROM yields one row, here 1 only if all three tables have no rows; a single
// leftover link is enough for false. Each EXISTS stops at the first row it finds, so a large index
// costs no more. Collaborative documents, tags and folders are not looked at.
Result<bool> index_is_empty(sqlite3* db) {
  auto stmt = one_off_stmt(db,
                           "SELECT NOT EXISTS (SELECT 1 FROM notes) AND NOT EXISTS (SELECT 1 FROM links) "
                           "AND NOT EXISTS (SELECT 1 FROM note_tags)");
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  return *row && stmt->int_at(0) != 0;
}

Result<std::string> set_journal_mode(sqlite3* db, const char* mode) {
  auto stmt = one_off_stmt(db, (std::string("PRAGMA journal_mode = ") + mode).c_str());
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return fail("journal mode not reported");
  return stmt->text_at(0);
}

Result<Index> open_index(const fs::path& root) {
  const fs::path dir = root / ".context";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));

  // An absolute name, so that a relative vault path beginning "file:" is
  // never read as a URI.
  const fs::path file = fs::absolute(dir / "index.sqlite", ec);
  if (ec) return fail(os_error_text(ec));
  sqlite3* db = nullptr;
  // NOMUTEX means the connection does no locking of its own, so its users must take turns, as
  // with_index and the queued commands do through SharedIndex's mutex.
  int rc = sqlite3_open_v2(file.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           write_combining_vfs());
  Index index(db);  // closes the connection on every failure below
  // SQLite normally hands back a connection even when opening fails, and the error message is read
  // from it before `index` closes it.
  if (rc != SQLITE_OK) return fail(sqlite_error(db));

  // WAL mode is stored in the database file; the other three settings belong to this connection
  // and must be made on each open. The busy timeout is in milliseconds.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000",
                             "PRAGMA synchronous = NORMAL"}) {
    if (Status s = exec_sql(db, pragma); !s) return std::move(s).take_error();
  }
  // A page cache big enough for a whole-vault rebuild in one transaction:
  // with SQLite's default of 2 MB the transaction spills to the WAL and reads
  // its own pages back. Pages are only allocated as they are used.
  if (Status s = exec_sql(db, "PRAGMA cache_size = -65536"); !s) return std::move(s).take_error();
  if (Status s = exec_sql(db, kSchema); !s) return std::move(s).take_error();
  // SQL functions are registered on a connection and not saved in the file, so this too is needed
  // on each open.
  if (Status s = register_search_functions(db); !s) return std::move(s).take_error();
  return index;
}

}  // namespace corvelle
