// A 3D view drawn right after 2D drawing of every kind a game does before it: sprites
// of each draw method, rate and add colour, a text sprite, a flat's transformed
// sprite, a screen transition and another view's particles. Whatever states those
// leave on the device, an opaque cube draws the same whatever its texture's alpha,
// a static cube the same as a skinned one of the same model, and an alpha-tested card
// keeps its texels unblended.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "sprite/glyph_cache.h"
#include "tests/engine3d/core/game_view_host.h"

namespace {

using gamehost::ModelRecipe;
using gamehost::Picture;
using gamehost::Pixel;
using gamehost::SolidTexture;
using gamehost::ViewRect;

constexpr int kViewW = 40;
constexpr int kViewH = 30;
constexpr int kDrawingY = 34;  // the 2D drawings lie below the views
constexpr Pixel kBackdrop{200, 0, 0};

class ViewAfter2DTest;

// One kind of 2D drawing, put as sprite `number` at (x, y, z).
struct Drawing {
  const char* name;
  std::function<void(ViewAfter2DTest&, int32_t number, int x, int y, int z)> put;
};

class ViewAfter2DTest : public gamehost::GameViewHost {
 public:
  // A 6 x 6 sprite of one draw method, rate and add colour, over an opaque or a
  // half-transparent surface with an alpha channel.
  fenno::CSpriteRecord* PutSquare(int32_t number, int x, int y, int z, int32_t method, int32_t rate,
                                  bool alpha, std::array<int32_t, 4> add) {
    fenno::CSpriteRecord* r = PutPicture(
        number, x, y, z, 6, 6, {40, 160, 90, static_cast<uint8_t>(alpha ? 150 : 255)}, alpha);
    r->drawMethod = method;
    r->blendRate = rate;
    fenno::SetSpriteAddColor(*r, add[0], add[1], add[2], add[3]);
    return r;
  }
  fenno::CSpriteManager& Sprites() { return *sprites_; }

 protected:
  void SetUp() override {
    GameViewHost::SetUp();
    SetScreen(4 * kViewW, kDrawingY + 8);
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
  }

  // Views side by side at z 10, 20, ..., each with the drawing just before it (z 5,
  // 15, ...) below its place, so every view starts from what that drawing left.
  void AddViews(int count) {
    for (int i = 0; i < count; ++i) {
      harroengine::CGossaEngine* view =
          AddView({i * kViewW, 0, kViewW, kViewH}, 100 + i, 10 * i + 10);
      ASSERT_NE(view, nullptr);
      views_.push_back(view);
    }
  }

  void PutDrawings(const Drawing& drawing) {
    for (size_t i = 0; i < views_.size(); ++i) {
      drawing.put(*this, 200 + static_cast<int32_t>(i), static_cast<int>(i) * kViewW + 4, kDrawingY,
                  10 * static_cast<int>(i) + 5);
    }
  }

  static Picture ViewPicture(const Picture& screen, size_t i) {
    return ViewPixels(screen, {static_cast<int>(i) * kViewW, 0, kViewW, kViewH});
  }

  bool Draw() {
    const bool drawn = DrawFrame();
    const std::vector<std::string> messages = TakeMessages();
    EXPECT_TRUE(messages.empty()) << messages.front();
    return drawn;
  }

  // Depth of field on with g = 0 (nothing out of focus), or off.
  void SetDof(bool on) {
    for (harroengine::CGossaEngine* view : views_) {
      harroengine::CScene& scene = view->Scene();
      scene.renderMode = on ? 3 : 2;
      scene.drawOptions[2] = on ? 1 : 0;
      scene.dofEnabled = on;
      scene.dofL = scene.dofF = scene.dofSmallF = 0.0f;
    }
  }

  std::vector<harroengine::CGossaEngine*> views_;
};

Drawing Sprite(const char* name, int32_t method, int32_t rate, bool alpha,
               std::array<int32_t, 4> add = {0, 0, 0, 0}) {
  return {name, [=](ViewAfter2DTest& host, int32_t number, int x, int y, int z) {
            host.PutSquare(number, x, y, z, method, rate, alpha, add);
          }};
}

// Pixels of `a` that differ from `b`, with the first one named.
int Differences(const Picture& a, const Picture& b, std::string& first) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const Pixel p = a.At(x, y), q = b.At(x, y);
      if (p == q) continue;
      if (count++ == 0) {
        first = ::testing::PrintToString(std::pair{x, y}) + " " + ::testing::PrintToString(p) +
                " against " + ::testing::PrintToString(q);
      }
    }
  }
  return count;
}

