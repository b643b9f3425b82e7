// A 3D view drawn at its sprite's place on llvmpipe: the main pass clears depth
// only, so the sprite drawn before it stays behind the view, and the depth buffer
// the device already has keeps a nearer cube in front of a farther one drawn after
// it. With depth of field, occlusion and shadows on, the sprite stays behind the
// view all the same, and the view draws the same pixels wherever it lies.
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine3d/core/game_view_host.h"

namespace {

using gamehost::Pixel;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr Pixel kBlue{200, 0, 0};

class ViewOverSpriteTest : public gamehost::GameViewHost {
 protected:
  // "near" red and "far" green, cubes of side 2, over a blue backdrop.
  void SetUp() override {
    GameViewHost::SetUp();
    gamehost::ModelRecipe near{"near"}, far{"far"};
    near.texture = gamehost::SolidTexture(0, 0, 220, 255);
    far.texture = gamehost::SolidTexture(0, 220, 0, 255);
    WriteModels({near, far});
    Backdrop(200, 0, 0);
  }

  // The nearer cube sorts first, so the farther one is drawn over it where they
  // overlap: only the depth test keeps the nearer one in front.
  void AddCubes(harroengine::CGossaEngine& view) {
    ASSERT_GE(AddModel(view, "near", {-1.0f, 0.0f, -4.0f}, 2.0f), 0);
    ASSERT_GE(AddModel(view, "far", {1.0f, 0.0f, 4.0f}, 2.0f), 0);
  }

  bool Draw() {
    const bool drawn = DrawFrame();
    EXPECT_TRUE(TakeMessages().empty());
    return drawn;
  }
};

TEST_F(ViewOverSpriteTest, TheMainPassKeepsTheSpriteBehindAndTestsDepth) {
  harroengine::CGossaEngine* view = AddView({0, 0, kWidth, kHeight});
  ASSERT_NE(view, nullptr);
  AddCubes(*view);
  ASSERT_TRUE(Draw());

  const gamehost::Picture frame = Screen();
  ASSERT_EQ(frame.width, kWidth);
  // The pixel showing a world point, by the camera's own formula.
  const auto at = [&](double x, double y, double z) {
    const double t = std::tan(22.5 * M_PI / 180.0);
    const double sx = (x / t / (z + 20.0) * 0.5 + 0.5) * kWidth;
    const double sy = (0.5 - y * kWidth / (kHeight * t) / (z + 20.0) * 0.5) * kHeight;
    return frame.At(static_cast<int>(sx), static_cast<int>(sy));
  };
  const Pixel sprite = frame.At(2, 2);  // beside both cubes
  const Pixel overlap = at(0, 0, -6);   // both cubes cover it
  const Pixel farOnly = at(2.5, 0, 2);  // right of the near cube
  EXPECT_EQ(sprite, kBlue);
  EXPECT_GT(overlap[2], 100);  // red: the near cube
  EXPECT_EQ(overlap[1], 0);
  EXPECT_GT(farOnly[1], 100);  // green: the far cube
  EXPECT_EQ(farOnly[2], 0);
}

// Depth of field focused on the near cube, occlusion reaching from it to the far
// one and the cubes' shadows on each other, the view 40 x 30 at the host's corner and
// then away from it: where the view draws nothing the sprite behind it stays, and
// the view's pixels are the same at either place (the composites drawn into the DOF
// target lie at its corner, not at the view's place on the host).
TEST_F(ViewOverSpriteTest, DepthOfFieldKeepsTheSpriteBehindAndTheViewInPlace) {
  constexpr int kViewW = 40, kViewH = 30;
  harroengine::CGossaEngine* view = AddView({0, 0, kViewW, kViewH});
  ASSERT_NE(view, nullptr);
  harroengine::CScene& scene = view->Scene();
  scene.renderMode = 3;
  scene.drawOptions[2] = 1;
  scene.dofEnabled = true;
  scene.dofL = 16.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
  scene.ssaoMode = 1;
  scene.ssaoParams = {0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 5.0f, 0.0f, 10.0f};
  scene.shadowMode = 2;
  scene.shadowLightDirection = {0.3f, -0.2f, 1.0f};
  AddCubes(*view);
  for (harroengine::CInstance* cube : scene.instances) {
    if (cube == nullptr) continue;
    cube->drawShadow = true;
    cube->drawMakeShadow = true;
  }
  std::vector<gamehost::Picture> views;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{24, 18}}) {
    SCOPED_TRACE(::testing::Message() << "view at " << x << "," << y);
    const gamehost::ViewRect rect{x, y, kViewW, kViewH};
    PlaceView(*view, rect);
    ASSERT_TRUE(Draw());
    const harroengine::CRenderer* renderer = view->Renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->ShadowsActive());
    EXPECT_NE(renderer->Ssao(), nullptr);
    EXPECT_TRUE(renderer->HasDofFrame());
    const gamehost::Picture frame = Screen();
    int outside = 0, outsideBlue = 0;
    for (int v = 0; v < kHeight; ++v) {
      for (int u = 0; u < kWidth; ++u) {
        if (u >= x && u < x + kViewW && v >= y && v < y + kViewH) continue;
        ++outside;
        if (frame.At(u, v) == kBlue) ++outsideBlue;
      }
    }
    EXPECT_EQ(outsideBlue, outside);
    // The view's corners lie beside both cubes: the sprite shows there.
    for (const auto& [u, v] : {std::pair{x + 1, y + 1}, std::pair{x + kViewW - 2, y + 1},
                               std::pair{x + 1, y + kViewH - 2}}) {
      EXPECT_EQ(frame.At(u, v), kBlue) << u << "," << v;
    }
    views.push_back(ViewPixels(frame, rect));
  }
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].pixels, views[1].pixels);
}

}  // namespace
