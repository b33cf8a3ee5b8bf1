/*
 * Checks the file writers on a real temporary directory: whole replacement under concurrent
 * writes, the order of staging and renaming, and the refusal to touch existing targets. The tests
 * also look for the temporary sibling by its name, ".Idea.md.tmp" for "Idea.md", to show that it
 * is gone afterwards.
 */
#include "commands/vault_files.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(VaultFiles, ConcurrentWritesOfOneNoteEachReplaceItWhole) {
  TempDir tmp;
  fs::path note = tmp / "Idea.md";
  // The two texts differ in letter and length, so a mixture, or a long text's tail after the short
  // one, equals neither.
  const std::string a(200000, 'a'), b(150000, 'b');
  // Which thread wins is open, so the race is repeated and either whole text is accepted.
  for (int round = 0; round < 20; ++round) {
    std::thread t1([&] { ASSERT_TRUE(replace_file(note, a)); });
    std::thread t2([&] { ASSERT_TRUE(replace_file(note, b)); });
    t1.join();
    t2.join();
    std::string now = read_text(note);
    ASSERT_TRUE(now == a || now == b) << "torn write of " << now.size() << " bytes";
  }
  EXPECT_FALSE(fs::exists(tmp / ".Idea.md.tmp"));
}

TEST(VaultFiles, ReplaceAroundRenamesOnlyInsideItsStepAndAfterTheBytesAreStaged) {
  TempDir tmp;
  fs::path note = tmp / "Idea.md";
  write_text(note, "old");
  EXPECT_TRUE(replace_file_around(note, "new", [&](const RenameStep& rename) -> Status {
    // Before the rename the target still has its old text, and the new one is complete in the
    // sibling.
    EXPECT_EQ(read_text(note), "old");
    EXPECT_EQ(read_text(tmp / ".Idea.md.tmp"), "new");
    Status s = rename();
    EXPECT_EQ(read_text(note), "new");
    return s;
  }));
  // A step that fails after the rename is the result; one that never
  // renames leaves the old file and no temporary.
  EXPECT_EQ(replace_file_around(note, "newer",
                                [](const RenameStep& rename) -> Status {
                                  (void)rename();
                                  // The rename has already happened, so the caller gets this error
                                  // although the note now reads "newer".
                                  return fail("step failed");
                                })
                .error(),
            "step failed");
  EXPECT_EQ(read_text(note), "newer");
  EXPECT_EQ(replace_file_around(note, "lost", [](const RenameStep&) -> Status { return fail("refused"); }).error(),
            "refused");
  // Success without a rename is turned into an error, so a step cannot report a write that did not
  // take place.
  EXPECT_EQ(replace_file_around(note, "lost", [](const RenameStep&) -> Status { return {}; }).error(),
            "the file was not replaced");
  EXPECT_EQ(read_text(note), "newer");
  EXPECT_FALSE(fs::exists(tmp / ".Idea.md.tmp"));
}

TEST(VaultFiles, NoReplaceWritesAndRenamesLeaveExistingTargetsAlone) {
  TempDir tmp;
  write_text(tmp / "taken.md", "mine");
  fs::create_directory(tmp / "folder.md");
  // The star reads the value of a successful result: an occupied target gives false, not an error.
  EXPECT_FALSE(*write_file_if_absent(tmp / "taken.md", "theirs"));
  EXPECT_EQ(read_text(tmp / "taken.md"), "mine");
  EXPECT_FALSE(*write_file_if_absent(tmp / "folder.md", "x"));
  EXPECT_TRUE(fs::is_directory(tmp / "folder.md"));
  EXPECT_FALSE(fs::exists(tmp / ".taken.md.tmp"));
  EXPECT_TRUE(*write_file_if_absent(tmp / "new.md", "fresh"));
  EXPECT_EQ(read_text(tmp / "new.md"), "fresh");

  write_text(tmp / "from.md", "moving");
  EXPECT_FALSE(*rename_if_absent(tmp / "from.md", tmp / "taken.md"));
  EXPECT_EQ(read_text(tmp / "taken.md"), "mine");
  EXPECT_TRUE(*rename_if_absent(tmp / "from.md", tmp / "moved.md"));
  EXPECT_EQ(read_text(tmp / "moved.md"), "moving");
  // A missing source is an error, unlike an occupied target, which gives false.
  EXPECT_EQ(rename_if_absent(tmp / "gone.md", tmp / "x.md").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvelle
