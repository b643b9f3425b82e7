// A game's own shader sources drive the screen passes as well as the sample's: three
// sets, each in a game folder, on llvmpipe in one view3d scene. The first is the
// sample's own (engine3d/shader/data); the second, tests/tools/contract_shaders, is
// written from what each file is given and must return alone, each file as plain as
// that allows (nothing of the sample's extra constants); the third,
// tests/tools/independent_shaders, is written from the same contracts by another hand (other
// names, packing, blends and ways against acne). With every set, against invariants
// worked out here:
// - depth of field that spreads nothing (g = 0) draws the frame without it;
// - a model in focus draws as without depth of field while one out of focus blurs;
// - no effect (depth of field, occlusion, shadow modes 1-3, fog of every type and
//   strength, a background layer at two blend rates) turns a pixel white or black
//   that is not so without it;
// - occlusion leaves open ground as it is;
// - shadows only darken, by at most what the shadow frame's colour takes;
// - fog lays no more than its own colour over the scene, whatever its strength;
// - a background layer shows behind the scene at its blend rate;
// - fog that lays its colour whole leaves no shadow and no occlusion there;
// - a ps_dof.fx that paints one colour paints whatever the view drew (its layers and
//   its scene) and nothing else;
// - SetInstanceAlpha 0.5 moves a model halfway towards what lies behind it, whatever
//   its ambient;
// - shadows at bias 0 fall where they fall at a bias, and only near their caster;
// - an alpha-tested card casts its cut shape with the sample's set, its whole quad
//   with a set that reads nothing of the cut.
// Then each file of the contract set misbehaving in turn, in a scene of every pass:
// reading what no pass sends, returning alpha 0 or 1 everywhere, missing, broken.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/scene/instance.h"
#include "platform/text.h"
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

enum class ShaderSet { kSample, kContract, kIndependent };

std::string SetName(const ::testing::TestParamInfo<ShaderSet>& info) {
  switch (info.param) {
    case ShaderSet::kSample:
      return "TheSamplesSet";
    case ShaderSet::kContract:
      return "ASetWrittenToTheContracts";
    case ShaderSet::kIndependent:
      return "ASetWrittenByAnotherHand";
  }
  return "";
}

void WriteGame(const testsupport::TempFolder& game, ShaderSet set) {
  const fs::path root = game.path();
  if (set == ShaderSet::kSample) {
    CopyShaders(game);
  } else {
    fs::create_directories(root / "Data");
    const char* folder = set == ShaderSet::kContract ? "tests/tools/contract_shaders/Shader"
                                                     : "tests/tools/independent_shaders/Shader";
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / folder, root / "Data/Shader",
             fs::copy_options::recursive);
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
  // Cards standing on the ground, square to the light's sideways direction: an
  // alpha-tested one cut out on its left half (its texture's alpha 0 there), and the
  // same card opaque. The uv keeps off the texels the texture wraps round to.
  const auto leaf = [](int32_t x, int32_t) {
    return std::array<uint8_t, 4>{40, 220, 70, static_cast<uint8_t>(x < 8 ? 0 : 255)};
  };
  // The card of the opaque half, over x 0 to 1 and u from 0.5.
  for (const char* name : {"cutcard", "wholecard", "halfcard"}) {
    WriteTexture(root / name / "leaf.png", 16, 16, leaf);
    const bool cut = std::string_view(name) == "cutcard";
    const bool half = std::string_view(name) == "halfcard";
    tools::PolWriterModel model = ModelOf(name, cut ? "leaf(sprite)" : "leaf", "leaf.png");
    tools::PolWriterMesh& mesh = OnlyMesh(model);
    constexpr float kIn = 1.0f / 32.0f;
    const float left = half ? 0.5f : kIn, x0 = half ? 0.0f : -1.0f;
    mesh.uv_blocks[0] = {
        {left, kIn}, {1.0f - kIn, kIn}, {1.0f - kIn, 1.0f - kIn}, {left, 1.0f - kIn}};
    const Vec3 c[4] = {{x0, 2.0f, 0}, {1.0f, 2.0f, 0}, {1.0f, 0.0f, 0}, {x0, 0.0f, 0}};
    AddQuad(mesh, c, {0, 0, -1}, -1);
    WriteModel(game, name, model);
  }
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
  // Anything else of the scene, last.
  std::function<void(harroengine::CScene&)> also;
};

