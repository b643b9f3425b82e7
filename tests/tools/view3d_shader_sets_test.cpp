// A game's own shader sources drive the screen passes as well as the sample's: two
// sets, each in a game folder, on llvmpipe in one view3d scene. The first is the
// sample's own (engine3d/shader/data); the second, tests/tools/contract_shaders, is
// written from what each file is given and must return alone, each file as plain as
// that allows (no fog over shadows or occlusion, nothing of the sample's extra
// constants). With either set, against invariants worked out here:
// - depth of field that spreads nothing (g = 0) draws the frame without it;
// - a model in focus draws as without depth of field while one out of focus blurs;
// - no effect (depth of field, occlusion, shadow modes 1-3, fog of every type and
//   strength, a background layer at two blend rates) turns a pixel white or black
//   that is not so without it;
// - occlusion leaves open ground as it is;
// - shadows only darken, by at most what the shadow frame's colour takes;
// - fog lays no more than its own colour over the scene, whatever its strength;
// - a background layer shows behind the scene at its blend rate.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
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
#include "tools/writers/image_writers.h"
#include "tools/writers/pol_writer.h"

namespace view3d_shader_sets_test {
namespace {

namespace fs = std::filesystem;
using common::Vec3;
using namespace view3d_shadow_fixture;
using namespace view3d_test_support;

constexpr int32_t kWidth = 128, kHeight = 96;
constexpr uint32_t kClear = 0xFF203040u;
const std::array<int, 3> kClearBgr{0x40, 0x30, 0x20};
// The background layer's colour, blue first, over the view's top half.
const std::array<int, 3> kLayerBgr{70, 150, 210};
// Occlusion laid in grey: a pixel it takes wholly is no black.
const std::vector<float> kGreyOcclusion = {0.3f, 0.3f, 0.3f, 1.5f, 1.0f, 0.05f, 0.6f, 0.0f, 2.0f};

enum class ShaderSet { kSample, kContract };

std::string SetName(const ::testing::TestParamInfo<ShaderSet>& info) {
  return info.param == ShaderSet::kSample ? "TheSamplesSet" : "ASetWrittenToTheContracts";
}

void WriteGame(const testsupport::TempFolder& game, ShaderSet set) {
  const fs::path root = game.path();
  if (set == ShaderSet::kSample) {
    CopyShaders(game);
  } else {
    fs::create_directories(root / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "tests/tools/contract_shaders/Shader",
             root / "Data/Shader", fs::copy_options::recursive);
  }
  WriteTexture(root / "ground/grey.png", 4, 4, Solid(190, 190, 190));
  tools::PolWriterModel ground = ModelOf("ground", "grey", "grey.png");
  AddGround(OnlyMesh(ground), 100.0f, -1);
  WriteModel(game, "ground", ground);
  WriteTexture(root / "cube/blue.png", 4, 4, Solid(210, 110, 50));
  tools::PolWriterModel cube = ModelOf("cube", "blue", "blue.png");
  AddBox(OnlyMesh(cube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
  WriteModel(game, "cube", cube);
  // A card square to the view, facing -z: every pixel of it lies at one view depth.
  WriteTexture(root / "card/green.png", 4, 4, Solid(60, 200, 80));
  tools::PolWriterModel card = ModelOf("card", "green", "green.png");
  const Vec3 corners[4] = {{-1.0f, 1.0f, 0}, {1.0f, 1.0f, 0}, {1.0f, -1.0f, 0}, {-1.0f, -1.0f, 0}};
  AddQuad(OnlyMesh(card), corners, {0, 0, -1}, -1);
  WriteModel(game, "card", card);
  tools::ImagePixels layer{kWidth, kHeight / 2, {}};
  for (int i = 0; i < layer.width * layer.height; ++i) {
    layer.bgra.insert(layer.bgra.end(),
                      {static_cast<uint8_t>(kLayerBgr[0]), static_cast<uint8_t>(kLayerBgr[1]),
                       static_cast<uint8_t>(kLayerBgr[2]), 255});
  }
  const std::vector<uint8_t> bmp = tools::WriteBMP(layer);
  game.Write("layer.bmp", std::string(bmp.begin(), bmp.end()));
}

// What a frame is drawn with beyond its options.
struct Extra {
  int32_t fogType = 0;  // 0: fog mode off
  std::vector<std::pair<size_t, float>> light;
  float layerRate = 1.0f;
};

// Fog of colour (0.55, 0.6, 0.65) over the depth: all of it from 1 / `perFar` of the
// far clip on at strength 1.
Extra Fog(int32_t type, float perFar, float strength) {
  return {type, {{0, 0.55f}, {1, 0.6f}, {2, 0.65f}, {3, strength}, {4, perFar}, {5, 0.0f}}};
}

class ShaderSetTest : public View3dSceneTest, public ::testing::WithParamInterface<ShaderSet> {
 protected:
  void SetUp() override {
    View3dSceneTest::SetUp();
    WriteGame(game_, GetParam());
  }

  tools::View3dOptions Options() const {
    tools::View3dOptions o;
    o.game = game_.path().string();
    o.width = kWidth;
    o.height = kHeight;
    o.clearColor = kClear;
    o.cameraPosition = {0.0f, 3.0f, -7.0f};
    o.cameraPitch = -20.0f;
    o.nearClip = 0.5f;
    o.farClip = 60.0f;
    o.fieldOfView = 60.0f;
    o.shadowMapLevel = 3;
    o.hasShadowLightDirection = true;
    o.shadowLightDirection = {0.5f, -1.0f, 0.4f};
    o.hasShadowBias = true;
    o.shadowBias = 0.004f;
    return o;
  }

  // A ground with a cube standing on it, both casting and receiving.
  tools::View3dOptions Scene() const {
    tools::View3dOptions o = Options();
    o.instances.push_back({"ground", {0, 0, 0}});
    o.instances.push_back({"cube", {0.5f, 0.5f, 0.0f}});
    o.casters = {1};
    return o;
  }

  Frame Draw(const tools::View3dOptions& o, const Extra& extra = {}) {
    const auto ready = [&extra](tools::View3dScene& view) {
      harroengine::CScene& scene = view.Engine().Scene();
      scene.fogMode = extra.fogType != 0 ? 1 : 0;
      scene.fogType = extra.fogType;
      scene.lightParams->ResetToDefaults();
      for (const auto& [index, value] : extra.light) scene.lightParams->values[index] = value;
      scene.backgroundCGLayers[0].blendRate = extra.layerRate;
    };
    Frame frame;
    EXPECT_EQ(DrawScene(o, false, frame, ready), 0);
    return frame;
  }
};

// Whether every channel of (x, y) is at most `low` or at least `high`.
bool AllChannels(const Frame& f, int32_t x, int32_t y, int low, int high) {
  bool below = true, above = true;
  for (int c = 0; c < 3; ++c) {
    below = below && f.At(x, y, c) <= low;
    above = above && f.At(x, y, c) >= high;
  }
  return below || above;
}

// Pixels white or black in `with` (every channel within 8 of it) that are not so in
// `without`; `first` the first of them.
int NewlyWhiteOrBlack(const Frame& without, const Frame& with, std::string& first) {
  int n = 0;
  for (int32_t y = 0; y < with.height; ++y) {
    for (int32_t x = 0; x < with.width; ++x) {
      if (!AllChannels(with, x, y, 7, 248) || AllChannels(without, x, y, 7, 248)) continue;
      if (n++ == 0) {
        first = std::to_string(x) + "," + std::to_string(y) + ": " +
                std::to_string(with.At(x, y, 0)) + " " + std::to_string(with.At(x, y, 1)) + " " +
                std::to_string(with.At(x, y, 2));
      }
    }
  }
  return n;
}

// ---- Depth of field ---------------------------------------------------------------

// g = 0 (no focus distance) blurs nothing: the frame without depth of field, pixel for
// pixel, over the clear colour, over a background layer, with occlusion and shadows.
TEST_P(ShaderSetTest, DepthOfFieldThatSpreadsNothingIsTheFrameWithout) {
  const struct {
    const char* name;
    bool layer, ssao;
    int32_t shadowMode;
  } cases[] = {{"plain", false, false, 0},
               {"over a layer", true, false, 0},
               {"with occlusion", false, true, 0},
               {"with shadow mode 3", true, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::View3dOptions o = Scene();
    if (c.layer) o.backCG = "layer";
    o.ssao = c.ssao;
    if (c.ssao) o.ssaoParams = kGreyOcclusion;
    o.shadowMode = c.shadowMode;
    const Frame without = Draw(o);
    o.dof = true;
    o.dofL = 0.0f, o.dofF = 2.0f, o.dofSmallF = 100.0f;
    const Apart apart = Compare(Draw(o), without, 0);
    EXPECT_EQ(apart.pixels, 0) << apart.first;
  }
}

// A card square to the view at the focus distance draws as without depth of field,
// up to the Z map's rounding of its depth; a cube nearer the camera blurs.
TEST_P(ShaderSetTest, AModelInFocusDrawsAsWithoutDepthOfField) {
  tools::View3dOptions o = Options();
  o.cameraPosition = {0.0f, 0.0f, -6.0f};
  o.cameraPitch = 0.0f;
  o.instances.push_back({"card", {-1.2f, 0.0f, 0.0f}});
  o.instances.push_back({"cube", {1.0f, 0.0f, -3.0f}});
  o.backCG = "layer";
  const Frame without = Draw(o);
  o.dof = true;
  o.dofL = 6.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;  // g = 5.9: the cube spreads 6 px
  const Frame with = Draw(o);
  const auto green = [&without](int32_t x, int32_t y) {
    return IsColour(without, x, y, {60, 200, 80}, 40);
  };
  int card = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) card += green(x, y) ? 1 : 0;
  }
  ASSERT_GT(card, 600);
  const Apart inFocus = Compare(with, without, 1, green);
  EXPECT_EQ(inFocus.pixels, 0) << inFocus.first;
  const Apart all = Compare(with, without, 2);
  EXPECT_GT(all.pixels, 40) << "the cube out of focus blurs";
  std::string first;
  EXPECT_EQ(NewlyWhiteOrBlack(without, with, first), 0) << first;
}

// ---- Every effect -------------------------------------------------------------------

// Each effect against the frame without it: no pixel turns white or black, and each
// one changes the frame.
TEST_P(ShaderSetTest, NoEffectTurnsAPixelWhiteOrBlack) {
  struct Effect {
    const char* name;
    void (*set)(tools::View3dOptions&);
    Extra extra;
  };
  const Effect effects[] = {
      {"depth of field",
       [](tools::View3dOptions& o) {
         o.dof = true;
         o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
       },
       {}},
      {"occlusion",
       [](tools::View3dOptions& o) {
         o.ssao = true;
         o.ssaoParams = kGreyOcclusion;
       },
       {}},
      {"shadow mode 1", [](tools::View3dOptions& o) { o.shadowMode = 1; }, {}},
      {"shadow mode 2, three splits",
       [](tools::View3dOptions& o) { o.shadowMode = 2, o.shadowMapType = 1; },
       {}},
      {"shadow mode 3", [](tools::View3dOptions& o) { o.shadowMode = 3; }, {}},
      {"fog type 1", [](tools::View3dOptions&) {}, Fog(1, 4.0f, 1.0f)},
      {"fog type 3 at strength 10", [](tools::View3dOptions&) {}, Fog(3, 4.0f, 10.0f)},
      // Light that a sun and sky of half strength scatter in.
      {"scattering",
       [](tools::View3dOptions&) {},
       {2, {{27, 0.5f}, {28, 0.5f}, {29, 0.5f}, {30, 0.3f}, {31, 0.3f}, {32, 0.3f}}}},
      {"a layer", [](tools::View3dOptions& o) { o.backCG = "layer"; }, {}},
      {"a layer at half", [](tools::View3dOptions& o) { o.backCG = "layer"; }, {0, {}, 0.5f}},
      {"all at once",
       [](tools::View3dOptions& o) {
         o.backCG = "layer";
         o.shadowMode = 2;
         o.ssao = true;
         o.ssaoParams = kGreyOcclusion;
         o.dof = true;
         o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
       },
       Fog(1, 4.0f, 1.0f)},
  };
  const Frame without = Draw(Scene());
  ASSERT_GT(Drawn(without, kClearBgr), kWidth * kHeight / 2);
  for (const Effect& e : effects) {
    SCOPED_TRACE(e.name);
    tools::View3dOptions o = Scene();
    e.set(o);
    const Frame with = Draw(o, e.extra);
    std::string first;
    EXPECT_EQ(NewlyWhiteOrBlack(without, with, first), 0) << first;
    EXPECT_GT(Compare(with, without, 2).pixels, 20) << "the effect shows";
  }
}

// ---- Occlusion ----------------------------------------------------------------------

// Ground farther from the cube than any sample reaches is open: occlusion leaves it
// as it is, up to the frame's edges.
TEST_P(ShaderSetTest, OcclusionLeavesOpenGroundAlone) {
  tools::View3dOptions bare = Options();
  bare.instances.push_back({"ground", {0, 0, 0}});
  tools::View3dOptions withCube = Scene();
  const Frame ground = Draw(bare);
  const Frame plain = Draw(withCube);
  withCube.ssao = true;
  withCube.ssaoParams = kGreyOcclusion;
  const Frame shaded = Draw(withCube);
  // Where the cube lies, and how far the samples and the blur reach round it (the
  // widest sample spans 0.6 x 64 / tan 30 / depth pixels, the ground's nearest depth
  // about 3).
  constexpr int32_t kReach = 28;
  std::vector<uint8_t> near(static_cast<size_t>(kWidth * kHeight), 0);
  int cube = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || plain.At(x, y, c) != ground.At(x, y, c);
      if (!differs) continue;
      ++cube;
      for (int32_t v = std::max(0, y - kReach); v <= std::min(kHeight - 1, y + kReach); ++v) {
        for (int32_t u = std::max(0, x - kReach); u <= std::min(kWidth - 1, x + kReach); ++u) {
          near[static_cast<size_t>(v * kWidth + u)] = 1;
        }
      }
    }
  }
  ASSERT_GT(cube, 100);
  int open = 0;
  const Apart apart = Compare(shaded, plain, 1, [&](int32_t x, int32_t y) {
    const bool isOpen =
        near[static_cast<size_t>(y * kWidth + x)] == 0 && !IsColour(ground, x, y, kClearBgr, 0);
    open += isOpen ? 1 : 0;
    return isOpen;
  });
  EXPECT_GT(open, kWidth * kHeight / 4);
  EXPECT_EQ(apart.pixels, 0) << apart.first;
  EXPECT_GT(Compare(shaded, plain, 2).pixels, 20) << "the cube's contact is shaded";
}

// ---- Shadows ------------------------------------------------------------------------

// A shadow only darkens, to no less than about half of a pixel's colour (the shadow
// frame's quad colour 0x7F), and the cube's shadow shows.
TEST_P(ShaderSetTest, ShadowsOnlyDarkenByWhatTheShadowFrameTakes) {
  const Frame plain = Draw(Scene());
  for (const int32_t mode : {1, 2, 3}) {
    SCOPED_TRACE("shadow mode " + std::to_string(mode));
    tools::View3dOptions o = Scene();
    o.shadowMode = mode;
    const Frame shadowed = Draw(o);
    int darker = 0, wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        bool pixelDarker = false;
        for (int c = 0; c < 3; ++c) {
          const int before = plain.At(x, y, c), after = shadowed.At(x, y, c);
          pixelDarker = pixelDarker || after < before - 8;
          if (after <= before + 1 && after >= before / 2 - 2) continue;
          if (wrong++ == 0) {
            first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(after) +
                    " against " + std::to_string(before);
          }
        }
        darker += pixelDarker ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_GT(darker, 30) << "the cube's shadow shows";
  }
}

// ---- Fog ----------------------------------------------------------------------------

// Fog of types 1 and 3 lays at most its own colour over a pixel, at any strength: each
// channel lies between the pixel's own and the fog's (fog colour (0.55, 0.6, 0.65):
// 166, 153, 140 blue first). At strength 1 and more, far enough, it takes the pixel
// wholly.
TEST_P(ShaderSetTest, FogOfAnyStrengthLaysNoMoreThanItsColour) {
  const std::array<int, 3> fogBgr{166, 153, 140};
  const Frame plain = Draw(Scene());
  constexpr float kMost = std::numeric_limits<float>::max();
  const struct {
    float strength, perFar;
  } fogs[] = {{0.5f, 4.0f},  {1.0f, 4.0f},  {3.0f, 4.0f},  {10.0f, 4.0f},
              {1e30f, 4.0f}, {kMost, 4.0f}, {1.0f, 3e38f}, {kMost, kMost}};
  for (const int32_t type : {1, 3}) {
    for (const auto& [strength, perFar] : fogs) {
      SCOPED_TRACE("type " + std::to_string(type) + ", strength " + std::to_string(strength) +
                   ", term " + std::to_string(perFar));
      const Frame fogged = Draw(Scene(), Fog(type, perFar, strength));
      int outside = 0, taken = 0;
      std::string first;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          if (IsColour(plain, x, y, kClearBgr, 0)) continue;
          taken += IsColour(fogged, x, y, fogBgr, 2) ? 1 : 0;
          for (int c = 0; c < 3; ++c) {
            const int own = plain.At(x, y, c), fog = fogBgr[static_cast<size_t>(c)];
            const int got = fogged.At(x, y, c);
            if (got >= std::min(own, fog) - 2 && got <= std::max(own, fog) + 2) continue;
            if (outside++ == 0) {
              first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                      " outside " + std::to_string(own) + " to " + std::to_string(fog);
            }
          }
        }
      }
      EXPECT_EQ(outside, 0) << first;
      if (strength >= 1.0f) {
        EXPECT_GT(taken, 100) << "what lies far is the fog's colour";
      }
    }
  }
}