std::vector<Drawing> SpriteDrawings() {
  const std::array<int32_t, 4> add{60, 0, 30, 40};
  return {
      Sprite("normal, opaque", fenno::kDrawNormal, 255, false),
      Sprite("normal, alpha", fenno::kDrawNormal, 255, true),
      Sprite("normal, rate 128", fenno::kDrawNormal, 128, false),
      Sprite("normal, add colour", fenno::kDrawNormal, 200, true, add),
      Sprite("additive, alpha", fenno::kDrawAdditive, 255, true),
      Sprite("additive, opaque", fenno::kDrawAdditive, 255, false),
      Sprite("additive, rate 128", fenno::kDrawAdditive, 128, false),
      Sprite("multiply, opaque", fenno::kDrawMultiply, 255, false),
      Sprite("multiply, alpha", fenno::kDrawMultiply, 255, true),
      Sprite("multiply, alpha, add colour", fenno::kDrawMultiply, 200, true, add),
      Sprite("screen, opaque", fenno::kDrawScreen, 255, false),
      Sprite("screen, alpha, add colour", fenno::kDrawScreen, 200, true, add),
      {"text",
       [](ViewAfter2DTest& host, int32_t number, int x, int y, int z) {
         fenno::CSpriteManager& sprites = host.Sprites();
         sprites.Style().size = 8;
         ISurface* glyph = sprites.Glyphs().GetGlyph(sprites.Style(), "A");
         ASSERT_NE(glyph, nullptr);
         fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(number, *sprites.View());
         fenno::SetSpriteSurface(*r, glyph);
         glyph->Release();
         r->x = x, r->y = y, r->z = z;
       }},
      // What a flat shows: a transformed, filtered quad of its graphic, added at a rate.
      {"flat",
       [](ViewAfter2DTest& host, int32_t number, int x, int y, int z) {
         fenno::CSpriteRecord& r =
             *host.PutSquare(number, x, y, z, fenno::kDrawAdditive, 180, true, {0, 0, 0, 0});
         const float fx = static_cast<float>(x), fy = static_cast<float>(y);
         const float corners[24] = {fx,     fy,     0.5f, 1.0f, 0.0f, 0.0f,  //
                                    fx + 7, fy + 1, 0.5f, 1.0f, 6.0f, 0.0f,  //
                                    fx - 1, fy + 6, 0.5f, 1.0f, 0.0f, 6.0f,  //
                                    fx + 6, fy + 7, 0.5f, 1.0f, 6.0f, 6.0f};
         fenno::SetSpriteCorners(r, corners);
         r.transformMode = fenno::kTransformQuad;
         fenno::SetSpriteTextureFilter(r, 1);
       }},
  };
}

// Cubes at texture alpha 255, 64 and 0 and a skinned one at 64 of the same model, in
// views side by side.
class OpaqueCubesTest : public ViewAfter2DTest {
 protected:
  struct ViewModel {
    const char* model;
    int32_t type;
  };
  static constexpr ViewModel kViews[] = {{"a255", harroengine::kInstanceStaticModel},
                                         {"a64", harroengine::kInstanceStaticModel},
                                         {"a0", harroengine::kInstanceStaticModel},
                                         {"a64", harroengine::kInstanceSkinnedModel}};

  void SetUp() override {
    ViewAfter2DTest::SetUp();
    WriteModels({{"a255", SolidTexture(0, 0, 220, 255)},
                 {"a64", SolidTexture(0, 0, 220, 64)},
                 {"a0", SolidTexture(0, 0, 220, 0)}});
    AddViews(4);
    for (size_t i = 0; i < views_.size(); ++i) {
      harroengine::CGossaEngine& view = *views_[i];
      ASSERT_GE(AddModel(view, kViews[i].model, {0.0f, 0.0f, -6.0f}, 1.6f, kViews[i].type), 0);
      view.Scene().instances[0]->heading = 30.0f;
      view.Scene().instances[0]->pitch = 20.0f;
    }
  }

  // The static cube at alpha 255 after the first drawing, which leaves blending off.
  Picture Reference(const Drawing& first) {
    SetDof(false);
    PutDrawings(first);
    EXPECT_TRUE(Draw());
    Picture expected = ViewPicture(Screen(), 0);
    EXPECT_GT(expected.At(kViewW / 2, kViewH / 2)[2], 100);  // the cube lies there
    EXPECT_EQ(expected.At(1, 1), kBackdrop);
    return expected;
  }

  // After each drawing every view shows the reference picture.
  void Check(const std::vector<Drawing>& drawings, bool dof) {
    const Picture expected = Reference(drawings.front());
    SetDof(dof);
    for (const Drawing& drawing : drawings) {
      SCOPED_TRACE(drawing.name);
      PutDrawings(drawing);
      ASSERT_TRUE(Draw());
      ASSERT_EQ(views_[0]->Renderer()->HasDofFrame(), dof);
      const Picture screen = Screen();
      for (size_t i = 0; i < views_.size(); ++i) {
        std::string first;
        EXPECT_EQ(Differences(ViewPicture(screen, i), expected, first), 0)
            << kViews[i].model << " as type " << kViews[i].type << ", first at " << first;
      }
    }
  }
};

