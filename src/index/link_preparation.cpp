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

// Helpers beside the thread: one from the start, the rest once it is
// hurried.
size_t helper_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3);
}

// Ranges of links, small enough that a range one thread is still reading
// when the others run out holds up the end little.
constexpr size_t kRanges = 16;

}  // namespace

LinkPreparation::LinkPreparation(std::string file, std::function<void()> after_snapshot)
    : file_(std::move(file)), thread_([this, after_snapshot = std::move(after_snapshot)] { run(after_snapshot); }) {}

LinkPreparation::~LinkPreparation() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The thread returns only once every range taken is read, so the helpers
  // are leaving too; none starts after it.
  std::vector<std::thread> helpers;
  {
    std::lock_guard lock(mutex_);
    helpers.swap(helpers_);
  }
  for (std::thread& t : helpers) t.join();
}

void LinkPreparation::hurry() {
  std::lock_guard lock(mutex_);
  if (hurried_) return;
  hurried_ = true;
  if (ranges_ready_) start_helpers(helper_count() - 1);
}

void LinkPreparation::start_helpers(size_t n) {
  if (done_ || ranges_.next.load() >= ranges_.count) return;
  for (size_t i = 0; i < n; ++i) helpers_.emplace_back([this] { read_ranges(nullptr); });
}

void LinkPreparation::read_ranges(sqlite3* db) {
  Reader own;
  for (;;) {
    size_t k = ranges_.next.fetch_add(1);
    if (k >= ranges_.count) return;
    Status read;
    if (stop_) read = fail("stopped");
    if (read && !db) {
      read = own.open(file_);
      if (read) db = own.db;
    }
    if (read) {
      // In unsigned arithmetic, which wraps where ids of both signs would overflow.
      auto from = static_cast<int64_t>(static_cast<uint64_t>(ranges_.first) + k * ranges_.span);
      int64_t to = k + 1 == ranges_.count ? ranges_.last
                                          : static_cast<int64_t>(static_cast<uint64_t>(from) + ranges_.span - 1);
      read = read_mirror_links(db, from, to, &stop_, ranges_.chunks[k]);
    }
    std::lock_guard lock(mutex_);
    ranges_.read[k] = std::move(read);
    ++ranges_.finished;
    cv_.notify_all();
    if (!ranges_.read[k]) return;  // the result fails; the others finish theirs
  }
}

Result<std::unique_ptr<LinkState>> LinkPreparation::read_mirror(const std::function<void()>& after_snapshot) {
  Reader reader;
  if (Status s = reader.open(file_); !s) return std::move(s).take_error();
  // Every connection sees the same notes and links, whenever it starts
  // reading: none of those rows can be committed before the mirror is taken
  // in (link_preparation.h), and a commit by another connection drops it.
  auto range = link_id_range(reader.db);
  if (!range) return std::move(range).take_error();
  auto [first, last] = *range;
  {
    std::lock_guard lock(mutex_);
    if (last >= first) {
      ranges_.count = kRanges;
      ranges_.first = first;
      ranges_.span = (static_cast<uint64_t>(last) - static_cast<uint64_t>(first)) / kRanges + 1;
      ranges_.last = last;
    }
    ranges_.chunks.resize(ranges_.count);
    ranges_.read.resize(ranges_.count);
    ranges_ready_ = true;
    start_helpers(hurried_ ? helper_count() : 1);
  }
  if (after_snapshot) after_snapshot();
  auto state = std::make_unique<LinkState>();
  Status notes = read_mirror_notes(reader.db, &stop_, *state);
  if (!notes) stop_ = true;  // the ranges left are only marked, not read
  read_ranges(reader.db);
  {
    // Ranges the helpers took are waited for even when this thread failed:
    // they write into ranges_ until they are done.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return ranges_.finished == std::min(ranges_.next.load(), ranges_.count); });
  }
  if (!notes) return std::move(notes).take_error();
  for (Status& r : ranges_.read) {
    if (!r) return std::move(r).take_error();
  }
  enter_mirror_links(*state, ranges_.chunks);
  state->next_link_id = last + 1;
  return state;
}

void LinkPreparation::run(const std::function<void()>& after_snapshot) {
  auto mirror = read_mirror(after_snapshot);
  std::lock_guard lock(mutex_);
  result_ = std::move(mirror);
  done_ = true;
  cv_.notify_all();
}

Result<std::unique_ptr<LinkState>> LinkPreparation::take() {
  hurry();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return done_; });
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

void hurry_link_mirror(Index& index) {
  if (index.cache().prepared_links) index.cache().prepared_links->hurry();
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
