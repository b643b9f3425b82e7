// A 3D view anywhere on a game's screen: at the corner, inside, partly off each edge
// and corner, wholly off, and of no size. The on-screen part of a view is the same
// view as drawn wholly on the screen, with shadows, occlusion and depth of field
// taken over the whole view; its histogram counts its own pixels wherever it lies.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "platform/debug_output.h"
#include "sprite/message_texts.h"
#include "tests/engine3d/core/game_view_host.h"

namespace viewplacement {
namespace {

using gamehost::Picture;
using gamehost::Pixel;
using gamehost::ViewRect;

constexpr int kScreenW = 160;
constexpr int kScreenH = 120;
constexpr int kViewW = 64;
constexpr int kViewH = 48;
constexpr Pixel kBackdrop{200, 40, 10};
// Wholly on the screen: the picture every other place is held to.
constexpr ViewRect kInside{48, 36, kViewW, kViewH};

// What the view draws beyond its cubes.
struct Effects {
  const char* name;
  bool shadows = false;
  bool ssao = false;
  bool dof = false;
  bool background = false;
};

const Effects kPlain{"plain"};
const Effects kEverything{"shadows, occlusion, depth of field, background", true, true, true, true};

class ViewPlacementTest : public gamehost::GameViewHost {
 protected:
  void SetUp() override {
    GameViewHost::SetUp();
    SetScreen(kScreenW, kScreenH);
    WriteScene();
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
  }

  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    platform::SetDebugOutputToStderr(true);
    GameViewHost::TearDown();
  }

  // "near" red and "far" green cubes, and a background picture "back".
  void WriteScene() {
    gamehost::ModelRecipe near{"near"}, far{"far"};
    near.texture = gamehost::SolidTexture(0, 0, 220, 255);
    far.texture = gamehost::SolidTexture(0, 220, 0, 255);
    WriteModels({near, far},
                {{"back.bmp", tools::WriteBMP(gamehost::SolidTexture(30, 160, 230, 255, 16))}});
  }

  // The only view: one made before goes.
  harroengine::CGossaEngine* StartView(const Effects& effects, const ViewRect& rect = kInside) {
    if (harroengine::GetApp() != nullptr) {
      for (int32_t i = 0; i < App().GetNumofPlugin(); ++i) App().ReleasePlugin(i);
    }
    harroengine::CGossaEngine* view = AddView(rect);
    if (view == nullptr) return nullptr;
    harroengine::CScene& scene = view->Scene();
    scene.renderMode = 3;
    if (effects.dof) {
      scene.drawOptions[2] = 1;
      scene.dofEnabled = true;
      scene.dofL = 16.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
    }
    if (effects.ssao) {
      scene.ssaoMode = 1;
      scene.ssaoParams = {0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 5.0f, 0.0f, 10.0f};
    }
    if (effects.shadows) {
      scene.shadowMode = 2;
      scene.shadowLightDirection = {0.3f, -0.2f, 1.0f};
    }
    if (effects.background) {
      scene.backgroundCGLayers[0].name = "back";
      scene.backgroundCGLayers[0].position = {-6.0f, 30.0f, 0.0f};  // past the view's corner
    }
    if (AddModel(*view, "near", {-1.0f, 0.0f, -4.0f}, 2.0f) < 0 ||
        AddModel(*view, "far", {1.0f, 0.0f, 4.0f}, 2.0f) < 0) {
      return nullptr;
    }
    for (harroengine::CInstance* cube : scene.instances) {
      cube->drawShadow = effects.shadows;
      cube->drawMakeShadow = effects.shadows;
    }
    return view;
  }

  // One frame with the view at `rect`, which must draw without a word.
  Picture FrameAt(harroengine::CGossaEngine& view, const ViewRect& rect) {
    view.Scene().viewport = {rect.x, rect.y, rect.width, rect.height};
    EXPECT_TRUE(DrawFrame());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    EXPECT_TRUE(view.IsDrawingEnabled());
    return Screen();
  }

  static std::vector<int32_t> Histogram(harroengine::CGossaEngine& view, bool& answered) {
    std::vector<int32_t> counts(256, 0);
    answered = view.Renderer() != nullptr && view.Renderer()->RenderHistogram(counts);
    return counts;
  }
};

// Every pixel of `frame`: the view's ones equal `reference`'s pixel at the same place
// in the view, the others show the backdrop. Answers how many of the view's on-screen
// pixels are not the backdrop.
int ExpectViewOver(const Picture& frame, const ViewRect& at, const Picture& reference) {
  int drawn = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const int u = x - at.x, v = y - at.y;
      const bool inView = u >= 0 && v >= 0 && u < at.width && v < at.height;
      const Pixel expected = inView ? reference.At(u, v) : kBackdrop;
      if (frame.At(x, y) != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y << (inView ? " of the view" : " beside it");
        return drawn;
      }
      if (inView && expected != kBackdrop) ++drawn;
    }
  }
  return drawn;
}

