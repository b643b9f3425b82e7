// A 3D view drawn at its sprite's place on llvmpipe: the main pass clears depth
// only, so the sprite drawn before it stays behind the view, and the depth buffer
// the device already has keeps a nearer cube in front of a farther one drawn after
// it. With depth of field, occlusion and shadows on, the sprite stays behind the
// view all the same, and the view draws the same pixels wherever it lies.
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/engine_core.h"
#include "engine3d/core/renderer.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "graphics/device/graph_engine.h"
#include "platform/gpu/device.h"
#include "tests/engine3d/core/core_host.h"
#include "tests/engine3d/scene/view_models.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/image_writers.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::vector<uint8_t> SolidTga(uint8_t b, uint8_t g, uint8_t r) {
  tools::ImagePixels image;
  image.width = 8;
  image.height = 8;
  for (int i = 0; i < 64; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, 0xFF});
  return tools::WriteTGA(image);
}

class ViewOverSpriteTest : public coretest::CoreHost {
 protected:
  void SetUp() override {
    CoreHost::SetUp();
    // The real device, not the recording one.
    platform::gpu::SetAdapterFactory(nullptr);
    ASSERT_TRUE(engine_->CreateDevice());
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
  }

  // The engine's device back buffer, blue, green, red, alpha rows.
  std::vector<uint8_t> BackBuffer(int& width) {
    platform::gpu::IDevice* device = graphengine::DeviceOf(engine_);
    const platform::gpu::SurfaceHandle back = device->GetBackBuffer();
    platform::gpu::SurfaceDesc desc;
    EXPECT_TRUE(device->GetSurfaceDesc(back, desc));
    width = static_cast<int>(desc.width);
    std::vector<uint8_t> bytes(static_cast<size_t>(desc.width) * desc.height * 4);
    EXPECT_TRUE(device->ReadRenderTarget(back, bytes.data(), static_cast<int32_t>(desc.width) * 4));
    return bytes;
  }

  // "near" red and "far" green, cubes of side 2.
  void WriteCubes() {
    tools::PolWriterModel near = viewmodels::Cube();
    near.materials[0].textures[0].name = "red.tga";
    tools::PolWriterModel far = viewmodels::Cube();
    far.materials[0].textures[0].name = "green.tga";
    const std::vector<tools::EqxWriterEntry> entries = {
        {harroengine::MakePolFileName("near"), tools::WritePOL(near)},
        {"near\\red.tga", SolidTga(0, 0, 220)},
        {harroengine::MakePolFileName("far"), tools::WritePOL(far)},
        {"far\\green.tga", SolidTga(0, 220, 0)},
    };
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  // Sprite 1, drawn first: the whole frame in blue (200, 0, 0).
  void BlueBackdrop() {
    ASSERT_TRUE(sprites_->SetViewMode(fenno::kViewModeDirect3D));
    ISurface* blue = factory_->CreatePixelOnly(kWidth, kHeight, 32);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = blue->GetPixelAddress(0, y);
      for (int x = 0; x < kWidth; ++x) {
        row[x * 4] = 200;
        row[x * 4 + 1] = row[x * 4 + 2] = 0;
        row[x * 4 + 3] = 0xFF;
      }
    }
    fenno::CSpriteRecord* backdrop = fenno::GetOrCreateSprite(1, *sprites_->View());
    fenno::SetSpriteSurface(*backdrop, blue);
    blue->Release();
    backdrop->z = 0;
  }

  // Sprite 2 carries the view, in render mode 2, the camera at (0, 0, -20).
  harroengine::CGossaEngine* StartView() {
    PutSprite(2, 1);
    if (!harroengine::CreateApp(Supplier()) || App().CreatePlugin() != 0 ||
        !App().BindPlugin(0, 2)) {
      return nullptr;
    }
    harroengine::CGossaEngine& view = *App().GetEngine(0);
    view.SetThreadLoadingMode(false);
    if (!App().SetRenderMode(0, 2)) return nullptr;
    view.Scene().camera.position = {0.0f, 0.0f, -20.0f};
    return &view;
  }

  // The nearer cube sorts first, so the farther one is drawn over it where they
  // overlap: only the depth test keeps the nearer one in front.
  void AddCubes(harroengine::CGossaEngine& view) {
    harroengine::CScene& scene = view.Scene();
    const struct {
      const char* name;
      common::Vec3 at;
    } cubes[] = {{"near", {-1.0f, 0.0f, -4.0f}}, {"far", {1.0f, 0.0f, 4.0f}}};
    for (const auto& c : cubes) {
      const int32_t n =
          harroengine::AddNewInstance(scene.instances, scene.instanceResources, false);
      harroengine::CInstance& cube = *scene.instances[static_cast<size_t>(n)];
      cube.SetType(harroengine::kInstanceStaticModel);
      ASSERT_TRUE(cube.Load(c.name));
      cube.position = c.at;
      cube.scale = {2.0f, 2.0f, 2.0f};
    }
  }

