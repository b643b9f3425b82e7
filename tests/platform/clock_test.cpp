#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, VirtualClockMovesOnlyWhenTold) {
  platform::VirtualClock clock(100);
  platform::SetClock(&clock);
  EXPECT_EQ(platform::NowMs(), 100u);
  platform::SleepMs(250);  // advances instead of waiting
  EXPECT_EQ(platform::NowMs(), 350u);
  clock.Advance(5);
  EXPECT_EQ(platform::NowMs(), 355u);
  clock.Set(0x1'0000'0000ull);  // past 32 bits
  EXPECT_EQ(platform::NowMs(), 0x1'0000'0000ull);
  platform::SetClock(nullptr);
  EXPECT_LT(platform::NowMs(), 0x1'0000'0000ull);
}

TEST(ClockTest, RealClockIsMonotonicAndSleeps) {
  platform::SetClock(nullptr);
  uint64_t a = platform::NowMs();
  platform::SleepMs(20);
  uint64_t b = platform::NowMs();
  EXPECT_GE(b, a + 19);
  EXPECT_LT(b, a + 5000);
}

}  // namespace
