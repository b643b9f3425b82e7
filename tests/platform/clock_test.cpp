#include "platform/clock.h"

#include <chrono>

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
  // The one real sleep of the suite, 1 ms: the real clock's SleepMs is what is
  // tested. Its rate is checked against steady_clock, not against a time limit.
  platform::SetClock(nullptr);
  const auto before = std::chrono::steady_clock::now();
  const uint64_t a = platform::NowMs();
  platform::SleepMs(1);
  const uint64_t b = platform::NowMs();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - before);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1));
  EXPECT_GE(b, a + 1);
  EXPECT_LE(b - a, static_cast<uint64_t>(elapsed.count()) + 1);
}

// A sleep to a deadline in nanoseconds: the virtual clock moves by the whole
// milliseconds left, rounded up, and not at all for a deadline passed; the real one
// wakes no earlier than the deadline, its milliseconds those of its nanoseconds.
TEST(ClockTest, SleepUntilADeadlineWakesNoEarlier) {
  platform::VirtualClock clock(100);
  platform::SetClock(&clock);
  EXPECT_EQ(platform::NowNs(), 100'000'000u);
  platform::SleepUntilNs(102'500'000);
  EXPECT_EQ(platform::NowMs(), 103u);
  platform::SleepUntilNs(50'000'000);
  EXPECT_EQ(platform::NowMs(), 103u);
  platform::SetClock(nullptr);

  const uint64_t deadline = platform::NowNs() + 1'500'000;
  platform::SleepUntilNs(deadline);
  const uint64_t ns = platform::NowNs();
  const uint64_t ms = platform::NowMs();
  EXPECT_GE(ns, deadline);
  EXPECT_GE(ms, ns / 1'000'000);
}

}  // namespace
