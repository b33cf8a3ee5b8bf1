#include "index/link_preparation.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "index/index_cache.h"
#include "index/link_state.h"
#include "index/sqlite_stmt.h"
#include "index/write_combining_vfs.h"

namespace corvelle {

namespace {

Result<int64_t> data_version(sqlite3* db) {
  auto stmt = one_off_stmt(db, "PRAGMA data_version");
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return fail("data_version not reported");
  return stmt->int_at(0);
}

// A read-only connection in a read transaction; its first read fixes the
// commit it sees.
struct Reader {
  sqlite3* db = nullptr;
  ~Reader() {
    if (db) sqlite3_close_v2(db);
  }
  Status open(const std::string& file) {
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, write_combining_vfs());
    if (rc != SQLITE_OK) return fail(sqlite_error(db));
    if (Status s = exec_sql(db, "PRAGMA busy_timeout = 5000"); !s) return s;
    if (Status s = exec_sql(db, "BEGIN"); !s) return s;
    return exec_sql(db, "SELECT 1 FROM notes LIMIT 1");
  }
};

// Threads that read the links, besides the one that reads the notes.
size_t link_readers() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3);
}

Result<std::unique_ptr<LinkState>> read_mirror(const std::string& file, const std::atomic<bool>& stop,
                                               const std::function<void()>& after_snapshot) {
  Reader notes_reader;
  if (Status s = notes_reader.open(file); !s) return std::move(s).take_error();
  if (after_snapshot) after_snapshot();
  auto range = link_id_range(notes_reader.db);
  if (!range) return std::move(range).take_error();
  // The links are read in id ranges on connections of their own while the
  // notes are read here. Every connection sees the same notes and links:
  // none of those rows can be committed before the mirror is taken in
  // (link_preparation.h), and a commit by another connection drops it.
  auto [first, last] = *range;
  const size_t n = link_readers();
  // In unsigned arithmetic, which wraps where ids of both signs would overflow.
  const uint64_t span = last >= first ? (static_cast<uint64_t>(last) - static_cast<uint64_t>(first)) / n + 1 : 1;
  std::vector<LinkChunk> chunks(n);
  std::vector<Status> read(n);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < n; ++i) {
    auto from = static_cast<int64_t>(static_cast<uint64_t>(first) + i * span);
    int64_t to = i + 1 == n ? last : static_cast<int64_t>(static_cast<uint64_t>(from) + span - 1);
    readers.emplace_back([&, i, from, to] {
      Reader r;
      read[i] = r.open(file);
      if (read[i]) read[i] = read_mirror_links(r.db, from, to, &stop, chunks[i]);
    });
  }
  auto state = std::make_unique<LinkState>();
  Status notes = read_mirror_notes(notes_reader.db, &stop, *state);
  for (std::thread& t : readers) t.join();
  if (!notes) return std::move(notes).take_error();
  for (Status& r : read) {
    if (!r) return std::move(r).take_error();
  }
  enter_mirror_links(*state, chunks);
  state->next_link_id = last + 1;
  return state;
}

}  // namespace

LinkPreparation::LinkPreparation(std::string file, std::function<void()> after_snapshot)
    : thread_(
          [this, file = std::move(file), after_snapshot = std::move(after_snapshot)] { run(file, after_snapshot); }) {}

LinkPreparation::~LinkPreparation() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LinkPreparation::run(const std::string& file, const std::function<void()>& after_snapshot) {
  auto mirror = read_mirror(file, stop_, after_snapshot);
  std::lock_guard lock(mutex_);
  result_ = std::move(mirror);
  done_ = true;
  done_cv_.notify_all();
}

Result<std::unique_ptr<LinkState>> LinkPreparation::take() {
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [this] { return done_; });
  return std::move(result_);
}

Status prepare_link_mirror(Index& index, std::function<void()> after_snapshot) {
  IndexCache& cache = index.cache();
  if (cache.links || cache.prepared_links) return {};
  const char* file = sqlite3_db_filename(index.db(), "main");
  if (!file || !*file) return fail("the index has no file");
  auto version = data_version(index.db());
  if (!version) return std::move(version).take_error();
  cache.prepared_data_version = *version;
  cache.prepared_links = std::make_unique<LinkPreparation>(file, std::move(after_snapshot));
  return {};
}

LinkState* link_mirror(Index& index) {
  IndexCache& cache = index.cache();
  if (!cache.links && cache.prepared_links) {
    std::unique_ptr<LinkPreparation> prepared = std::move(cache.prepared_links);
    auto mirror = prepared->take();
    prepared.reset();
    // Another connection's commit since the preparation began may have
    // changed what it read.
    auto version = data_version(index.db());
    if (mirror && version && *version == cache.prepared_data_version) cache.links = std::move(mirror).value();
  }
  return cache.links.get();
}

}  // namespace corvelle
