// Every scalar routine against the plain model, byte for byte, over seeded quads of
// every shape the renderer meets; the guard bands of both surfaces catch any write
// (and, under ASan, any read) outside their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "sprite/quad/quad_routines.h"
#include "sprite/quad/transformed_sprite.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "tests/sprite/quad/quad_reference.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

constexpr int32_t kTargetW = 48, kTargetH = 36;

enum Shape {
  kAxis,
  kRotated,
  kPerspective,
  kMirrored,
  kDegenerate,
  kThin,
  kPastEdges,
  kWhole,  // whole-number corners and texture: where rounding order shows
  kShapes
};

struct Case {
  Shape shape;
  int32_t srcW, srcH;
  fenno::QuadInputs in;
};

float Uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}
int32_t Int(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A rectangle of half sizes hw, hh around (cx, cy), turned by `angle`, corners in
// the order top-left, top-right, bottom-left, bottom-right.
void PlaceBox(fenno::QuadInputs& in, float cx, float cy, float hw, float hh, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float dx[4] = {-hw, hw, -hw, hw}, dy[4] = {-hh, -hh, hh, hh};
  for (int32_t k = 0; k < 4; ++k) {
    in.corners[k] = {cx + dx[k] * c - dy[k] * s, cy + dx[k] * s + dy[k] * c, 0, 1};
  }
}

void RandomColours(std::mt19937& rng, fenno::QuadInputs& in) {
  // Colours with junk above the low byte, which no routine may look at.
  const bool plain = Int(rng, 0, 2) == 0;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t junk = Int(rng, 0, 1) ? Int(rng, -1000, 1000) * 256 : 0;
    in.multiplyColor[i] = (plain ? 255 : Int(rng, 0, 255)) + junk;
    in.addColor[i] = (plain ? 0 : Int(rng, 0, 1) ? Int(rng, 0, 255) : Int(rng, 0, 8)) + junk;
  }
  in.blendRate = Int(rng, 1, 254);
}

