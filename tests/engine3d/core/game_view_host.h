// A 3D view as a game draws it, in process on the real OpenGL device (llvmpipe): the
// sprite engine in Direct3D view mode, a backdrop sprite over the whole screen drawn
// first, and a 3D view bound to a sprite above it, drawn in sprite order.
//
//   SetScreen(w, h)        the screen's size (default 64 x 48); before Backdrop and AddView
//   WriteModels({...})     Data/3DData.red with textured cubes or cards (ModelRecipe), and
//                          any other entries given after them
//   Backdrop(b, g, r)      sprite 1 at z 0: the whole screen in one opaque colour
//   AddView(rect)          a plug-in on sprite 2 (z 10), render mode 2, the camera at
//                          (0, 0, -20) looking along +z; PlaceView(view, rect) sets its
//                          viewport and a 45-degree projection (near 10, far 70) to rect,
//                          anywhere, off the screen too
//   AddModel(view, name, at, scale, type)   an instance loaded on this thread
//   DrawFrame()            every view's model build, the sprite build, and the frame drawn
//                          as the shell draws it into a target (Present); false when any
//                          step fails
//   Screen()               the frame's pixels; ViewPixels(rect) the view's rectangle of it,
//                          its pixels off the screen marked absent
//
// The screen is a render target of the chosen size, as the shell's capture of the
// plug-ins draws the frame (the device's own back buffer is 640 x 480 off screen).
#pragma once

#include <array>
#include <cstdint>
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

namespace gamehost {

using Pixel = std::array<int, 3>;  // blue, green, red

// A picture of blue, green, red rows; `present` is false for a pixel that lay off the
// screen.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;
  std::vector<bool> present;
  Pixel At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool Present(int x, int y) const { return present[static_cast<size_t>(y) * width + x]; }
};

// Shadows (by `shadowMode`), SSAO and depth of field all on, as the effect tests draw
// them: a 128 x 128 shadow map lit from the side, the focus at the models.
inline void EveryEffectOn(harroengine::CScene& scene, int32_t shadowMode) {
  scene.shadowMode = shadowMode;
  scene.shadowMapResolutionLevel = 5;
  scene.shadowLightDirection = {0.4f, -0.5f, 1.0f};
  scene.ssaoMode = 1;
  scene.ssaoParams = {0.1f, 0.1f, 0.2f, 4.0f, 1.0f, 0.2f, 2.0f, 0.0f, 4.0f};
  scene.drawOptions[2] = 1;
  scene.dofEnabled = true;
  scene.dofL = 12.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
}

// A texture of one colour and alpha everywhere.
inline tools::ImagePixels SolidTexture(uint8_t b, uint8_t g, uint8_t r, uint8_t a, int size = 8) {
  tools::ImagePixels image;
  image.width = image.height = size;
  for (int i = 0; i < size * size; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, a});
  return image;
}

// A model of one mesh and one material: a cube of side 2 about the origin, or a card
// of side 2 facing the camera. "(alpha)" goes into the mesh's name, "(sprite)" into
// the material's.
struct ModelRecipe {
  std::string name;
  tools::ImagePixels texture = SolidTexture(0, 0, 220, 255);
  bool alphaFlag = false;
  bool spriteFlag = false;
  bool card = false;
};

inline tools::PolWriterModel MakeModel(const ModelRecipe& recipe) {
  tools::PolWriterModel model;
  if (recipe.card) {
    model.materials = {viewmodels::Textured("skin", "skin.png")};
    tools::PolWriterMesh mesh = viewmodels::PlainMesh("card", 0);
    viewmodels::AddFacingQuad(mesh, {-1.0f, -1.0f}, {1.0f, 1.0f}, 0.0f);
    model.meshes.push_back(mesh);
  } else {
    model = viewmodels::Cube();
  }
  model.materials[0].name = recipe.spriteFlag ? "skin(sprite)" : "skin";
  model.materials[0].textures[0].name = recipe.name + ".tga";
  if (recipe.alphaFlag) model.meshes[0]->name += "(alpha)";
  return model;
}

