/*
 * Wraps SQLite statements, transactions and bulk inserts so that failures come back as Status or
 * Result values. A Stmt either owns its handle and finalizes it, or borrows one from the index's
 * cache and hands it back reset and unbound. Bind calls chain without reporting errors; the first
 * failure surfaces at the next step(). A Transaction rolls back on destruction unless commit()
 * succeeded, and commit() first writes out work still held in memory.
 */
#include "index/sqlite_stmt.h"

#include "index/fts_queue.h"
#include "index/index.h"
#include "index/index_cache.h"
#include "index/link_state.h"

namespace corvelle {

std::string sqlite_error(sqlite3* db) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "out of memory";
}

// With head "INSERT INTO t", 2 columns and 3 rows this gives "INSERT INTO t VALUES
// (?,?),(?,?),(?,?)". Parameters are numbered straight through, so row r (from 0) starts at r *
// columns + 1.
std::string multi_row_insert(std::string_view head, int columns, size_t rows) {
  std::string row = "(?";
  for (int c = 1; c < columns; ++c) row += ",?";
  row += ')';
  std::string sql(head);
  sql += " VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    if (r) sql += ',';
    sql += row;
  }
  return sql;
}

Status exec_sql(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite_error(db);
    sqlite3_free(err);
    return fail(message);
  }
  return {};
}

Stmt::~Stmt() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // The reset ends any open read and makes the handle ready for its next user; clearing the
    // bindings also drops pointers that bind_static() left in it.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_), bind_error_(other.bind_error_) {
  // A null handle makes the moved-from object's destructor do nothing, so the statement is
  // released once.
  other.stmt_ = nullptr;
}

Stmt& Stmt::bind(int i, std::string_view text) {
  int rc = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

// SQLite keeps the pointer instead of copying, so the text must stay alive and unchanged until the
// parameter is bound again or this Stmt is destroyed.
Stmt& Stmt::bind_static(int i, std::string_view text) {
  int rc = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind(int i, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, i, value);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind(int i, const std::optional<std::string>& text) { return text ? bind(i, *text) : bind_null(i); }

Stmt& Stmt::bind_null(int i) {
  int rc = sqlite3_bind_null(stmt_, i);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Stmt& Stmt::bind_blob(int i, const std::vector<uint8_t>& bytes) {
  // A zero-length blob, not NULL, for an empty payload.
  static const uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  int rc = sqlite3_bind_blob(stmt_, i, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Result<bool> Stmt::step() {
  // A failed bind keeps the statement from running with a missing value. The error stays for the
  // life of this Stmt, even across reset().
  if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_));
}

Status Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::move(r).take_error();
    if (!*r) return {};
  }
}

// Bindings survive a reset, so a parameter not bound again keeps its previous value.
void Stmt::reset() { sqlite3_reset(stmt_); }

std::string Stmt::text_at(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::string> Stmt::required_text(int col) const {
  // The type is read before text_at(), because fetching a column as text can convert it.
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_TEXT) {
    // SQLite's type codes run from 1 (integer) to 5 (null), so slot 0 is only filler.
    const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    const char* name = sqlite3_column_name(stmt_, col);
    return fail("Invalid column type " + std::string(type >= 1 && type <= 5 ? names[type] : "?") +
                " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
  }
  return text_at(col);
}

std::vector<uint8_t> Stmt::blob_at(int col) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p || n <= 0) return {};
  return std::vector<uint8_t>(p, p + n);
}

// Each SQL text has one shared handle, so two live Stmts for the same text would disturb each
// other's position and bindings.
Result<Stmt> cached_stmt(Index& index, const char* sql) {
  auto& statements = index.cache().statements;
  auto it = statements.find(sql);
  if (it == statements.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(index.db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return fail(sqlite_error(index.db()));
    }
    it = statements.emplace(sql, stmt).first;
  }
  return Stmt(index.db(), it->second, false);
}

Result<Stmt> one_off_stmt(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return fail(sqlite_error(db));
  return Stmt(db, stmt, true);
}

Transaction::Transaction(Index& index) : index_(index) {
  begun_ = exec_sql(index.db(), "BEGIN DEFERRED");
  open_ = begun_.ok();
}

Transaction::~Transaction() {
  if (!open_) return;
  (void)exec_sql(index_.db(), "ROLLBACK");
  index_.cache().drop_mirrors();
}

Status Transaction::commit() {
  if (index_.cache().broken) return fail(*index_.cache().broken);
  // Both writes must come before COMMIT to be part of the transaction. If either fails, open_
  // stays true and the destructor rolls everything back.
  if (Status f = write_held_links(index_); !f) return f;
  if (Status f = flush_fts(index_); !f) return f;
  Status s = exec_sql(index_.db(), "COMMIT");
  // A failed COMMIT may leave the transaction open; the destructor then rolls
  // it back. When SQLite already ended it, the ROLLBACK fails harmlessly.
  if (s) open_ = false;
  return s;
}

// With 120 rows and a batch of 50, two batch statements run, then 20 single ones. For 3 columns,
// the batch's second row binds from parameter 4. `batch` must be positive and match the row count
// in batch_sql.
Status insert_rows(Index& index, const char* batch_sql, const char* single_sql, int columns, size_t batch, size_t rows,
                   const std::function<void(Stmt&, int, size_t)>& bind_row) {
  size_t done = 0;
  if (rows >= batch) {
    auto stmt = cached_stmt(index, batch_sql);
    if (!stmt) return std::move(stmt).take_error();
    for (; rows - done >= batch; done += batch) {
      for (size_t i = 0; i < batch; ++i) bind_row(*stmt, static_cast<int>(i) * columns + 1, done + i);
      if (Status s = stmt->run(); !s) return s;
      // SQLite refuses new bindings on a statement that has been stepped but not reset.
      stmt->reset();
    }
  }
  for (; done < rows; ++done) {
    // Looked up again for each row: the previous Stmt's destructor has already reset the shared
    // handle.
    auto stmt = cached_stmt(index, single_sql);
    if (!stmt) return std::move(stmt).take_error();
    bind_row(*stmt, 1, done);
    if (Status s = stmt->run(); !s) return s;
  }
  return {};
}

}  // namespace corvelle
