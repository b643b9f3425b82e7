/*
 * Checks the shared random sequence, the multiply table used for blending and the progress
 * helpers. The random state outlives each call, so the first test resets it before it relies on
 * exact values.
 */
#include "graphics/transition/transition_rand.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/transition/kind_base.h"

namespace viewtrans {
namespace transition_rand_test {
namespace {

TEST(TransitionRandTest, FreshSequenceAndReset) {
  ResetRandForTesting();
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t value : expected) EXPECT_EQ(Rand(), value);
  ResetRandForTesting();
  EXPECT_EQ(Rand(), 41);
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = Rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kRandMax);
  }
}

TEST(MultiplyTableTest, EntriesRoundHalfUp) {
  const MultiplyTable table;
  EXPECT_EQ(table.RowLength(), 256);
  EXPECT_EQ(table.RowCount(), 256);
  for (int32_t a = 0; a < 256; ++a) {
    ASSERT_EQ(table.Row(a), table.Row(0) + a * 256);  // one block
    for (int32_t c = 0; c < 256; ++c) {
      // Rounding example: 1 * 127 / 255 is about 0.498 and gives 0, while 1 * 128 / 255 is about
      // 0.502 and gives 1.
      ASSERT_EQ(table.At(a, c), static_cast<int32_t>(std::floor(a * c / 255.0 + 0.5)));
    }
  }
  // A blend of two equal values keeps the value at every rate.
  for (int32_t r = 0; r < 256; ++r) {
    EXPECT_EQ(table.Blend(r, 255, 255), 255);
    EXPECT_EQ(table.Blend(r, 0, 0), 0);
  }
  // The rate weighs the first value: rate 0 yields the second alone, rate 255 the first alone.
  EXPECT_EQ(table.Blend(0, 200, 17), 17);
  EXPECT_EQ(table.Blend(255, 200, 17), 200);
}

TEST(ClampProgressTest, KeepsProgressInRange) {
  const struct {
    float in, out;
  } cases[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}, {NAN, 0.0f},       {0.25f, 0.25f},
               {0.0f, 0.0f},  {1.0f, 1.0f}, {-INFINITY, 0.0f}, {INFINITY, 1.0f}};
  for (const auto& c : cases) EXPECT_EQ(ClampProgress(c.in), c.out) << c.in;
  EXPECT_EQ(ProgressToRate(1.0f), 255);
  // Half of 255 is 127.5, which is cut to 127 and not rounded up.
  EXPECT_EQ(ProgressToRate(0.5f), 127);
}

}  // namespace
}  // namespace transition_rand_test
}  // namespace viewtrans
