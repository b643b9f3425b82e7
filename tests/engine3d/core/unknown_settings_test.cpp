// The view's integer settings take any value from the script; a value the renderer
// and the shaders know no meaning for draws as one documented value: fog type, shader
// debug mode, bump mode and vertex blend mode as 0, texture filter mode as 1, a
// shader precision mode other than 0 as 1, specular, light-map, fog, SSAO and soft
// fog edge modes above 0 as on. Each unknown value's picture is that value's picture,
// in a lit, fogged scene in a game's frame.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/script/scene_mode_functions.h"
#include "engine3d/script/view_functions_shadow_fog.h"
#include "engine3d/script/view_state_functions.h"
#include "tests/engine3d/core/game_view_host.h"

namespace unknownsettings {
namespace {

namespace script = harroengine::script;
using gamehost::Picture;
using gamehost::Pixel;

constexpr int kScreenW = 80;
constexpr int kScreenH = 60;
constexpr Pixel kBackdrop{200, 40, 10};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A texture of 2 x 2 texel squares, so that sampling shows in the picture.
tools::ImagePixels Checker() {
  tools::ImagePixels image;
  image.width = image.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool dark = ((x / 2) + (y / 2)) % 2 != 0;
      image.bgra.insert(image.bgra.end(),
                        {uint8_t{20}, uint8_t(dark ? 30 : 230), uint8_t(dark ? 60 : 240), 255});
    }
  }
  return image;
}

class UnknownSettingsTest : public gamehost::GameViewHost {
 protected:
  // A checkered static cube and a green skinned one under fog that all but hides
  // the farther, over the backdrop.
  void SetUp() override {
    GameViewHost::SetUp();
    SetScreen(kScreenW, kScreenH);
    gamehost::ModelRecipe near{"near"}, far{"far"};
    near.texture = Checker();
    far.texture = gamehost::SolidTexture(0, 220, 0, 255);
    WriteModels({near, far});
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
    view_ = AddView({0, 0, kScreenW, kScreenH});
    ASSERT_NE(view_, nullptr);
    ASSERT_GE(AddModel(*view_, "near", {-1.5f, 0.0f, -3.0f}, 2.5f), 0);
    ASSERT_GE(AddModel(*view_, "far", {2.0f, 0.5f, 6.0f}, 2.0f, harroengine::kInstanceSkinnedModel),
              0);
    ASSERT_TRUE(script::SetFogMode(0, 1));
    // Fog colour, strength 1, and a linear term that fogs 3 x the depth over the far
    // clip.
    const float fog[] = {0.25f, 0.45f, 0.85f, 1.0f, 3.0f, 0.0f};
    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(script::SetLightParam(0, i, fog[i]));
  }

  Picture Frame() {
    EXPECT_TRUE(DrawFrame());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    EXPECT_TRUE(view_->IsDrawingEnabled());
    return Screen();
  }

  harroengine::CGossaEngine* view_ = nullptr;
};

int CountPixelsApart(const Picture& a, const Picture& b) {
  int apart = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    apart += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return apart;
}

struct Setting {
  const char* name;
  bool (*set)(int32_t plugin, int32_t value);
  int32_t initial;
  // Each documented value and the unknown values that draw as it.
  std::vector<std::pair<int32_t, std::vector<int32_t>>> drawsAs;
  // A known value that draws otherwise than the first documented one, where the
  // scene shows the setting.
  std::optional<int32_t> drawsOtherwise = std::nullopt;
};