// ---- A background layer ----------------------------------------------------------------

// Where nothing of the scene lies, a layer shows at its blend rate over the clear
// colour; the scene stays in front of it.
TEST_P(ShaderSetTest, ABackgroundLayerShowsBehindTheSceneAtItsRate) {
  tools::View3dOptions o = Options();
  o.cameraPitch = 0.0f;
  o.cameraPosition = {0.0f, 0.5f, -7.0f};
  o.instances.push_back({"cube", {0.0f, 0.5f, 0.0f}});
  const Frame plain = Draw(o);
  o.backCG = "layer";
  for (const float rate : {1.0f, 0.5f}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const Frame layered = Draw(o, {0, {}, rate});
    std::array<int, 3> want{};
    for (size_t c = 0; c < 3; ++c) {
      want[c] = static_cast<int>(std::lround(kLayerBgr[c] * rate + kClearBgr[c] * (1.0f - rate)));
    }
    // The layer's half: where the view shows the clear colour without it.
    int shown = 0, wrong = 0;
    for (int32_t y = 0; y < kHeight / 2; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (!IsColour(plain, x, y, kClearBgr, 0)) continue;
        ++shown;
        if (!IsColour(layered, x, y, want, 2) && wrong++ == 0) {
          ADD_FAILURE() << "the layer at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(shown, kWidth * kHeight / 4);
    // The cube, in front of it.
    const Apart cube = Compare(layered, plain, 0, [&](int32_t x, int32_t y) {
      return !IsColour(plain, x, y, kClearBgr, 0);
    });
    EXPECT_EQ(cube.pixels, 0) << cube.first;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ShaderSetTest,
                         ::testing::Values(ShaderSet::kSample, ShaderSet::kContract), SetName);

}  // namespace
}  // namespace view3d_shader_sets_test
