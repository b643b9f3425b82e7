// What a game writes into its Z map is the game's: only its own ps_ssao.fx and
// ps_dof.fx read it, and the fog the engine lays over the shadows and the occlusion
// must not depend on it. Three games on llvmpipe in one view3d scene, each the set
// written to the contracts (tests/tools/contract_shaders) with its Z map as:
// - the view depth over the far clip, as the contract set writes it;
// - the view depth in world units (its ps_ssao.fx and ps_dof.fx read it so);
// - nothing of its own: a set without a Z-map branch, which uses neither SSAO nor
//   depth of field (its Z-map variant draws the lit colour).
// With each, against what the frames themselves give: where fog leaves L of a pixel's
// colour (the fog alone against the frame without it), the shadow darkens that pixel
// by L times what it darkens it without fog, and the occlusion blends it towards its
// colour by L times its own weight; fog that lays its colour whole leaves no shadow and
// no occlusion; a light fog leaves the shadows all but as they are. Fog over shadows
// draws no Z map.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/engine_core.h"
#include "engine3d/core/renderer.h"
#include "engine3d/resource/light_param_list.h"
#include "tests/support/test_support.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tests/tools/view3d_test_support.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/pol_writer.h"

namespace view3d_zmap_units_test {
namespace {

namespace fs = std::filesystem;
using namespace view3d_shadow_fixture;
using namespace view3d_test_support;

constexpr int32_t kWidth = 128, kHeight = 96;
constexpr uint32_t kClear = 0xFF203040u;
const std::array<int, 3> kClearBgr{0x40, 0x30, 0x20};
// Fog colour (0.55, 0.6, 0.65), blue first.
const std::array<int, 3> kFogBgr{166, 153, 140};
// Occlusion laid in grey (0.3 of 255, truncated).
const std::vector<float> kGreyOcclusion = {0.3f, 0.3f, 0.3f, 1.5f, 1.0f, 0.05f, 0.6f, 0.0f, 2.0f};
constexpr int kOcclusionGrey = 76;

enum class ZMap { kShareOfFar, kWorldUnits, kNone };

std::string ZMapName(const ::testing::TestParamInfo<ZMap>& info) {
  switch (info.param) {
    case ZMap::kShareOfFar:
      return "DepthOverTheFarClip";
    case ZMap::kWorldUnits:
      return "DepthInWorldUnits";
    case ZMap::kNone:
      return "NoZMapBranch";
  }
  return "";
}

// `text` with `from` replaced by `to` everywhere; fails when `from` is not in it.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void WriteGame(const testsupport::TempFolder& game, ZMap zMap) {
  const fs::path root = game.path();
  fs::create_directories(root / "Data");
  fs::copy(fs::path(ZORNA_SOURCE_DIR) / "tests/tools/contract_shaders/Shader", root / "Data/Shader",
           fs::copy_options::recursive);
  const std::string material = "Data/Shader/Renderer/shader_ps.fx";
  const std::string branch = "  if (nZ == 1) return float4(i.depth.x / camera.w, 0, 0, 1);\n";
  if (zMap == ZMap::kWorldUnits) {
    game.Write(material, Replaced(game.Read(material), branch,
                                  "  if (nZ == 1) return float4(i.depth.x, 0, 0, 1);\n"));
    const std::string ssao = "Data/Shader/Filter/ps_ssao.fx";
    game.Write(ssao, Replaced(game.Read(ssao), ".r * clip.y", ".r"));
    const std::string dof = "Data/Shader/Filter/ps_dof.fx";
    game.Write(dof, Replaced(game.Read(dof), ".r * lens.x", ".r"));
  } else if (zMap == ZMap::kNone) {
    game.Write(material, Replaced(game.Read(material), branch, ""));
  }
  WriteTexture(root / "ground/grey.png", 4, 4, Solid(190, 190, 190));
  tools::PolWriterModel ground = ModelOf("ground", "grey", "grey.png");
  AddGround(OnlyMesh(ground), 100.0f, -1);
  WriteModel(game, "ground", ground);
  WriteTexture(root / "cube/blue.png", 4, 4, Solid(210, 110, 50));
  tools::PolWriterModel cube = ModelOf("cube", "blue", "blue.png");
  AddBox(OnlyMesh(cube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
  WriteModel(game, "cube", cube);
}

// Fog type `type` of the colour above at strength 1, its linear term `perFar` over
// the depth's share of the far clip and its square term `square`.
struct Fog {
  int32_t type = 0;  // 0: off
  float perFar = 0.0f;
  float square = 0.0f;
};

class ZMapUnitsTest : public View3dSceneTest, public ::testing::WithParamInterface<ZMap> {
 protected:
  void SetUp() override {
    View3dSceneTest::SetUp();
    WriteGame(game_, GetParam());
  }

  // A ground with a cube standing on it, the cube casting.
  tools::View3dOptions Scene() const {
    tools::View3dOptions o = ShadowSceneOptions(kWidth, kHeight, kClear);
    o.instances.push_back({"ground", {0, 0, 0}});
    o.instances.push_back({"cube", {0.5f, 0.5f, 0.0f}});
    o.casters = {1};
    return o;
  }

  Frame Draw(const tools::View3dOptions& o, const Fog& fog) {
    const auto ready = [&fog](tools::View3dScene& view) {
      harroengine::CScene& scene = view.Engine().Scene();
      scene.fogMode = fog.type != 0 ? 1 : 0;
      scene.fogType = fog.type;
      scene.lightParams->ResetToDefaults();
      const std::pair<size_t, float> params[] = {{0, 0.55f}, {1, 0.6f},       {2, 0.65f},
                                                 {3, 1.0f},  {4, fog.perFar}, {5, 0.0f}};
      for (const auto& [index, value] : params) scene.lightParams->values[index] = value;
      if (fog.square != 0.0f) {
        // The square term is the product of values 5 and 6.
        scene.lightParams->values[5] = 1.0f;
        scene.lightParams->values[6] = fog.square;
      }
    };
    Frame frame;
    EXPECT_EQ(DrawScene(o, false, frame, ready), 0);
    zMapDrawn_ = scene_ != nullptr && scene_->Engine().Renderer() != nullptr &&
                 scene_->Engine().Renderer()->ZMapTarget().created;
    return frame;
  }

  bool zMapDrawn_ = false;
};

// What fog leaves of pixel (x, y)'s colour: the fog alone against the frame without
// it, in the channel farthest from the fog's colour; -1 where none is far enough to
// tell.
float Leave(const Frame& plain, const Frame& fogged, int32_t x, int32_t y) {
  int best = -1, apart = 0;
  for (int c = 0; c < 3; ++c) {
    const int d = std::abs(plain.At(x, y, c) - kFogBgr[static_cast<size_t>(c)]);
    if (d > apart) apart = d, best = c;
  }
  if (apart < 48) return -1.0f;
  const float own = static_cast<float>(plain.At(x, y, best));
  const float fog = static_cast<float>(kFogBgr[static_cast<size_t>(best)]);
  return std::clamp((static_cast<float>(fogged.At(x, y, best)) - fog) / (own - fog), 0.0f, 1.0f);
}

enum class Effect { kShadows, kOcclusion };

// Where `effect` changes the frame without fog by 16 or more, the frame with it and
// the fog is the fog alone with the effect weighted by what the fog leaves, within
// 4 levels. The pixels so held; `wrong` those off, `first` the first of them.
int HoldWeighted(Effect effect, const Frame& plain, const Frame& withEffect, const Frame& fogged,
                 const Frame& both, int& wrong, std::string& first) {
  int held = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (IsColour(plain, x, y, kClearBgr, 0)) continue;
      int change = 0;
      for (int c = 0; c < 3; ++c) {
        change = std::max(change, std::abs(plain.At(x, y, c) - withEffect.At(x, y, c)));
      }
      const float leave = Leave(plain, fogged, x, y);
      if (change < 16 || leave < 0.0f) continue;
      ++held;
      for (int c = 0; c < 3; ++c) {
        const float own = static_cast<float>(plain.At(x, y, c));
        const float with = static_cast<float>(withEffect.At(x, y, c));
        const float fog = static_cast<float>(fogged.At(x, y, c));
        float expected = fog;
        if (effect == Effect::kShadows) {
          // The shadow frame multiplies: by with / own without fog.
          if (own < 24.0f) continue;
          expected = fog * (1.0f - leave * (1.0f - with / own));
        } else {
          // The occlusion blends towards its grey by a, which fog weights.
          const float grey = static_cast<float>(kOcclusionGrey);
          if (std::abs(own - grey) < 24.0f) continue;
          const float a = (own - with) / (own - grey);
          expected = fog + a * leave * (grey - fog);
        }
        const int got = both.At(x, y, c);
        if (std::abs(static_cast<float>(got) - expected) <= 4.0f) continue;
        if (wrong++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
                  ": " + std::to_string(got) + " against " + std::to_string(expected) + " (leave " +
                  std::to_string(leave) + ")";
        }
        break;
      }
    }
  }
  return held;
}

TEST_P(ZMapUnitsTest, FogWeighsShadowsAndOcclusionByWhatItLeaves) {
  std::vector<Effect> effects = {Effect::kShadows};
  // A set without a Z map of its own has no occlusion to draw.
  if (GetParam() != ZMap::kNone) effects.push_back(Effect::kOcclusion);
  const tools::View3dOptions bare = Scene();
  const Frame plain = Draw(bare, {});
  ASSERT_GT(Drawn(plain, kClearBgr), kWidth * kHeight / 2);
  // Light fog (0.3 of the colour at the far clip) and fog that takes all of it from a
  // quarter of the far clip on, of types 1 and 3, and fog whose square term takes all
  // of it from half the far clip on.
  const Fog fogs[] = {{1, 0.3f}, {3, 0.3f}, {1, 4.0f}, {3, 4.0f}, {1, 0.5f, 3.0f}};
  for (const Effect effect : effects) {
    tools::View3dOptions o = bare;
    if (effect == Effect::kShadows) {
      o.shadowMode = 2;
    } else {
      o.ssao = true;
      o.ssaoParams = kGreyOcclusion;
    }
    const Frame withEffect = Draw(o, {});
    for (const Fog& fog : fogs) {
      SCOPED_TRACE(std::string(effect == Effect::kShadows ? "shadows" : "occlusion") +
                   ", fog type " + std::to_string(fog.type) + ", term " +
                   std::to_string(fog.perFar));
      const Frame fogged = Draw(bare, fog);
      const Frame both = Draw(o, fog);
      if (effect == Effect::kShadows) {
        EXPECT_FALSE(zMapDrawn_) << "fog over shadows draws the game's Z map";
      }
      int wrong = 0;
      std::string first;
      const int held = HoldWeighted(effect, plain, withEffect, fogged, both, wrong, first);
      EXPECT_GT(held, 30) << "the effect shows";
      EXPECT_EQ(wrong, 0) << first;
      if (fog.perFar < 1.0f && effect == Effect::kShadows) {
        // Light fog leaves the shadow all but as it is: at least 0.7 of its darkening.
        const Apart kept = Compare(both, fogged, 12);
        EXPECT_GT(kept.pixels, 30) << "the shadows stay under a light fog";
      }
    }
  }
}

// Fog that lays its colour whole from 3.75 units on: where it does, the frame with
// shadows or occlusion is the fog alone.
TEST_P(ZMapUnitsTest, FogThatHidesLeavesNoShadowAndNoOcclusion) {
  const Fog hiding{1, 16.0f};
  const tools::View3dOptions bare = Scene();
  const Frame plain = Draw(bare, {});
  const Frame fogged = Draw(bare, hiding);
  std::vector<uint8_t> whole(static_cast<size_t>(kWidth * kHeight), 0);
  int wholly = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const float leave = Leave(plain, fogged, x, y);
      if (IsColour(plain, x, y, kClearBgr, 0) || leave < 0.0f || leave > 0.015f) continue;
      whole[static_cast<size_t>(y * kWidth + x)] = 1;
      ++wholly;
    }
  }
  ASSERT_GT(wholly, kWidth * kHeight / 8);
  const auto isWhole = [&whole](int32_t x, int32_t y) {
    return whole[static_cast<size_t>(y * kWidth + x)] != 0;
  };
  std::vector<std::pair<const char*, tools::View3dOptions>> effects;
  tools::View3dOptions shadows = bare;
  shadows.shadowMode = 2;
  effects.emplace_back("shadows", shadows);
  if (GetParam() != ZMap::kNone) {
    tools::View3dOptions occlusion = bare;
    occlusion.ssao = true;
    occlusion.ssaoParams = kGreyOcclusion;
    effects.emplace_back("occlusion", occlusion);
  }
  for (const auto& [name, o] : effects) {
    SCOPED_TRACE(name);
    EXPECT_GT(Compare(Draw(o, {}), plain, 2, isWhole).pixels, 20) << "the effect shows there";
    const Apart apart = Compare(Draw(o, hiding), fogged, 1, isWhole);
    EXPECT_EQ(apart.pixels, 0) << apart.first;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ZMapUnitsTest,
                         ::testing::Values(ZMap::kShareOfFar, ZMap::kWorldUnits, ZMap::kNone),
                         ZMapName);

}  // namespace
}  // namespace view3d_zmap_units_test
