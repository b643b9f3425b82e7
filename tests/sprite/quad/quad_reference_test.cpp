// Every scalar routine against the plain model, byte for byte, over seeded quads of
// every shape the renderer meets; the guard bands of both surfaces catch any write
// (and, under ASan, any read) outside their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"
#include "tests/sprite/quad/quad_reference.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

using quadref::kCorpusTargetH;
using quadref::kCorpusTargetW;

constexpr int32_t kTargetW = kCorpusTargetW, kTargetH = kCorpusTargetH;

// The shared corpus, under the names the tests below use.
using Case = quadref::CorpusCase;
Case MakeCase(std::mt19937& rng, int32_t index, GuardedSurface& target) {
  return quadref::MakeCorpusCase(rng, index, target);
}

int32_t Int(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

TEST(QuadReferenceTest, EveryScalarKeyWritesWhatTheModelWrites) {
  std::mt19937 rng(20261213);
  GuardedSurface target(kTargetW, kTargetH), want(kTargetW, kTargetH);
  std::vector<uint8_t> addClamp(512);
  for (int32_t i = 0; i < 512; ++i) addClamp[i] = static_cast<uint8_t>(i < 255 ? i : 255);
  int32_t written = 0;
  for (int32_t index = 0; index < 280; ++index) {
    Case c = MakeCase(rng, index, target);
    GuardedSurface source(c.srcW, c.srcH, true);
    source.FillRandom(rng);
    c.in.source = &source;
    c.in.addClamp = addClamp.data();
    GuardedSurface before(kTargetW, kTargetH);
    before.FillRandom(rng);
    std::vector<uint8_t> drawn[128];
    for (int32_t key = 0; key < 128; ++key) {
      if (key & 4) continue;
      target.CopyFrom(before);
      want.CopyFrom(before);
      source.Poison();
      fenno::QuadInputs in = c.in;
      fenno::QuadRoutineTable[key](in);
      in.target = &want;
      quadref::DrawReferenceQuad(key, in);
      ASSERT_TRUE(source.GuardsIntact()) << "quad " << index << " key " << key;
      const std::string diff =
          quadtest::FirstDifference(target.Bytes(), want.Bytes(), target.GetPitch());
      ASSERT_EQ(diff, "") << "quad " << index << " shape " << c.shape << " key " << key;
      drawn[key] = target.Bytes();
      // The rate blocks fetch the nearest texel whatever the filter bit.
      if ((key & 34) == 34) {
        ASSERT_TRUE(drawn[key] == drawn[key - 2]) << "key " << key;
      }
      written += target.Bytes() != before.Bytes();
    }
  }
  // The shapes that draw drew somewhere: the comparison is not of empty pictures.
  EXPECT_GT(written, 280 * 64 / 3);
}

}  // namespace

// The dispatcher hands a record's corners (moved by the view offset), texture
// coordinates of corners 0..2, colours and rate to the routine of its key.
TEST(QuadReferenceTest, DispatcherDrawsTheRecordAsItsKeysModelDoes) {
  fenno::CSoftwareRenderer renderer;
  renderer.useSSE2 = false;
  std::mt19937 rng(99);
  GuardedSurface target(kTargetW, kTargetH), want(kTargetW, kTargetH);
  int32_t drawn = 0;
  for (int32_t index = 0; index < 96; ++index) {
    Case c = MakeCase(rng, index, target);
    GuardedSurface source(c.srcW, c.srcH, index % 3 == 0);
    source.FillRandom(rng);
    auto* record = new fenno::CSpriteRecord(1);
    fenno::CSpriteLook& look = *record->EditLook();
    source.AddRef();
    record->surface = &source;
    record->transformMode = fenno::kTransformQuad;
    const int32_t viewX = Int(rng, -3, 3), viewY = Int(rng, -3, 3);
    for (int32_t k = 0; k < 4; ++k) {
      const fenno::QuadCorner& q = c.in.corners[k];
      look.corners[k] = {q.x - viewX, q.y - viewY, q.z, q.w};
      look.texCoords[k] =
          k < 3 ? fenno::SpriteTexCoord{c.in.u[k], c.in.v[k]} : fenno::SpriteTexCoord{1e9f, -1e9f};
    }
    for (int32_t i = 0; i < 4; ++i) {
      look.multiplyColor[i] = c.in.multiplyColor[i] & 255;
      look.addColor[i] = c.in.addColor[i] & 255;
    }
    record->blendRate = index % 2 ? 255 : c.in.blendRate;
    look.textureFilter = Int(rng, 0, 2);
    const int32_t key = fenno::QuadRoutineKey(*record, false, viewX, viewY);
    target.FillRandom(rng);
    want.CopyFrom(target);
    fenno::DrawTransformedSprite(renderer, &target, {0, 0, kTargetW, kTargetH}, *record, viewX,
                                 viewY);
    fenno::QuadInputs in = c.in;
    // The record's corners moved back and forth by whole pixels are the case's own.
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k].x = record->Look().corners[k].x + static_cast<float>(viewX);
      in.corners[k].y = record->Look().corners[k].y + static_cast<float>(viewY);
    }
    in.target = &want;
    in.source = &source;
    in.clip = {0, 0, kTargetW, kTargetH};
    in.blendRate = record->blendRate;
    in.addClamp = renderer.blendTables.addClamp.data();
    drawn += target.Bytes() != want.Bytes();
    quadref::DrawReferenceQuad(key, in);
    record->Release();
    ASSERT_EQ(quadtest::FirstDifference(target.Bytes(), want.Bytes(), target.GetPitch()), "")
        << "record " << index << " key " << key;
  }
  EXPECT_GT(drawn, 40);
}
