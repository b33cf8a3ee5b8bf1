#include "watcher/notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class Collector {
 public:
  NotifierSink sink() {
    return [this](std::vector<WatchMessage> messages) {
      std::lock_guard lock(mutex_);
      for (auto& m : messages) {
        for (auto& p : m.paths) paths_.push_back(p.native());
      }
      cv_.notify_all();
    };
  }
  // Waits until `path` has been reported; returns everything reported so far
  // and forgets it.
  std::vector<std::string> until(const fs::path& path) {
    std::unique_lock lock(mutex_);
    bool seen = cv_.wait_for(lock, 5s, [&] { return std::count(paths_.begin(), paths_.end(), path.native()) > 0; });
    EXPECT_TRUE(seen) << "not reported: " << path;
    return std::exchange(paths_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> paths_;
};

bool holds(const std::vector<std::string>& paths, const fs::path& p) {
  return std::find(paths.begin(), paths.end(), p.native()) != paths.end();
}

bool any_below(const std::vector<std::string>& paths, const fs::path& dir) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& p) { return p.rfind(dir.native() + "/", 0) == 0; });
}

TEST(NotifierTest, FollowsFoldersAsTheyAppearMoveAndLeave) {
  TempDir vault, outside;
  const fs::path v = vault.path();
  write_text(v / "A/sub/x.md", "x");
  write_text(v / ".context/index.sqlite", "db");
  Collector got;
  auto notifier = start_notifier(v, got.sink());
  ASSERT_TRUE(notifier) << notifier.error();

  write_text(v / "A/sub/x.md", "changed");
  EXPECT_TRUE(holds(got.until(v / "A/sub/x.md"), v / "A/sub/x.md"));
  // The write's later events (its close) can come in a read of their own;
  // events arrive in order, so they are all in once a later one is.
  write_text(v / "m0", "");
  (void)got.until(v / "m0");

  // Reads and writes inside ignored folders report nothing.
  (void)read_text(v / "A/sub/x.md");
  write_text(v / ".context/index.sqlite", "db2");
  write_text(v / "m1", "");
  auto quiet = got.until(v / "m1");
  EXPECT_FALSE(holds(quiet, v / "A/sub/x.md"));
  EXPECT_FALSE(any_below(quiet, v / ".context"));

  // A renamed folder keeps its watches under the new name.
  fs::rename(v / "A", v / "B");
  write_text(v / "B/sub/y.md", "y");
  auto renamed = got.until(v / "B/sub/y.md");
  EXPECT_TRUE(holds(renamed, v / "A"));
  EXPECT_TRUE(holds(renamed, v / "B"));
  EXPECT_FALSE(any_below(renamed, v / "A"));

  // What a new folder holds before its watch exists is still reported.
  fs::create_directories(v / "C/D");
  write_text(v / "C/D/z.md", "z");
  got.until(v / "C/D/z.md");
  write_text(v / "C/D/later.md", "z");
  got.until(v / "C/D/later.md");

  // A folder moved out of the vault is no longer watched.
  fs::rename(v / "B", outside / "B");
  write_text(outside / "B/sub/w.md", "w");
  write_text(v / "m2", "");
  auto moved_out = got.until(v / "m2");
  EXPECT_TRUE(holds(moved_out, v / "B"));
  EXPECT_FALSE(any_below(moved_out, outside.path()));

  // A folder deleted with its contents reports them all.
  fs::remove_all(v / "C");
  auto removed = got.until(v / "C");
  write_text(v / "m3", "");
  auto rest = got.until(v / "m3");
  removed.insert(removed.end(), rest.begin(), rest.end());
  EXPECT_TRUE(holds(removed, v / "C/D/z.md"));
  EXPECT_TRUE(holds(removed, v / "C/D"));
}

// Keeps whole messages, for what they say about their paths.
class MessageLog {
 public:
  NotifierSink sink() {
    return [this](std::vector<WatchMessage> messages) {
      std::lock_guard lock(mutex_);
      for (auto& m : messages) messages_.push_back(std::move(m));
      cv_.notify_all();
    };
  }
  // Waits for a message that names `path`; answers every message so far and forgets them.
  std::vector<WatchMessage> until(const fs::path& path) {
    std::unique_lock lock(mutex_);
    bool seen = cv_.wait_for(lock, 5s, [&] {
      return std::any_of(messages_.begin(), messages_.end(), [&](const WatchMessage& m) {
        return std::find(m.paths.begin(), m.paths.end(), path) != m.paths.end();
      });
    });
    EXPECT_TRUE(seen) << "not reported: " << path;
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WatchMessage> messages_;
};

// The messages that carry `event`, as their paths.
std::vector<std::vector<fs::path>> of_event(const std::vector<WatchMessage>& messages, WatchEvent event,
                                            bool is_dir = false) {
  std::vector<std::vector<fs::path>> out;
  for (const auto& m : messages) {
    if (m.event == event && m.is_dir == is_dir) out.push_back(m.paths);
  }
  return out;
}

TEST(NotifierTest, RenamesComeAsOnePairAndLeavingAsARemoval) {
  TempDir vault, outside;
  const fs::path v = vault.path();
  write_text(v / "a.md", "a");
  write_text(v / "A/x.md", "x");
  write_text(v / "gone.md", "g");
  MessageLog log;
  auto notifier = start_notifier(v, log.sink());
  ASSERT_TRUE(notifier) << notifier.error();
  using Paths = std::vector<std::vector<fs::path>>;

  fs::create_directories(v / "Sub");
  (void)log.until(v / "Sub");
  fs::rename(v / "a.md", v / "Sub/b.md");
  auto file = log.until(v / "Sub/b.md");
  EXPECT_EQ(of_event(file, WatchEvent::Moved), (Paths{{v / "a.md", v / "Sub/b.md"}}));
  EXPECT_TRUE(of_event(file, WatchEvent::Removed).empty());

  fs::rename(v / "A", v / "B");
  auto folder = log.until(v / "B");
  EXPECT_EQ(of_event(folder, WatchEvent::Moved, true), (Paths{{v / "A", v / "B"}}));

  // Moved out of the vault: no move-to follows, so the file is gone.
  fs::rename(v / "gone.md", outside / "gone.md");
  auto left = log.until(v / "gone.md");
  EXPECT_EQ(of_event(left, WatchEvent::Removed), (Paths{{v / "gone.md"}}));
  EXPECT_TRUE(of_event(left, WatchEvent::Moved).empty());

  // Moved in from outside: a creation.
  write_text(outside / "in.md", "i");
  fs::rename(outside / "in.md", v / "in.md");
  auto came = log.until(v / "in.md");
  EXPECT_EQ(of_event(came, WatchEvent::Changed), (Paths{{v / "in.md"}}));

  fs::remove(v / "in.md");
  auto deleted = log.until(v / "in.md");
  EXPECT_EQ(of_event(deleted, WatchEvent::Removed), (Paths{{v / "in.md"}}));
}

TEST(NotifierTest, AMissingRootFailsWithTheOsError) {
  TempDir vault;
  Collector got;
  auto notifier = start_notifier(vault / "missing", got.sink());
  ASSERT_FALSE(notifier);
  EXPECT_EQ(notifier.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvelle
