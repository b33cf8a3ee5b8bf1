/*
 * Exercises atomic replacement and whole-file reads on a real file system, failures included. The
 * write tests look at the target's content and also at what is left in the folder, since a
 * leftover temporary would show a missed cleanup. Failures are provoked with folders and a pipe.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  TempDir tmp;
  fs::path f = tmp / "note.md";
  ASSERT_TRUE(write_file_atomic(f, "one"));
  ASSERT_TRUE(write_file_atomic(f, "two"));
  EXPECT_EQ(read_text(f), "two");
  EXPECT_FALSE(fs::exists(tmp / ".note.md.tmp"));
  EXPECT_EQ(temporary_sibling(f), tmp / ".note.md.tmp");
}

TEST(AtomicFile, NamesAtTheFileSystemLimitAreWritten) {
  TempDir tmp;
  // The temporary name adds five characters: 250 gives 255, which still fits, while 251 gives 256
  // and switches to the short hashed name.
  for (size_t length : {250u, 251u, 255u}) {
    fs::path f = tmp / (std::string(length - 3, 'n') + ".md");
    ASSERT_TRUE(write_file_atomic(f, "long")) << length;
    EXPECT_EQ(read_text(f), "long");
    EXPECT_EQ(temporary_sibling(f).filename().native().front(), '.');
  }
  // Three targets and nothing else, so the short-named temporaries are gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  TempDir tmp;
  fs::path f = tmp / "note.md";
  write_text(f, "old");
  // A folder occupying the temporary's name makes the open fail before the target is touched.
  fs::create_directory(tmp / ".note.md.tmp");
  Status s = write_file_atomic(f, "new");
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text(f), "old");
  // The target is a folder: the rename fails and the temporary goes away.
  fs::remove(tmp / ".note.md.tmp");
  fs::create_directories(tmp / "dir/child");
  EXPECT_FALSE(write_file_atomic(tmp / "dir", "x"));
  EXPECT_FALSE(fs::exists(tmp / ".dir.tmp"));
  EXPECT_TRUE(fs::is_directory(tmp / "dir/child"));
}

TEST(AtomicFile, ReadReportsTheOsError) {
  TempDir tmp;
  EXPECT_EQ(read_file_bytes(tmp / "missing").error(), "No such file or directory (os error 2)");
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  write_text(tmp / "bin", std::string("\0\x01\xff", 3));
  EXPECT_EQ(*read_file_bytes(tmp / "bin"), std::string("\0\x01\xff", 3));
  fs::create_directory(tmp / "dir");
  // A folder can be opened for reading, so this error comes from the read itself.
  EXPECT_EQ(read_file_bytes(tmp / "dir").error(), "Is a directory (os error 21)");
}

// A pipe with no writer is refused at once rather than waited on.
TEST(AtomicFile, ReadRefusesAPipeAtOnce) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe.md").c_str(), 0600), 0);
  // Run on another thread so that a blocking open shows up as a timeout here.
  auto read = std::async(std::launch::async, [&] { return read_file_bytes(tmp / "pipe.md"); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // a writer lets the held open finish, so the test ends rather than hangs
    int writer = ::open((tmp / "pipe.md").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    (void)read.get();
    FAIL() << "the read waited for a writer";
  }
  EXPECT_EQ(read.get().error(), "not a regular file");
}

}  // namespace
}  // namespace corvelle