// Fog of colour (0.55, 0.6, 0.65) over the depth: all of it from 1 / `perFar` of the
// far clip on at strength 1.
Extra Fog(int32_t type, float perFar, float strength) {
  return {
      type, {{0, 0.55f}, {1, 0.6f}, {2, 0.65f}, {3, strength}, {4, perFar}, {5, 0.0f}}, 1.0f, {}};
}

// The scene the tests draw with a set's game folder.
class SetSceneTest : public View3dSceneTest {
 protected:
  tools::View3dOptions Options() const { return ShadowSceneOptions(kWidth, kHeight, kClear); }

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
      if (extra.also) extra.also(scene);
    };
    Frame frame;
    EXPECT_EQ(DrawScene(o, false, frame, ready), 0);
    return frame;
  }
};

class ShaderSetTest : public SetSceneTest, public ::testing::WithParamInterface<ShaderSet> {
 protected:
  void SetUp() override {
    SetSceneTest::SetUp();
    WriteGame(game_, GetParam());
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
       {2, {{27, 0.5f}, {28, 0.5f}, {29, 0.5f}, {30, 0.3f}, {31, 0.3f}, {32, 0.3f}}, 1.0f, {}}},
      {"a layer", [](tools::View3dOptions& o) { o.backCG = "layer"; }, {}},
      {"a layer at half", [](tools::View3dOptions& o) { o.backCG = "layer"; }, {0, {}, 0.5f, {}}},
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
    const Frame layered = Draw(o, {0, {}, rate, {}});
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

// ---- Fog over shadows and occlusion ------------------------------------------------

// Fog that takes everything from 1 / 16 of the far clip (3.75 units) on wholly: the
// cube and the ground round it lie past that.
Extra HidingFog() {
  return Fog(1, 16.0f, 1.0f);
}

// Where `fogged` is the fog's colour and `plain` far from it: the pixels the fog lays
// over whole (its share above 0.985 of a difference of at least 40 in a channel).
std::vector<uint8_t> WhollyFogged(const Frame& plain, const Frame& fogged,
                                  const std::array<int, 3>& fogBgr) {
  std::vector<uint8_t> whole(static_cast<size_t>(plain.width * plain.height), 0);
  for (int32_t y = 0; y < plain.height; ++y) {
    for (int32_t x = 0; x < plain.width; ++x) {
      int far = 0;
      bool all = true;
      for (int c = 0; c < 3; ++c) {
        const int own = plain.At(x, y, c), fog = fogBgr[static_cast<size_t>(c)];
        far = std::max(far, std::abs(own - fog));
        // A share above 0.985 leaves less than 0.015 of the difference.
        all = all && std::abs(fogged.At(x, y, c) - fog) * 1000 <= std::abs(own - fog) * 15 + 1000;
      }
      whole[static_cast<size_t>(y * plain.width + x)] = far >= 40 && all ? 1 : 0;
    }
  }
  return whole;
}

// Shadows (mode 2), occlusion and both under fog that lays its colour whole: the
// pixels it takes whole are as the fog alone leaves them, and the effect shows on
// them without the fog.
TEST_P(ShaderSetTest, FogLaysItsColourOverShadowsAndOcclusion) {
  const std::array<int, 3> fogBgr{166, 153, 140};
  const Frame plain = Draw(Scene());
  const Frame fogged = Draw(Scene(), HidingFog());
  const std::vector<uint8_t> whole = WhollyFogged(plain, fogged, fogBgr);
  int wholly = 0;
  for (const uint8_t w : whole) wholly += w;
  ASSERT_GT(wholly, kWidth * kHeight / 8);
  const auto isWhole = [&whole](int32_t x, int32_t y) {
    return whole[static_cast<size_t>(y * kWidth + x)] != 0;
  };
  const struct {
    const char* name;
    int32_t shadowMode;
    bool ssao;
  } effects[] = {{"shadow mode 2", 2, false}, {"occlusion", 0, true}, {"both", 2, true}};
  for (const auto& e : effects) {
    SCOPED_TRACE(e.name);
    tools::View3dOptions o = Scene();
    o.shadowMode = e.shadowMode;
    o.ssao = e.ssao;
    if (e.ssao) o.ssaoParams = kGreyOcclusion;
    EXPECT_GT(Compare(Draw(o), plain, 2, isWhole).pixels, 20) << "the effect shows there";
    const Apart apart = Compare(Draw(o, HidingFog()), fogged, 1, isWhole);
    EXPECT_EQ(apart.pixels, 0) << apart.first;
  }
}

// ---- Depth of field over the whole view ---------------------------------------------

// A ps_dof.fx that paints one colour paints every pixel the view drew, its layer and
// its scene, and leaves the host's pixels where the view drew nothing.
TEST_P(ShaderSetTest, ADepthOfFieldOfOneColourPaintsWhatTheViewDrew) {
  game_.Write("Data/Shader/Filter/ps_dof.fx",
              "float4 ps(float2 uv : TEXCOORD0) : COLOR0 { return float4(0.2, 0.9, 0.3, 1.0); }\n");
  const std::array<int, 3> paint{77, 230, 51};
  tools::View3dOptions o = Options();
  o.cameraPitch = 0.0f;
  o.cameraPosition = {0.0f, 0.5f, -7.0f};
  o.instances.push_back({"cube", {0.0f, 0.0f, 0.0f}});
  const Frame scene = Draw(o);
  o.backCG = "layer";
  o.dof = true;
  o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
  int layer = 0, model = 0, none = 0, wrong = 0;
  std::string first;
  for (const float rate : {1.0f, 0.5f}) {
    SCOPED_TRACE("layer rate " + std::to_string(rate));
    const Frame painted = Draw(o, {0, {}, rate, {}});
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool inLayer = y < kHeight / 2;
        const bool inScene = !IsColour(scene, x, y, kClearBgr, 0);
        layer += inLayer && !inScene ? 1 : 0;
        model += inScene ? 1 : 0;
        none += !inLayer && !inScene ? 1 : 0;
        const bool right = inLayer || inScene ? IsColour(painted, x, y, paint, 1)
                                              : IsColour(painted, x, y, kClearBgr, 0);
        if (!right && wrong++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y) + ": " +
                  std::to_string(painted.At(x, y, 0)) + " " + std::to_string(painted.At(x, y, 1)) +
                  " " + std::to_string(painted.At(x, y, 2));
        }
      }
    }
  }
  EXPECT_GT(layer, kWidth * kHeight / 4);
  EXPECT_GT(model, 300);
  EXPECT_GT(none, kWidth * kHeight / 4);
  EXPECT_EQ(wrong, 0) << first;
}

