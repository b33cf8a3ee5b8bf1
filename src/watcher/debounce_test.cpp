/*
 * Checks the debounce loop, the gathering of moves and the real channel. The loop runs against a
 * scripted source whose clock moves only inside its waits, so each flush time can be compared to
 * the exact millisecond. The gathering tests skip the loop and feed messages straight into a
 * batch, then look at the moves and paths left in it. The channel test alone uses the real clock,
 * with short waits.
 */
#include "watcher/debounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace corvelle {
namespace {
using std::chrono::milliseconds;

// Messages arrive at scripted times on a clock that only moves when the loop
// waits, so every run is exact and takes no real time.
class ScriptedSource : public MessageSource {
 public:
  // Times count from the start of the script. Arrivals must be listed in ascending order, since
  // only the front one is ever looked at.
  struct Arrival {
    int at_ms;
    std::string path;
    bool whole_vault = false;
  };
  ScriptedSource(std::vector<Arrival> arrivals, int disconnect_ms)
      : arrivals_(arrivals.begin(), arrivals.end()), disconnect_(start_ + milliseconds(disconnect_ms)) {}

  WatchClock::time_point now() override { return now_; }

  Received wait_until(WatchClock::time_point deadline, WatchMessage& out) override {
    // An arrival exactly on the deadline is still delivered instead of a timeout, while one at or
    // after the disconnection never is.
    if (!arrivals_.empty() && at(arrivals_.front()) <= deadline && at(arrivals_.front()) < disconnect_) {
      // The maximum keeps the clock from running backwards when an arrival's time has already
      // passed.
      now_ = std::max(now_, at(arrivals_.front()));
      out = WatchMessage{{arrivals_.front().path}, arrivals_.front().whole_vault};
      arrivals_.pop_front();
      return Received::Message;
    }
    // With arrivals at 0 and 100 and the disconnection at 200, the last deadline is 250, so the
    // loop ends here before its quiet time is over and nothing is flushed.
    if (disconnect_ <= deadline) {
      now_ = std::max(now_, disconnect_);
      return Received::Disconnected;
    }
    // Jumping straight to the deadline is what dates a quiet flush: a single arrival at 0 is
    // flushed at 150.
    now_ = deadline;
    return Received::Timeout;
  }

  int elapsed_ms() const { return static_cast<int>(std::chrono::duration_cast<milliseconds>(now_ - start_).count()); }

 private:
  WatchClock::time_point at(const Arrival& a) const { return start_ + milliseconds(a.at_ms); }

  // Must stay declared before disconnect_, whose initialiser reads it; members are initialised in
  // declaration order.
  WatchClock::time_point start_{};
  WatchClock::time_point now_{};
  std::deque<Arrival> arrivals_;
  WatchClock::time_point disconnect_;
};

struct Flush {
  int at_ms;
  std::vector<std::string> paths;
  bool whole_vault = false;
  bool operator==(const Flush&) const = default;
};

std::vector<Flush> run(std::vector<ScriptedSource::Arrival> arrivals, int disconnect_ms) {
  ScriptedSource source(std::move(arrivals), disconnect_ms);
  std::vector<Flush> flushes;
  watcher_debounce_loop(source, [&](PendingBatch batch) {
    std::vector<std::string> paths(batch.paths.begin(), batch.paths.end());
    // The batch holds its paths in an unordered set, so they are sorted to compare equal to the
    // expected lists.
    std::sort(paths.begin(), paths.end());
    // The clock stands still during the callback, so this is the moment the loop decided to flush.
    flushes.push_back({source.elapsed_ms(), paths, batch.whole_vault});
  });
  return flushes;
}

// Both ends are included: 0 to 1500 gives 16 arrivals, each with its own path.
std::vector<ScriptedSource::Arrival> every_100ms(int from, int to) {
  std::vector<ScriptedSource::Arrival> out;
  for (int t = from; t <= to; t += 100) out.push_back({t, "/v/" + std::to_string(t)});
  return out;
}

std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int t = from; t <= to; t += 100) out.push_back("/v/" + std::to_string(t));
  // Text order, not numeric: "/v/1000" comes before "/v/200", as in the sorted paths from run().
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DebounceTest, FlushesAfterQuietTimeOrAtTheFirstArrivalASecondIntoTheWindow) {
  struct Case {
    const char* what;
    std::vector<ScriptedSource::Arrival> arrivals;
    int disconnect_ms;
    std::vector<Flush> expected;
  };
  // In the steady stream the window opens at 0, and the arrival at 1000 joins the batch before it
  // is flushed. The one at 1100 opens the next window, which ends by quiet at 1500 + 150 = 1650.
  const std::vector<Case> cases = {
      {"one write", {{0, "/v/a.md"}}, 5000, {{150, {"/v/a.md"}}}},
      {"repeats of one path are one entry",
       {{0, "/v/a.md"}, {40, "/v/a.md"}, {90, "/v/a.md"}},
       5000,
       {{240, {"/v/a.md"}}}},
      {"every message restarts the quiet time",
       {{0, "/v/a"}, {140, "/v/b"}, {280, "/v/c"}},
       5000,
       {{430, {"/v/a", "/v/b", "/v/c"}}}},
      {"a steady stream is cut at the first arrival a second in",
       every_100ms(0, 1500),
       5000,
       {{1000, names(0, 1000)}, {1650, names(1100, 1500)}}},
      {"the window opens at the first message, not at the last flush",
       every_100ms(500, 1700),
       5000,
       {{1500, names(500, 1500)}, {1850, names(1600, 1700)}}},
      {"an overflow marks the batch", {{0, "/v", true}, {10, "/v/a.md"}}, 5000, {{160, {"/v", "/v/a.md"}, true}}},
      {"pending paths are dropped at the disconnection", {{0, "/v/a.md"}, {100, "/v/b.md"}}, 200, {}},
      {"nothing pending, nothing flushed", {}, 5000, {}},
  };
  for (const auto& c : cases) {
    auto got = run(c.arrivals, c.disconnect_ms);
    // Stops the test on a mismatch, so the loop below cannot index past the shorter list.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].at_ms, c.expected[i].at_ms) << c.what << " #" << i;
      EXPECT_EQ(got[i].paths, c.expected[i].paths) << c.what << " #" << i;
      EXPECT_EQ(got[i].whole_vault, c.expected[i].whole_vault) << c.what << " #" << i;
    }
  }
}

