// The members with key bit 2: the SIMD and the portable path write the same bytes,
// the affine nearest members of the non-filtering blocks write what their scalar
// twins write, and the worked pixels of their own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sprite/quad/quad_routines.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace quad_simd_test {
namespace {

using fenno::QuadInputs;
using fenno::QuadPath;
using fenno::QuadRoutineFor;
using quadtest::GuardedSurface;

constexpr int32_t kSimdTargetW = 40, kSimdTargetH = 30;

// Every key with bit 2.
std::vector<int32_t> VectorKeys() {
  // Half of the 128 keys have the bit, so the list holds 64; the threshold in
  // BothPathsWriteTheSameBytesForEveryKey counts on that number.
  std::vector<int32_t> keys;
  for (int32_t key = 0; key < 128; ++key) {
    if ((key & 4) != 0) keys.push_back(key);
  }
  return keys;
}

// A seeded quad: turned, scaled, mirrored, receding or thin, partly off the target,
// with random texture coordinates, colours, rate and clip. `wild` adds coordinates
// that are huge, infinite or not a number.
QuadInputs RandomQuad(std::mt19937& rng, GuardedSurface& target, GuardedSurface& source,
                      bool wild) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  QuadInputs in = quadtest::BaseInputs(target, source);
  // The centre lies up to 8 pixels outside the target on each side (x from -8 to 48, y from -8 to
  // 38), so many quads are cut by an edge.
  const float cx = -8 + unit(rng) * (kSimdTargetW + 16), cy = -8 + unit(rng) * (kSimdTargetH + 16);
  const float angle = unit(rng) * 6.2831853f;
  // Half extents: the quad is 2w wide and 2h high. About one in ten gets h = 0.7, a strip 1.4
  // pixels high that may cover few pixel rows or columns.
  const float w = 1 + unit(rng) * 40, h = unit(rng) < 0.1f ? 0.7f : 1 + unit(rng) * 30;
  const float ca = std::cos(angle), sa = std::sin(angle);
  const float dx[4] = {-w, w, -w, w}, dy[4] = {-h, -h, h, h};
  const bool straight = unit(rng) < 0.3f;
  // Corners run top left, top right, bottom left, bottom right before turning. A straight quad
  // uses the offsets unturned, which gives edges exactly along the axes.
  for (int32_t k = 0; k < 4; ++k) {
    in.corners[k].x = straight ? cx + dx[k] : cx + dx[k] * ca - dy[k] * sa;
    in.corners[k].y = straight ? cy + dy[k] : cy + dx[k] * sa + dy[k] * ca;
    in.corners[k].z = 0;
    in.corners[k].w = 1;
  }
  // About two quads in five recede: every corner gets its own z, and a w from 0.3 to 3.3 that
  // stays clear of zero.
  if (unit(rng) < 0.4f) {
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k].z = unit(rng);
      in.corners[k].w = 0.3f + 3 * unit(rng);
    }
  }
  // A span of 1 keeps the coordinates within the source; a span of 3 spreads them one source size
  // past either side. For a source 10 wide, the span of 3 gives (0 * 3 - 1) * 10 = -10 up to
  // almost (1 * 3 - 1) * 10 = 20.
  const float span = unit(rng) < 0.5f ? 1.0f : 3.0f;
  for (int32_t k = 0; k < 3; ++k) {
    in.u[k] = (unit(rng) * span - (span - 1) / 2) * static_cast<float>(source.GetWidth());
    in.v[k] = (unit(rng) * span - (span - 1) / 2) * static_cast<float>(source.GetHeight());
  }
  if (wild) {
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         3e38f,
                         -3e38f,
                         5e9f};
    // Only one coordinate of one axis is replaced, so the other axis stays ordinary.
    float* coordinates = rng() & 1 ? in.u : in.v;
    const size_t which = rng() % 3;
    coordinates[which] = odd[rng() % std::size(odd)];
  }
  for (int32_t i = 0; i < 4; ++i) {
    in.multiplyColor[i] = static_cast<int32_t>(rng() % 256);
    in.addColor[i] = static_cast<int32_t>(rng() % 64);
  }
  // Zero is included, so some quads carry a rate at which the rate blocks have nothing to draw.
  in.blendRate = static_cast<int32_t>(rng() % 256);
  // Such a clip may be empty, since width and height can be 0, and may run past the target: x = 9
  // with width 39 ends at column 48 of 40. The other quads keep the clip from BaseInputs.
  if (unit(rng) < 0.3f) {
    in.clip = {static_cast<int32_t>(rng() % 10), static_cast<int32_t>(rng() % 10),
               static_cast<int32_t>(rng() % kSimdTargetW),
               static_cast<int32_t>(rng() % kSimdTargetH)};
  }
  // The vector members have to manage without the add-clamp table; a scalar routine run on these
  // inputs must be given one first, as the twin comparison does.
  in.addClamp = nullptr;
  return in;
}

