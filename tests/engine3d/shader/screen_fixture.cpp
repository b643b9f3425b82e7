/*
 * Builds the surroundings a shader test draws in and takes them down again. SetUp makes the
 * surface factories and copies the shader sources; a test then calls StartEngine, which picks the
 * device kind and creates the engine. LoseAndRestoreDevice uses that engine unchecked, so it must
 * come after StartEngine. ReadBack turns a render texture into plain pixels through a temporary
 * surface, and WritePictureIfAsked can save them.
 */
#include "tests/engine3d/shader/screen_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/surface.h"
#include "engine3d/engine_error.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/recording_device.h"
#include "platform/ui/message_box.h"
#include "tools/writers/png_writer.h"

namespace shadertest {

void ShaderEngineTest::SetUp() {
  GameFolderTest::SetUp();
  platform::SetTranscriptToStderr(false);
  harroengine::SetEngineMainThread();
  harroengine::SetEngineErrorsImmediate(true);
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  ASSERT_NE(factory_, nullptr);
  InstallShaderSources();
}

void ShaderEngineTest::TearDown() {
  // A test that never called StartEngine has no engine to release. The engine goes before the
  // surface factories are destroyed.
  if (engine_ != nullptr) {
    engine_->ReleaseDXPlugins();
    engine_->ReleaseDirect3D();
    engine_->Release();
  }
  engine_ = nullptr;
  platform::gpu::SetAdapterFactory(nullptr);
  platform::SetClock(nullptr);
  surfacefactory::DestroySurfaceFactories();
  // Drops messages the test left behind, so that the next test doesn't collect them.
  TakeMessages();
  platform::SetTranscriptToStderr(true);
  GameFolderTest::TearDown();
}

void ShaderEngineTest::InstallShaderSources() {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
  const fs::path to = game_.path() / "Data" / "Shader";
  // The recursive copy creates only the last folder of its target, so the parent Data must exist
  // first.
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool ShaderEngineTest::StartEngine(bool recording) {
  if (recording) {
    // The log is shared between tests; without the reset, calls of an earlier one would be
    // counted.
    platform::gpu::ResetSharedRecordingLog();
    platform::gpu::SetAdapterFactory(
        static_cast<platform::gpu::AdapterFactory>(&platform::gpu::CreateRecordingAdapter));
  } else {
    platform::gpu::SetAdapterFactory(nullptr);
  }
  // engine_ is set before the device is tried, so TearDown releases it even when CreateDevice
  // fails.
  engine_ = new graphengine::CGraphEngine();
  engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine_->SetDXOption(&options_);
  return engine_->CreateDevice();
}

bool ShaderEngineTest::LoseAndRestoreDevice() {
  engine_->GetDevice()->ForceDeviceLoss();
  // If the wait fails, the device resources are neither released nor restored.
  if (!engine_->WaitForDeviceReset()) return false;
  engine_->ReleaseDeviceResources();
  return engine_->RestoreDeviceResources();
}

ISurface* ShaderEngineTest::NewSurface(int32_t width, int32_t height) {
  return factory_->CreateWithAlpha(width, height, 32);
}

std::vector<Texel> ShaderEngineTest::ReadBack(IRenderTexture* target, int32_t width,
                                              int32_t height) {
  std::vector<Texel> pixels(static_cast<size_t>(width) * height);
  ISurface* surface = NewSurface(width, height);
  if (surface == nullptr) return {};
  // Clears the surface first, so bytes the copy doesn't write read as 0.
  for (int32_t y = 0; y < height; ++y) std::memset(surface->GetPixelAddress(0, y), 0, width * 4);
  const bool copied = target->CopyToSurface(surface);
  // Copies row by row because the surface's rows need not lie end to end, as those of the vector
  // do.
  for (int32_t y = 0; copied && y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * width], surface->GetPixelAddress(0, y),
                static_cast<size_t>(width) * 4);
  }
  // Released before the result is checked, so a failed copy frees the surface too.
  surface->Release();
  if (!copied) return {};
  return pixels;
}

void ShaderEngineTest::WritePictureIfAsked(const char* name, const std::vector<Texel>& pixels,
                                           int32_t width, int32_t height) {
  const char* folder = std::getenv("ZORNA_SHADER_PICTURES");
  // The size check also skips the empty vector of a failed ReadBack.
  if (folder == nullptr || pixels.size() != static_cast<size_t>(width) * height) return;
  std::vector<uint8_t> rows;
  // Alpha is dropped: two pixels become six bytes.
  for (const Texel& t : pixels) rows.insert(rows.end(), {t.b, t.g, t.r});
  EXPECT_TRUE(tools::WritePngFile(std::string(folder) + "/" + name + ".png", width, height,
                                  rows.data(), false));
}

}  // namespace shadertest