// Partly off each edge and each corner, at the corner and inside: the on-screen part
// equals the same view drawn wholly on the screen, its effects taken over the whole
// view, and nothing is said. (Until now the view drew nothing wherever it reached
// past the screen, and failed.)
TEST_F(ViewPlacementTest, TheOnScreenPartIsTheViewAsDrawnWhollyOnTheScreen) {
  const ViewRect places[] = {
      {0, 0, kViewW, kViewH},     {20, 30, kViewW, kViewH},   {-20, 40, kViewW, kViewH},
      {130, 40, kViewW, kViewH},  {50, -30, kViewW, kViewH},  {50, 100, kViewW, kViewH},
      {-40, -30, kViewW, kViewH}, {120, -20, kViewW, kViewH}, {-30, 90, kViewW, kViewH},
      {130, 100, kViewW, kViewH},
  };
  for (const Effects& effects : {kPlain, kEverything}) {
    SCOPED_TRACE(effects.name);
    harroengine::CGossaEngine* view = StartView(effects);
    ASSERT_NE(view, nullptr);
    const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
    const int shown = std::count_if(reference.pixels.begin(), reference.pixels.end(),
                                    [](const Pixel& p) { return p != kBackdrop; });
    ASSERT_GT(shown, kViewW * kViewH / 8) << "the view draws its cubes";
    if (effects.shadows) {
      ASSERT_TRUE(view->Renderer()->ShadowsActive());
      ASSERT_NE(view->Renderer()->Ssao(), nullptr);
      ASSERT_TRUE(view->Renderer()->HasDofFrame());
    }
    int partShown = 0;
    for (const ViewRect& at : places) {
      SCOPED_TRACE(::testing::Message() << "view at " << at.x << "," << at.y);
      partShown += ExpectViewOver(FrameAt(*view, at), at, reference);
    }
    EXPECT_GT(partShown, shown) << "the parts on the screen show the view";
  }
}

// Wholly off the screen, however far: nothing is drawn and nothing fails; back on the
// screen the view is drawn again.
TEST_F(ViewPlacementTest, AViewWhollyOffTheScreenDrawsNothingAndFailsNothing) {
  harroengine::CGossaEngine* view = StartView(kEverything);
  ASSERT_NE(view, nullptr);
  const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
  const int32_t drawnBefore = view->Renderer()->DrawnFrames();
  const ViewRect empty{0, 0, 0, 0};
  const ViewRect places[] = {
      {kScreenW, 0, kViewW, kViewH},      {-kViewW, 10, kViewW, kViewH},
      {10, kScreenH, kViewW, kViewH},     {10, -kViewH, kViewW, kViewH},
      {100000, 5, kViewW, kViewH},        {INT_MIN, INT_MIN, kViewW, kViewH},
      {INT_MAX, INT_MAX, kViewW, kViewH},
  };
  for (const ViewRect& at : places) {
    SCOPED_TRACE(::testing::Message() << "view at " << at.x << "," << at.y);
    ExpectViewOver(FrameAt(*view, at), empty, reference);
  }
  EXPECT_EQ(view->Renderer()->DrawnFrames(), drawnBefore + std::size(places));
  ExpectViewOver(FrameAt(*view, {10, 20, kViewW, kViewH}), {10, 20, kViewW, kViewH}, reference);
}

// A view of no width or height, or a negative one, builds and draws nothing and says
// nothing; its histogram answers false. Given a size again it draws as before.
TEST_F(ViewPlacementTest, AViewOfNoSizeDrawsNothingAndItsHistogramIsFalse) {
  harroengine::CGossaEngine* view = StartView(kEverything);
  ASSERT_NE(view, nullptr);
  const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
  for (const ViewRect& size :
       {ViewRect{10, 10, 0, kViewH}, ViewRect{10, 10, kViewW, 0}, ViewRect{10, 10, -kViewW, kViewH},
        ViewRect{10, 10, kViewW, -1}, ViewRect{10, 10, INT_MIN, INT_MIN}}) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    ExpectViewOver(FrameAt(*view, size), {0, 0, 0, 0}, reference);
    bool answered = true;
    const std::vector<int32_t> counts = Histogram(*view, answered);
    EXPECT_FALSE(answered);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  }
  ExpectViewOver(FrameAt(*view, kInside), kInside, reference);
}