std::string Describe(int32_t index, int32_t key) {
  return "quad " + std::to_string(index) + " key " + std::to_string(key);
}

TEST(QuadSimdTest, BothPathsWriteTheSameBytesForEveryKey) {
  std::mt19937 rng(1213);
  GuardedSurface simd(kSimdTargetW, kSimdTargetH), portable(kSimdTargetW, kSimdTargetH);
  GuardedSurface before(kSimdTargetW, kSimdTargetH);
  int32_t changed = 0;
  for (int32_t index = 0; index < 120; ++index) {
    GuardedSurface source(1 + static_cast<int32_t>(rng() % 24),
                          1 + static_cast<int32_t>(rng() % 24), true);
    source.FillRandom(rng);
    before.FillRandom(rng);
    // Every fourth quad is wild. Both paths must agree even on coordinates that are not finite.
    QuadInputs in = RandomQuad(rng, simd, source, index % 4 == 3);
    for (const int32_t key : VectorKeys()) {
      // Both targets start from the same random picture, because the blending keys mix in what is
      // already there and a difference in the background would look like a difference between the
      // paths.
      simd.CopyFrom(before);
      portable.CopyFrom(before);
      source.Poison();
      in.target = &simd;
      QuadRoutineFor(key, QuadPath::kSimd)(in);
      in.target = &portable;
      QuadRoutineFor(key, QuadPath::kPortable)(in);
      ASSERT_TRUE(source.GuardsIntact()) << Describe(index, key);
      ASSERT_TRUE(simd.GuardsIntact() && portable.GuardsIntact()) << Describe(index, key);
      ASSERT_EQ(quadtest::FirstDifference(portable.Bytes(), simd.Bytes(), simd.GetPitch()), "")
          << Describe(index, key);
      changed += simd.Bytes() != before.Bytes();
    }
  }
  // Most draws reach the target: the corpus is not empty quads.
  EXPECT_GT(changed, 120 * 64 / 2);
}

// Affine nearest members of the opaque, rate and rate-and-alpha blocks: the same
// bytes as the twin on finite input, on both paths.
TEST(QuadSimdTest, AffineNearestMembersMatchTheirTwins) {
  std::vector<int32_t> keys;
  for (const int32_t key : VectorKeys()) {
    // Bits 32 and 64 select the block: 0 opaque, 32 rate, 64 source alpha, 96 both. Block 64 is
    // left out because its vector members blend with a halved weight, and filtering opaque keys
    // because their fractions have 7 bits. Blocks 32 and 96 fetch the nearest texel even with bit
    // 2 of value set, so both settings of it stay in.
    const int32_t block = key & 96;
    const bool nearest = (key & 2) == 0 || block == 32 || block == 96;
    if ((key & 16) == 0 && block != 64 && nearest) keys.push_back(key);
  }
  // With bit 16 clear, bits 1 and 8 are free: 4 opaque keys. The rate blocks also leave the filter
  // bit free, which gives 8 each, so 4 + 8 + 8 = 20.
  ASSERT_EQ(keys.size(), 20u);
  std::mt19937 rng(77);
  GuardedSurface got(kSimdTargetW, kSimdTargetH), want(kSimdTargetW, kSimdTargetH);
  GuardedSurface before(kSimdTargetW, kSimdTargetH);
  for (int32_t index = 0; index < 150; ++index) {
    GuardedSurface source(1 + static_cast<int32_t>(rng() % 32),
                          1 + static_cast<int32_t>(rng() % 32), true);
    source.FillRandom(rng);
    before.FillRandom(rng);
    QuadInputs in = RandomQuad(rng, got, source, false);
    // RandomQuad may have made the quad recede; z = 0 fits it to the affine keys chosen above.
    for (auto& c : in.corners) c.z = 0;
    for (const int32_t key : keys) {
      want.CopyFrom(before);
      QuadInputs twin = in;
      twin.target = &want;
      twin.addClamp = quadtest::BaseInputs(want, source).addClamp;
      // Clearing the vector bit gives the scalar twin, such as 36 to 32. It is drawn once and
      // serves as the expected picture for both paths.
      fenno::QuadRoutineTable[key & ~4](twin);
      for (const QuadPath path : {QuadPath::kSimd, QuadPath::kPortable}) {
        got.CopyFrom(before);
        in.target = &got;
        QuadRoutineFor(key, path)(in);
        ASSERT_EQ(quadtest::FirstDifference(got.Bytes(), want.Bytes(), got.GetPitch()), "")
            << Describe(index, key) << (path == QuadPath::kSimd ? " simd" : " portable");
      }
    }
  }
}