  bool DrawFrame(harroengine::CGossaEngine& view) {
    const bool drawn = view.BuildModel() && sprites_->DrawFrame() && engine_->BeginScene() &&
                       engine_->DrawDXPlugins() && engine_->EndScene();
    EXPECT_TRUE(TakeMessages().empty());
    return drawn;
  }
};

TEST_F(ViewOverSpriteTest, TheMainPassKeepsTheSpriteBehindAndTestsDepth) {
  WriteCubes();
  BlueBackdrop();
  harroengine::CGossaEngine* view = StartView();
  ASSERT_NE(view, nullptr);
  harroengine::CScene& scene = view->Scene();
  scene.viewport = {0, 0, kWidth, kHeight};
  scene.projection.Set(kWidth, kHeight, 10.0f, 70.0f, 45.0f);
  AddCubes(*view);
  ASSERT_TRUE(DrawFrame(*view));

  int width = 0;
  const std::vector<uint8_t> frame = BackBuffer(width);
  // The pixel showing a world point, by the camera's own formula.
  const auto at = [&](double x, double y, double z) {
    const double t = std::tan(22.5 * M_PI / 180.0);
    const double sx = (x / t / (z + 20.0) * 0.5 + 0.5) * kWidth;
    const double sy = (0.5 - y * kWidth / (kHeight * t) / (z + 20.0) * 0.5) * kHeight;
    const uint8_t* p = &frame[(static_cast<size_t>(sy) * width + static_cast<size_t>(sx)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const uint8_t* corner = &frame[(2 * static_cast<size_t>(width) + 2) * 4];
  const std::array<int, 3> sprite{corner[0], corner[1], corner[2]};  // beside both cubes
  const std::array<int, 3> overlap = at(0, 0, -6);                   // both cubes cover it
  const std::array<int, 3> farOnly = at(2.5, 0, 2);                  // right of the near cube
  EXPECT_EQ(sprite, (std::array<int, 3>{200, 0, 0}));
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
  WriteCubes();
  BlueBackdrop();
  harroengine::CGossaEngine* view = StartView();
  ASSERT_NE(view, nullptr);
  harroengine::CScene& scene = view->Scene();
  constexpr int kViewW = 40, kViewH = 30;
  scene.projection.Set(kViewW, kViewH, 10.0f, 70.0f, 45.0f);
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
  std::vector<std::vector<uint8_t>> views;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{24, 18}}) {
    SCOPED_TRACE(::testing::Message() << "view at " << x << "," << y);
    scene.viewport = {x, y, kViewW, kViewH};
    ASSERT_TRUE(DrawFrame(*view));
    const harroengine::CRenderer* renderer = view->Renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->ShadowsActive());
    EXPECT_NE(renderer->Ssao(), nullptr);
    EXPECT_TRUE(renderer->HasDofFrame());
    int width = 0;
    const std::vector<uint8_t> frame = BackBuffer(width);
    const auto pixel = [&](int u, int v) {
      const uint8_t* p = &frame[(static_cast<size_t>(v) * width + u) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    std::vector<uint8_t> inView;
    int outside = 0, outsideBlue = 0;
    for (int v = 0; v < kHeight; ++v) {
      for (int u = 0; u < kWidth; ++u) {
        const std::array<int, 3> p = pixel(u, v);
        if (u >= x && u < x + kViewW && v >= y && v < y + kViewH) {
          inView.insert(inView.end(), p.begin(), p.end());
        } else {
          ++outside;
          if (p == std::array<int, 3>{200, 0, 0}) ++outsideBlue;
        }
      }
    }
    EXPECT_EQ(outsideBlue, outside);
    // The view's corners lie beside both cubes: the sprite shows there.
    for (const auto& [u, v] : {std::pair{x + 1, y + 1}, std::pair{x + kViewW - 2, y + 1},
                               std::pair{x + 1, y + kViewH - 2}}) {
      EXPECT_EQ(pixel(u, v), (std::array<int, 3>{200, 0, 0})) << u << "," << v;
    }
    views.push_back(std::move(inView));
  }
  ASSERT_EQ(views.size(), 2u);
  ASSERT_EQ(views[0].size(), views[1].size());
  int apart = 0;
  for (size_t i = 0; i < views[0].size(); ++i) {
    apart = std::max(apart, std::abs(views[0][i] - views[1][i]));
  }
  EXPECT_EQ(apart, 0);
}

}  // namespace
