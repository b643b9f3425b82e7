// Mip levels averaged on the CPU: every level of every size, even and odd, square and
// thin, against a plain model, and a changed rectangle carried down equals the whole
// chain made again.
#include "platform/gpu/mip_levels.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/device.h"

namespace platform::gpu {
namespace {

// Checks the CPU halving of texel levels against arithmetic slow and simple enough to trust by
// reading. Both tests start from seeded random texels and make each level from the one just above
// it, so levels have to be built from the largest down. The first compares texel by texel, through
// a reader that turns each layout into plain numbers. The second compares bytes, between levels
// updated only under a changed rectangle and levels halved whole.
struct Case {
  uint32_t format;
  uint32_t bytes;
};
constexpr Case kCases[] = {{fmt::kA8R8G8B8, 4}, {fmt::kX8R8G8B8, 4}, {fmt::kA8, 1},
                           {fmt::kR5G6B5, 2},   {fmt::kR32F, 4},     {fmt::kA32B32G32R32F, 16}};

// One channel of texel (x, y) as a number, whatever the layout.
double Channel(const Case& c, const std::vector<uint8_t>& level, uint32_t width, uint32_t x,
               uint32_t y, uint32_t channel) {
  // Rows are packed with no padding, so the row step is width times the texel size; size_t keeps
  // the product from being worked out in 32 bits.
  const uint8_t* texel = level.data() + (size_t{y} * width + x) * c.bytes;
  switch (MipTexelsOf(c.format)) {
    case MipTexels::kUnorm8:
      return texel[channel];
    case MipTexels::kR5G6B5: {
      uint16_t word;
      std::memcpy(&word, texel, 2);
      // Channels count from the top bits down: the word 0xF81F reads as 31, 0, 31.
      const int shifts[3] = {11, 5, 0};
      const int masks[3] = {0x1F, 0x3F, 0x1F};
      return (word >> shifts[channel]) & masks[channel];
    }
    case MipTexels::kFloat32: {
      float v;
      std::memcpy(&v, texel + 4 * channel, 4);
      return v;
    }
    case MipTexels::kNone:
      break;
  }
  return 0;
}

// Float texels have a channel for every four bytes, so kA32B32G32R32F gives 16 / 4 = 4 and kR32F
// gives 1. Outside those and kR5G6B5, each byte is a channel.
uint32_t Channels(const Case& c) {
  return MipTexelsOf(c.format) == MipTexels::kR5G6B5    ? 3
         : MipTexelsOf(c.format) == MipTexels::kFloat32 ? c.bytes / 4
                                                        : c.bytes;
}

// Random texels; floats stay small integers so their means are exact.
std::vector<uint8_t> RandomLevel(const Case& c, uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> level(size_t{width} * height * c.bytes);
  if (MipTexelsOf(c.format) == MipTexels::kFloat32) {
    for (size_t i = 0; i < level.size(); i += 4) {
      // Values run from 0 to 63 and a mean divides by 1, 2 or 4, so no rounding occurs and floats
      // can be compared for equality.
      const float v = static_cast<float>(random() % 64);
      std::memcpy(&level[i], &v, 4);
    }
  } else {
    for (uint8_t& b : level) b = static_cast<uint8_t>(random());
  }
  return level;
}

// The model: each texel the mean of the source texels [2x, 2x + 1] x [2y, 2y + 1] that
// exist, integers rounded half up.
void ExpectHalvedLevel(const Case& c, const std::vector<uint8_t>& source, uint32_t width,
                       uint32_t height, const std::vector<uint8_t>& target) {
  const uint32_t w = HalvedSide(width), h = HalvedSide(height);
  const bool integers = MipTexelsOf(c.format) != MipTexels::kFloat32;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t ch = 0; ch < Channels(c); ++ch) {
        double sum = 0;
        int count = 0;
        // The bounds drop sources past the edge: a level one texel wide averages two texels, not
        // four. The count grows with each texel added, so the divisor matches.
        for (uint32_t sy = 2 * y; sy <= 2 * y + 1 && sy < height; ++sy)
          for (uint32_t sx = 2 * x; sx <= 2 * x + 1 && sx < width; ++sx, ++count)
            sum += Channel(c, source, width, sx, sy, ch);
        // Adding half the count before the integer division rounds halves up: a sum of 10 over 4
        // texels gives 12 / 4 = 3, while 9 gives 11 / 4 = 2.
        const double mean = integers
                                ? static_cast<double>((static_cast<int>(sum) + count / 2) / count)
                                : sum / count;
        ASSERT_EQ(Channel(c, target, w, x, y, ch), mean)
            << "format " << c.format << " " << width << "x" << height << " texel " << x << "," << y
            << " channel " << ch;
      }
    }
  }
}

