/*
 * Runs the sprite pixel routines through their table and compares the target's bytes with an
 * independent reference or with values worked out by hand. A routine number is method * 32 + key;
 * bit 0 of the key picks the SSE2 form, which the reference ignores because both forms must give
 * the same bytes. In the two reference tests a job runs on one surface, then a copy of the job
 * aimed at a second target goes through ReferenceCall. Both targets must hold the same pixels
 * beforehand, since blending reads the target as well as writing it.
 */
#include "sprite/pixel_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/processor.h"
#include "sprite/software_renderer.h"
#include "tests/sprite/pixel_reference.h"

namespace {

// A surface whose rows all start on a 16-byte boundary, so that column x lies 4x
// bytes past one: the destination alignment of a call is chosen by its column.
class AlignedSurface final : public ISurface {
 public:
  // The pitch is the row's bytes rounded up to 16, plus 16 spare: w = 10 gives 48 + 16 = 64, w =
  // 48 gives 192 + 16 = 208. The 16 bytes added to the whole buffer leave room to move base_ up to
  // a boundary.
  AlignedSurface(int32_t w, int32_t h, bool alpha = true)
      : w_(w), h_(h), pitch_((w * 4 + 15) / 16 * 16 + 16), alpha_(alpha), bytes_(pitch_ * h + 16) {
    // A buffer 8 bytes past a boundary is moved on by 8. One already on a boundary would give 16 -
    // 0 = 16, which the outer remainder turns into 0.
    const auto at = reinterpret_cast<uintptr_t>(bytes_.data());
    base_ = bytes_.data() + ((16 - at % 16) % 16);
  }
  // No counting: the tests hold these surfaces as locals, so Release must not delete them.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  // Neither coordinate is checked. Pixels relies on x = w_ giving the end of the row.
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override { return base_ + y * pitch_ + x * 4; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return w_; }
  int32_t GetHeight() override { return h_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return alpha_; }

  // Writes the visible pixels and leaves the row padding as it was.
  void Randomise(std::mt19937& rng) {
    for (int32_t y = 0; y < h_; ++y) {
      uint8_t* const row = GetPixelAddress(0, y);
      for (int32_t i = 0; i < w_ * 4; ++i) row[i] = static_cast<uint8_t>(rng());
    }
  }
  void Fill(const uint8_t (&p)[4]) {
    for (int32_t y = 0; y < h_; ++y) {
      for (int32_t x = 0; x < w_; ++x) std::memcpy(GetPixelAddress(x, y), p, 4);
    }
  }
  // Joins the rows without their padding, so row y starts at y * w_ * 4 in the result, not at y *
  // pitch_. Stray writes into the padding do not show up here.
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h_; ++y)
      out.insert(out.end(), GetPixelAddress(0, y), GetPixelAddress(w_, y));
    return out;
  }

 private:
  // Members are initialised in this order, and the size of bytes_ is computed from pitch_, so
  // pitch_ must stay declared before it.
  int32_t w_, h_, pitch_;
  bool alpha_;
  std::vector<uint8_t> bytes_;
  // Points into bytes_, so resizing that buffer or copying the surface would leave this aimed at
  // the old storage.
  uint8_t* base_;
};

fenno::PixelJob MakeJob(AlignedSurface* target, int32_t dx, int32_t dy, AlignedSurface* source,
                        int32_t sx, int32_t sy, int32_t w, int32_t h, AlignedSurface* clipper,
                        int32_t ox, int32_t oy, const pixelref::Settings& set,
                        const fenno::CBlendTables* tables) {
  // Filled by position, so the values must follow the field order of PixelJob. The two colour
  // arrays start as zeros and are copied in below, as an array cannot initialise another.
  fenno::PixelJob job{target,  dx, dy, source,   sx, sy, w,     h,
                      clipper, ox, oy, set.rate, {}, {}, tables};
  for (int32_t i = 0; i < 4; ++i) {
    job.multiply[i] = set.multiply[i];
    job.add[i] = set.add[i];
  }
  return job;
}