// The histogram of a view is that of its own pixels wherever it lies: three counts a
// pixel, the same counts as at the screen's corner, also partly or wholly off the
// screen and before any frame was built. The frame drawn next still shows the view at
// its place. (Away from the corner it used to answer false.)
TEST_F(ViewPlacementTest, TheHistogramCountsTheViewsOwnPixelsWhereverItLies) {
  for (const Effects& effects : {kPlain, kEverything}) {
    SCOPED_TRACE(effects.name);
    harroengine::CGossaEngine* view = StartView(effects, {0, 0, kViewW, kViewH});
    ASSERT_NE(view, nullptr);
    bool answered = false;
    const std::vector<int32_t> corner = Histogram(*view, answered);  // before any frame
    ASSERT_TRUE(answered);
    EXPECT_EQ(std::accumulate(corner.begin(), corner.end(), 0), 3 * kViewW * kViewH);
    EXPECT_LT(corner[0], 3 * kViewW * kViewH) << "the histogram sees the cubes";
    const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
    for (const ViewRect& at :
         {ViewRect{100, 60, kViewW, kViewH}, ViewRect{-30, 90, kViewW, kViewH},
          ViewRect{130, -20, kViewW, kViewH}, kInside, ViewRect{500, 500, kViewW, kViewH}}) {
      SCOPED_TRACE(::testing::Message() << "view at " << at.x << "," << at.y);
      view->Scene().viewport = {at.x, at.y, at.width, at.height};
      ASSERT_TRUE(view->BuildView());
      EXPECT_EQ(Histogram(*view, answered), corner);
      EXPECT_TRUE(answered);
      EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
      ExpectViewOver(FrameAt(*view, at), at, reference);
    }
  }
}

// The histogram taken between a frame's build and its drawing leaves the view where it
// lies: the background layer, the composites and the depth of field come back to the
// view's place for that drawing.
TEST_F(ViewPlacementTest, AHistogramBetweenBuildAndDrawLeavesTheViewInPlace) {
  harroengine::CGossaEngine* view = StartView(kEverything);
  ASSERT_NE(view, nullptr);
  const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
  const ViewRect at{-20, 30, kViewW, kViewH};
  view->Scene().viewport = {at.x, at.y, at.width, at.height};
  IRenderTexture* screen = engine_->CreateRenderTexture();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->Create(kScreenW, kScreenH, 1, graphengine::kFormatKindA8R8G8B8, 0, true));
  ASSERT_TRUE(view->BuildView());
  bool answered = false;
  Histogram(*view, answered);
  ASSERT_TRUE(answered);
  // The backdrop, then the view alone, as the sprite engine would draw them.
  ASSERT_TRUE(engine_->BeginScene());
  ASSERT_TRUE(screen->BeginRender());
  ASSERT_TRUE(engine_->ClearTargetAndZ(
      0xFF000000u | kBackdrop[2] << 16 | kBackdrop[1] << 8 | kBackdrop[0], 1.0f));
  const bool drawn = view->DrawView();
  ASSERT_TRUE(screen->EndRender());
  ASSERT_TRUE(engine_->EndScene());
  ASSERT_TRUE(drawn);
  Picture frame;
  frame.width = kScreenW;
  frame.height = kScreenH;
  ISurface* copy = factory_->CreatePixelOnly(kScreenW, kScreenH, 32);
  ASSERT_TRUE(screen->CopyToSurface(copy));
  for (int y = 0; y < kScreenH; ++y) {
    const uint8_t* row = copy->GetPixelAddress(0, y);
    for (int x = 0; x < kScreenW; ++x)
      frame.pixels.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]});
  }
  copy->Release();
  screen->Release();
  ExpectViewOver(frame, at, reference);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

