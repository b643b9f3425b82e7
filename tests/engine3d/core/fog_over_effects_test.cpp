// Fog over the screen passes as a game draws its view: a backdrop sprite, the view
// bound to a sprite away from the screen's corner, cubes in front of a wall that fog
// hides. Wherever the fog hides the scene (the fog's colour in the frame of the fog
// alone, and so round about as far as the pass's blurs reach), the frame with shadows
// (each mode), with occlusion or with depth of field is the frame of the fog alone,
// for each fog type; the backdrop round the view stays.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/resource/light_param_list.h"
#include "tests/engine3d/core/game_view_host.h"

namespace {

using gamehost::Picture;
using gamehost::Pixel;

constexpr int kScreenW = 96, kScreenH = 72;
const gamehost::ViewRect kRect{20, 12, 64, 48};
constexpr Pixel kBackdrop{200, 0, 0};

struct Fog {
  const char* name;
  int32_t type;
  std::vector<std::pair<size_t, float>> params;
};

// Colour (0.25, 0.45, 0.85), full strength, hiding everything from 30 ahead (the far
// clip is 70); scattering whose extinction hides everything.
const Fog kFogs[] = {
    {"type 1", 1, {{0, 0.25f}, {1, 0.45f}, {2, 0.85f}, {3, 1.0f}, {4, 70.0f / 30.0f}, {5, 0.0f}}},
    {"type 2", 2, {{23, 0.001f}}},
    {"type 3", 3, {{0, 0.25f}, {1, 0.45f}, {2, 0.85f}, {3, 1.0f}, {4, 70.0f / 30.0f}, {5, 0.0f}}},
};

struct Effect {
  const char* name;
  int32_t shadowMode = 0;
  bool ssao = false;
  bool dof = false;
};
const Effect kEffects[] = {{"shadow mode 1", 1},
                           {"shadow mode 2", 2},
                           {"shadow mode 3", 3},
                           {"occlusion", 0, true},
                           {"depth of field", 0, false, true}};

class FogOverEffectsTest : public gamehost::GameViewHost {
 protected:
  void SetUp() override {
    GameViewHost::SetUp();
    SetScreen(kScreenW, kScreenH);
    gamehost::ModelRecipe cube{"cube"}, wall{"wall"};
    cube.texture = gamehost::SolidTexture(40, 90, 210, 255);
    wall.texture = gamehost::SolidTexture(200, 200, 200, 255);
    wall.card = true;
    WriteModels({cube, wall});
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
    view_ = AddView(kRect);
    ASSERT_NE(view_, nullptr);
    // Two cubes 15 ahead and two all but touching the wall 40 ahead: the fog half
    // hides the first, wholly the others and the wall.
    for (const common::Vec3& at : {common::Vec3{-3.0f, -1.0f, -5.0f},
                                   {3.0f, 1.0f, -5.0f},
                                   common::Vec3{-4.0f, 0.0f, 18.0f},
                                   {4.0f, -2.0f, 18.0f}}) {
      ASSERT_GE(AddModel(*view_, "cube", at, 1.5f), 0);
    }
    ASSERT_GE(AddModel(*view_, "wall", {0.0f, 0.0f, 20.0f}, 20.0f), 0);
    for (harroengine::CInstance* model : view_->Scene().instances) {
      if (model != nullptr) model->drawShadow = model->drawMakeShadow = true;
    }
    view_->Scene().shadowLightDirection = {0.4f, -0.3f, 1.0f};
  }

  Picture Draw(const Fog& fog, const Effect& effect) {
    harroengine::CScene& scene = view_->Scene();
    scene.fogMode = 1;
    scene.fogType = fog.type;
    scene.lightParams->ResetToDefaults();
    for (const auto& [index, value] : fog.params) scene.lightParams->values[index] = value;
    scene.shadowMode = effect.shadowMode;
    scene.ssaoMode = effect.ssao ? 1 : 0;
    scene.ssaoParams = {0.0f, 0.0f, 0.0f, 4.0f, 1.0f, 0.2f, 2.0f, 0.0f, 4.0f};
    scene.drawOptions[2] = effect.dof ? 1 : 0;
    scene.dofEnabled = effect.dof;
    scene.dofL = 15.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
    EXPECT_TRUE(DrawFrame());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    return Screen();
  }

  void LeavesTheFogAlone(const Fog& fog);

  harroengine::CGossaEngine* view_ = nullptr;
};

// The fog colour of types 1 and 3 as bytes, blue first.
constexpr Pixel kFogColour{217, 115, 64};

// Whether the view's pixels within `reach` of (x, y) are all `colour`, within
// `tolerance`.
bool AllAround(const Picture& p, int x, int y, int reach, const Pixel& colour, int tolerance) {
  for (int v = std::max(kRect.y, y - reach); v <= std::min(kRect.y + kRect.height - 1, y + reach);
       ++v) {
    for (int u = std::max(kRect.x, x - reach); u <= std::min(kRect.x + kRect.width - 1, x + reach);
         ++u) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p.At(u, v)[c] - colour[c]) > tolerance) return false;
      }
    }
  }
  return true;
}

void FogOverEffectsTest::LeavesTheFogAlone(const Fog& fog) {
  const Picture alone = Draw(fog, {"none"});
  ASSERT_EQ(alone.width, kScreenW);
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    const Picture with = Draw(fog, effect);
    ASSERT_EQ(with.width, kScreenW);
    const int reach = effect.dof ? 12 : 4;
    int hidden = 0, apart = 0, backdrop = 0;
    std::string first;
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        const bool inView =
            x >= kRect.x && x < kRect.x + kRect.width && y >= kRect.y && y < kRect.y + kRect.height;
        if (!inView) {
          backdrop += with.At(x, y) == kBackdrop ? 0 : 1;
          continue;
        }
        // Types 1 and 3 hide where the fog's colour lies all round; scattering hides
        // the whole view, in a colour that changes smoothly over it but at outlines.
        const bool scattering = fog.type == 2;
        if (scattering ? !AllAround(alone, x, y, effect.dof ? reach : 0, alone.At(x, y), 4)
                       : !AllAround(alone, x, y, reach, kFogColour, 1)) {
          continue;
        }
        ++hidden;
        for (int c = 0; c < 3; ++c) {
          if (std::abs(with.At(x, y)[c] - alone.At(x, y)[c]) <= 2) continue;
          if (apart++ == 0) {
            first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                    std::to_string(with.At(x, y)[c]) + " against " +
                    std::to_string(alone.At(x, y)[c]);
          }
          break;
        }
      }
    }
    EXPECT_EQ(backdrop, 0);
    EXPECT_GT(hidden, 400);
    EXPECT_EQ(apart, 0) << first;
  }
}

TEST_F(FogOverEffectsTest, FogType1OverEveryScreenPass) {
  LeavesTheFogAlone(kFogs[0]);
}

TEST_F(FogOverEffectsTest, ScatteringOverEveryScreenPass) {
  LeavesTheFogAlone(kFogs[1]);
}

TEST_F(FogOverEffectsTest, FogType3OverEveryScreenPass) {
  LeavesTheFogAlone(kFogs[2]);
}

}  // namespace