// ---- A model's alpha ------------------------------------------------------------------

// SetInstanceAlpha 0.5 on the cube in front of a layer: the cube's pixels come nearer
// what lies behind it (nine in ten of them by a sixth of the way at least), whether
// or not the instance's ambient was ever set (its alpha 1 as made, 0 once set).
TEST_P(ShaderSetTest, SetInstanceAlphaMovesAModelTowardsWhatLiesBehind) {
  tools::View3dOptions o = Options();
  o.cameraPitch = 0.0f;
  o.cameraPosition = {0.0f, 0.5f, -4.0f};
  o.backCG = "layer";
  const Frame behind = Draw(o, {0, {}, 1.0f, {}});
  o.instances.push_back({"cube", {0.0f, 0.9f, 0.0f}});
  for (const bool ambientSet : {false, true}) {
    SCOPED_TRACE(ambientSet ? "after SetInstanceAmbient" : "ambient as made");
    const auto with = [ambientSet](float alpha) {
      Extra e;
      e.also = [alpha, ambientSet](harroengine::CScene& scene) {
        harroengine::CInstance* cube = scene.instances.at(0);
        ASSERT_NE(cube, nullptr);
        cube->alpha = alpha;
        if (ambientSet) cube->ambient = {0.0f, 0.0f, 0.0f, 0.0f};
      };
      return e;
    };
    const Frame opaque = Draw(o, with(1.0f));
    const Frame half = Draw(o, with(0.5f));
    int cube = 0, off = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        int apart = 0;
        for (int c = 0; c < 3; ++c)
          apart = std::max(apart, std::abs(opaque.At(x, y, c) - behind.At(x, y, c)));
        if (apart < 30) continue;
        ++cube;
        int before = 0, after = 0;
        for (int c = 0; c < 3; ++c) {
          before += std::abs(opaque.At(x, y, c) - behind.At(x, y, c));
          after += std::abs(half.At(x, y, c) - behind.At(x, y, c));
        }
        if (after * 6 <= before * 5) continue;
        if (off++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(after) +
                  " from what lies behind, opaque " + std::to_string(before);
        }
      }
    }
    EXPECT_GT(cube, 300);
    EXPECT_LE(off * 10, cube) << first;
  }
}

