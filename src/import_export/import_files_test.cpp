/*
 * The tests copy files and folders into a temporary vault and check the resulting names, counts
 * and contents. Two of them go through import_into_vault with an open index and also read back the
 * indexed paths; the other three call copy_into_vault or free_name and need no index. The
 * expectations share one accounting: a copied file adds to files, a refused entry adds one to
 * skipped, and imported names only what became of the sources themselves, not what lies inside a
 * folder.
 */
#include "import_export/import_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "index/index.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::shared_ptr<SharedIndex> open_shared(const fs::path& root) {
  auto index = open_index(root);
  EXPECT_TRUE(index) << index.error();
  return std::make_shared<SharedIndex>(std::move(index).value());
}

// Reads the notes table with plain SQL, so a check sees the stored rows themselves. The set makes
// the row order irrelevant.
std::set<std::string> indexed_paths(SharedIndex& shared) {
  std::set<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(shared.index.db(), "SELECT path FROM notes", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  return out;
}

// Lists one level only: a subfolder shows up by name without its contents, and dot names are
// included.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

TEST(ImportTest, NamesCountsAndIndexing) {
  TempDir vault, src;
  const fs::path s = src.path();
  // The vault already holds this name, so the imported folder has to become "Projects 2".
  fs::create_directories(vault / "Projects");
  write_text(s / "notes.txt", "plain");
  write_text(s / "Draft.MARKDOWN", "# Draft");
  write_text(s / "README.MD", "# Readme");
  write_text(s / "photo.png", "png");
  write_text(s / "Projects/a.txt", "from txt");
  // a.txt is imported as a.md and so meets this file's name in the same folder, which forces a
  // number on whichever comes second.
  write_text(s / "Projects/a.md", "from md");
  write_text(s / "Projects/sub/b.MD", "# B");
  write_text(s / "Projects/notes.MD.bak", "bak");
  write_text(s / "Projects/.hidden.md", "h");
  write_text(s / "Projects/.git/config", "g");
  write_text(s / "Projects/node_modules/x.md", "n");
  fs::create_symlink(s / "photo.png", s / "Projects/link.png");
  write_text(s / ".dot.md", "d");
  fs::create_directories(s / "dist");
  auto index = open_shared(vault.path());

  auto result =
      import_into_vault(vault.path(), index, "",
                        {(s / "notes.txt").string(), (s / "Draft.MARKDOWN").string(), (s / "README.MD").string(),
                         (s / "photo.png").string(), (s / "Projects").string() + "/", (s / "missing.md").string(),
                         (s / ".dot.md").string(), (s / "dist").string()});
  ASSERT_TRUE(result) << result.error();
  // The eight files are the four named directly plus a.txt, a.md, b.MD and notes.MD.bak. The seven
  // skipped are missing.md, .dot.md, dist, .hidden.md, .git, node_modules and link.png; a skipped
  // folder counts once, whatever it holds.
  EXPECT_EQ(to_json(*result).dump(),
            R"({"imported":["notes.md","Draft.md","README.md","photo.png","Projects 2"],"files":8,"skipped":7})");
  EXPECT_EQ(names_in(vault / "Projects 2"), (std::set<std::string>{"a.md", "a 2.md", "sub", "notes.MD.bak"}));
  // Which of the two a.md files came second depends on the listing order.
  EXPECT_EQ((std::set<std::string>{read_text(vault / "Projects 2/a.md"), read_text(vault / "Projects 2/a 2.md")}),
            (std::set<std::string>{"from txt", "from md"}));
  EXPECT_EQ(read_text(vault / "notes.md"), "plain");
  // photo.png and notes.MD.bak were copied but have no row, since their names do not end in .md.
  EXPECT_EQ(indexed_paths(*index), (std::set<std::string>{"Draft.md", "Projects 2/a 2.md", "Projects 2/a.md",
                                                          "Projects 2/sub/b.md", "README.md", "notes.md"}));
}

TEST(ImportTest, FreeNamesNumberFromTwoWithABlank) {
  TempDir vault, src;
  // The plain name and the numbers 2 and 3 are taken, so the first free name is "a 4.md".
  for (const char* taken : {"In/a.md", "In/a 2.md", "In/a 3.md"}) write_text(vault / taken, "old");
  write_text(src / "a.md", "new");
  ImportResult result = copy_into_vault(vault.path(), "/In/", {(src / "a.md").string()});
  EXPECT_EQ(result.imported, std::vector<std::string>{"In/a 4.md"});
  EXPECT_EQ(read_text(vault / "In/a 4.md"), "new");
  EXPECT_EQ(read_text(vault / "In/a.md"), "old");

  // A destination that does not exist yet is created.
  result = copy_into_vault(vault.path(), "New/Deeper", {(src / "a.md").string()});
  EXPECT_EQ(result.imported, std::vector<std::string>{"New/Deeper/a.md"});

  // The vault root has no such file, so the clash comes from the set of taken names alone. With
  // true the number goes before the last extension, splitting archive.tar.gz into archive.tar and
  // .gz; with false the name stays whole, so the dot in v1.0 starts no extension.
  EXPECT_EQ(*free_name(vault.path(), "", "archive.tar.gz", true, {"archive.tar.gz"}), "archive.tar 2.gz");
  EXPECT_EQ(*free_name(vault.path(), "", "v1.0", false, {"v1.0"}), "v1.0 2");
  std::set<std::string> all;
  all.insert("x.md");
  // Together with x.md this takes 10000 names, and the error shows that the search has given up by
  // then.
  for (int n = 2; n <= 10000; ++n) all.insert("x " + std::to_string(n) + ".md");
  EXPECT_EQ(free_name(vault.path(), "", "x.md", true, all).error(), "could not find a free name");
  EXPECT_EQ(free_name(vault.path(), "../up", "x.md", true).error(), "path traversal ('..') is not allowed");
}

TEST(ImportTest, ADestinationOutsideTheVaultSkipsEverySource) {
  TempDir vault, src;
  write_text(src / "a.md", "x");
  fs::create_directories(src / "folder");
  // The second destination goes down one level and up two, so it leaves the vault although it
  // starts inside it.
  for (const char* dest : {"../elsewhere", "In/../../x"}) {
    ImportResult result = copy_into_vault(vault.path(), dest, {(src / "a.md").string(), (src / "folder").string()});
    EXPECT_TRUE(result.imported.empty()) << dest;
    EXPECT_EQ(result.skipped, 2u) << dest;
    EXPECT_EQ(result.files, 0u) << dest;
  }
}

TEST(ImportTest, AFolderIsNeverCopiedIntoItself) {
  TempDir outer;
  const fs::path vault = outer / "vault";
  write_text(vault / "Inbox/n.md", "x");
  write_text(vault / "Other/o.md", "x");
  // Each pair is a source and a destination that lies at or below it, where a copy would become
  // part of what is being copied.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {vault.string(), ""},                   // the vault into its own root
      {outer.path().string(), "Inbox"},       // a folder that holds the vault
      {(vault / "Inbox").string(), "Inbox"},  // the destination itself
      {(vault / "Inbox").string(), "Inbox/Sub"},
      {(vault / "Inbox").string(), "/Inbox/"},  // slashes at either end are dropped by the join
  };
  for (const auto& [source, dest] : refused) {
    ImportResult result = copy_into_vault(vault, dest, {source});
    EXPECT_EQ(result.skipped, 1u) << source << " -> " << dest;
    EXPECT_EQ(result.files, 0u) << source << " -> " << dest;
  }
  // A refusal leaves nothing behind, not even the folder Sub that one of the destinations names.
  EXPECT_EQ(names_in(vault / "Inbox"), std::set<std::string>{"n.md"});
  // No index is opened in this test, so .context is not among the names.
  EXPECT_EQ(names_in(vault), (std::set<std::string>{"Inbox", "Other"}));

  ImportResult sibling = copy_into_vault(vault, "Inbox", {(vault / "Other").string()});
  EXPECT_EQ(sibling.imported, std::vector<std::string>{"Inbox/Other"});
  EXPECT_EQ(read_text(vault / "Inbox/Other/o.md"), "x");
}

TEST(ImportTest, AFailureDeepInAFolderSkipsTheSourceButKeepsWhatWasCopied) {
  TempDir vault, src;
  write_text(src / "Deep/top.md", "x");
  // A chain of folders longer than any path the OS accepts.
  int fd = ::open((src / "Deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // 24 names of 200 characters with their separators make 4824 characters, past Linux's limit of
  // 4096. Each folder is made relative to its parent's descriptor, so no call in the loop passes
  // the long path itself.
  const std::string name(200, 'd');
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    // The child is opened before the parent's descriptor is closed, because the name is resolved
    // against the parent.
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  auto index = open_shared(vault.path());
  auto result = import_into_vault(vault.path(), index, "", {(src / "Deep").string()});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->imported.empty());
  EXPECT_EQ(result->skipped, 1u);
  // Whether top.md is copied before the chain fails depends on the listing order, so both outcomes
  // pass as long as the count agrees with the disk.
  EXPECT_EQ(result->files, fs::exists(vault / "Deep/top.md") ? 1u : 0u);
  // Even a top.md that stayed in the vault has no row, as its source did not count as imported.
  EXPECT_TRUE(indexed_paths(*index).empty());
}

}  // namespace
}  // namespace corvelle