// What the reference makes of the target for the same call.
void ReferenceCall(int32_t method, int32_t key, const fenno::PixelJob& job,
                   const pixelref::Settings& set) {
  // Writes job.target in place, so the caller must first point the job at a surface other than the
  // one the routine drew on.
  for (int32_t j = 0; j < job.h; ++j) {
    for (int32_t i = 0; i < job.w; ++i) {
      const uint8_t* c = (key & 4) ? job.clipper->GetPixelAddress(job.ox + i, job.oy + j) : nullptr;
      pixelref::Pixel(method, key, job.target->GetPixelAddress(job.dx + i, job.dy + j),
                      job.source->GetPixelAddress(job.sx + i, job.sy + j), c, set);
    }
  }
}

class PixelRoutinesTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so the tables are ready before a test
  // body runs. Jobs carry a pointer to them, not a copy.
  PixelRoutinesTest() { fenno::BuildBlendTables(&tables_); }
  fenno::CBlendTables tables_;
};

// Every routine, SSE2 keys and plain ones, on random pixels and settings, with the
// destination at each 4-byte alignment and every width from 1 to 37: the whole
// target, outside the rectangle too, equals the reference's.
TEST_F(PixelRoutinesTest, EveryRoutineMatchesTheReferenceByteForByte) {
  const fenno::PixelRoutine* table = fenno::PixelRoutineTable();
  // The fixed seed repeats the same pixels and settings on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(2605);
  constexpr int32_t kHeight = 3;
  AlignedSurface source(48, 8), clipper(48, 8), target(48, 8), expected(48, 8);
  for (int32_t number = 0; number < fenno::kPixelRoutineCount; ++number) {
    // Number 61, for example, is method 1 with key 29 = 16 + 8 + 4 + 1: additive, with source
    // alpha, rate and clipper, in the SSE2 form.
    const int32_t method = number / 32, key = number % 32;
    for (int32_t align = 0; align < 4; ++align) {
      for (int32_t w = 1; w <= 37; ++w) {
        SCOPED_TRACE(testing::Message()
                     << "routine " << number << " alignment " << align * 4 << " width " << w);
        source.Randomise(rng);
        clipper.Randomise(rng);
        target.Randomise(rng);
        // Copied before the routine runs, padding included; both surfaces have the same size and
        // so the same pitch.
        std::memcpy(expected.GetPixelAddress(0, 0), target.GetPixelAddress(0, 0),
                    target.GetPitch() * 8);
        pixelref::Settings set;
        // Gives 1 to 254; without key bit 8 the rate stays at 255.
        if (key & 8) set.rate = static_cast<int32_t>(rng() % 254) + 1;
        if (key & 2) {
          // Whole int32 values: only the low 8 bits count.
          for (int32_t i = 0; i < 3; ++i) set.multiply[i] = static_cast<int32_t>(rng());
          for (int32_t i = 0; i < 4; ++i) set.add[i] = static_cast<int32_t>(rng());
        }
        // The extra 0 or 4 columns move the start by 16 bytes, which keeps the chosen alignment.
        // The furthest column used is 7 + 37 = 44 of 48, and the lowest row 3 + 3 = 6 of 8.
        const int32_t dx = align + 4 * static_cast<int32_t>(rng() % 2), dy = rng() % 4;
        // The start is at most 48 - w, so the widest run, 37, begins at column 11 or before and
        // ends inside the surface.
        const int32_t sx = rng() % (48 - w + 1), sy = rng() % 4;
        const int32_t ox = rng() % (48 - w + 1), oy = rng() % 4;
        const fenno::PixelJob job =
            MakeJob(&target, dx, dy, &source, sx, sy, w, kHeight, &clipper, ox, oy, set, &tables_);
        table[number](job);
        fenno::PixelJob ref = job;
        ref.target = &expected;
        ReferenceCall(method, key, ref, set);
        ASSERT_EQ(target.Pixels(), expected.Pixels());
      }
    }
  }
}

