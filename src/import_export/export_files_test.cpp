/*
 * Runs export_vault_path on temporary folders: a whole vault, a single note and the refused cases.
 * Each test compares the full listing from tree_of with an exact set, so an entry that should have
 * been left out, or a temporary file left behind, fails it just as a missing one does.
 */
#include "import_export/export_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Every path below `dir`, relative to it, links included but not followed.
std::set<std::string> tree_of(const fs::path& dir) {
  // A set, because directory iteration has no fixed order.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), dir).string());
  }
  return out;
}

TEST(ExportTest, TheVaultGoesIntoAFolderNamedLikeItWithoutHiddenOrIgnoredEntries) {
  TempDir outer, dest;
  const fs::path vault = outer / "My Vault";
  write_text(vault / "a.md", "A");
  write_text(vault / "Projects/p.md", "P");
  write_text(vault / "attachments/i.png", "I");
  write_text(vault / ".context/index.sqlite", "db");
  write_text(vault / "Projects/.hidden.md", "h");
  write_text(vault / "node_modules/x.js", "x");
  fs::create_symlink(vault / "a.md", vault / "link.md");
  // The target folder already exists with an older note, so the export has to merge into it and
  // overwrite a.md.
  write_text(dest / "My Vault/a.md", "stale");

  Status exported = export_vault_path(vault, "", dest.path());
  ASSERT_TRUE(exported) << exported.error();
  // The index folder, the hidden note, node_modules and the link must all be absent.
  EXPECT_EQ(tree_of(dest / "My Vault"),
            (std::set<std::string>{"a.md", "Projects", "Projects/p.md", "attachments", "attachments/i.png"}));
  EXPECT_EQ(read_text(dest / "My Vault/a.md"), "A");
}

TEST(ExportTest, ANoteGoesToTheDestinationFileItself) {
  TempDir vault, dest;
  write_text(vault / "Notes/n.md", "new");
  // Neither a nor a/b exists yet, so the export has to create the parents.
  ASSERT_TRUE(export_vault_path(vault.path(), "Notes/n.md", dest / "a/b/out.md"));
  EXPECT_EQ(read_text(dest / "a/b/out.md"), "new");
  write_text(dest / "existing.md", "old");
  ASSERT_TRUE(export_vault_path(vault.path(), "Notes/n.md", dest / "existing.md"));
  EXPECT_EQ(read_text(dest / "existing.md"), "new");
  // Two exports wrote here, one over an existing file, and no temporary sibling may remain.
  EXPECT_EQ(tree_of(dest.path()), (std::set<std::string>{"a", "a/b", "a/b/out.md", "existing.md"}));
  // A note exported onto itself keeps its content.
  ASSERT_TRUE(export_vault_path(vault.path(), "Notes/n.md", vault / "Notes/n.md"));
  EXPECT_EQ(read_text(vault / "Notes/n.md"), "new");
}

TEST(ExportTest, Failures) {
  TempDir vault, dest;
  write_text(vault / "Projects/p.md", "P");
  // Stands in the way of the last case, where the folder dest/Projects cannot be created.
  write_text(dest / "Projects", "a file where the folder should go");
  const std::vector<std::tuple<std::string, fs::path, std::string>> cases = {
      {"missing.md", dest / "x.md", "source path does not exist"},
      {"../x", dest / "x", "path traversal ('..') is not allowed"},
      {"Projects", vault / "Projects/out", "export destination lies inside the exported folder"},
      {"Projects", vault.path(), "export destination lies inside the exported folder"},
      {"", vault / "Projects", "export destination lies inside the exported folder"},
      {"Projects", dest.path(), "Not a directory (os error 20)"},
  };
  // A success yields "", which matches none of the expected errors, so an export that wrongly
  // succeeds is reported too.
  for (const auto& [rel, to, error] : cases) {
    Status exported = export_vault_path(vault.path(), rel, to);
    EXPECT_EQ(exported.ok() ? "" : exported.error(), error) << rel << " -> " << to;
  }
  // The refused exports into the vault must not have created anything there, such as Projects/out.
  EXPECT_EQ(tree_of(vault.path()), (std::set<std::string>{"Projects", "Projects/p.md"}));
}

}  // namespace
}  // namespace corvelle