TEST(MipLevelsTest, EveryLevelIsTheMeanOfTheTexelsAboveIt) {
  const uint32_t sides[] = {1, 2, 3, 5, 8, 17, 64};
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    for (uint32_t width : sides) {
      for (uint32_t height : sides) {
        std::vector<uint8_t> level = RandomLevel(c, width, height, seed++);
        uint32_t w = width, h = height;
        // A thin level goes on until both sides are 1, so the side that gets there first has to
        // stay at 1.
        while (w > 1 || h > 1) {
          // The 0xCD fill makes a texel left unwritten show up as a wrong mean.
          std::vector<uint8_t> next(size_t{HalvedSide(w)} * HalvedSide(h) * c.bytes, 0xCD);
          HalveRegion(MipTexelsOf(c.format), c.bytes, level.data(), w, h, next.data(),
                      {0, 0, HalvedSide(w), HalvedSide(h)});
          ExpectHalvedLevel(c, level, w, h, next);
          // A failed ASSERT in the helper returns only from the helper, so the loops have to be
          // left here.
          if (HasFatalFailure()) return;
          level = std::move(next);
          w = HalvedSide(w);
          h = HalvedSide(h);
        }
      }
    }
  }
}

// A lock of part of the first level changes only what lies under it further down.
TEST(MipLevelsTest, AChangedRectangleCarriedDownMatchesTheWholeChainMadeAgain) {
  const Case c = kCases[0];
  const uint32_t width = 37, height = 20;
  // Right and bottom are exclusive: {5, 3, 6, 17} is one texel wide and 14 high, and {36, 19, 37,
  // 20} is the last corner's texel.
  const MipRegion changes[] = {{0, 0, 1, 1},  {36, 19, 37, 20}, {5, 3, 6, 17},
                               {3, 4, 30, 9}, {0, 0, 37, 20},   {11, 0, 12, 20}};
  uint32_t seed = 100;
  for (const MipRegion& change : changes) {
    std::vector<std::vector<uint8_t>> chain{RandomLevel(c, width, height, seed++)};
    std::vector<std::pair<uint32_t, uint32_t>> sizes{{width, height}};
    while (sizes.back().first > 1 || sizes.back().second > 1) {
      const auto [w, h] = sizes.back();
      chain.emplace_back(size_t{HalvedSide(w)} * HalvedSide(h) * c.bytes);
      // The target was appended just before, so the source is now second from the end.
      HalveRegion(MipTexels::kUnorm8, c.bytes, chain[chain.size() - 2].data(), w, h,
                  chain.back().data(), {0, 0, HalvedSide(w), HalvedSide(h)});
      sizes.emplace_back(HalvedSide(w), HalvedSide(h));
    }
    const std::vector<uint8_t> fresh = RandomLevel(c, width, height, seed++);
    for (uint32_t y = change.top; y < change.bottom; ++y)
      std::memcpy(&chain[0][(size_t{y} * width + change.left) * c.bytes],
                  &fresh[(size_t{y} * width + change.left) * c.bytes],
                  (change.right - change.left) * c.bytes);
    MipRegion region = change;
    for (size_t level = 1; level < chain.size(); ++level) {
      const auto [w, h] = sizes[level - 1];
      // The rectangle is narrowed step by step, using the size of the level above, before it
      // serves as the target region. Were it too small, old texels would remain and differ from
      // the whole halving.
      region = HalvedRegion(region, w, h);
      HalveRegion(MipTexels::kUnorm8, c.bytes, chain[level - 1].data(), w, h, chain[level].data(),
                  region);
      // The level above has already been matched, so halving it whole gives what a chain remade
      // from the changed first level would hold here.
      std::vector<uint8_t> whole(chain[level].size());
      HalveRegion(MipTexels::kUnorm8, c.bytes, chain[level - 1].data(), w, h, whole.data(),
                  {0, 0, HalvedSide(w), HalvedSide(h)});
      ASSERT_EQ(chain[level], whole)
          << "level " << level << " after a change at " << change.left << "," << change.top;
    }
  }
}

}  // namespace
}  // namespace platform::gpu
