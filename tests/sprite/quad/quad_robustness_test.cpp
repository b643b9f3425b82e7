// Inputs no valid sprite has: corners not finite or far past int32, w = 0, clip
// rectangles past the target, surfaces that are empty or not 32-bit, rates outside
// 1..254. Nothing may be written outside the clipped box, and nothing read outside
// the source (its guards are poisoned under ASan).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"
#include "sprite/transformed_sprite.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Targets start out filled with this word, so a pixel counts as written once it holds any other
// value.
constexpr uint32_t kUntouched = 0x5A5A5A5A;

// True when every pixel outside clip (and every guard) still holds kUntouched.
bool OnlyInside(GuardedSurface& t, const fenno::SpriteRect& clip) {
  for (int32_t y = 0; y < t.GetHeight(); ++y) {
    for (int32_t x = 0; x < t.GetWidth(); ++x) {
      // The order of the tests matters: clip.x + clip.w is formed only once x >= clip.x holds.
      // With clip.x = INT32_MAX - 5 and clip.w = INT32_MAX the sum would overflow, but x stays
      // below 40 there, so the first test fails and the sum is never evaluated. A clip of zero
      // width or height has no inside, so then the whole target must be untouched.
      const bool inside = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
      if (!inside && t.Get(x, y) != kUntouched) return false;
    }
  }
  return t.GuardsIntact();
}

TEST(QuadRobustnessTest, WildCornersWriteNothingOutsideTheClip) {
  struct Wild {
    const char* name;
    // x, y pairs of corners 0 to 3 in the order top left, top right, bottom left, bottom right; an
    // infinite right edge therefore sets entries 2 and 6.
    float xy[8];
    // For corners 0 to 2 only; corner 3 keeps the w that the set-up gave it.
    float w[3];
  };
  const Wild cases[] = {
      {"NaN x", {kNaN, 2, 30, 2, 2, 20, 30, 20}, {1, 1, 1}},
      {"NaN y of corner 3", {2, 2, 30, 2, 2, 20, 30, kNaN}, {1, 1, 1}},
      {"infinite right edge", {2, 2, kInf, 2, 2, 20, kInf, 20}, {1, 1, 1}},
      {"infinite left edge", {-kInf, 2, 30, 2, -kInf, 20, 30, 20}, {1, 1, 1}},
      {"1e30 wide", {-1e30f, -1e30f, 1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f}, {1, 1, 1}},
      {"1e30 far away", {1e30f, 1e30f, 2e30f, 1e30f, 1e30f, 2e30f, 2e30f, 2e30f}, {1, 1, 1}},
      {"past int32 on the left", {-3e9f, 2, 30, 2, -3e9f, 20, 30, 20}, {1, 1, 1}},
      {"thin sliver far out", {-1e9f, 0, 1e9f, 0.001f, -1e9f, 30, 1e9f, 30}, {1, 1, 1}},
      {"w 0 at corner 1", {2, 2, 30, 2, 2, 20, 30, 20}, {1, 0, 1}},
      {"all w 0", {2, 2, 30, 2, 2, 20, 30, 20}, {0, 0, 0}},
      {"w of both signs", {2, 2, 30, 2, 2, 20, 30, 20}, {1, -1, 1}},
      {"tiny w", {2, 2, 30, 2, 2, 20, 30, 20}, {1e-30f, 1, 1e-30f}},
      {"infinite w", {2, 2, 30, 2, 2, 20, 30, 20}, {kInf, 1, 1}},
  };
  // Covers columns 4 to 23 and rows 3 to 14 of the 32 x 24 target, which leaves a margin on all
  // four sides where a stray write shows up.
  const fenno::SpriteRect clip{4, 3, 20, 12};
  for (const Wild& c : cases) {
    for (int32_t key = 0; key < 128; ++key) {
      // New surfaces for each key, so that one routine's stray write cannot be blamed on the next.
      // Seeding with the key gives a failing key the same texels when it is run again.
      GuardedSurface target(32, 24), source(5, 3, true);
      std::mt19937 rng(key);
      source.FillRandom(rng);
      target.Fill(kUntouched);
      fenno::QuadInputs in = quadtest::BaseInputs(target, source);
      // u, v pairs of corners 0 to 2. On the 5 x 3 source they reach far past the right edge
      // (1e6), above the top (-3) and to a value that is not a number, so the texel clamping is
      // strained along with the corners.
      const float uv[6] = {0, 0, 1e6f, -3, kNaN, 2};
      quadtest::SetQuad(in, c.xy, uv);
      for (int32_t k = 0; k < 3; ++k) in.corners[k].w = c.w[k];
      in.clip = clip;
      in.blendRate = 100;
      in.addColor[0] = 1;
      source.Poison();
      fenno::QuadRoutineTable[key](in);
      ASSERT_TRUE(source.GuardsIntact()) << c.name << ", key " << key;
      ASSERT_TRUE(OnlyInside(target, clip)) << c.name << ", key " << key;
    }
  }
}

