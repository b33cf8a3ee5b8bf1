#include "platform/display_wait.h"

#include <gtest/gtest.h>

namespace corvelle::platform {
namespace {

using std::chrono::milliseconds;

TEST(DisplayWait, OnlyARestartWaits) {
  EXPECT_EQ(display_wait(nullptr), milliseconds{0});
  EXPECT_EQ(display_wait(""), milliseconds{0});
  EXPECT_EQ(display_wait("0"), milliseconds{0});
  EXPECT_GE(display_wait("1"), milliseconds{5000});
}

TEST(DisplayWait, TriesUntilTheDisplayAnswersOrTheBudgetIsSpent) {
  struct Case {
    int answers_at;  // the attempt that succeeds; 0: none does
    milliseconds budget;
    bool opened;
    int attempts;
  } cases[] = {
      {1, milliseconds{0}, true, 1},        // a first start with its display
      {0, milliseconds{0}, false, 1},       // a first start without one fails at once
      {3, milliseconds{20000}, true, 3},    // a restart while the display drops connections
      {0, milliseconds{1000}, false, 5},    // a display that never comes back: 4 sleeps of 250 ms
      {6, milliseconds{1000}, false, 5},    // it answers too late
  };
  for (const Case& c : cases) {
    int attempts = 0;
    milliseconds slept{0};
    bool opened = open_within([&] { return ++attempts == c.answers_at; }, c.budget,
                              [&](milliseconds ms) { slept += ms; });
    EXPECT_EQ(opened, c.opened) << c.answers_at;
    EXPECT_EQ(attempts, c.attempts) << c.answers_at;
    EXPECT_LE(slept, c.budget) << c.answers_at;
  }
}

}  // namespace
}  // namespace corvelle::platform
