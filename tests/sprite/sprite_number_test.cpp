/*
 * Checks GetUnusedSpriteNumber against a plain walk that tries one number after another. A long
 * random run makes, frees, copies and clears records, and after each step both answers are
 * compared from many starts. The seed is fixed, so a failing step number can be reached again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>

#include "sprite/sprite_record.h"

namespace {

using fenno::CSpriteTable;

// The answer by walking the records one number at a time.
int32_t PlainWalk(int32_t start, const CSpriteTable& table) {
  // Counts in 64 bits so that n can step past INT32_MAX and end the loop. The cast through
  // uint32_t then wraps: with INT32_MAX held, n becomes 2147483648 and the answer INT32_MIN.
  int64_t n = start;
  while (n <= INT32_MAX && table.records.count(static_cast<int32_t>(n)) != 0) ++n;
  return static_cast<int32_t>(static_cast<uint32_t>(n));
}

void ExpectSameAsWalk(const CSpriteTable& table, int step) {
  auto check = [&](int32_t start) {
    ASSERT_EQ(fenno::GetUnusedSpriteNumber(start, table), PlainWalk(start, table))
        << "start " << start << " after step " << step;
  };
  // The random steps use pick(80) - 8, which is -8 to 71, so these starts cover that range and one
  // number beyond.
  for (int32_t start = -8; start <= 72; ++start) check(start);
  for (int32_t k = 0; k < 6; ++k) {
    check(INT32_MAX - k);
    check(INT32_MIN + k);
  }
}

// Makes from a few bases (as contents take their sprite numbers), makes and frees
// anywhere, clears and copies of whole tables, near the ends of int32 too.
TEST(SpriteNumberTest, FreeNumberMatchesTheWalkOverRandomMakesAndFrees) {
  fenno::CSpriteViewState view(nullptr, nullptr);
  std::mt19937 random(20261213);
  auto pick = [&](int32_t count) { return static_cast<int32_t>(random() % count); };
  const int32_t bases[] = {-4, 1, 10, 11, 40};
  for (int step = 0; step < 4000; ++step) {
    const int32_t action = pick(100);
    if (action < 35) {
      const int32_t number = fenno::GetUnusedSpriteNumber(bases[pick(5)], view.current);
      ASSERT_NE(fenno::GetOrCreateSprite(number, view), nullptr);
    } else if (action < 50) {
      ASSERT_NE(fenno::GetOrCreateSprite(pick(80) - 8, view), nullptr);
    } else if (action < 90) {
      fenno::DeleteSprite(pick(80) - 8, view);
    } else if (action < 93) {
      ASSERT_NE(
          fenno::GetOrCreateSprite(pick(2) == 0 ? INT32_MAX - pick(6) : INT32_MIN + pick(6), view),
          nullptr);
    } else if (action < 95) {
      fenno::DeleteSprite(INT32_MAX - pick(6), view);
    } else if (action < 97) {
      ASSERT_TRUE(fenno::CopySpriteTable(view.previous, view.current));
      ExpectSameAsWalk(view.previous, step);
    } else if (action < 99) {
      ASSERT_TRUE(fenno::CopySpriteTable(view.current, view.previous));
    } else {
      fenno::ClearSpriteTable(view.current);
    }
    ExpectSameAsWalk(view.current, step);
    // An ASSERT inside the helper leaves only the helper, so the loop has to stop itself here.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