// ---- Shadows at bias 0 -----------------------------------------------------------------

// Pixels of `shadowed` darker than `plain`'s by more than 8 in a channel.
int Darkened(const Frame& plain, const Frame& shadowed) {
  int n = 0;
  for (int32_t y = 0; y < plain.height; ++y) {
    for (int32_t x = 0; x < plain.width; ++x) {
      bool darker = false;
      for (int c = 0; c < 3; ++c) darker = darker || shadowed.At(x, y, c) < plain.At(x, y, c) - 8;
      n += darker ? 1 : 0;
    }
  }
  return n;
}

// At the default bias 0 a caster that receives shows no acne: a ground that casts and
// receives alone is not shadowed at all, and with the cube shadows darken no more
// than at bias 0.004 (the cube's own shadow, and its contact kept).
TEST_P(ShaderSetTest, NoAcneAtBiasZero) {
  tools::View3dOptions ground = Options();
  ground.instances.push_back({"ground", {0, 0, 0}});
  ground.casters = {0};
  ground.shadowBias = 0.0f;
  tools::View3dOptions cube = Scene();
  const Frame plainGround = Draw(ground);
  const Frame plainCube = Draw(cube);
  for (const int32_t mode : {1, 2, 3}) {
    for (const int32_t type : {0, 1}) {
      SCOPED_TRACE("shadow mode " + std::to_string(mode) + ", map type " + std::to_string(type));
      ground.shadowMode = cube.shadowMode = mode;
      ground.shadowMapType = cube.shadowMapType = type;
      const Apart alone = Compare(Draw(ground), plainGround, 2);
      EXPECT_EQ(alone.pixels, 0) << alone.first;
      cube.shadowBias = 0.004f;
      const int biased = Darkened(plainCube, Draw(cube));
      cube.shadowBias = 0.0f;
      const int unbiased = Darkened(plainCube, Draw(cube));
      EXPECT_GT(biased, 30) << "the cube's shadow shows";
      EXPECT_LE(unbiased, biased + biased / 8 + 20);
    }
  }
}

