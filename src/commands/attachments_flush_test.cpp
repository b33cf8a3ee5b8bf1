// An attachment must reach the disk before it replaces the old file, or a
// crash right after the rename can leave an empty file where the old one was.
// This test program stands in for fsync and rename to see their order.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "commands/attachments.h"
#include "testing/test_support.h"

namespace {

std::atomic<bool> recording{false};
std::mutex calls_mutex;
std::vector<std::string> calls;

void record(std::string call) {
  if (!recording) return;
  std::lock_guard lock(calls_mutex);
  calls.push_back(std::move(call));
}

}  // namespace

extern "C" int fsync(int fd) {
  char link[64], target[PATH_MAX + 1] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, PATH_MAX);
  record("fsync " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  record(std::string("rename ") + from + " " + to);
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace corvelle {
namespace {
namespace fs = std::filesystem;

TEST(AttachmentsFlushTest, TheNewContentIsFlushedBeforeItReplacesTheOld) {
  testing::TempDir vault;
  testing::write_text(vault / "attachments/photo.png", "old");
  const std::string target = (vault / "attachments/photo.png").string();
  const std::string tmp = (vault / "attachments/.photo.png.tmp").string();

  recording = true;
  Status written = write_attachment(vault.path(), "attachments/photo.png", "new");
  recording = false;
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(testing::read_text(target), "new");

  std::lock_guard lock(calls_mutex);
  auto flushed = std::find(calls.begin(), calls.end(), "fsync " + tmp);
  auto renamed = std::find(calls.begin(), calls.end(), "rename " + tmp + " " + target);
  ASSERT_NE(renamed, calls.end());
  EXPECT_LT(flushed, renamed) << "the temporary file was not flushed before the rename";
}

}  // namespace
}  // namespace corvelle