// Views wider or taller than 8192 pixels, up to the bound of 16384, on the sprite a
// game makes for them (the view's own size) and partly on a 640 x 480 screen: the
// on-screen part is the view as drawn wholly on a screen of its size, with shadows,
// occlusion, depth of field and a background picture, and its histogram counts its
// own pixels wherever it lies.
TEST_F(ViewPlacementTest, ViewsUpToTheBoundDrawTheirOnScreenPartAsWhereTheyFit) {
  harroengine::CGossaEngine* view = StartView(kEverything);
  ASSERT_NE(view, nullptr);
  int32_t index = 0;
  while (App().GetEngine(index) != view) ASSERT_LT(++index, App().GetNumofPlugin());
  // A screen of `screen` size with the view's sprite at `at`, of the view's size, and
  // the view bound to it.
  const auto screenWith = [&](const ViewRect& screen, const ViewRect& at) {
    SetScreen(screen.width, screen.height);
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
    PutPicture(2, at.x, at.y, 10, at.width, at.height, {0, 0, 0, 255});
    ASSERT_TRUE(App().BindPlugin(index, 2));
    PlaceView(*view, at);
  };
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{8193, 40}, Size{10000, 40}, Size{16384, 40}, Size{40, 8193},
                          Size{40, 10000}, Size{40, 16384}}) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    // Wholly on a screen of its own size.
    const ViewRect whole{0, 0, size.width, size.height};
    ASSERT_NO_FATAL_FAILURE(screenWith(whole, whole));
    const Picture reference = FrameAt(*view, whole);
    ASSERT_TRUE(view->Renderer()->ShadowsActive());
    ASSERT_NE(view->Renderer()->Ssao(), nullptr);
    ASSERT_TRUE(view->Renderer()->HasDofFrame());
    bool answered = false;
    const std::vector<int32_t> counts = Histogram(*view, answered);
    ASSERT_TRUE(answered);
    // Partly on a 640 x 480 screen, across the view's middle where its cubes lie.
    const ViewRect at{size.width > 640 ? 320 - size.width / 2 : 300,
                      size.height > 480 ? 240 - size.height / 2 : 220, size.width, size.height};
    ASSERT_NO_FATAL_FAILURE(screenWith({0, 0, 640, 480}, at));
    EXPECT_GT(ExpectViewOver(FrameAt(*view, at), at, reference), 40) << "the view shows";
    EXPECT_EQ(Histogram(*view, answered), counts);
    EXPECT_TRUE(answered);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  }
}

// A draw that keeps failing (a view too wide for the device) is told once in a box,
// the view's own: the sprite engine draws the frame on and only logs it. The frames it
// lasts go on without the view, each without a word; once it ends (a frame draws, or
// the view goes, as at the game's end) one log line counts them. A frame that draws
// ends it, and the next failure is told again.
TEST_F(ViewPlacementTest, ADrawThatKeepsFailingIsToldOnceAndCountedWhenItEnds) {
  harroengine::CGossaEngine* view = StartView(kPlain);
  ASSERT_NE(view, nullptr);
  const Picture reference = ViewPixels(FrameAt(*view, kInside), kInside);
  std::vector<std::string> logged;
  platform::SetDebugOutputToStderr(false);
  // The sprite engine logs the line of its own box beside it.
  const std::string hostsBox = std::string(messages::sprite::kD3DViewDrawFailed) + "\n";
  platform::SetDebugOutputObserver([&](std::string_view line) {
    if (line != hostsBox) logged.emplace_back(line.begin(), line.end());
  });
  const auto counted = [](int frames) {
    return common::FormatString(messages::engine3d::kViewDrawFailedFrames, frames) + "\n";
  };
  // Past the bound: a corner too far off the screen, one pixel too wide, too tall.
  struct Case {
    const char* name;
    ViewRect tooWide;
    int frames;     // failing, the boxed first one included
    bool viewGoes;  // else a frame draws
  };
  const Case cases[] = {
      {"one failed frame, then one that draws", {-20000, 0, 20000 + kViewW, kViewH}, 1, false},
      {"four failed frames, then one that draws", {-8000, 0, 16385, kViewH}, 4, false},
      {"three failed frames, then the view goes", {0, -8000, kViewW, 16385}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewRect& tooWide = c.tooWide;
    view->Scene().viewport = {tooWide.x, tooWide.y, tooWide.width, tooWide.height};
    EXPECT_TRUE(DrawFrame());
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    // The view's place and size, and the device's bound.
    EXPECT_NE(boxes[0].find(common::FormatString(messages::engine3d::kViewPastDeviceBound,
                                                 tooWide.x, tooWide.y, tooWide.width,
                                                 tooWide.height, 16384, 16384, 16384)),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find(messages::engine3d::kViewDrawFailed), std::string::npos);
    for (int frame = 2; frame <= c.frames; ++frame) {
      EXPECT_TRUE(DrawFrame());
      EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
      EXPECT_FALSE(view->IsDrawingEnabled());
    }
    EXPECT_EQ(logged, std::vector<std::string>{});
    if (c.viewGoes) {
      view = StartView(kPlain);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(logged, std::vector<std::string>{counted(c.frames)});
    } else {
      ExpectViewOver(FrameAt(*view, kInside), kInside, reference);
      EXPECT_EQ(logged, std::vector<std::string>{counted(c.frames)});
      FrameAt(*view, kInside);
    }
    EXPECT_EQ(logged.size(), 1u);
    logged.clear();
  }
}

}  // namespace
}  // namespace viewplacement
