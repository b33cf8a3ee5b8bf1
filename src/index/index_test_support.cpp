/*
 * Reads an index through its own connection as rows of text, and writes vault files with
 * controlled modification times. SQL errors become recorded test failures, and the caller carries
 * on with the rows read so far.
 */
#include "index/index_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "index/sqlite_stmt.h"

namespace corvelle::testing {
namespace fs = std::filesystem;

std::vector<Row> query_rows(Index& index, const std::string& sql) {
  std::vector<Row> rows;
  auto stmt = one_off_stmt(index.db(), sql.c_str());
  if (!stmt) {
    ADD_FAILURE() << sql << ": " << stmt.error();
    return rows;
  }
  int cols = sqlite3_column_count(stmt->raw());
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      ADD_FAILURE() << sql << ": " << more.error();
      return rows;
    }
    if (!*more) return rows;
    Row row;
    for (int c = 0; c < cols; ++c) row.push_back(stmt->is_null(c) ? "<null>" : stmt->text_at(c));
    rows.push_back(std::move(row));
  }
}

std::string query_value(Index& index, const std::string& sql) {
  auto rows = query_rows(index, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

TestVault::TestVault() = default;

void TestVault::write(const std::string& rel, std::string_view text, long mtime) {
  fs::path p = root() / rel;
  fs::create_directories(p.parent_path());
  write_text(p, text);
  // Zero means the next tick: 1700000001 for the first write, then 1700000002. Rebuild compares
  // whole seconds, so two quick writes at real time could look unchanged.
  set_mtime(rel, mtime ? mtime : ++clock_);
}

void TestVault::set_mtime(const std::string& rel, long mtime) {
  struct utimbuf t {
    mtime, mtime
  };
  ASSERT_EQ(::utime((root() / rel).c_str(), &t), 0) << rel;
}

Index TestVault::open() {
  auto index = open_index(root());
  EXPECT_TRUE(index.ok()) << (index ? "" : index.error());
  // The failure is already recorded; the test runs on with a default Index.
  if (!index) return Index();
  return std::move(index).value();
}

std::string TestVault::id_of(Index& index, const std::string& rel) {
  std::string quoted;
  // Doubles single quotes for the SQL literal: it's.md becomes it''s.md.
  for (char c : rel) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return query_value(index, "SELECT id FROM notes WHERE path = '" + quoted + "'");
}

std::vector<Row> TestVault::link_targets(Index& index) {
  // Each row holds source path, raw target and resolved path. The LEFT JOIN keeps links that have
  // no target note.
  return query_rows(index,
                    "SELECT s.path, l.dst_path_raw, coalesce(d.path, '<null>') FROM links l "
                    "JOIN notes s ON s.id = l.src_note_id LEFT JOIN notes d ON d.id = l.dst_note_id "
                    "ORDER BY s.path, l.position");
}

}  // namespace corvelle::testing
