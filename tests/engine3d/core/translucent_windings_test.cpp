// A translucent ("(alpha)") cube written with both windings ("(both)") drawn as a
// static and as a skinned model. A static model's translucent meshes draw only after
// everything opaque, without a depth pass of their own, so the back of the cube shows
// through its front: two layers. A skinned model lays the depth of its translucent
// meshes first (while it takes no shadows), so only the nearest layer shows; taking
// shadows it skips that pass and shows both. Each layer blends the texture's colour
// over what lies behind by the texture's alpha, so the test computes the pixels.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine3d/core/game_view_host.h"

namespace translucentwindings {
namespace {

using gamehost::Picture;
using gamehost::Pixel;
using gamehost::ViewRect;

constexpr int kViewW = 40;
constexpr int kViewH = 40;
constexpr Pixel kBackdrop{30, 60, 200};
constexpr Pixel kColour{220, 180, 20};  // the cube's texture, blue first
constexpr uint8_t kAlpha = 90;

class TranslucentWindingsTest : public gamehost::GameViewHost {
 protected:
  void SetUp() override {
    GameViewHost::SetUp();
    SetScreen(4 * kViewW, kViewH);
    // Unlit, so a layer's colour is its texture's.
    std::vector<tools::EqxWriterEntry> entries;
    for (const bool both : {false, true}) {
      const std::string name = both ? "both" : "single";
      gamehost::ModelRecipe recipe{
          name,
          gamehost::SolidTexture(static_cast<uint8_t>(kColour[0]), static_cast<uint8_t>(kColour[1]),
                                 static_cast<uint8_t>(kColour[2]), kAlpha),
          true};
      tools::PolWriterModel model = gamehost::MakeModel(recipe);
      model.meshes[0]->name += both ? "(both)(nolighting)" : "(nolighting)";
      entries.push_back({harroengine::MakePolFileName(name), tools::WritePOL(model)});
      entries.push_back({name + "\\" + name + ".tga", tools::WriteTGA(recipe.texture)});
    }
    WriteModels({}, entries);
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
  }

  // A view at column `i` with the model turned so that its middle pixel looks through
  // a front face and a back face.
  void AddCube(int i, const std::string& model, int32_t type, bool takesShadows) {
    harroengine::CGossaEngine* view = AddView({i * kViewW, 0, kViewW, kViewH}, 100 + i, 10 + i);
    ASSERT_NE(view, nullptr);
    const int32_t n = AddModel(*view, model, {0.0f, 0.0f, 0.0f}, 2.5f, type);
    ASSERT_GE(n, 0);
    harroengine::CInstance& cube = *view->Scene().instances[static_cast<size_t>(n)];
    cube.heading = 30.0f;
    cube.pitch = 20.0f;
    cube.drawShadow = takesShadows;
  }
};

// One layer of the colour at the texture's alpha over `behind`.
Pixel Layer(const Pixel& behind) {
  Pixel p{};
  for (int c = 0; c < 3; ++c) {
    p[c] =
        static_cast<int>(std::lround((kColour[c] * kAlpha + behind[c] * (255 - kAlpha)) / 255.0));
  }
  return p;
}

TEST_F(TranslucentWindingsTest, AStaticModelShowsBothLayersASkinnedOneOnlyTheNearest) {
  struct Case {
    const char* name;
    const char* model;
    int32_t type;
    bool takesShadows;
    int layers;
  };
  const Case cases[] = {
      {"static, one winding", "single", harroengine::kInstanceStaticModel, false, 1},
      {"static, both windings", "both", harroengine::kInstanceStaticModel, false, 2},
      {"skinned, both windings", "both", harroengine::kInstanceSkinnedModel, false, 1},
      {"skinned, both windings, taking shadows", "both", harroengine::kInstanceSkinnedModel, true,
       2},
  };
  for (int i = 0; i < 4; ++i) {
    ASSERT_NO_FATAL_FAILURE(AddCube(i, cases[i].model, cases[i].type, cases[i].takesShadows));
  }
  ASSERT_TRUE(DrawFrame());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  const Picture screen = Screen();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    const Pixel expected = cases[i].layers == 1 ? Layer(kBackdrop) : Layer(Layer(kBackdrop));
    const Pixel middle = screen.At(i * kViewW + kViewW / 2, kViewH / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], expected[c], 2) << "channel " << c;
    EXPECT_EQ(screen.At(i * kViewW + 1, 1), kBackdrop);  // the corner lies beside the cube
  }
}

}  // namespace
}  // namespace translucentwindings