// Shadows fall only near their caster: with one split fitted round the cube, the
// ground farther from it than its shadow reaches keeps its colour, however far it
// lies past the casters' light volume.
TEST_P(ShaderSetTest, ShadowsFallOnlyNearTheirCaster) {
  tools::View3dOptions bare = Options();
  bare.instances.push_back({"ground", {0, 0, 0}});
  const Frame ground = Draw(bare);
  const Frame plain = Draw(Scene());
  // The cube's pixels, and as far round them as its shadow (a unit long at most over
  // the ground, at 7 units from the camera) reaches.
  constexpr int32_t kReach = 32;
  std::vector<uint8_t> near(static_cast<size_t>(kWidth * kHeight), 0);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (IsColour(plain, x, y, {ground.At(x, y, 0), ground.At(x, y, 1), ground.At(x, y, 2)}, 0))
        continue;
      for (int32_t v = std::max(0, y - kReach); v <= std::min(kHeight - 1, y + kReach); ++v) {
        for (int32_t u = std::max(0, x - kReach); u <= std::min(kWidth - 1, x + kReach); ++u) {
          near[static_cast<size_t>(v * kWidth + u)] = 1;
        }
      }
    }
  }
  int far = 0;
  const auto isFar = [&](int32_t x, int32_t y) {
    const bool f =
        near[static_cast<size_t>(y * kWidth + x)] == 0 && !IsColour(ground, x, y, kClearBgr, 0);
    far += f ? 1 : 0;
    return f;
  };
  for (const int32_t mode : {1, 2, 3}) {
    SCOPED_TRACE("shadow mode " + std::to_string(mode));
    tools::View3dOptions o = Scene();
    o.shadowMode = mode;
    far = 0;
    const Apart apart = Compare(Draw(o), plain, 2, isFar);
    EXPECT_GT(far, kWidth * kHeight / 4);
    EXPECT_EQ(apart.pixels, 0) << apart.first;
  }
}

// ---- A cut-out card's shadow -------------------------------------------------------------

// An alpha-tested ("(sprite)") card cut out on its left half, standing on the ground
// in a light from the side and in front: with the sample's shaders it casts its opaque
// half alone (the shadow of a card of that half, pixel for pixel); a set that reads
// nothing of the cut casts the whole quad (the opaque card's shadow). Compared where
// neither card lies, so what the cards themselves show does not count.
TEST_P(ShaderSetTest, ACutOutCardCastsAsTheReadmeSays) {
  tools::View3dOptions o = Options();
  o.shadowLightDirection = {1.0f, -1.0f, -0.6f};
  o.instances.push_back({"ground", {0, 0, 0}});
  o.casters = {1};
  const Frame bare = Draw(o);
  struct Drawn {
    Frame plain, shadowed;
  };
  const auto draw = [&](const char* card, float x) {
    tools::View3dOptions with = o;
    with.instances.push_back({card, {x, 0.0f, 1.5f}});
    Drawn d{Draw(with), {}};
    with.shadowMode = 2;
    d.shadowed = Draw(with);
    return d;
  };
  const Drawn cut = draw("cutcard", 0.0f), whole = draw("wholecard", 0.0f);
  // The opaque half alone: the whole card's right half where the cut card keeps it.
  const Drawn half = draw("halfcard", 0.0f);
  const auto ground = [&](const Frame& f, int32_t x, int32_t y) {
    return IsColour(f, x, y, {bare.At(x, y, 0), bare.At(x, y, 1), bare.At(x, y, 2)}, 0);
  };
  const auto open = [&](int32_t x, int32_t y) {
    return ground(cut.plain, x, y) && ground(whole.plain, x, y) && ground(half.plain, x, y);
  };
  ASSERT_GT(Compare(whole.shadowed, whole.plain, 8, open).pixels, 100) << "the shadow shows";
  ASSERT_GT(Compare(whole.shadowed, half.shadowed, 8, open).pixels, 40)
      << "the cut half's shadow shows";
  const Drawn& expected = GetParam() == ShaderSet::kSample ? half : whole;
  const Apart apart = Compare(cut.shadowed, expected.shadowed, 2, open);
  EXPECT_EQ(apart.pixels, 0) << apart.first;
}

INSTANTIATE_TEST_SUITE_P(Sets, ShaderSetTest,
                         ::testing::Values(ShaderSet::kSample, ShaderSet::kContract,
                                           ShaderSet::kIndependent),
                         SetName);

// ---- A game's file that misbehaves --------------------------------------------------

// What a game's file does wrong, one at a time over the contract set.
enum class Misdeed {
  kStrayRegister,  // adds a register of its profile that no pass sends
  kStrayStages,    // multiplies by a 2D, a cube and a volume sampler on stages no pass sets
  kAlphaZero,      // returns alpha 0 everywhere (a vertex file: its colour's alpha)
  kAlphaOne,       // returns alpha 1 everywhere
  kMissing,
  kBroken,  // does not compile
};