struct ViewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class GameViewHost : public coretest::CoreHost {
 protected:
  // The device the host draws on: the real one, not the recording one, unless a test
  // wraps it.
  virtual platform::gpu::AdapterFactory Adapter() const { return nullptr; }

  void SetUp() override {
    CoreHost::SetUp();
    platform::gpu::SetAdapterFactory(Adapter());
    ASSERT_TRUE(engine_->CreateDevice());
    namespace fs = std::filesystem;
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
    ASSERT_TRUE(sprites_->SetViewMode(fenno::kViewModeDirect3D));
  }

  void TearDown() override {
    common::SafeRelease(screen_);
    CoreHost::TearDown();
  }

  // A new sprite engine over a main surface of the screen's size.
  void SetScreen(int width, int height) {
    common::SafeRelease(screen_);
    pluginManager_->SetManager(nullptr);
    sprites_.reset();
    mainSurface_->Release();
    mainSurface_ = factory_->CreatePixelOnly(width, height, 32);
    sprites_ = std::make_unique<fenno::CSpriteManager>();
    ASSERT_TRUE(sprites_->Init(mainSurface_, graph::GetGraph(), factory_, nullptr, this, "a.ain"));
    sprites_->SetMainSystem(this);
    pluginManager_->SetManager(sprites_.get());
    ASSERT_TRUE(sprites_->SetViewMode(fenno::kViewModeDirect3D));
    TakeMessages();
  }
  int ScreenWidth() const { return static_cast<int>(mainSurface_->GetWidth()); }
  int ScreenHeight() const { return static_cast<int>(mainSurface_->GetHeight()); }

