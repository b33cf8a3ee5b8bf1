/*
 * Runs both sides of the hand-over in one process, on sockets in temporary folders, and checks the
 * takeover of a leftover file and the choice of the runtime folder.
 */
#include "platform/linux/single_instance_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testing/test_support.h"

namespace corvelle::platform {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(SingleInstance, TheFirstListensAndALaterOneHandsOver) {
  TempDir t;
  fs::path sock = t / "app.sock";
  // Starts as true so that the check below proves claim_instance resets it.
  bool handed = true;
  auto first = claim_instance(sock, {{"/bin/desktop"}, "/"}, &handed);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(handed);

  std::mutex m;
  std::condition_variable cv;
  std::vector<HandOver> seen;
  (*first)->start([&](HandOver h) {
    std::lock_guard lock(m);
    seen.push_back(std::move(h));
    cv.notify_all();
  });

  auto second = claim_instance(sock, {{"/bin/desktop", "velkor://org/doc"}, "/work"}, &handed);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(handed);
  std::unique_lock lock(m);
  // The answer is sent before receive is called, so the second claim can return before the message
  // is recorded. The predicate also covers a message recorded before the wait begins.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].argv, (std::vector<std::string>{"/bin/desktop", "velkor://org/doc"}));
  EXPECT_EQ(seen[0].cwd, "/work");
}

TEST(SingleInstance, AStaleSocketFileIsTakenOver) {
  TempDir t;
  fs::path sock = t / "app.sock";
  // An ordinary file refuses the connection just as an abandoned socket does, so it takes the same
  // path: removed, then bound anew.
  std::ofstream(sock) << "left behind";
  bool handed = true;
  auto r = claim_instance(sock, {{"/bin/desktop"}, "/"}, &handed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(handed);
}

TEST(SingleInstance, RuntimeFolderFallsBackToAPrivateTmpFolder) {
  TempDir t;
  {
    ScopedEnv env("XDG_RUNTIME_DIR", t.path().string());
    EXPECT_EQ(*runtime_folder(), t.path());
  }
  // Without the variable the folder under /tmp is used, and its mode must be exactly 0700.
  ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  Result<fs::path> dir = runtime_folder();
  ASSERT_TRUE(dir.ok()) << dir.error();
  struct stat st;
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace corvelle::platform