// (Before, fog types -1, -2, -4 and the largest int, and shader debug mode -1, drew
// every lit model black.)
TEST_F(UnknownSettingsTest, AnUnknownValueDrawsAsItsDocumentedValue) {
  const std::vector<Setting> settings = {
      {"fog type", script::SetFogType, 1, {{0, {-1, -2, -4, 4, 5, 8, INT_MAX, INT_MIN}}}, 1},
      {"fog mode", script::SetFogMode, 1, {{1, {-1, 2, INT_MAX, INT_MIN}}}, 0},
      {"shader debug mode", script::SetShaderDebugMode, 0, {{0, {-1, 4, 12, INT_MAX, INT_MIN}}}, 2},
      {"shader precision mode",
       script::SetShaderPrecisionMode,
       0,
       {{1, {2, -1, 5, INT_MAX, INT_MIN}}}},
      {"bump mode", script::SetBumpMode, 0, {{0, {-1, 4, 8, INT_MAX, INT_MIN}}}},
      {"specular mode", script::SetSpecularMode, 0, {{0, {-1, INT_MIN}}, {1, {2, INT_MAX}}}},
      {"light map mode", script::SetLightMapMode, 0, {{0, {-1, INT_MIN}}, {1, {2, INT_MAX}}}},
      {"vertex blend mode", script::SetVertexBlendMode, 0, {{0, {-1, 3, INT_MAX, INT_MIN}}}},
      {"texture filter mode", script::SetTextureFilterMode, 1, {{1, {-1, 5, INT_MAX, INT_MIN}}}, 0},
      {"render mode", script::SetRenderMode, 2, {{3, {4, 5, INT_MAX}}, {0, {-1, INT_MIN}}}, 0},
      {"SSAO mode", script::SetSSAOMode, 0, {{0, {-1, INT_MIN}}, {1, {2, INT_MAX}}}},
      {"soft fog edge mode",
       script::SetSoftFogEdgeMode,
       0,
       {{0, {-1, INT_MIN}}, {1, {2, INT_MAX}}}},
  };
  ASSERT_TRUE(script::SetFogType(0, 1));
  const Picture start = Frame();
  const int models = static_cast<int>(std::count_if(start.pixels.begin(), start.pixels.end(),
                                                    [](const Pixel& p) { return p != kBackdrop; }));
  ASSERT_GT(models, kScreenW * kScreenH / 20);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    for (const auto& [known, unknowns] : setting.drawsAs) {
      ASSERT_TRUE(setting.set(0, known));
      const Picture expected = Frame();
      if (setting.drawsOtherwise && known == setting.drawsAs.front().first) {
        ASSERT_TRUE(setting.set(0, *setting.drawsOtherwise));
        EXPECT_GT(CountPixelsApart(Frame(), expected), models / 8) << "the setting shows";
      }
      for (const int32_t value : unknowns) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(setting.set(0, value));
        EXPECT_EQ(CountPixelsApart(Frame(), expected), 0);
      }
    }
    ASSERT_TRUE(setting.set(0, setting.initial));
  }
  // The mode getters give back what was set.
  ASSERT_TRUE(script::SetFogType(0, -4));
  EXPECT_EQ(script::GetFogType(0), -4);
  ASSERT_TRUE(script::SetShaderDebugMode(0, INT_MIN));
  EXPECT_EQ(script::GetShaderDebugMode(0), INT_MIN);
  ASSERT_TRUE(script::SetTextureFilterMode(0, INT_MAX));
  EXPECT_EQ(script::GetTextureFilterMode(0), INT_MAX);
}

// The fog values the script stores only change no pixel, whatever they hold; a
// light parameter that is not a number or is infinite is refused and the one before
// kept.
TEST_F(UnknownSettingsTest, NonFiniteFogValuesChangeNothingAndLightParametersRefuseThem) {
  ASSERT_TRUE(script::SetFogType(0, 1));
  const Picture expected = Frame();
  for (const float value : {kNaN, kInfinity, -kInfinity, FLT_MAX}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(script::SetFogNear(0, value));
    EXPECT_TRUE(script::SetFogFar(0, value));
    EXPECT_TRUE(script::SetFogColor(0, value, value, value));
    EXPECT_EQ(CountPixelsApart(Frame(), expected), 0);
  }
  for (const float value : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(value);
    for (int32_t i = 0; i < 41; ++i) {
      const float before = script::GetLightParam(0, i);
      EXPECT_FALSE(script::SetLightParam(0, i, value)) << i;
      EXPECT_EQ(script::GetLightParam(0, i), before) << i;
    }
    EXPECT_EQ(CountPixelsApart(Frame(), expected), 0);
  }
}

}  // namespace
}  // namespace unknownsettings
