// The per-pixel arithmetic through the routines themselves: the modulation over
// every (c, m, a), each blend over every (s, d, weight), and the bilinear filter at
// the points the rules pin down.
#include <gtest/gtest.h>

#include <cstdint>

#include "sprite/quad/quad_routines.h"
#include "tests/sprite/quad/quad_reference.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

uint32_t Gray(int32_t c, int32_t alpha) {
  const uint32_t v = static_cast<uint32_t>(c);
  return static_cast<uint32_t>(alpha) << 24 | v << 16 | v << 8 | v;
}

// Target pixel (x, y) takes source texel (x, y) of a source as wide and half a
// texel in, so no rounding can pick a neighbour.
void MapOneToOne(fenno::QuadInputs& in, int32_t w, int32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float xy[8] = {0, 0, fw, 0, 0, fh, fw, fh};
  const float uv[6] = {0.5f, 0.5f, fw + 0.5f, 0.5f, 0.5f, fh + 0.5f};
  quadtest::SetQuad(in, xy, uv);
}

TEST(QuadPixelTest, ModulationOverEveryByteMultiplyAndAdd) {
  // One call: texel bytes 0..255 across, each channel its own add value.
  GuardedSurface source(256, 1), target(256, 1);
  for (int32_t x = 0; x < 256; ++x) source.Set(x, 0, Gray(x, x));
  fenno::QuadInputs in = quadtest::BaseInputs(target, source);
  MapOneToOne(in, 256, 1);
  // The record's R, G, B, A land on bytes 2, 1, 0, 3.
  const int32_t channelOf[4] = {2, 1, 0, 3};
  for (int32_t m = 0; m < 256; ++m) {
    for (int32_t a = 0; a < 256; a += 4) {
      for (int32_t i = 0; i < 4; ++i) {
        in.multiplyColor[i] = m;
        in.addColor[i] = a + channelOf[i];
      }
      fenno::QuadRoutineTable[1](in);
      const uint8_t* row = target.Pixel(0, 0);
      for (int32_t c = 0; c < 256; ++c) {
        for (int32_t ch = 0; ch < 4; ++ch) {
          const int32_t want = quadref::Modulate(c, m, a + ch);
          if (row[4 * c + ch] != want) {
            FAIL() << "c " << c << " m " << m << " a " << a + ch << ": " << int{row[4 * c + ch]};
          }
        }
      }
    }
  }
}

// Source bytes s = x, target bytes d = y, target alpha 0x5A; `weight` gives the
// weight the key's blend must use for a pixel of texel alpha `alpha`.
// `target` starts as a copy of `rows`, 256 x 256 with grey d in row d, alpha 0x5A.
void CheckBlendSquare(GuardedSurface& target, GuardedSurface& rows, int32_t key, int32_t rate,
                      int32_t alpha, int32_t weight) {
  GuardedSurface source(256, 1);
  for (int32_t x = 0; x < 256; ++x) source.Set(x, 0, Gray(x, alpha));
  target.CopyFrom(rows);
  fenno::QuadInputs in = quadtest::BaseInputs(target, source);
  MapOneToOne(in, 256, 256);
  in.v[0] = in.v[1] = in.v[2] = 0.5f;
  in.blendRate = rate;
  fenno::QuadRoutineTable[key](in);
  for (int32_t d = 0; d < 256; ++d) {
    const uint8_t* row = target.Pixel(0, d);
    for (int32_t s = 0; s < 256; ++s) {
      const uint8_t want = quadref::Blend(s, d, weight);
      const uint8_t* p = row + 4 * s;
      if (p[0] != want || p[1] != want || p[2] != want || p[3] != 0x5A) {
        FAIL() << "key " << key << " rate " << rate << " alpha " << alpha << ": s " << s << " d "
               << d << " gives " << int{p[0]} << ", " << int{p[1]} << ", " << int{p[2]}
               << ", alpha " << int{p[3]} << "; want " << int{want};
      }
    }
  }
}

