/*
 * Runs real SQLite databases through the combining layer and compares them with the default file
 * system. The tests check that a large transaction needs far fewer write calls yet leaves an
 * identical file, that a second connection sees commits immediately, and that a failed held write
 * fails the transaction without harming earlier data. They share the Db wrapper and fill, which
 * makes a transaction too large for the page cache.
 */
#include "index/write_combining_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using namespace testing;

struct Db {
  sqlite3* db = nullptr;
  Db(const fs::path& file, const char* vfs) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
  }
  ~Db() { sqlite3_close(db); }
  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  // Gives the first column of the first row, or "" when the statement fails or returns no row, so
  // a broken query shows up as a mismatch in the caller's comparison.
  std::string value(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }
};

// Write system calls this process has made so far.
long write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  // The file consists of "name: number" pairs. Where it is missing or has no such entry, the
  // result is -1.
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows big enough to fill many pages; the small cache makes the transaction
// spill pages to the file and read them back before it commits.
void fill(Db& d, int from, int to) {
  ASSERT_EQ(d.exec("BEGIN"), SQLITE_OK);
  for (int i = from; i < to; ++i) {
    // Multiplying modulo the prime 10007 scatters the keys without repeating one below 10007 rows:
    // 1 gives 7919, 2 gives 5831. Inserts therefore touch index pages out of order, while the
    // varying value lengths (200 to 499) fill the table pages unevenly.
    ASSERT_EQ(d.exec("INSERT INTO t (k, v) VALUES ('key" + std::to_string(i * 7919 % 10007) + "', printf('%.*c', " +
                     std::to_string(200 + i % 300) + ", 'x'))"),
              SQLITE_OK);
    if (i % 1000 == 999) {
      // Reads the table inside the open transaction, so pages already spilled must come back
      // correctly through the layer.
      ASSERT_NE(d.value("SELECT sum(length(v)) FROM t"), "");
    }
  }
  ASSERT_EQ(d.exec("COMMIT"), SQLITE_OK);
}

TEST(WriteCombiningVfs, PagesReachTheFileInFewerWritesAndAsTheSameBytes) {
  TempDir tmp;
  long calls[2] = {0, 0};
  const char* vfses[2] = {nullptr, write_combining_vfs()};
  ASSERT_NE(vfses[1], nullptr);
  for (int v = 0; v < 2; ++v) {
    Db d(tmp / ("db" + std::to_string(v)), vfses[v]);
    ASSERT_EQ(d.exec("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 200;"
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT, v TEXT); CREATE INDEX tk ON t(k)"),
              SQLITE_OK);
    // Counted from here so that opening the database and creating the tables do not blur the
    // comparison.
    long before = write_calls();
    fill(d, 0, 6000);
    calls[v] = write_calls() - before;
    ASSERT_EQ(d.exec("BEGIN; UPDATE t SET v = v || 'y' WHERE id % 3 = 0; DELETE FROM t WHERE id % 5 = 0; COMMIT"),
              SQLITE_OK);
    EXPECT_EQ(d.value("PRAGMA integrity_check"), "ok");
  }
  // Both connections were closed at the end of their loop pass, so the files are complete when
  // they are compared.
  EXPECT_EQ(bytes_of(tmp / "db0"), bytes_of(tmp / "db1"));
  EXPECT_LT(calls[1] * 3, calls[0]) << calls[1] << " against " << calls[0];
}

TEST(WriteCombiningVfs, AnotherConnectionSeesEachCommitAtOnce) {
  // DELETE mode takes the exclusive lock and so uses the buffer; WAL commits go to the log, which
  // is passed straight through.
  for (const char* mode : {"DELETE", "WAL"}) {
    TempDir tmp;
    Db writer(tmp / "db", write_combining_vfs());
    ASSERT_EQ(writer.exec(std::string("PRAGMA journal_mode = ") + mode +
                          "; PRAGMA cache_size = 40; CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT, v TEXT)"),
              SQLITE_OK);
    Db reader(tmp / "db", nullptr);
    for (int round = 1; round <= 4; ++round) {
      fill(writer, (round - 1) * 700, round * 700);
      EXPECT_EQ(reader.value("SELECT count(*) FROM t"), std::to_string(round * 700)) << mode;
    }
  }
}

// A held write that fails (here: past the process's file size limit) must
// fail the transaction, and the file must keep what was committed before.
TEST(WriteCombiningVfs, AHeldWriteThatFailsFailsTheTransactionAndKeepsTheFile) {
  TempDir tmp;
  const fs::path file = tmp / "db";
  {
    Db d(file, write_combining_vfs());
    ASSERT_EQ(d.exec("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 40;"
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT, v TEXT)"),
              SQLITE_OK);
    fill(d, 0, 500);
    auto committed = static_cast<rlim_t>(fs::file_size(file));
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default the signal for exceeding the limit ends the process; ignored, it lets the write
    // return an error that SQLite can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = committed + 64 * 1024;  // the journal stays far below this
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int rc = d.exec("BEGIN");
    // About a million bytes of values against 65536 bytes of headroom, so the limit must be hit.
    // The error may surface in an INSERT that spills pages or only in COMMIT, hence rc is carried
    // through both.
    for (int i = 500; i < 3000 && rc == SQLITE_OK; ++i) {
      rc = d.exec("INSERT INTO t (k, v) VALUES ('k', printf('%.*c', 400, 'z'))");
    }
    if (rc == SQLITE_OK) rc = d.exec("COMMIT");
    // Lifted before the rollback, which has to write to the file to restore it.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(rc, SQLITE_OK);
    d.exec("ROLLBACK");
  }
  // Opened through the default file system after the first connection has closed, so the check
  // sees what is truly on disk.
  Db again(file, nullptr);
  EXPECT_EQ(again.value("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(again.value("SELECT count(*) FROM t"), "500");
}

}  // namespace
}  // namespace corvelle
