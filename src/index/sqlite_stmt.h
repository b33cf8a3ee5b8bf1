// A thin layer over SQLite's C interface: statements that report errors as
// Result values, a cache of prepared statements per connection, and a
// transaction guard that rolls back unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace corvelle {

struct Index;

// The connection's current error text.
std::string sqlite_error(sqlite3* db);

// "<head> VALUES (?,?),(?,?)...": an INSERT of `rows` rows of `columns`
// parameters each, so that many rows take one statement step.
std::string multi_row_insert(std::string_view head, int columns, size_t rows);

// Runs one or more statements that return no rows of interest.
Status exec_sql(sqlite3* db, const char* sql);

// A prepared statement in use. Borrowed from a cache (reset on destruction)
// or owned (finalized on destruction).
class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
  ~Stmt();
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::string_view text);
  Stmt& bind(int i, const std::string& text) { return bind(i, std::string_view(text)); }
  Stmt& bind(int i, const char* text) { return bind(i, std::string_view(text)); }
  Stmt& bind(int i, int64_t value);
  Stmt& bind(int i, const std::optional<std::string>& text);  // NULL when empty
  // Without a copy: the text must stay unchanged until the statement is reset.
  Stmt& bind_static(int i, std::string_view text);
  Stmt& bind_null(int i);
  Stmt& bind_blob(int i, const std::vector<uint8_t>& bytes);

  // True while there is a row; an error ends with the connection's message.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  // Clears the last result so the statement can run again with new bindings.
  void reset();

  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int64_t int_at(int col) const { return sqlite3_column_int64(stmt_, col); }
  // Text of a TEXT column; "" for NULL.
  std::string text_at(int col) const;
  // A TEXT column that must hold text: any other type is an error naming it.
  Result<std::string> required_text(int col) const;
  std::vector<uint8_t> blob_at(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
  int bind_error_ = SQLITE_OK;
};

// Prepared once per connection and reused; `sql` is the cache key. The same
// statement must not be used twice at once.
Result<Stmt> cached_stmt(Index& index, const char* sql);
// Prepared for this use only.
Result<Stmt> one_off_stmt(sqlite3* db, const char* sql);

// Writes `rows` rows of `columns` values: whole batches of `batch` rows
// through `batch_sql` (made by multi_row_insert), the rest one at a time
// through `single_sql`. bind_row(stmt, p, r) binds row r's values to the
// parameters p, p + 1, ...
Status insert_rows(Index& index, const char* batch_sql, const char* single_sql, int columns, size_t batch, size_t rows,
                   const std::function<void(Stmt&, int, size_t)>& bind_row);

// BEGIN DEFERRED on construction (check begun()); ROLLBACK on destruction
// unless commit() succeeded. A rollback also drops the index's in-memory
// mirrors of the rolled-back rows.
class Transaction {
 public:
  explicit Transaction(Index& index);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const Status& begun() const { return begun_; }
  Status commit();

 private:
  Index& index_;
  Status begun_;
  bool open_ = false;
};

}  // namespace corvelle