TEST_F(OpaqueCubesTest, AnOpaqueModelDrawsTheSameWhateverItsTextureAlpha) {
  Check(SpriteDrawings(), false);
}

// Depth of field focused everywhere (g = 0) draws the picture it draws without: the
// scene goes into its own target and onto the screen, both from what the drawing left.
TEST_F(OpaqueCubesTest, WithDepthOfFieldAtNoBlurToo) {
  std::vector<Drawing> drawings;
  for (const Drawing& d : SpriteDrawings()) {
    const std::string name = d.name;
    if (name == "normal, opaque" || name == "normal, alpha" || name == "additive, opaque" ||
        name == "multiply, alpha, add colour" || name == "screen, opaque" || name == "text") {
      drawings.push_back(d);
    }
  }
  Check(drawings, true);
}

// A texture of `size` texels: a centre of alpha 255 in rings of `ring` and then 96
// (under the alpha test's 192) two texels wide each.
tools::ImagePixels RingTexture(uint8_t ring) {
  constexpr int kSize = 16;
  tools::ImagePixels image = SolidTexture(0, 0, 220, 255, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int edge = std::min({x, y, kSize - 1 - x, kSize - 1 - y});
      image.bgra[static_cast<size_t>(y * kSize + x) * 4 + 3] = edge < 2   ? 96
                                                               : edge < 4 ? ring
                                                                          : 255;
    }
  }
  return image;
}

// The texels an alpha-tested ("(sprite)") card keeps are drawn as they are: a ring of
// alpha 224 looks the same as one of 255, and the texels under the test's reference
// show what lies behind, after each drawing.
TEST_F(ViewAfter2DTest, AnAlphaTestedCardKeepsItsTexelsUnblended) {
  ModelRecipe kept{"kept", RingTexture(255), false, true, true};
  ModelRecipe edged{"edged", RingTexture(224), false, true, true};
  WriteModels({kept, edged});
  AddViews(2);
  for (size_t i = 0; i < views_.size(); ++i) {
    harroengine::CGossaEngine& view = *views_[i];
    view.Scene().textureFilterMode = 0;  // whole texels: both cards cut at the same places
    ASSERT_GE(AddModel(view, i == 0 ? "kept" : "edged", {0.0f, 0.0f, -6.0f}, 3.0f), 0);
  }
  // Lit, the card is one colour over all of it: the colour it shows after the first
  // drawing, which leaves blending off.
  Pixel colour{};
  for (const Drawing& drawing : SpriteDrawings()) {
    SCOPED_TRACE(drawing.name);
    PutDrawings(drawing);
    ASSERT_TRUE(Draw());
    const Picture screen = Screen();
    const Picture expected = ViewPicture(screen, 0);
    if (colour[2] == 0) colour = expected.At(kViewW / 2, kViewH / 2);
    ASSERT_GT(colour[2], 100);
    int card = 0, behind = 0;
    for (const Pixel& p : expected.pixels) {
      card += p == colour ? 1 : 0;
      behind += p == kBackdrop ? 1 : 0;
    }
    EXPECT_GT(card, 100);
    EXPECT_EQ(card + behind, kViewW * kViewH);  // nothing blended anywhere
    std::string first;
    EXPECT_EQ(Differences(ViewPicture(screen, 1), expected, first), 0) << "first at " << first;
  }
}

// A screen transition draws the views into its captures of the two views and then
// mixes them; while it runs and after it ends the views stay alike.
TEST_F(ViewAfter2DTest, ATransitionLeavesOpaqueModelsOpaque) {
  WriteModels({{"a255", SolidTexture(0, 0, 220, 255)}, {"a64", SolidTexture(0, 0, 220, 64)}});
  AddViews(2);
  for (size_t i = 0; i < views_.size(); ++i) {
    ASSERT_GE(AddModel(*views_[i], i == 0 ? "a255" : "a64", {0.0f, 0.0f, -6.0f}, 1.6f), 0);
  }
  PutDrawings(Sprite("normal, alpha", fenno::kDrawNormal, 255, true));
  fenno::CSpriteManager& sprites = Sprites();
  sprites.SetKeepPreviousViewMode(true);
  ASSERT_TRUE(Draw());
  ASSERT_TRUE(sprites.KeepPreviousView());
  ASSERT_TRUE(sprites.TransitionBegin(1));
  for (const float progress : {0.5f, 1.0f}) {
    SCOPED_TRACE(progress);
    ASSERT_TRUE(sprites.TransitionUpdate(progress));
    ASSERT_TRUE(Draw());
    const Picture screen = Screen();
    std::string first;
    EXPECT_EQ(Differences(ViewPicture(screen, 1), ViewPicture(screen, 0), first), 0)
        << "first at " << first;
  }
  ASSERT_TRUE(sprites.TransitionEnd());
  ASSERT_TRUE(Draw());
  const Picture screen = Screen();
  EXPECT_GT(ViewPicture(screen, 0).At(kViewW / 2, kViewH / 2)[2], 100);
  std::string first;
  EXPECT_EQ(Differences(ViewPicture(screen, 1), ViewPicture(screen, 0), first), 0)
      << "after the transition, first at " << first;
}