// Every pair of target and source channel values, in the four-pixel arithmetic and
// the one-pixel arithmetic: no carry, no rounding apart from the reference's.
TEST_F(PixelRoutinesTest, EveryChannelPairMatchesTheReference) {
  const fenno::PixelRoutine* table = fenno::PixelRoutineTable();
  AlignedSurface source(256, 256), target(256, 256), expected(256, 256), clipper(256, 256);
  for (int32_t x = 0; x < 256; ++x) {
    for (int32_t y = 0; y < 256; ++y) {
      // Target channels x, source channels y; alphas differ so each key sees its factor.
      const uint8_t d[4] = {uint8_t(x), uint8_t(255 - x), uint8_t(x), uint8_t(y ^ 0x5A)};
      const uint8_t s[4] = {uint8_t(y), uint8_t(y), uint8_t(255 - y), uint8_t(x ^ y)};
      const uint8_t c[4] = {0, 0, 0, uint8_t(x + 3 * y)};
      // Here x is the row and y the column. Blue meets the pair (x, y), green (255 - x, y) and red
      // (x, 255 - y), so each colour channel goes through all 65536 pairs.
      std::memcpy(target.GetPixelAddress(y, x), d, 4);
      std::memcpy(source.GetPixelAddress(y, x), s, 4);
      std::memcpy(clipper.GetPixelAddress(y, x), c, 4);
    }
  }
  // Each routine overwrites the target, so the starting pixels are kept to restore both targets
  // before the next one.
  const std::vector<uint8_t> start = target.Pixels();
  pixelref::Settings set;
  // Used by the keys with the rate or modulate bit. The multipliers are red 255, green 128 and
  // blue 1: a source of 255 becomes 254, 127 and 0. The alpha addend of 1 lifts 254 back to 255.
  set.rate = 200;
  set.multiply[0] = 255;
  set.multiply[1] = 128;
  set.multiply[2] = 1;
  set.add[3] = 1;
  for (int32_t number = 0; number < fenno::kPixelRoutineCount; ++number) {
    SCOPED_TRACE(number);
    for (int32_t y = 0; y < 256; ++y) {
      // The saved rows are packed at 256 * 4 = 1024 bytes, while the surface's pitch is 1040, so
      // each row is copied separately.
      std::memcpy(target.GetPixelAddress(0, y), start.data() + y * 1024, 1024);
      std::memcpy(expected.GetPixelAddress(0, y), start.data() + y * 1024, 1024);
    }
    const fenno::PixelJob job =
        MakeJob(&target, 0, 0, &source, 0, 0, 256, 256, &clipper, 0, 0, set, &tables_);
    table[number](job);
    fenno::PixelJob ref = job;
    ref.target = &expected;
    ReferenceCall(number / 32, number % 32, ref, set);
    ASSERT_EQ(target.Pixels(), expected.Pixels());
  }
}