enum class Role { kPixel, kVertex, kVertexWithColour, kJoined };

struct GameFile {
  const char* path;  // under Data/Shader
  Role role;
  // A register the file declares nothing at and no pass sends (-1: none is left): in
  // ps_2_0's 32 past the material's, the blur's and the shadow map's; in ps_3_0's 224
  // past the occlusion's; between the uv scroll and the bones of a vertex file.
  int32_t strayRegister;
  bool alphaIsOcclusion;  // what the occlusion composite blends by
};

// Every file of the set; the blend file of the shadow map gives every register past
// c3 to its bones.
const GameFile kGameFiles[] = {
    {"Filter/ps_dof.fx", Role::kPixel, 31, false},
    {"Filter/ps_shadeoff11w.fx", Role::kPixel, 31, false},
    {"Filter/ps_shadeoff3.fx", Role::kPixel, 31, false},
    {"Filter/ps_shadeoff3w.fx", Role::kPixel, 31, true},
    {"Filter/ps_ssao.fx", Role::kPixel, 200, true},
    {"Renderer/shader_ps.fx", Role::kPixel, 31, false},
    {"Renderer/shader_vs.fx", Role::kVertexWithColour, 29, false},
    {"Renderer/shader_vs_output.fx", Role::kJoined, -1, false},
    {"ShadowMap/ps_shadowmap.fx", Role::kPixel, 31, false},
    {"ShadowMap/shader_vs_output.fx", Role::kJoined, -1, false},
    {"ShadowMap/vs_shadowmap.fx", Role::kVertex, 29, false},
    {"ShadowMap/vs_shadowmap_blend.fx", Role::kVertex, -1, false},
};