// A record holding `source` with the 100 x 50 rectangle's corners.
struct RobustnessRecord {
  // The corners span x -10 to 50 and y -5 to 40, with w = 1 and z = 0. Moved by the view offset
  // (3, 2) they span -7 to 53 and -3 to 42, which still covers a whole 40 x 30 target, so it is
  // the clip or a refusal that decides what is left undrawn. The reference added here belongs to
  // the record.
  explicit RobustnessRecord(ISurface* source) : r(new fenno::CSpriteRecord(1)) {
    if (source != nullptr) source->AddRef();
    r->surface = source;
    r->transformMode = fenno::kTransformQuad;
    const float xy[8] = {-10, -5, 50, -5, -10, 40, 50, 40};
    fenno::CSpriteLook& look = *r->EditLook();
    for (int32_t k = 0; k < 4; ++k) look.corners[k] = {xy[2 * k], xy[2 * k + 1], 0, 1};
    look.texCoords[1] = {4, 0};
    look.texCoords[2] = {0, 4};
  }
  ~RobustnessRecord() { r->Release(); }
  fenno::CSpriteRecord* r;
};

TEST(QuadRobustnessTest, DispatcherKeepsToTheTargetAndUsableSurfaces) {
  struct Setup {
    const char* name;
    int32_t targetW, targetH, targetBpp;
    int32_t sourceW, sourceH, sourceBpp;
    fenno::SpriteRect clip;
    // Adjusts the record before the draw; nullptr makes an empty function, which is tested before
    // it is called.
    std::function<void(fenno::CSpriteRecord&)> change;
    // Whether at least one target pixel must change; it catches a dispatcher that keeps within
    // bounds by drawing nothing.
    bool draws;
  };
  const Setup cases[] = {
      {"whole target", 40, 30, 32, 4, 4, 32, {0, 0, 40, 30}, nullptr, true},
      {"clip past every edge", 40, 30, 32, 4, 4, 32, {-100, -100, 1000, 1000}, nullptr, true},
      {"clip past the right edge", 40, 30, 32, 4, 4, 32, {20, 10, 1000, 1000}, nullptr, true},
      {"clip wholly outside", 40, 30, 32, 4, 4, 32, {50, 40, 10, 10}, nullptr, false},
      {"clip at the int32 end",
       40,
       30,
       32,
       4,
       4,
       32,
       {INT32_MAX - 5, 0, INT32_MAX, 30},
       nullptr,
       false},
      {"empty source", 40, 30, 32, 0, 4, 32, {0, 0, 40, 30}, nullptr, false},
      {"source of no rows", 40, 30, 32, 4, 0, 32, {0, 0, 40, 30}, nullptr, false},
      {"empty target", 0, 0, 32, 4, 4, 32, {0, 0, 40, 30}, nullptr, false},
      {"8-bit source", 40, 30, 32, 4, 4, 8, {0, 0, 40, 30}, nullptr, false},
      {"24-bit target", 40, 30, 24, 4, 4, 32, {0, 0, 40, 30}, nullptr, false},
      {"rate 0",
       40,
       30,
       32,
       4,
       4,
       32,
       {0, 0, 40, 30},
       [](fenno::CSpriteRecord& r) { r.blendRate = 0; },
       false},
      {"rate -5",
       40,
       30,
       32,
       4,
       4,
       32,
       {0, 0, 40, 30},
       [](fenno::CSpriteRecord& r) { r.blendRate = -5; },
       false},
      {"view offset near the int32 end", 40, 30, 32, 4, 4, 32, {0, 0, 40, 30}, nullptr, false},
  };
  fenno::CSoftwareRenderer renderer;
  for (const Setup& c : cases) {
    for (bool sse2 : {false, true}) {
      renderer.useSSE2 = sse2;
      GuardedSurface target(c.targetW, c.targetH, false, c.targetBpp);
      GuardedSurface source(c.sourceW, c.sourceH, true, c.sourceBpp);
      source.Fill(0xFF102030);
      target.Fill(kUntouched);
      // Declared after the source, so it is destroyed first and the record lets go of a surface
      // that still exists.
      RobustnessRecord rec(&source);
      if (c.change) c.change(*rec.r);
      // The case is picked out by the start of its name, so renaming it would silently turn it
      // into an ordinary draw at offset (3, 2).
      const bool farView = std::string(c.name).starts_with("view offset");
      source.Poison();
      fenno::DrawTransformedSprite(renderer, &target, c.clip, *rec.r, farView ? INT32_MAX : 3,
                                   farView ? INT32_MIN : 2);
      ASSERT_TRUE(source.GuardsIntact()) << c.name;
      const fenno::SpriteRect inTarget{0, 0, c.targetW, c.targetH};
      // A clip that starts left of the target allows the whole target. Any other clip is used as
      // it stands, even where it runs past the edge: {20, 10, 1000, 1000} allows columns 20 to 39
      // and rows 10 to 29, because OnlyInside visits target pixels only.
      const fenno::SpriteRect& allowed = c.clip.x < 0 ? inTarget : c.clip;
      ASSERT_TRUE(OnlyInside(target, allowed)) << c.name;
      // Stays false for the 0 x 0 target, where the loops have nothing to visit.
      bool any = false;
      for (int32_t y = 0; y < c.targetH; ++y) {
        for (int32_t x = 0; x < c.targetW; ++x) any = any || target.Get(x, y) != kUntouched;
      }
      EXPECT_EQ(any, c.draws) << c.name << (sse2 ? ", SSE2" : "");
    }
  }
  // No surface: nothing to draw.
  GuardedSurface target(8, 8);
  target.Fill(kUntouched);
  RobustnessRecord none(nullptr);
  // The renderer still has useSSE2 set from the last round of the loop above, so this draw is made
  // with that setting.
  fenno::DrawTransformedSprite(renderer, &target, {0, 0, 8, 8}, *none.r, 0, 0);
  EXPECT_TRUE(OnlyInside(target, {0, 0, 0, 0}));
}

TEST(QuadRobustnessTest, RatesFromTheTopDrawAtFullRate) {
  fenno::CSoftwareRenderer renderer;
  renderer.useSSE2 = false;
  GuardedSurface source(4, 4, false);
  std::mt19937 rng(7);
  source.FillRandom(rng);
  GuardedSurface full(40, 30), over(40, 30);
  full.Fill(kUntouched);
  over.Fill(kUntouched);
  RobustnessRecord rec(&source);
  // The record still has the rate it was created with, and that draw is the yardstick for the
  // higher rates.
  fenno::DrawTransformedSprite(renderer, &full, {0, 0, 40, 30}, *rec.r, 0, 0);
  for (int32_t rate : {256, 300, INT32_MAX}) {
    rec.r->blendRate = rate;
    // The target is not refilled between rates: the second and third draws land on the pixels of
    // the one before, so they match only if the result does not depend on what lies underneath.
    fenno::DrawTransformedSprite(renderer, &over, {0, 0, 40, 30}, *rec.r, 0, 0);
    EXPECT_TRUE(over.Bytes() == full.Bytes()) << rate;
  }
}

}  // namespace
