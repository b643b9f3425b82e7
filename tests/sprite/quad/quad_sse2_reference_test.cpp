// The members with key bit 2, on both paths, against the plain model's reading of
// them, byte for byte, over the reference corpus; and the model itself held to
// worked pixels of those members.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sprite/quad/quad_routines.h"
#include "tests/sprite/quad/quad_reference.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace quad_sse2_reference_test {
namespace {

using quadref::kCorpusTargetH;
using quadref::kCorpusTargetW;
using quadtest::GuardedSurface;

// Both routines of a key run in turn against one result of the model, so wherever the two paths
// disagree at least one of them fails.
constexpr fenno::QuadPath kPaths[] = {fenno::QuadPath::kSimd, fenno::QuadPath::kPortable};

// For every key the model draws on a copy of the background in `want`, and each routine on a fresh
// copy in `target`. The two surfaces have one size and so one pitch, which lets the buffers be
// compared whole, guard bytes included: a stray write fails the test even when the pixels are
// right.
TEST(QuadSse2ReferenceTest, EveryVectorKeyOnBothPathsWritesWhatTheModelWrites) {
  // The corpus of the scalar comparison: same seed, same draws in the same order.
  std::mt19937 rng(20261213);
  GuardedSurface target(kCorpusTargetW, kCorpusTargetH), want(kCorpusTargetW, kCorpusTargetH);
  int32_t written = 0;
  for (int32_t index = 0; index < 280; ++index) {
    // The order of draws from rng is part of the corpus: the case, the source pixels, then the
    // background. An extra or swapped draw changes the quads that follow.
    quadref::CorpusCase c = quadref::MakeCorpusCase(rng, index, target);
    GuardedSurface source(c.srcW, c.srcH, true);
    source.FillRandom(rng);
    c.in.source = &source;
    c.in.addClamp = nullptr;  // the vector members take no table
    GuardedSurface before(kCorpusTargetW, kCorpusTargetH);
    before.FillRandom(rng);
    // Steps through the keys below 128 that have bit 2 set: 4 to 7, then 7 + 5 = 12 to 15, and so
    // on up to 124 to 127, 64 keys in all.
    for (int32_t key = 4; key < 128; key += (key & 3) == 3 ? 5 : 1) {
      want.CopyFrom(before);
      fenno::QuadInputs model = c.in;
      model.target = &want;
      quadref::DrawReferenceQuad(key, model);
      for (const fenno::QuadPath path : kPaths) {
        target.CopyFrom(before);
        // GuardsIntact below lifts the poison to read the guards, so it has to be laid again
        // before each call.
        source.Poison();
        fenno::QuadRoutineFor(key, path)(c.in);
        ASSERT_TRUE(source.GuardsIntact()) << "quad " << index << " key " << key;
        ASSERT_EQ(quadtest::FirstDifference(target.Bytes(), want.Bytes(), target.GetPitch()), "")
            << "quad " << index << " shape " << c.shape << " key " << key << " path "
            << (path == fenno::QuadPath::kSimd ? "simd" : "portable");
      }
      written += want.Bytes() != before.Bytes();
    }
  }
  // Shows that the comparison was not one of untouched buffers: of the 280 * 64 = 17920 pairs of
  // quad and key, more than 5973 must have changed the background.
  EXPECT_GT(written, 280 * 64 / 3);
}

// One texel row or a 2 x 2 source drawn over one target pixel whose sample point
// lands at (u, v): the worked pixels of the vector members. Target and texel
// bytes are B, G, R, A.
struct Worked {
  const char* what;
  int32_t key;
  // Written as 0xAARRGGBB, so 0xFFFF64C8 is R 255, G 100, B 200, while mul and add below run R, G,
  // B, A.
  uint32_t texels[4];  // (0,0), (1,0), (0,1), (1,1)
  float u, v;
  int32_t mul[4], add[4];  // R, G, B, A
  uint32_t before, after;
};

TEST(QuadSse2ReferenceTest, TheModelAndTheMembersGiveTheWorkedPixels) {
  // The filter fraction has 7 bits: at 0.5 it is 64, and 255 * 64 >> 7 = 127. Modulation is value
  // * mul >> 8, plus add, held to 255: green 100 * 64 >> 8 = 25, and 25 + 250 gives 255. The
  // weight of a blend by source alpha is alpha >> 1: alpha 255 gives 127 and 255 * 127 >> 7 = 253,
  // alpha 1 gives 0.
  const Worked cases[] = {
      {"filter at half a texel",
       6,
       {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
       0.5f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       0xFF7F7F7F},
      {"filter at a quarter",
       6,
       {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
       0.25f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       0xFF3F3F3F},
      {"7-bit fraction stops at 127",
       6,
       {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
       0.999f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       0xFFFDFDFD},
      {"filter past the last column",
       6,
       {0xFF102030, 0xFF405060, 0xFF102030, 0xFF405060},
       1.0f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       0xFF405060},
      {"filter below zero",
       6,
       {0xFF102030, 0xFF405060, 0xFF102030, 0xFF405060},
       -3.0f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0,
       0xFF102030},
      {"modulated",
       5,
       {0xFFFF64C8, 0, 0, 0},
       0,
       0,
       {128, 64, 255, 255},
       {10, 250, 0, 0},
       0,
       0xFE89FFC7},
      {"source alpha 255, weight 127",
       68,
       {0xFFFFFFFF, 0, 0, 0},
       0,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0x00000000,
       0xFDFDFDFD},
      {"source alpha 255 over white",
       68,
       {0xFF000000, 0, 0, 0},
       0,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0xFFFFFFFF,
       0xFF010101},
      {"source alpha 128",
       68,
       {0x80FFFFFF, 0, 0, 0},
       0,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0x00000000,
       0x407F7F7F},
      {"source alpha 1 changes nothing",
       68,
       {0x01FFFFFF, 0, 0, 0},
       0,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0x12345678,
       0x12345678},
      {"modulated weight",
       69,
       {0xFFFFFFFF, 0, 0, 0},
       0,
       0,
       {255, 255, 255, 255},
       {1, 1, 1, 0},
       0x00000000,
       0xFCFDFDFD},
      {"filtered then blended",
       70,
       {0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF},
       0.5f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0x00000000,
       0x3E3E3E3E},
      {"rate blend keeps alpha, never filters",
       38,
       {0xFFFFFFFF, 0, 0, 0},
       0.5f,
       0,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       0x00000000,
       0x00FDFDFD},
  };
  for (const Worked& w : cases) {
    GuardedSurface source(2, 2, true);
    source.Set(0, 0, w.texels[0]);
    source.Set(1, 0, w.texels[1]);
    source.Set(0, 1, w.texels[2]);
    source.Set(1, 1, w.texels[3]);
    // One pixel at (1, 1); its sample point is corner 0, which maps to (u, v).
    GuardedSurface target(3, 3), want(3, 3);
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    const float xy[8] = {1, 1, 2, 1, 1, 2, 2, 2};
    const float uv[6] = {w.u, w.v, w.u + 1, w.v, w.u, w.v + 1};
    quadtest::SetQuad(in, xy, uv);
    // Halved, 254 is the weight 127 of the rate blend case: 255 * 127 >> 7 = 253, or 0xFD.
    in.blendRate = 254;
    for (int32_t i = 0; i < 4; ++i) {
      in.multiplyColor[i] = w.mul[i];
      in.addColor[i] = w.add[i];
    }
    target.Fill(w.before);
    want.Fill(w.before);
    fenno::QuadInputs model = in;
    model.target = &want;
    quadref::DrawReferenceQuad(w.key, model);
    EXPECT_EQ(want.Get(1, 1), w.after) << w.what << " (model)";
    // A neighbour outside the quad must keep the background.
    EXPECT_EQ(want.Get(0, 0), w.before) << w.what << " (model)";
    for (const fenno::QuadPath path : kPaths) {
      target.Fill(w.before);
      fenno::QuadRoutineFor(w.key, path)(in);
      // The model was just held to the literal pixel, so equality with its whole buffer holds the
      // routine to that pixel and to no write elsewhere.
      EXPECT_EQ(quadtest::FirstDifference(target.Bytes(), want.Bytes(), target.GetPitch()), "")
          << w.what << " path " << static_cast<int>(path);
    }
  }
}

}  // namespace
}  // namespace quad_sse2_reference_test
