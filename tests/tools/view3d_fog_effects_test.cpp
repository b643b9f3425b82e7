// The screen passes of a 3D view against what they are laid over, on llvmpipe, one
// view3d scene in this process: fog covers what is far, the shadows and the ambient
// occlusion of it included; depth of field takes coverage from depth, never from an
// opaque model's texture alpha; and occlusion shades a model near the frame's edge as
// it shades the same model in the middle of a wider frame. Each frame is held
// against another that must show the same picture:
// - fog that hides the whole scene: fog alone, and fog with shadows (every mode), with
//   occlusion or with depth of field, for every fog type;
// - fog that hides only what is far: the same, on the pixels it hides;
// - fog that takes nothing away: the frames the passes draw without fog;
// - an out-of-focus cube of texture alpha 64 or 0: the cube of alpha 255; an
//   out-of-focus alpha-tested card: the card of its opaque part;
// - occlusion near the frame's edge: the same pixels of a frame grown on every side.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/engine_core.h"
#include "engine3d/resource/light_param_list.h"
#include "tests/support/test_support.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tests/tools/view3d_test_support.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/pol_writer.h"

namespace view3d_fog_effects_test {
namespace {

namespace fs = std::filesystem;
using common::Vec3;
using namespace view3d_shadow_fixture;
using namespace view3d_test_support;

// ---- The game folder ----------------------------------------------------------------

// The card square to z over x -1.2 to 1.2 and y -0.6 to 0.6; its texture of 16 texels
// a side runs from the first texels' middles to u = `uRight` (the card of the opaque
// half: over x -1.2 to 0 and u to 0.5), so no edge reads the texels the texture wraps
// round to.
void AddCard(tools::PolWriterModel& model, float right, float uRight) {
  tools::PolWriterMesh& mesh = OnlyMesh(model);
  constexpr float kIn = 1.0f / 32.0f;
  mesh.uv_blocks[0] = {{kIn, kIn}, {uRight, kIn}, {uRight, 1.0f - kIn}, {kIn, 1.0f - kIn}};
  const Vec3 c[4] = {{-1.2f, 0.6f, 0}, {right, 0.6f, 0}, {right, -0.6f, 0}, {-1.2f, -0.6f, 0}};
  AddQuad(mesh, c, {0, 0, -1}, -1);
}

void WriteGame(const testsupport::TempFolder& game) {
  const fs::path root = game.path();
  CopyShaders(game);
  WriteTexture(root / "ground/grey.png", 4, 4, Solid(200, 200, 200));
  tools::PolWriterModel ground = ModelOf("ground", "grey", "grey.png");
  AddGround(OnlyMesh(ground), 100.0f, -1);
  WriteModel(game, "ground", ground);
  WriteTexture(root / "plane/grey.png", 4, 4, Solid(200, 200, 200));
  tools::PolWriterModel plane = ModelOf("plane", "grey", "grey.png");
  AddGround(OnlyMesh(plane), 4.0f, -1);
  WriteModel(game, "plane", plane);
  // The cube of a unit in one colour, opaque, whatever its texture's alpha.
  for (const auto& [name, alpha] :
       {std::pair{"cube", 255}, std::pair{"cube64", 64}, std::pair{"cube0", 0}}) {
    WriteTexture(root / name / "blue.png", 4, 4, Solid(230, 100, 60, static_cast<uint8_t>(alpha)));
    tools::PolWriterModel cube = ModelOf("cube", "blue", "blue.png");
    AddBox(OnlyMesh(cube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
    WriteModel(game, name, cube);
  }
  // The alpha-tested card, opaque on its left half and cut out on its right, and the
  // card of its opaque part.
  const auto leaf = [](int32_t x, int32_t) {
    return std::array<uint8_t, 4>{40, 220, 70, static_cast<uint8_t>(x < 8 ? 255 : 0)};
  };
  for (const char* folder : {"card", "half"})
    WriteTexture(root / folder / "leaf.png", 16, 16, leaf);
  tools::PolWriterModel card = ModelOf("card", "leaf(sprite)", "leaf.png");
  AddCard(card, 1.2f, 31.0f / 32.0f);
  WriteModel(game, "card", card);
  tools::PolWriterModel half = ModelOf("half", "leaf", "leaf.png");
  AddCard(half, 0.0f, 0.5f);
  WriteModel(game, "half", half);
}

// ---- Drawing -------------------------------------------------------------------------

// The fog of a frame: the scene's fog type (0: fog mode off) and the light
// parameters it reads, the rest at their defaults.
struct Fog {
  int32_t type = 0;
  std::vector<std::pair<size_t, float>> params;
};

// Fog colour (0.25, 0.45, 0.85) at full strength; `perFar` the linear term over the
// depth as a share of the far clip, so the fog hides everything from 1 / perFar of the
// far clip on, and a quarter of that away it takes a quarter.
Fog DepthFog(int32_t type, float perFar) {
  return {type, {{0, 0.25f}, {1, 0.45f}, {2, 0.85f}, {3, 1.0f}, {4, perFar}, {5, 0.0f}}};
}

// Scattering whose extinction over `unit` world units is exp(-(0.25 + 1.25) x distance /
// unit): a small unit hides everything.
Fog Scattering(float unit) {
  return {2, {{23, unit}}};
}

// Whether every pixel within `reach` of (x, y) is `bgr` (within a level).
bool AllAround(const Frame& f, int32_t x, int32_t y, int32_t reach, const std::array<int, 3>& bgr) {
  for (int32_t v = std::max(0, y - reach); v <= std::min(f.height - 1, y + reach); ++v) {
    for (int32_t u = std::max(0, x - reach); u <= std::min(f.width - 1, x + reach); ++u) {
      if (!IsColour(f, u, v, bgr, 1)) return false;
    }
  }
  return true;
}

// NAME at `at`, casting shadows or not.
void Put(tools::View3dOptions& o, const char* name, const Vec3& at, bool casts) {
  if (casts) o.casters.push_back(static_cast<int32_t>(o.instances.size()));
  o.instances.push_back({name, at});
}

constexpr uint32_t kClear = 0xFF203040u;
const std::array<int, 3> kClearBgr{0x40, 0x30, 0x20};
// The fog colour (0.25, 0.45, 0.85) as bytes, blue first.
const std::array<int, 3> kFogBgr{217, 115, 64};

class View3dFogEffectsTest : public View3dSceneTest {
 protected:
  void SetUp() override {
    View3dSceneTest::SetUp();
    WriteGame(game_);
  }

  tools::View3dOptions Options(int32_t width, int32_t height) const {
    tools::View3dOptions o;
    o.game = game_.path().string();
    o.width = width;
    o.height = height;
    o.clearColor = kClear;
    o.shadowMapLevel = 3;
    o.hasShadowLightDirection = true;
    o.shadowLightDirection = {0.5f, -1.0f, -0.7f};
    o.hasShadowBias = true;
    o.shadowBias = 0.004f;
    return o;
  }

  // One frame of `o` under `fog`, with no engine message and no GL error.
  Frame Draw(const tools::View3dOptions& o, const Fog& fog = {}) {
    const auto setFog = [&fog](tools::View3dScene& view) {
      harroengine::CScene& scene = view.Engine().Scene();
      scene.fogMode = fog.type != 0 ? 1 : 0;
      scene.fogType = fog.type;
      scene.lightParams->ResetToDefaults();
      for (const auto& [index, value] : fog.params) scene.lightParams->values[index] = value;
    };
    Frame frame;
    EXPECT_EQ(DrawScene(o, false, frame, setFog), 0);
    return frame;
  }
};

// The screen passes a fog case is drawn with.
struct Effect {
  const char* name;
  int32_t shadowMode = 0;
  int32_t mapType = 0;
  bool ssao = false;
  bool dof = false;
};
// Each pass alone (shadow mode 2 with three splits), and all of them at once where
// one frame must show that nothing changed.
const Effect kEffects[] = {{"shadow mode 1", 1},
                           {"shadow mode 2, three splits", 2, 1},
                           {"shadow mode 3", 3},
                           {"occlusion", 0, 0, true},
                           {"depth of field", 0, 0, false, true}};
const Effect kEveryEffect[] = {{"shadow mode 1", 1},
                               {"shadow mode 2", 2, 0, true, true},
                               {"shadow mode 3, occlusion, depth of field", 3, 0, true, true}};

void Apply(const Effect& e, tools::View3dOptions& o) {
  o.shadowMode = e.shadowMode;
  o.shadowMapType = e.mapType;
  o.ssao = e.ssao;
  o.dof = e.dof;
  if (e.dof) o.dofL = 6.0f, o.dofF = 2.8f, o.dofSmallF = 35.0f;
}

// Cubes on a wide ground, one near the camera and two 30 ahead, all casting, seen
// along the ground from a little above it.
tools::View3dOptions FogScene(const tools::View3dOptions& base) {
  tools::View3dOptions o = base;
  o.cameraPosition = {0.0f, 4.0f, -6.0f};
  o.cameraPitch = -20.0f;
  o.nearClip = 0.5f;
  o.farClip = 70.0f;
  o.fieldOfView = 60.0f;
  Put(o, "ground", {0, 0, 0}, false);
  Put(o, "cube", {-1.2f, 0.5f, -2.0f}, true);
  Put(o, "cube", {-2.5f, 0.5f, 24.0f}, true);
  Put(o, "cube", {2.0f, 0.5f, 24.0f}, true);
  return o;
}

// ---- Fog over the screen passes -----------------------------------------------------

// Fog that hides the whole scene: every pass drawn with it leaves the frame of the fog
// alone. Depth of field blurs the fog's colour into itself; only where the scene
// meets the clear colour may it spread (the pixels within its reach of the clear
// colour are left out).
class View3dFogHidingAllTest : public View3dFogEffectsTest {
 protected:
  void HidesEveryScreenPass(const Fog& fog) {
    const tools::View3dOptions scene = FogScene(Options(96, 72));
    const Frame alone = Draw(scene, fog);
    ASSERT_GT(Drawn(alone, kClearBgr), alone.width * alone.height / 3);
    for (const Effect& e : kEffects) {
      SCOPED_TRACE(e.name);
      tools::View3dOptions o = scene;
      Apply(e, o);
      const Frame with = Draw(o, fog);
      const Apart apart = Compare(with, alone, 1, [&](int32_t x, int32_t y) {
        if (!e.dof) return true;
        // Away from the clear colour by more than the wide blur reaches.
        for (int32_t v = std::max(0, y - 12); v <= std::min(alone.height - 1, y + 12); ++v) {
          for (int32_t u = std::max(0, x - 12); u <= std::min(alone.width - 1, x + 12); ++u) {
            if (IsColour(alone, u, v, kClearBgr, 0)) return false;
          }
        }
        return true;
      });
      EXPECT_EQ(apart.pixels, 0) << apart.first;
    }
  }
};

TEST_F(View3dFogHidingAllTest, FogType1HidesEveryScreenPass) {
  HidesEveryScreenPass(DepthFog(1, 1000.0f));
}

TEST_F(View3dFogHidingAllTest, ScatteringThatHidesAllHidesEveryScreenPass) {
  HidesEveryScreenPass(Scattering(0.001f));
}

TEST_F(View3dFogHidingAllTest, FogType3HidesEveryScreenPass) {
  HidesEveryScreenPass(DepthFog(3, 1000.0f));
}

// Fog that hides the cubes 30 ahead and the ground round them but not the near cube:
// on every pixel the fog hides (it and its neighbours the fog's colour in the frame
// of the fog alone), each pass leaves the frame of the fog alone; the near cube's
// shadow still darkens the ground beside it.
TEST_F(View3dFogEffectsTest, FogHidesShadowsAndOcclusionWhereItHidesTheScene) {
  const tools::View3dOptions scene = FogScene(Options(160, 120));
  for (const int32_t type : {1, 3}) {
    SCOPED_TRACE("fog type " + std::to_string(type));
    // Everything from 14 ahead on is hidden, the near cube by a third.
    const Fog fog = DepthFog(type, 70.0f / 14.0f);
    const Frame alone = Draw(scene, fog);
    // Hidden, and so are the pixels the pass's blurs reach from it.
    const auto hidden = [&](int32_t reach) {
      return
          [&alone, reach](int32_t x, int32_t y) { return AllAround(alone, x, y, reach, kFogBgr); };
    };
    int hiddenPixels = 0;
    for (int32_t y = 0; y < alone.height; ++y) {
      for (int32_t x = 0; x < alone.width; ++x) hiddenPixels += hidden(12)(x, y) ? 1 : 0;
    }
    ASSERT_GT(hiddenPixels, 1000);
    for (const Effect& e : kEffects) {
      SCOPED_TRACE(e.name);
      tools::View3dOptions o = scene;
      Apply(e, o);
      const Frame with = Draw(o, fog);
      const Apart apart = Compare(with, alone, 2, hidden(e.dof ? 12 : 4));
      EXPECT_EQ(apart.pixels, 0) << apart.first << " (most apart: " << apart.most << ")";
      if (e.shadowMode != 0) {
        // What the fog leaves of the near cube's shadow shows.
        const Apart shade = Compare(with, alone, 8);
        EXPECT_GT(shade.pixels, 100);
      }
    }
  }
}

// Fog that takes nothing away (no strength; scattering of no extinction) leaves every
// pass as it draws without fog, pixel for pixel.
TEST_F(View3dFogEffectsTest, FogThatTakesNothingLeavesEveryScreenPass) {
  const tools::View3dOptions scene = FogScene(Options(96, 72));
  Fog none1 = DepthFog(1, 2.0f);
  none1.params.push_back({3, 0.0f});
  Fog none3 = DepthFog(3, 2.0f);
  none3.params.push_back({3, 0.0f});
  const Fog none2{2, {{20, 0.0f}, {21, 0.0f}}};
  for (const Effect& e : kEveryEffect) {
    SCOPED_TRACE(e.name);
    tools::View3dOptions o = scene;
    Apply(e, o);
    const Frame plain = Draw(o);
    for (const Fog& fog : {none1, none2, none3}) {
      SCOPED_TRACE("fog type " + std::to_string(fog.type));
      const Apart apart = Compare(Draw(o, fog), plain, 1);
      EXPECT_EQ(apart.pixels, 0) << apart.first;
    }
  }
}

// ---- Depth of field and texture alpha -------------------------------------------------

// An opaque cube out of focus blurs by depth alone: with texture alpha 64 or 0 it
// draws the frame of texture alpha 255, over nothing, over a ground, with occlusion
// and with shadows.
TEST_F(View3dFogEffectsTest, DepthOfFieldBlursAnOpaqueModelWhateverItsTextureAlpha) {
  const struct {
    const char* name;
    bool ground;
    bool ssao;
    int32_t shadowMode;
  } cases[] = {{"over nothing", false, false, 0},
               {"over a ground", true, false, 0},
               {"with occlusion", true, true, 0},
               {"with shadow mode 3", true, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draw = [&](const char* cube) {
      tools::View3dOptions o = Options(160, 120);
      o.cameraPosition = {0.0f, 1.2f, -4.0f};
      o.cameraPitch = -10.0f;
      o.nearClip = 0.5f;
      o.farClip = 50.0f;
      o.fieldOfView = 45.0f;
      o.heading = 30.0f;
      o.pitch = 20.0f;
      // Focus 20 ahead: the cube 4 ahead spreads about eight pixels.
      o.dof = true;
      o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
      o.ssao = c.ssao;
      o.shadowMode = c.shadowMode;
      if (c.ground) Put(o, "plane", {0, -0.8f, 0}, false);
      Put(o, cube, {0, 0, 0}, true);
      return Draw(o);
    };
    const Frame opaque = draw("cube");
    ASSERT_GT(Drawn(opaque, kClearBgr), 1500);
    for (const char* cube : {"cube64", "cube0"}) {
      SCOPED_TRACE(cube);
      const Apart apart = Compare(draw(cube), opaque, 1);
      EXPECT_EQ(apart.pixels, 0) << apart.first << " (most apart: " << apart.most << ")";
    }
  }
}

// An alpha-tested card out of focus, over nothing: what the test cuts away is not
// there to blur, so the card draws as the card of its opaque part (but near the cut,
// where the two edges round apart by a pixel and the blur spreads that).
TEST_F(View3dFogEffectsTest, DepthOfFieldBlursAnAlphaTestedCardLikeItsOpaquePart) {
  const auto draw = [&](const char* card, bool ssao) {
    tools::View3dOptions o = Options(160, 120);
    o.cameraPosition = {0.0f, 0.0f, -4.0f};
    o.nearClip = 0.5f;
    o.farClip = 50.0f;
    o.fieldOfView = 45.0f;
    o.dof = true;
    o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
    o.ssao = ssao;
    Put(o, card, {0, 0, 0}, false);
    return Draw(o);
  };
  for (const bool ssao : {false, true}) {
    SCOPED_TRACE(ssao ? "with occlusion" : "alone");
    const Frame half = draw("half", ssao);
    const Frame card = draw("card", ssao);
    // The cut at x = 0 lies in the middle column of the frame.
    const Apart apart =
        Compare(card, half, 2, [](int32_t x, int32_t) { return std::abs(x - 80) > 14; });
    EXPECT_EQ(apart.pixels, 0) << apart.first << " (most apart: " << apart.most << ")";
  }
}

// ---- Occlusion at the frame's edge ------------------------------------------------------

// Cubes standing on the plane 20 to 70 pixels from the left, right or bottom edge are
// shaded as the same cubes in a frame grown by 120 pixels on every side at the same
// pixel scale (the pixels of the small frame are those of the grown one 120 in): the
// shade of every pixel, the cube's contact and the cube's own faces, and the ground
// left bare, whatever lies beyond the edge. Only the last bits of the two frames'
// depths may differ, so a pixel's shade may differ by a level.
TEST_F(View3dFogEffectsTest, OcclusionNearTheFrameEdgeShadesAsInAGrownFrame) {
  constexpr int32_t kWidth = 160, kHeight = 120, kGrow = 120;
  constexpr float kFieldOfView = 60.0f;
  // Each case's camera turns so that its cube lies its distance from the edge.
  const struct {
    const char* edge;
    float heading, pitch;
  } cases[] = {{"right, 23", -3.0f, -33.0f},   {"right, 59", -19.0f, -33.0f},
               {"left, 20", -38.0f, -33.0f},   {"left, 58", -22.0f, -33.0f},
               {"bottom, 25", -15.0f, -26.0f}, {"bottom, 60", -15.0f, -40.0f}};
  const double t = std::tan(kFieldOfView * 0.5 * 3.14159265358979 / 180.0);
  const auto grownField = static_cast<float>(2.0 * std::atan(t * (kWidth + 2 * kGrow) / kWidth) *
                                             180.0 / 3.14159265358979);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    const auto draw = [&](bool grown, bool ssao, bool cube) {
      tools::View3dOptions o =
          grown ? Options(kWidth + 2 * kGrow, kHeight + 2 * kGrow) : Options(kWidth, kHeight);
      o.cameraPosition = {-1.5f, 3.2f, -4.2f};
      o.cameraHeading = c.heading;
      o.cameraPitch = c.pitch;
      o.nearClip = 0.5f;
      o.farClip = 50.0f;
      o.fieldOfView = grown ? grownField : kFieldOfView;
      o.ssao = ssao;
      Put(o, "plane", {0, 0, 0}, false);
      if (cube) Put(o, "cube", {0.0f, 0.5f, 0.0f}, false);
      return Draw(o);
    };
    const Frame bare = draw(false, false, false);
    const Frame smallPlain = draw(false, false, true);
    const Frame small = draw(false, true, true);
    const Frame grownPlain = draw(true, false, true);
    const Frame grown = draw(true, true, true);
    // How far the cube lies from the edge.
    int32_t nearest = kWidth;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (IsColour(smallPlain, x, y, {bare.At(x, y, 0), bare.At(x, y, 1), bare.At(x, y, 2)}, 0))
          continue;
        const int32_t fromEdge = c.edge[0] == 'r'   ? kWidth - 1 - x
                                 : c.edge[0] == 'l' ? x
                                                    : kHeight - 1 - y;
        nearest = std::min(nearest, fromEdge);
      }
    }
    ASSERT_GE(nearest, 20);
    ASSERT_LE(nearest, 70);
    // The shade (how much darker than unshaded, in green) of each pixel in both frames.
    long sumSmall = 0, sumGrown = 0;
    int apart = 0, most = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t gx = x + kGrow, gy = y + kGrow;
        // The unshaded frames agree, or the pixel is not the same one.
        ASSERT_LE(std::abs(smallPlain.At(x, y, 1) - grownPlain.At(gx, gy, 1)), 1) << x << "," << y;
        const int a = smallPlain.At(x, y, 1) - small.At(x, y, 1);
        const int b = grownPlain.At(gx, gy, 1) - grown.At(gx, gy, 1);
        sumSmall += a, sumGrown += b;
        most = std::max(most, std::abs(a - b));
        if (std::abs(a - b) > 1 && apart++ == 0) {
          first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a) +
                  " against " + std::to_string(b);
        }
      }
    }
    ASSERT_GT(sumGrown, 2000) << "the cube's contact is shaded";
    EXPECT_EQ(apart, 0) << first << " (most apart: " << most << ")";
    EXPECT_LE(std::abs(sumSmall - sumGrown), sumGrown / 100) << sumSmall << " against " << sumGrown;
  }
}

}  // namespace
}  // namespace view3d_fog_effects_test
