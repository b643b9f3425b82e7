#include "tests/engine3d/shader/screen_fixture.h"

#include <cstring>

#include "common/surface.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/recording_device.h"

namespace shadertest {

void ShaderEngineTest::SetUp() {
  GameFolderTest::SetUp();
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  ASSERT_NE(factory_, nullptr);
  InstallShaderSources();
}

void ShaderEngineTest::TearDown() {
  if (engine_ != nullptr) {
    engine_->ReleaseDXPlugins();
    engine_->ReleaseDirect3D();
    engine_->Release();
  }
  engine_ = nullptr;
  platform::gpu::SetAdapterFactory(nullptr);
  surfacefactory::DestroySurfaceFactories();
  GameFolderTest::TearDown();
}

void ShaderEngineTest::InstallShaderSources() {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
  const fs::path to = game_.path() / "Data" / "Shader";
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool ShaderEngineTest::StartEngine(bool recording) {
  if (recording) {
    platform::gpu::ResetSharedRecordingLog();
    platform::gpu::SetAdapterFactory(static_cast<platform::gpu::AdapterFactory>(
        &platform::gpu::CreateRecordingAdapter));
  } else {
    platform::gpu::SetAdapterFactory(nullptr);
  }
  engine_ = new graphengine::CGraphEngine();
  engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine_->SetDXOption(&options_);
  return engine_->CreateDevice();
}

ISurface* ShaderEngineTest::NewSurface(int32_t width, int32_t height) {
  return factory_->CreateWithAlpha(width, height, 32);
}

std::vector<Texel> ShaderEngineTest::ReadBack(IRenderTexture* target, int32_t width,
                                              int32_t height) {
  std::vector<Texel> pixels(static_cast<size_t>(width) * height);
  ISurface* surface = NewSurface(width, height);
  if (surface == nullptr) return {};
  for (int32_t y = 0; y < height; ++y) std::memset(surface->GetPixelAddress(0, y), 0, width * 4);
  const bool copied = target->CopyToSurface(surface);
  for (int32_t y = 0; copied && y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * width], surface->GetPixelAddress(0, y),
                static_cast<size_t>(width) * 4);
  }
  surface->Release();
  if (!copied) return {};
  return pixels;
}

}  // namespace shadertest