std::string FileName(const ::testing::TestParamInfo<GameFile>& info) {
  std::string name = info.param.path;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

std::vector<Misdeed> MisdeedsOf(const GameFile& file) {
  std::vector<Misdeed> misdeeds;
  if (file.strayRegister >= 0) misdeeds.push_back(Misdeed::kStrayRegister);
  if (file.role == Role::kPixel) misdeeds.push_back(Misdeed::kStrayStages);
  if (file.role == Role::kPixel || file.role == Role::kVertexWithColour) {
    misdeeds.insert(misdeeds.end(), {Misdeed::kAlphaZero, Misdeed::kAlphaOne});
  }
  misdeeds.insert(misdeeds.end(), {Misdeed::kMissing, Misdeed::kBroken});
  return misdeeds;
}

const char* MisdeedName(Misdeed m) {
  switch (m) {
    case Misdeed::kStrayRegister:
      return "a register no pass sends";
    case Misdeed::kStrayStages:
      return "stages no pass sets";
    case Misdeed::kAlphaZero:
      return "alpha 0 everywhere";
    case Misdeed::kAlphaOne:
      return "alpha 1 everywhere";
    case Misdeed::kMissing:
      return "missing";
    case Misdeed::kBroken:
      return "not compiling";
  }
  return "";
}

// The picture the view shows, or the failure it reports.
enum class Outcome {
  kAsProper,
  kWithoutOcclusion,
  kOcclusionColourEverywhere,
  kLoadFails,
  kCompileFails
};

// An unsent register reads 0 and a stage without a texture opaque white, so the stray
// reads change nothing; alpha means something only where it is the occlusion: none at
// 0, all of it at 1 (the occlusion colour over the whole view).
Outcome Expected(const GameFile& file, Misdeed m) {
  switch (m) {
    case Misdeed::kStrayRegister:
    case Misdeed::kStrayStages:
      return Outcome::kAsProper;
    case Misdeed::kAlphaZero:
      return file.alphaIsOcclusion ? Outcome::kWithoutOcclusion : Outcome::kAsProper;
    case Misdeed::kAlphaOne:
      return file.alphaIsOcclusion ? Outcome::kOcclusionColourEverywhere : Outcome::kAsProper;
    case Misdeed::kMissing:
      return Outcome::kLoadFails;
    case Misdeed::kBroken:
      return Outcome::kCompileFails;
  }
  return Outcome::kAsProper;
}

// `text` with its entry renamed and a new entry of the same parameters around it that
// misbehaves; empty when the entry is not found.
std::string Misbehaving(const std::string& text, const GameFile& file, Misdeed m) {
  const bool pixel = file.role == Role::kPixel;
  const std::string entry = pixel ? "float4 ps(" : "VS_OUTPUT vs(";
  const size_t at = text.find(entry);
  const size_t close = at == std::string::npos ? at : text.find(')', at);
  if (close == std::string::npos) return {};
  const std::string params = text.substr(at + entry.size(), close - at - entry.size());
  std::string args;  // each parameter's name: its second word
  std::istringstream list(params);
  for (std::string param; std::getline(list, param, ',');) {
    std::istringstream words(param);
    std::string type, name;
    words >> type >> name;
    args += (args.empty() ? "" : ", ") + name;
  }
  std::string decl, body;
  switch (m) {
    case Misdeed::kStrayRegister:
      decl = "float4 stray : register(c" + std::to_string(file.strayRegister) + ");\n";
      body = pixel ? "return c + stray;" : "o.pos += stray;";
      break;
    case Misdeed::kStrayStages:
      decl =
          "sampler strayFlat : register(s6);\nsamplerCUBE strayCube : register(s5);\n"
          "sampler3D strayVolume : register(s8);\n";
      body =
          "return c * tex2D(strayFlat, float2(0.5, 0.5)) * texCUBE(strayCube, float3(0.5, 0.5, "
          "1.0)) * tex3D(strayVolume, float3(0.5, 0.5, 0.5));";
      break;
    case Misdeed::kAlphaZero:
    case Misdeed::kAlphaOne: {
      const std::string alpha = m == Misdeed::kAlphaZero ? "0.0" : "1.0";
      body = pixel ? "return float4(c.rgb, " + alpha + ");" : "o.colour.a = " + alpha + ";";
      break;
    }
    default:
      return {};
  }
  std::string out = text;
  out.replace(at, entry.size(), pixel ? "float4 properPs(" : "VS_OUTPUT properVs(");
  out += "\n" + decl;
  out += pixel ? "float4 ps(" + params + ") : COLOR0 {\n  float4 c = properPs(" + args + ");\n"
               : "VS_OUTPUT vs(" + params + ") {\n  VS_OUTPUT o = properVs(" + args + ");\n";
  out += "  " + body + (pixel ? "\n}\n" : "\n  return o;\n}\n");
  return out;
}

class MisbehavingFileTest : public SetSceneTest, public ::testing::WithParamInterface<GameFile> {
 protected:
  void SetUp() override {
    SetSceneTest::SetUp();
    WriteGame(game_, ShaderSet::kContract);
  }

  // Every pass the renderer has: shadows of three splits, occlusion, depth of field.
  tools::View3dOptions EveryPass() const {
    tools::View3dOptions o = Scene();
    o.shadowMode = 2;
    o.shadowMapType = 1;
    o.ssao = true;
    o.ssaoParams = kGreyOcclusion;
    o.dof = true;
    o.dofL = 20.0f, o.dofF = 1.0f, o.dofSmallF = 100.0f;
    return o;
  }
};

// A game's file that reads what no pass sends, or returns alpha 0 or 1 everywhere,
// shows the picture its contract gives; a missing or broken one fails the frame with
// the engine's load or compile message for it, first, and the view's own failure last.
TEST_P(MisbehavingFileTest, ShowsItsContractsPictureOrItsLoadFailure) {
  const GameFile& file = GetParam();
  const std::string shown = std::string("Data/Shader/") + file.path;
  const fs::path path = game_.path() / shown;
  const std::string text = game_.Read(shown);
  ASSERT_FALSE(text.empty());
  const tools::View3dOptions o = EveryPass();
  const Frame proper = Draw(o);
  tools::View3dOptions bare = o;
  bare.ssao = false;
  const Frame withoutOcclusion = Draw(bare);
  ASSERT_GT(Compare(proper, withoutOcclusion, 2).pixels, 20) << "the occlusion shows";
  // The occlusion colour, blue first: 0.3 of 255, truncated.
  const std::array<int, 3> grey{76, 76, 76};
  for (const Misdeed m : MisdeedsOf(file)) {
    SCOPED_TRACE(MisdeedName(m));
    if (m == Misdeed::kMissing) {
      fs::remove(path);
    } else if (m == Misdeed::kBroken) {
      game_.Write(shown, text + "\nthis is no shader text\n");
    } else {
      const std::string variant = Misbehaving(text, file, m);
      ASSERT_FALSE(variant.empty()) << "no entry point in " << file.path;
      game_.Write(shown, variant);
    }
    // A frame that fails says why as view3d does: the engine's messages, then a line.
    Frame frame;
    testing::internal::CaptureStderr();
    const int rc = DrawScene(o, true, frame);
    const std::string said = testing::internal::GetCapturedStderr();
    game_.Write(shown, text);
    scene_.reset();  // the next frame reads the files again
    const Outcome outcome = Expected(file, m);
    if (outcome == Outcome::kLoadFails || outcome == Outcome::kCompileFails) {
      EXPECT_NE(rc, 0);
      // The engine's message for the file first: a compile failure names the main file
      // and the compiler's lines the file joined in front of it.
      const std::string compile = platform::SjisToUtf8Lossy(
          file.role == Role::kPixel ? messages::engine3d::kPixelShaderCompileFailed
                                    : messages::engine3d::kVertexShaderCompileFailed);
      const std::string first = outcome == Outcome::kLoadFails
                                    ? platform::SjisToUtf8Lossy(common::FormatString(
                                          messages::engine3d::kShaderFileReadFailed, shown.c_str()))
                                    : compile.substr(0, compile.find("%s"));
      EXPECT_EQ(said.rfind(first, 0), 0u) << said;
      EXPECT_NE(said.find(shown), std::string::npos) << said;
      // The view's own failure last.
      const auto fails = [&said](const char* message, const char* reason) {
        return said.ends_with(platform::SjisToUtf8Lossy(message) +
                              "\nzorna-tool view3d: ground: " + reason + "\n");
      };
      // An effect's file: the view is built without the effect, said as such.
      bool dropped = false;
      for (const char* effect :
           {messages::engine3d::kEffectShadows, messages::engine3d::kEffectSsao,
            messages::engine3d::kEffectDepthOfField}) {
        dropped = dropped ||
                  fails(common::FormatString(messages::engine3d::kEffectDropped, effect).c_str(),
                        "the view build fails");
      }
      EXPECT_TRUE(fails(messages::engine3d::kViewBuildFailed, "the view build fails") ||
                  fails(messages::engine3d::kViewDrawFailed, "the view does not draw") || dropped)
          << said;
      continue;
    }
    ASSERT_EQ(rc, 0) << said;
    if (outcome == Outcome::kOcclusionColourEverywhere) {
      int other = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) other += IsColour(frame, x, y, grey, 1) ? 0 : 1;
      }
      EXPECT_EQ(other, 0);
      continue;
    }
    const Apart apart =
        Compare(frame, outcome == Outcome::kAsProper ? proper : withoutOcclusion, 0);
    EXPECT_EQ(apart.pixels, 0) << apart.first;
  }
}

INSTANTIATE_TEST_SUITE_P(ContractSet, MisbehavingFileTest, ::testing::ValuesIn(kGameFiles),
                         FileName);

// The table holds every file of the set.
TEST(MisbehavingFileTableTest, HoldsEveryFileOfTheSet) {
  std::vector<std::string> files, listed;
  const fs::path set = fs::path(ZORNA_SOURCE_DIR) / "tests/tools/contract_shaders/Shader";
  for (const auto& entry : fs::recursive_directory_iterator(set)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), set).generic_string());
  }
  for (const GameFile& file : kGameFiles) listed.emplace_back(file.path);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, listed);
}

}  // namespace
}  // namespace view3d_shader_sets_test
