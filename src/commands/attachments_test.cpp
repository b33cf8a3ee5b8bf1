/*
 * Tests the attachment functions directly on temporary folders, without the command layer. They
 * cover what a listing includes and how it is ordered, when it is empty or fails as a whole, which
 * write paths are refused with which message, and what a write leaves on disk.
 */
#include "commands/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "util/sha256.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Reduces a listing to its paths, in order, so one comparison checks both the selection and the
// sorting.
std::vector<std::string> rel_paths(const std::vector<AttachmentEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.rel_path);
  return out;
}

// Nests folders until the path is longer than the OS accepts, so the deepest
// one cannot be opened by its path (root may read everything, so
// permissions cannot make it fail).
void make_too_deep(const fs::path& base) {
  // ASSERT macros return from this helper only, so it has to be void, and the calling test goes on
  // after a failure here.
  fs::create_directories(base);
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string name(200, 'd');
  // 24 names of 200 letters, each with a slash, add 4824 bytes, more than the 4096 Linux allows in
  // a path. Each folder is made relative to its parent's descriptor, so no call here passes the
  // long path itself.
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = ::openat(fd, "deep.png", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
}

TEST(AttachmentsTest, ListsFilesByRelativePathBytesWithSizeAndHash) {
  TempDir vault;
  write_text(vault / "attachments/b.png", "bbb");
  write_text(vault / "attachments/A.png", "");
  write_text(vault / "attachments/a/z.png", "zz");
  // This file and the next two are left out by name: a hidden file, one below node_modules, and
  // one below a hidden folder.
  write_text(vault / "attachments/.hidden.png", "x");
  write_text(vault / "attachments/sub/node_modules/x.png", "x");
  write_text(vault / "attachments/.cache/x.png", "x");
  write_text(vault / "elsewhere.png", "x");
  // Both links lead to things that exist, so they are missing from the result because they are
  // links. Following the second would lead back into the vault without end.
  fs::create_symlink(vault / "elsewhere.png", vault / "attachments/link.png");
  fs::create_directory_symlink(vault.path(), vault / "attachments/loop");
  // Nobody writes to this pipe, so a listing that opened and read it in the plain way would hang.
  ASSERT_EQ(::mkfifo((vault / "attachments/pipe.png").c_str(), 0644), 0);

  auto listed = list_vault_attachments(vault.path());
  ASSERT_TRUE(listed) << listed.error();
  // The order is by bytes: "A" (65) comes before "a" (97), and "a/z.png" before "b.png" although
  // it lies in a subfolder.
  EXPECT_EQ(rel_paths(*listed),
            (std::vector<std::string>{"attachments/A.png", "attachments/a/z.png", "attachments/b.png"}));
  EXPECT_EQ((*listed)[0].size, 0u);
  // A fixed digest checks the hash independently of sha256_hex, which the check for b.png relies
  // on.
  EXPECT_EQ((*listed)[0].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ((*listed)[2].size, 3u);
  EXPECT_EQ((*listed)[2].sha256, sha256_hex("bbb"));
  EXPECT_EQ(to_json((*listed)[2]).dump(),
            R"({"relPath":"attachments/b.png","size":3,"sha256":")" + sha256_hex("bbb") + R"("})");
}

TEST(AttachmentsTest, NoAttachmentsFolderListsNothing) {
  TempDir vault;
  EXPECT_TRUE(list_vault_attachments(vault.path())->empty());
  // The same name as a plain file must give the same empty answer as no folder at all.
  write_text(vault / "attachments", "a file, not a folder");
  EXPECT_TRUE(list_vault_attachments(vault.path())->empty());
}

TEST(AttachmentsTest, AFolderThatCannotBeReadFailsTheWholeListing) {
  TempDir vault;
  // The readable file shows that no partial list is returned.
  write_text(vault / "attachments/fine.png", "x");
  make_too_deep(vault / "attachments/deep");
  auto listed = list_vault_attachments(vault.path());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "File name too long (os error 36)");
}

TEST(AttachmentsTest, WritePathChecksComeInOrderBeforeConfinement) {
  // Each path is paired with its expected message, and an empty message means the path is
  // accepted. A backslash is an ordinary character, so "a\..\b.png" is one segment, and ignored
  // names match by case: "dist" is refused, "Dist" is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "attachment path must be under attachments/"},
      {"Attachments/a.png", "attachment path must be under attachments/"},
      {"/attachments/a.png", "attachment path must be under attachments/"},
      {"attachments\\a.png", "attachment path must be under attachments/"},
      {"notes/../attachments/a.png", "attachment path must be under attachments/"},
      {"attachments", "attachment path must name a file"},
      {"attachments/", "invalid attachment path segment"},
      {"attachments//a.png", "invalid attachment path segment"},
      {"attachments/./a.png", "invalid attachment path segment"},
      {"attachments/../a.png", "invalid attachment path segment"},
      {"attachments/.a.png", "invalid attachment path segment"},
      {"attachments/dist/a.png", "invalid attachment path segment"},
      {"attachments/a/node_modules", "invalid attachment path segment"},
      {"attachments/a\\..\\b.png", ""},
      {"attachments/Dist/a.png", ""},
      {"attachments/a.png", ""},
  };
  for (const auto& [rel, error] : cases) {
    Status checked = check_attachment_path(rel);
    EXPECT_EQ(checked.ok() ? "" : checked.error(), error) << rel;
  }
}

TEST(AttachmentsTest, WriteCreatesFoldersAndReplacesWithoutLeftovers) {
  TempDir vault;
  ASSERT_TRUE(write_attachment(vault.path(), "attachments/x/y/photo.png", "first"));
  EXPECT_EQ(read_text(vault / "attachments/x/y/photo.png"), "first");
  // The explicit length of 7 keeps the zero byte and what follows it; a write that treated the
  // content as a C string would store only "se".
  ASSERT_TRUE(write_attachment(vault.path(), "attachments/x/y/photo.png", std::string("se\0cond", 7)));
  EXPECT_EQ(read_text(vault / "attachments/x/y/photo.png"), std::string("se\0cond", 7));
  std::vector<std::string> names;
  // The iterator also returns hidden names, so a temporary file left by either write would show up
  // here.
  for (const auto& e : fs::directory_iterator(vault / "attachments/x/y")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"photo.png"});

  // A folder standing where the file should go: the error, and nothing lost.
  fs::create_directories(vault / "attachments/taken.png/inside");
  Status blocked = write_attachment(vault.path(), "attachments/taken.png", "x");
  EXPECT_FALSE(blocked);
  // The folder is not empty, and its content must survive the failed replacement.
  EXPECT_TRUE(fs::is_directory(vault / "attachments/taken.png/inside"));
}

}  // namespace
}  // namespace corvelle