// A move is gathered only when the message carries exactly two paths, source first.
WatchMessage moved(const char* from, const char* to, bool is_dir = false) {
  return WatchMessage{{from, to}, false, WatchEvent::Moved, is_dir};
}
WatchMessage removed(const char* path) { return WatchMessage{{path}, false, WatchEvent::Removed}; }
WatchMessage changed(const char* path) { return WatchMessage{{path}}; }

TEST(GatherTest, MovesKeepTheirOrderChainAndCancel) {
  struct Case {
    const char* what;
    std::vector<WatchMessage> messages;
    std::vector<WatchMove> expected;
  };
  // In the last case c to a matches no earlier target and is added second; b to d then extends the
  // first move, which keeps its place and gains b as a stop.
  const std::vector<Case> cases = {
      {"one move", {moved("/v/a.md", "/v/b.md")}, {{"/v/a.md", "/v/b.md", false}}},
      {"a to b then b to c is a to c, by way of b", {moved("/v/a.md", "/v/b.md"), moved("/v/b.md", "/v/c.md")},
       {{"/v/a.md", "/v/c.md", false, {"/v/b.md"}}}},
      {"a to b then b to a is nothing", {moved("/v/a.md", "/v/b.md"), moved("/v/b.md", "/v/a.md")}, {}},
      {"an edit after the move keeps it", {moved("/v/a.md", "/v/b.md"), changed("/v/b.md")},
       {{"/v/a.md", "/v/b.md", false}}},
      {"a removed target voids the move", {moved("/v/a.md", "/v/b.md"), removed("/v/b.md")}, {}},
      {"so does the removal of a folder above it", {moved("/v/a.md", "/v/F/b.md"), removed("/v/F")}, {}},
      {"a removal elsewhere leaves it", {moved("/v/a.md", "/v/b.md"), removed("/v/b.mdx"), removed("/v/a.md")},
       {{"/v/a.md", "/v/b.md", false}}},
      {"moves of different items stay in order",
       {moved("/v/A", "/v/B", true), moved("/v/B/x.md", "/v/x.md"), moved("/v/y.md", "/v/B/y.md")},
       {{"/v/A", "/v/B", true}, {"/v/B/x.md", "/v/x.md", false}, {"/v/y.md", "/v/B/y.md", false}}},
      {"a chain joins the latest move that ended there",
       {moved("/v/a.md", "/v/b.md"), moved("/v/c.md", "/v/a.md"), moved("/v/b.md", "/v/d.md")},
       {{"/v/a.md", "/v/d.md", false, {"/v/b.md"}}, {"/v/c.md", "/v/a.md", false}}},
  };
  for (const auto& c : cases) {
    PendingBatch batch;
    for (const auto& m : c.messages) gather_message(batch, m);
    EXPECT_EQ(batch.moves, c.expected) << c.what;
    for (const auto& m : c.messages) {
      // Paths stay in the batch even when their moves cancel or are voided, so those changes are
      // still reported by path.
      for (const auto& p : m.paths) EXPECT_TRUE(batch.paths.count(p.native())) << c.what << ": " << p;
    }
  }
}

TEST(BatchChannelTest, ClosingDisconnectsAtOnceAndDropsWhatIsQueued) {
  BatchChannel channel;
  ASSERT_TRUE(channel.send({WatchMessage{{"/v/a.md"}}}));
  WatchMessage got;
  EXPECT_EQ(channel.wait_until(WatchClock::now() + milliseconds(10), got), Received::Message);
  EXPECT_EQ(got.paths.at(0), "/v/a.md");
  // Open but empty: the wait runs its full 10 ms.
  EXPECT_EQ(channel.wait_until(WatchClock::now() + milliseconds(10), got), Received::Timeout);
  ASSERT_TRUE(channel.send({WatchMessage{{"/v/b.md"}}}));
  channel.close();
  // The second message was still queued when the channel closed, yet it is not delivered.
  EXPECT_EQ(channel.wait_until(WatchClock::now() + milliseconds(10), got), Received::Disconnected);
  EXPECT_FALSE(channel.send({WatchMessage{{"/v/c.md"}}}));
}

}  // namespace
}  // namespace corvelle