// One target pixel whose sample point is exactly corner 0's (u, 0): the member
// and its twin over a row of up to three texels.
struct Worked {
  const char* what;
  int32_t key;
  std::vector<uint32_t> texels;  // B, G, R, A as a little-endian word
  float u;
  // The order is the reverse of the colour bytes in a texel word: mul[0] and add[0] act on R, the
  // third byte from the low end.
  int32_t mul[4], add[4];  // R, G, B, A
  // The pixel beforehand, then the results expected of the key itself and of its scalar twin.
  uint32_t before, member, twin;
};

uint32_t DrawOne(const Worked& w, fenno::QuadRoutine routine) {
  GuardedSurface target(1, 1), source(static_cast<int32_t>(w.texels.size()), 1, true);
  for (size_t i = 0; i < w.texels.size(); ++i) source.Set(static_cast<int32_t>(i), 0, w.texels[i]);
  target.Set(0, 0, w.before);
  QuadInputs in = quadtest::BaseInputs(target, source);
  // The 2 x 2 quad is larger than the single target pixel, so pixel (0, 0) is covered and lies on
  // corner 0, where u is w.u whatever the other corners hold.
  quadtest::SetQuad(in, {0, 0, 2, 0, 0, 2, 2, 2}, {w.u, 0, 0, 0, 0, 0});
  for (int32_t i = 0; i < 4; ++i) {
    in.multiplyColor[i] = w.mul[i];
    in.addColor[i] = w.add[i];
  }
  routine(in);
  return target.Get(0, 0);
}

TEST(QuadSimdTest, WorkedPixels) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<uint32_t> ramp = {0xFF000000, 0xFFFFFFFF};
  const std::vector<uint32_t> three = {0xFF010101, 0xFF020202, 0xFF030303};
  // The modulation row, by byte: R (255 * 128 >> 8) + 10 = 137, G (100 * 64 >> 8) + 250 = 275 held
  // at 255, B 200 * 255 >> 8 = 199, A 255 * 255 >> 8 = 254, giving 0xFE89FFC7. In the source-alpha
  // rows the member blends all four bytes: alpha 128 over 255 is 255 + ((128 - 255) * 64 >> 7) =
  // 191, or 0xBF, as the shift rounds down, while the twin leaves the target's alpha alone.
  const Worked cases[] = {
      {"modulation",
       5,
       {0xFFFF64C8},
       0,
       {128, 64, 255, 255},
       {10, 250, 0, 0},
       0,
       0xFE89FFC7,
       0xFE89FFC7},
      {"filter at a half", 6, ramp, 0.5f, {255, 255, 255, 255}, {}, 0, 0xFF7F7F7F, 0xFF7F7F7F},
      {"filter at a quarter", 6, ramp, 0.25f, {255, 255, 255, 255}, {}, 0, 0xFF3F3F3F, 0xFF3F3F3F},
      {"filter's fraction stops at 127",
       6,
       ramp,
       0.999f,
       {255, 255, 255, 255},
       {},
       0,
       0xFFFDFDFD,
       0xFFFEFEFE},
      {"alpha 255 over 0",
       68,
       {0xFFFFFFFF},
       0,
       {255, 255, 255, 255},
       {},
       0,
       0xFDFDFDFD,
       0x00FEFEFE},
      {"alpha 128 over alpha 0",
       68,
       {0x80FFFFFF},
       0,
       {255, 255, 255, 255},
       {},
       0,
       0x407F7F7F,
       0x007F7F7F},
      {"alpha 128 over alpha 255",
       68,
       {0x80FFFFFF},
       0,
       {255, 255, 255, 255},
       {},
       0xFF000000,
       0xBF7F7F7F,
       0xFF7F7F7F},
      {"half-transparent filter",
       70,
       {0x00000000, 0xFFFFFFFF},
       0.5f,
       {255, 255, 255, 255},
       {},
       0,
       0x3E3E3E3E,
       0x003F3F3F},
      {"not a number takes column 0",
       4,
       three,
       kNaN,
       {255, 255, 255, 255},
       {},
       0,
       0xFF010101,
       0xFF010101},
      {"infinity takes the last column",
       4,
       three,
       kInf,
       {255, 255, 255, 255},
       {},
       0,
       0xFF030303,
       0xFF030303},
      {"minus infinity takes column 0",
       4,
       three,
       -kInf,
       {255, 255, 255, 255},
       {},
       0,
       0xFF010101,
       0xFF010101},
  };
  for (const Worked& w : cases) {
    for (const QuadPath path : {QuadPath::kSimd, QuadPath::kPortable}) {
      EXPECT_EQ(DrawOne(w, QuadRoutineFor(w.key, path)), w.member)
          << w.what << (path == QuadPath::kSimd ? " simd" : " portable");
    }
    EXPECT_EQ(DrawOne(w, fenno::QuadRoutineTable[w.key & ~4]), w.twin) << w.what << " twin";
  }
}