TEST(QuadPixelTest, EachBlendOverEverySourceTargetAndWeight) {
  // The target rows are filled once; each square starts from a copy.
  GuardedSurface rows(256, 256), target(256, 256);
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) rows.Set(x, y, Gray(y, 0x5A));
  }
  for (int32_t weight = 0; weight < 256; ++weight) {
    // By rate (texel alpha plays no part), by source alpha, both (0..254).
    CheckBlendSquare(target, rows, 32, weight, 0x33, weight);
    CheckBlendSquare(target, rows, 64, 255, weight, weight);
    CheckBlendSquare(target, rows, 96, weight, 255, (255 * weight) >> 8);
    if (HasFatalFailure()) return;
  }
}

TEST(QuadPixelTest, AlphaAndRateMakeTheWeightOverEveryPair) {
  // Row 0: white over black; row 1: black over white, where rounding goes the other way.
  GuardedSurface source(256, 2), target(256, 2);
  for (int32_t a = 0; a < 256; ++a) {
    source.Set(a, 0, Gray(255, a));
    source.Set(a, 1, Gray(0, a));
  }
  fenno::QuadInputs in = quadtest::BaseInputs(target, source);
  MapOneToOne(in, 256, 2);
  for (int32_t rate = 0; rate < 256; ++rate) {
    for (int32_t a = 0; a < 256; ++a) {
      target.Set(a, 0, Gray(0, 7));
      target.Set(a, 1, Gray(255, 7));
    }
    in.blendRate = rate;
    fenno::QuadRoutineTable[96](in);
    for (int32_t a = 0; a < 256; ++a) {
      const int32_t weight = (a * rate) >> 8;
      ASSERT_EQ(target.Get(a, 0), Gray(quadref::Blend(255, 0, weight), 7)) << a << " " << rate;
      ASSERT_EQ(target.Get(a, 1), Gray(quadref::Blend(0, 255, weight), 7)) << a << " " << rate;
    }
  }
}

TEST(QuadPixelTest, BilinearFilterAtPinnedPoints) {
  // A one-pixel quad at the origin takes (U, V) = (u0, v0) exactly.
  struct Point {
    const char* name;
    float u, v;
    uint8_t left, right;  // blue of columns 3 and 4 (others 10), row 0; row 1 is 200
    int32_t want;
  };
  const Point cases[] = {
      {"whole U", 3.0f, 0, 0, 255, 0},
      {"half way", 3.5f, 0, 0, 255, 127},
      {"half way down", 3.5f, 0, 255, 0, 127},
      {"fraction 255", 3.99609375f, 0, 255, 0, 0},
      {"U -0.5 is column 0 alone", -0.5f, 0, 0, 255, 10},
      {"last column alone", 7.75f, 0, 0, 255, 10},
      {"half a row down", 0.0f, 0.5f, 0, 0, 105},
      {"last row alone", 0.0f, 1.5f, 0, 0, 200},
  };
  for (const Point& c : cases) {
    GuardedSurface source(8, 2), target(4, 4);
    for (int32_t x = 0; x < 8; ++x) {
      source.Set(x, 0, Gray(x == 3 ? c.left : x == 4 ? c.right : 10, 255));
      source.Set(x, 1, Gray(200, 255));
    }
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    const float xy[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float uv[6] = {c.u, c.v, c.u + 1, c.v, c.u, c.v + 1};
    quadtest::SetQuad(in, xy, uv);
    for (int32_t key : {2, 66}) {
      target.Fill(0);
      fenno::QuadRoutineTable[key](in);
      // The source-alpha block blends the filtered texel over black with alpha 255.
      const int32_t want = key == 2 ? c.want : quadref::Blend(c.want, 0, 255);
      EXPECT_EQ(target.Get(0, 0) & 255, static_cast<uint32_t>(want)) << c.name << ", key " << key;
      EXPECT_EQ(target.Get(1, 0), 0u) << c.name;
    }
  }
}

}  // namespace
