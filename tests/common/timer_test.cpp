#include "common/timer.h"

#include <gtest/gtest.h>

namespace timer_test {
namespace {

TEST(TimerTest, ThirtyTwoBitTimeWrapsAndKeepsCounting) {
  platform::VirtualClock clock(0xFFFF'FFFEull);
  platform::SetClock(&clock);
  EXPECT_EQ(common::GetTime(), 0xFFFF'FFFEu);
  clock.Advance(3);
  EXPECT_EQ(common::GetTime(), 1u);
  // Differences across the wrap stay right in 32-bit arithmetic.
  EXPECT_EQ(common::GetTime() - 0xFFFF'FFFEu, 3u);
  clock.Advance(10);
  EXPECT_EQ(common::GetTime(), 11u);
  platform::SetClock(nullptr);
}

}  // namespace
}  // namespace timer_test