// A background layer drawn half see-through just before the models leaves blending
// on; the models draw as they would without it.
TEST_F(ViewAfter2DTest, ABlendedBackgroundLayerLeavesOpaqueModelsOpaque) {
  WriteModels({{"a255", SolidTexture(0, 0, 220, 255)}, {"a64", SolidTexture(0, 0, 220, 64)}},
              {{"bg.bmp", tools::WriteBMP(SolidTexture(0, 200, 200, 255))}});
  AddViews(2);
  for (size_t i = 0; i < views_.size(); ++i) {
    harroengine::CScene& scene = views_[i]->Scene();
    scene.backgroundCGLayers[0].name = "bg";
    scene.backgroundCGLayers[0].blendRate = 0.5f;
    ASSERT_GE(AddModel(*views_[i], i == 0 ? "a255" : "a64", {0.0f, 0.0f, -6.0f}, 1.6f), 0);
  }
  ASSERT_TRUE(Draw());
  const Picture screen = Screen();
  const Picture expected = ViewPicture(screen, 0);
  EXPECT_NE(expected.At(1, 1), kBackdrop);  // the layer lies there
  EXPECT_GT(expected.At(kViewW / 2, kViewH / 2)[2], 100);
  std::string first;
  EXPECT_EQ(Differences(ViewPicture(screen, 1), expected, first), 0) << "first at " << first;
}

// Another view's particles drawn just before each view: glowing billboards blended
// over its own place, which leave their blending, depth write and culling behind.
TEST_F(ViewAfter2DTest, AnotherViewsParticlesLeaveOpaqueModelsOpaque) {
  const std::string effect = platform::Utf8ToSjisLossy(
      "オブジェクト \"Sparks\" = { 種類 = ビルボード 位置リスト = { 0, 0, 0, 0 }, { 100, 0, 0, 0 } "
      "個数 = 40 子フレーム = 30 テクスチャ = \"spark\" ブレンドタイプ = 標準 "
      "サイズリスト = { 0, 3 } 方向タイプ = 指定方向 方向 = 0, 1, 0 方向角度 = 60 速度 = 1 }");
  WriteModels({{"a255", SolidTexture(0, 0, 220, 255)}, {"a64", SolidTexture(0, 0, 220, 64)}},
              {{"sparks\\sparks.3de", std::vector<uint8_t>(effect.begin(), effect.end())},
               {"sparks\\spark.tga", tools::WriteTGA(SolidTexture(40, 160, 90, 150))}});
  AddViews(2);
  for (size_t i = 0; i < views_.size(); ++i) {
    ASSERT_GE(AddModel(*views_[i], i == 0 ? "a255" : "a64", {0.0f, 0.0f, -6.0f}, 1.6f), 0);
    // The particles' view: below this one's place, drawn just before it.
    const int x = static_cast<int>(i) * kViewW;
    harroengine::CGossaEngine* sparks = AddView(
        {x, kDrawingY - 2, 16, 8}, 300 + static_cast<int32_t>(i), 10 * static_cast<int>(i) + 5);
    ASSERT_NE(sparks, nullptr);
    const int32_t n =
        AddModel(*sparks, "sparks", {0.0f, 0.0f, 0.0f}, 1.0f, harroengine::kInstanceEffect);
    ASSERT_GE(n, 0);
    sparks->Scene().instances[static_cast<size_t>(n)]->motionTimer.frame = 50.0f;
  }
  ASSERT_TRUE(Draw());
  const Picture screen = Screen();
  // The sparks show in their views.
  int lit = 0;
  for (int y = kDrawingY - 2; y < kDrawingY + 6; ++y) {
    for (int x = 0; x < 16; ++x) lit += screen.At(x, y) != kBackdrop ? 1 : 0;
  }
  EXPECT_GT(lit, 0);
  const Picture expected = ViewPicture(screen, 0);
  EXPECT_GT(expected.At(kViewW / 2, kViewH / 2)[2], 100);
  std::string first;
  EXPECT_EQ(Differences(ViewPicture(screen, 1), expected, first), 0) << "first at " << first;
}

}  // namespace