// The stated values, each through the plain routine and its SSE2 form on a row of
// eight equal pixels (two single pixels then groups of four, at alignment 8).
TEST_F(PixelRoutinesTest, StatedValues) {
  // Pixels are in blue, green, red, alpha order, but multiply and add start with red. Keys must be
  // even, because the loop adds 1 to reach the SSE2 form.
  struct Case {
    const char* what;
    int32_t method, key;
    uint8_t source[4], target[4], clip;
    int32_t rate;
    int32_t multiply[3], add[4];
    uint8_t result[4];
  };
  // Shifts round down, also for negative values. At rate 128, 0 towards 255 gives 32640 >> 8 =
  // 127, and 255 towards 0 gives 255 - 128 = 127. With three factors of 200, a = 8000000 >> 16 =
  // 122, and 255 * 122 >> 8 = 121.
  const Case cases[] = {
      {"copy: alpha too",
       0,
       0,
       {1, 2, 3, 4},
       {9, 9, 9, 9},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 2, 3, 4}},
      {"white over black",
       0,
       16,
       {255, 0, 0, 255},
       {0, 0, 0, 7},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {254, 0, 0, 7}},
      {"black over white",
       0,
       16,
       {0, 0, 0, 255},
       {255, 255, 255, 7},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {0, 0, 0, 7}},
      {"modulated: 255 shifts to 254, alpha 254 + 1",
       0,
       2,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 1},
       {254, 254, 254, 255}},
      {"additive keeps the target alpha",
       1,
       0,
       {100, 0, 0, 200},
       {200, 0, 0, 17},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {255, 0, 0, 17}},
      {"additive at a = 128",
       1,
       8,
       {100, 0, 0, 200},
       {200, 0, 0, 17},
       0,
       128,
       {255, 255, 255},
       {0, 0, 0, 0},
       {250, 0, 0, 17}},
      {"three factors of 200: a = 122",
       0,
       28,
       {255, 0, 0, 200},
       {0, 0, 0, 3},
       200,
       200,
       {255, 255, 255},
       {0, 0, 0, 0},
       {121, 0, 0, 3}},
      {"rate 128",
       0,
       8,
       {0, 255, 0, 0},
       {255, 0, 0, 0},
       0,
       128,
       {255, 255, 255},
       {0, 0, 0, 0},
       {127, 127, 0, 0}},
      {"rate 254",
       0,
       8,
       {0, 255, 0, 0},
       {255, 0, 0, 0},
       0,
       254,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 253, 0, 0}},
      {"multiply: white on white, anything on black",
       2,
       0,
       {255, 77, 0, 1},
       {255, 0, 9, 2},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {254, 0, 0, 2}},
      {"screen: 0 keeps, 255 whitens",
       3,
       0,
       {0, 255, 0, 1},
       {77, 77, 0, 2},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {77, 255, 0, 2}},
      {"clipper 0, normal",
       0,
       4,
       {255, 255, 255, 255},
       {1, 2, 3, 4},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 2, 3, 4}},
      {"clipper 0, additive",
       1,
       4,
       {255, 255, 255, 255},
       {1, 2, 3, 4},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 2, 3, 4}},
      {"clipper 0, multiply",
       2,
       4,
       {255, 255, 255, 255},
       {1, 2, 3, 4},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 2, 3, 4}},
      {"clipper 0, screen",
       3,
       4,
       {255, 255, 255, 255},
       {1, 2, 3, 4},
       0,
       255,
       {255, 255, 255},
       {0, 0, 0, 0},
       {1, 2, 3, 4}},
  };
  const fenno::PixelRoutine* table = fenno::PixelRoutineTable();
  for (const Case& c : cases) {
    for (int32_t sse2 = 0; sse2 < 2; ++sse2) {
      SCOPED_TRACE(testing::Message() << c.what << (sse2 ? " (SSE2)" : ""));
      // The target has two more columns than the source; they lie before the drawn run and must
      // come out unchanged.
      AlignedSurface source(8, 1), target(10, 1), clipper(8, 1);
      source.Fill(c.source);
      target.Fill(c.target);
      // The reference rules read just the fourth byte of a clipper pixel, so the colour bytes stay
      // 0.
      const uint8_t clip[4] = {0, 0, 0, c.clip};
      clipper.Fill(clip);
      pixelref::Settings set;
      set.rate = c.rate;
      for (int32_t i = 0; i < 3; ++i) set.multiply[i] = c.multiply[i];
      for (int32_t i = 0; i < 4; ++i) set.add[i] = c.add[i];
      // Starting at column 2 puts the first pixel 8 bytes past a boundary, and column 4 falls on
      // the next one.
      table[c.method * 32 + c.key + sse2](
          MakeJob(&target, 2, 0, &source, 0, 0, 8, 1, &clipper, 0, 0, set, &tables_));
      for (int32_t x = 0; x < 10; ++x) {
        const uint8_t* got = target.GetPixelAddress(x, 0);
        // Columns 0 and 1 must still hold the target's pixel, which catches a group write that
        // begins too far left.
        const uint8_t* want = x < 2 ? c.target : c.result;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(want, want + 4))
            << "x " << x;
      }
    }
  }
}

}  // namespace
