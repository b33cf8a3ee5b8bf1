/*
 * Opens SQLite indexes in temporary folders and checks the schema, the connection settings, the
 * error text of a failed open, and that note ids and rowids outlive reopening and reindexing.
 * Tests that need notes write markdown through TestVault, index it with rebuild or index_note,
 * then read the tables back with plain SQL.
 */
#include <gtest/gtest.h>

#include "index/index.h"
#include "index/index_test_support.h"

namespace corvelle {
namespace {

using testing::query_rows;
using testing::query_value;
using testing::read_text;
using testing::Row;
using testing::TempDir;
using testing::TestVault;
using testing::write_text;

TEST(OpenIndex, FreshVaultGetsTheWholeSchema) {
  TempDir dir;
  auto index = open_index(dir.path());
  ASSERT_TRUE(index) << index.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / ".context/index.sqlite"));
  // FTS5 keeps its own shadow tables beside the virtual one; they are not ours.
  auto objects = query_rows(*index,
                            "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'notes_fts_%' "
                            "AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY type, name");
  // Rows arrive sorted by type, then name, so a new table or index has to be listed at its sorted
  // place.
  std::vector<Row> expected = {
      {"index", "idx_links_dst"},
      {"index", "idx_links_src"},
      {"index", "idx_note_tags_note"},
      {"index", "idx_yjs_updates_doc"},
      {"table", "folders"},
      {"table", "links"},
      {"table", "note_tags"},
      {"table", "notes"},
      {"table", "notes_fts"},
      {"table", "tags"},
      {"table", "yjs_snapshot"},
      {"table", "yjs_updates"},
  };
  EXPECT_EQ(objects, expected);
  EXPECT_EQ(query_value(*index, "PRAGMA journal_mode"), "wal");
  // The file remembers its journal mode, but these three settings belong to the connection and
  // must be read through the index's own handle.
  EXPECT_EQ(query_value(*index, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(query_value(*index, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(query_value(*index, "PRAGMA synchronous"), "1");  // NORMAL
}

TEST(OpenIndex, ReopeningKeepsRowsAndIdentifiers) {
  TestVault vault;
  vault.write("a.md", "# A\n");
  std::string id;
  {
    // The inner scope ends this Index before the next open, so the id compared later has to come
    // from disk.
    Index index = vault.open();
    ASSERT_TRUE(rebuild(index, vault.root()));
    id = vault.id_of(index, "a.md");
    // Hyphenated as 8-4-4-4-12, a UUID has 36 characters and its version digit at 8+1+4+1 = 14. A
    // missing note gives "", so the size must be asserted before indexing.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');  // version 4
  }
  Index again = vault.open();
  EXPECT_EQ(vault.id_of(again, "a.md"), id);
  // The file's time still equals the stored one, so this rebuild passes over the note without
  // reading it.
  ASSERT_TRUE(rebuild(again, vault.root()));
  EXPECT_EQ(vault.id_of(again, "a.md"), id);
}

TEST(OpenIndex, JunkDatabaseFailsWithSqlitesMessageAndIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / ".context");
  const std::string junk = "this is not a database, just some text that is long enough\n" + std::string(5000, 'x');
  write_text(dir / ".context/index.sqlite", junk);
  auto index = open_index(dir.path());
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error(), "file is not a database");
  EXPECT_EQ(read_text(dir / ".context/index.sqlite"), junk);
  EXPECT_FALSE(std::filesystem::exists(dir / ".context/index.sqlite-wal"));
}

TEST(OpenIndex, ContextThatIsAFileFailsWithTheOsMessage) {
  TempDir dir;
  write_text(dir / ".context", "");
  auto index = open_index(dir.path());
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error(), "Not a directory (os error 20)");
}

TEST(OpenIndex, ReindexingKeepsIdAndFullTextKey) {
  TestVault vault;
  vault.write("a.md", "one");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  auto before = query_rows(index, "SELECT id, rowid FROM notes");
  vault.write("a.md", "two");
  ASSERT_TRUE(index_note(index, vault.root(), vault / "a.md"));
  EXPECT_EQ(query_rows(index, "SELECT id, rowid FROM notes"), before);
  // Full-text rows are keyed by the note's rowid, before[0][1]. An entry left from "one" would
  // show up as a second row.
  EXPECT_EQ(query_rows(index, "SELECT rowid, body FROM notes_fts"), (std::vector<Row>{{before[0][1], "two"}}));
}

}  // namespace
}  // namespace corvelle
