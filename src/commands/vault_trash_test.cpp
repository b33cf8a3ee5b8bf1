/*
 * Checks the stamp alphabet as a pure function, and the choice of a free name against real files
 * in a temporary folder, since that choice depends on what exists on disk.
 */
#include "commands/vault_trash.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace corvelle {
namespace {

using testing::TempDir;
using testing::write_text;

TEST(VaultTrash, StampAlphabet) {
  for (const char* ok : {"2024-05-01T10-00-00-000Z", "a_b", "Z9"}) EXPECT_TRUE(is_valid_trash_stamp(ok)) << ok;
  // The last entry is one accented letter in UTF-8; both of its bytes lie outside the ASCII
  // ranges.
  for (const char* bad : {"", ".x", "a.b", "a:b", "a/b", "a b", "\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_trash_stamp(bad)) << bad;
  }
}

TEST(VaultTrash, NumberGoesBeforeTheLastDotOfTheWholePath) {
  TempDir vault;
  struct Case {
    const char* candidate;
    const char* numbered;
  };
  const Case cases[] = {
      {".context/trash/S/Notes/Idea.md", ".context/trash/S/Notes/Idea (2).md"},
      {".context/trash/S/Notes.old/README", ".context/trash/S/Notes (2).old/README"},
      {".context/trash/S/README", ".context/trash/S/README (2)"},  // only the leading dot
      {".context/trash/S/end.", ".context/trash/S/end. (2)"},      // a final dot splits nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    // Nothing is at the path yet, so it comes back unchanged; writing a file there makes the same
    // call return the numbered form.
    EXPECT_EQ(*free_trash_path(vault.path(), c.candidate), c.candidate);
    write_text(vault / c.candidate, "x");
    EXPECT_EQ(*free_trash_path(vault.path(), c.candidate), c.numbered);
  }
}

TEST(VaultTrash, GivesUpAfterNineHundredNinetyNine) {
  TempDir vault;
  write_text(vault / ".context/trash/S/a.md", "");
  // Takes "a.md" and numbers 2 to 998, leaving 999 as the one free form, which shows that the
  // upper bound is inclusive.
  for (int n = 2; n <= 998; ++n) write_text(vault / (".context/trash/S/a (" + std::to_string(n) + ").md"), "");
  EXPECT_EQ(*free_trash_path(vault.path(), ".context/trash/S/a.md"), ".context/trash/S/a (999).md");
  write_text(vault / ".context/trash/S/a (999).md", "");
  EXPECT_EQ(free_trash_path(vault.path(), ".context/trash/S/a.md").error(), "could not find a free name in the trash");
  EXPECT_EQ(free_trash_path(vault.path(), ".context/trash/S/../../x").error(), "path traversal ('..') is not allowed");
}

}  // namespace
}  // namespace corvelle