Case MakeCase(std::mt19937& rng, int32_t index, GuardedSurface& target) {
  Case c{static_cast<Shape>(index % kShapes), Int(rng, 1, 40), Int(rng, 1, 40), {}};
  fenno::QuadInputs& in = c.in;
  in.target = &target;
  in.clip = {0, 0, kTargetW, kTargetH};
  if (Int(rng, 0, 3) == 0) {
    const int32_t x = Int(rng, 0, kTargetW - 1), y = Int(rng, 0, kTargetH - 1);
    in.clip = {x, y, Int(rng, 0, kTargetW - x), Int(rng, 0, kTargetH - y)};
  }
  const float cx = Uniform(rng, -4, kTargetW + 4), cy = Uniform(rng, -4, kTargetH + 4);
  switch (c.shape) {
    case kAxis:
      PlaceBox(in, cx, cy, Uniform(rng, 0.3f, 30), Uniform(rng, 0.3f, 30), 0);
      break;
    case kRotated:
    case kMirrored:
      PlaceBox(in, cx, cy, Uniform(rng, 1, 30), Uniform(rng, 1, 30), Uniform(rng, -3.2f, 3.2f));
      if (c.shape == kMirrored) std::swap(in.corners[0], in.corners[1]);
      break;
    case kPerspective:
      PlaceBox(in, cx, cy, Uniform(rng, 2, 30), Uniform(rng, 2, 30), Uniform(rng, -0.6f, 0.6f));
      for (auto& k : in.corners) {
        k.x += Uniform(rng, -3, 3);
        k.y += Uniform(rng, -3, 3);
        k.z = Uniform(rng, -1, 1);
        k.w = Uniform(rng, 0.4f, 4);
      }
      break;
    case kDegenerate:
      // Three corners on one line, or a fresh record's corners.
      if (Int(rng, 0, 1) == 0) {
        PlaceBox(in, cx, cy, Uniform(rng, 1, 20), 0, Uniform(rng, -3.2f, 3.2f));
      } else {
        for (auto& k : in.corners) k = {0, 0, 0, 1};
      }
      break;
    case kThin:
      PlaceBox(in, cx, cy, Uniform(rng, 0.05f, 0.8f), Uniform(rng, 1, 20),
               Int(rng, 0, 1) ? 0.0f : Uniform(rng, -0.3f, 0.3f));
      break;
    case kWhole: {
      // One to one, doubled or halved, on whole pixels and texels.
      const float scale[3] = {1, 2, 0.5f};
      const float sx = scale[Int(rng, 0, 2)], sy = scale[Int(rng, 0, 2)];
      const float x0 = static_cast<float>(Int(rng, -8, kTargetW - 4));
      const float y0 = static_cast<float>(Int(rng, -8, kTargetH - 4));
      const float w = static_cast<float>(Int(rng, 1, 40)), h = static_cast<float>(Int(rng, 1, 40));
      const float xy[8] = {x0, y0, x0 + w, y0, x0, y0 + h, x0 + w, y0 + h};
      const float u0 = static_cast<float>(Int(rng, 0, 8)), v0 = static_cast<float>(Int(rng, 0, 8));
      const float uv[6] = {u0, v0, u0 + w / sx, v0, u0, v0 + h / sy};
      quadtest::SetQuad(in, xy, uv);
      if (Int(rng, 0, 1) == 0) {
        for (auto& k : in.corners) k.w = static_cast<float>(Int(rng, 1, 3));
      }
      RandomColours(rng, in);
      return c;
    }
    default:
      PlaceBox(in, kTargetW / 2.0f, kTargetH / 2.0f, Uniform(rng, 30, 60), Uniform(rng, 25, 50),
               Uniform(rng, -0.4f, 0.4f));
      break;
  }
  // Texture placed anywhere around the source, stretched, squeezed or mirrored.
  in.u[0] = Uniform(rng, -4, c.srcW + 4);
  in.v[0] = Uniform(rng, -4, c.srcH + 4);
  in.u[1] = in.u[0] + Uniform(rng, -1.5f, 1.5f) * c.srcW;
  in.v[1] = in.v[0] + Uniform(rng, -3, 3);
  in.u[2] = in.u[0] + Uniform(rng, -3, 3);
  in.v[2] = in.v[0] + Uniform(rng, -1.5f, 1.5f) * c.srcH;
  RandomColours(rng, in);
  return c;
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
    auto* record = new fenno::CSpriteRecord(1, nullptr, nullptr);
    source.AddRef();
    record->surface = &source;
    record->transformMode = fenno::kTransformQuad;
    const int32_t viewX = Int(rng, -3, 3), viewY = Int(rng, -3, 3);
    for (int32_t k = 0; k < 4; ++k) {
      const fenno::QuadCorner& q = c.in.corners[k];
      record->corners[k] = {q.x - viewX, q.y - viewY, q.z, q.w};
      record->texCoords[k] =
          k < 3 ? fenno::SpriteTexCoord{c.in.u[k], c.in.v[k]} : fenno::SpriteTexCoord{1e9f, -1e9f};
    }
    for (int32_t i = 0; i < 4; ++i) {
      record->multiplyColor[i] = c.in.multiplyColor[i] & 255;
      record->addColor[i] = c.in.addColor[i] & 255;
    }
    record->blendRate = index % 2 ? 255 : c.in.blendRate;
    record->textureFilter = Int(rng, 0, 2);
    const int32_t key = fenno::QuadRoutineKey(*record, false, viewX, viewY);
    target.FillRandom(rng);
    want.CopyFrom(target);
    fenno::DrawTransformedSprite(renderer, &target, {0, 0, kTargetW, kTargetH}, *record, viewX,
                                 viewY);
    fenno::QuadInputs in = c.in;
    // The record's corners moved back and forth by whole pixels are the case's own.
    for (int32_t k = 0; k < 4; ++k) {
      in.corners[k].x = record->corners[k].x + static_cast<float>(viewX);
      in.corners[k].y = record->corners[k].y + static_cast<float>(viewY);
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