// Inputs the dispatcher's set-up refuses leave every byte of the target, on both
// paths and for every key.
TEST(QuadSimdTest, RefusedInputsLeaveTheTarget) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing; that is why the empty surface
    // comes in as a parameter.
    void (*change)(QuadInputs&, GuardedSurface& empty);
  };
  const Case cases[] = {
      {"corner not a number", [](QuadInputs& in, GuardedSurface&) { in.corners[2].x = kNaN; }},
      {"corner beyond int32", [](QuadInputs& in, GuardedSurface&) { in.corners[1].x = 3e9f; }},
      {"clip outside the target",
       [](QuadInputs& in, GuardedSurface&) {
         in.clip = {kSimdTargetW, 0, 10, 10};
       }},
      {"clip of no width", [](QuadInputs& in, GuardedSurface&) { in.clip.w = 0; }},
      {"empty source", [](QuadInputs& in, GuardedSurface& empty) { in.source = &empty; }},
      {"no source", [](QuadInputs& in, GuardedSurface&) { in.source = nullptr; }},
      {"mirrored",
       [](QuadInputs& in, GuardedSurface&) { std::swap(in.corners[0], in.corners[1]); }},
      {"rate 0", [](QuadInputs& in, GuardedSurface&) { in.blendRate = -7; }},
  };
  std::mt19937 rng(5);
  GuardedSurface target(kSimdTargetW, kSimdTargetH), before(kSimdTargetW, kSimdTargetH),
      empty(0, 0, true);
  GuardedSurface source(8, 8, true);
  source.FillRandom(rng);
  before.FillRandom(rng);
  for (const Case& c : cases) {
    QuadInputs in = quadtest::BaseInputs(target, source);
    // A slightly tilted quad well inside the target. Each case then spoils one thing about it, so
    // an untouched target points to that one refusal.
    quadtest::SetQuad(in, {2, 2, 30, 3, 1, 25, 31, 27}, {0, 0, 8, 0, 0, 8});
    c.change(in, empty);
    for (const int32_t key : VectorKeys()) {
      // The rate only refuses where it is used: the rate blocks.
      if (std::string(c.what) == "rate 0" && (key & 32) == 0) continue;
      for (const QuadPath path : {QuadPath::kSimd, QuadPath::kPortable}) {
        target.CopyFrom(before);
        // The inputs already point at the target through BaseInputs, so it only needs restoring
        // before each draw.
        QuadRoutineFor(key, path)(in);
        ASSERT_EQ(quadtest::FirstDifference(target.Bytes(), before.Bytes(), target.GetPitch()), "")
            << c.what << " key " << key;
      }
    }
  }
}

}  // namespace
}  // namespace quad_simd_test