  void WriteModels(const std::vector<ModelRecipe>& recipes,
                   const std::vector<tools::EqxWriterEntry>& others = {}) {
    std::vector<tools::EqxWriterEntry> entries;
    for (const ModelRecipe& recipe : recipes) {
      entries.push_back(
          {harroengine::MakePolFileName(recipe.name), tools::WritePOL(MakeModel(recipe))});
      entries.push_back(
          {recipe.name + "\\" + recipe.name + ".tga", tools::WriteTGA(recipe.texture)});
    }
    entries.insert(entries.end(), others.begin(), others.end());
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  // A sprite of `number` at (x, y, z) showing `pixels` (blue, green, red, alpha rows);
  // with `alpha` its surface has an alpha channel.
  fenno::CSpriteRecord* PutPicture(int32_t number, int x, int y, int z, int width, int height,
                                   const std::array<uint8_t, 4>& bgra, bool alpha = false) {
    ISurface* s = alpha ? factory_->CreateWithAlpha(width, height, 32)
                        : factory_->CreatePixelOnly(width, height, 32);
    for (int v = 0; v < height; ++v) {
      uint8_t* row = s->GetPixelAddress(0, v);
      for (int u = 0; u < width; ++u) std::copy(bgra.begin(), bgra.end(), row + u * 4);
    }
    fenno::CSpriteRecord* record = fenno::GetOrCreateSprite(number, *sprites_->View());
    fenno::SetSpriteSurface(*record, s);
    s->Release();
    record->x = x;
    record->y = y;
    record->z = z;
    return record;
  }

  void Backdrop(uint8_t b, uint8_t g, uint8_t r) {
    PutPicture(1, 0, 0, 0, ScreenWidth(), ScreenHeight(), {b, g, r, 0xFF});
  }

  // The viewport and a projection of the rectangle's own size.
  static void PlaceView(harroengine::CGossaEngine& view, const ViewRect& rect) {
    harroengine::CScene& scene = view.Scene();
    scene.viewport = {rect.x, rect.y, rect.width, rect.height};
    scene.projection.Set(rect.width, rect.height, 10.0f, 70.0f, 45.0f);
  }

  // A new plug-in on sprite `sprite` at `z`, in render mode 2; null on failure.
  harroengine::CGossaEngine* AddView(const ViewRect& rect, int32_t sprite = 2, int32_t z = 10) {
    PutSprite(sprite, z);
    if (harroengine::GetApp() == nullptr && !harroengine::CreateApp(Supplier())) return nullptr;
    const int32_t index = App().CreatePlugin();
    if (index < 0 || !App().BindPlugin(index, sprite)) return nullptr;
    harroengine::CGossaEngine& view = *App().GetEngine(index);
    view.SetThreadLoadingMode(false);
    if (!App().SetRenderMode(index, 2)) return nullptr;
    view.Scene().camera.position = {0.0f, 0.0f, -20.0f};
    PlaceView(view, rect);
    return &view;
  }

  // An instance of `type` (1 static, 2 skinned) loaded at once; its number, or -1.
  static int32_t AddModel(harroengine::CGossaEngine& view, const std::string& name, common::Vec3 at,
                          float scale = 1.0f, int32_t type = harroengine::kInstanceStaticModel) {
    harroengine::CScene& scene = view.Scene();
    const int32_t n = harroengine::AddNewInstance(scene.instances, scene.instanceResources, false);
    if (n < 0) return -1;
    harroengine::CInstance& model = *scene.instances[static_cast<size_t>(n)];
    model.SetType(type);
    if (!model.Load(name)) return -1;
    model.position = at;
    model.scale = {scale, scale, scale};
    return n;
  }

  // One frame as the shell draws it when it captures the plug-ins: the models, the
  // sprite build, then the listeners into the screen's target.
  bool DrawFrame() {
    bool drawn = true;
    const int32_t views = harroengine::GetApp() != nullptr ? App().GetNumofPlugin() : 0;
    for (int32_t i = 0; i < views && drawn; ++i) {
      harroengine::CGossaEngine* view = App().GetEngine(i);
      if (view != nullptr) drawn = view->BuildModel();
    }
    if (drawn && sprites_->DrawFrame()) return Present();
    engine_->ResetRenderStates();
    return false;
  }

  // The frame's listeners drawn into the screen's target, as the shell presents it.
  bool Present() {
    bool drawn = EnsureScreen() && engine_->PrepareDXPlugins();
    engine_->ResetRenderStates();
    if (drawn && engine_->BeginScene()) {
      bool inside = screen_->BeginRender();
      if (inside) {
        inside = engine_->ClearTargetAndZ(0xFF000000u, 1.0f) && engine_->DrawDXPlugins();
        inside = screen_->EndRender() && inside;
      }
      drawn = engine_->EndScene() && inside;
    } else {
      drawn = false;
    }
    engine_->ResetRenderStates();
    return drawn;
  }

  // The last frame's pixels, rows top first.
  Picture Screen() {
    Picture picture;
    const int w = ScreenWidth(), h = ScreenHeight();
    ISurface* copy = factory_->CreatePixelOnly(w, h, 32);
    if (copy == nullptr) return picture;
    if (screen_ != nullptr && screen_->CopyToSurface(copy)) {
      picture.width = w;
      picture.height = h;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = copy->GetPixelAddress(0, y);
        for (int x = 0; x < w; ++x)
          picture.pixels.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]});
      }
      picture.present.assign(picture.pixels.size(), true);
    }
    copy->Release();
    return picture;
  }

  // The rectangle's pixels out of `screen`; those off the screen are absent (and black).
  static Picture ViewPixels(const Picture& screen, const ViewRect& rect) {
    Picture view;
    view.width = rect.width;
    view.height = rect.height;
    for (int v = 0; v < rect.height; ++v) {
      for (int u = 0; u < rect.width; ++u) {
        const int x = rect.x + u, y = rect.y + v;
        const bool on = x >= 0 && y >= 0 && x < screen.width && y < screen.height;
        view.pixels.push_back(on ? screen.At(x, y) : Pixel{0, 0, 0});
        view.present.push_back(on);
      }
    }
    return view;
  }
  Picture ViewPixels(const ViewRect& rect) { return ViewPixels(Screen(), rect); }

 private:
  bool EnsureScreen() {
    const int w = ScreenWidth(), h = ScreenHeight();
    if (screen_ != nullptr && screen_->GetWidth() == w && screen_->GetHeight() == h) return true;
    common::SafeRelease(screen_);
    screen_ = engine_->CreateRenderTexture();
    return screen_ != nullptr &&
           screen_->Create(w, h, 1, graphengine::kFormatKindA8R8G8B8, 0, /*withDepth=*/true);
  }

  IRenderTexture* screen_ = nullptr;
};

}  // namespace gamehost
