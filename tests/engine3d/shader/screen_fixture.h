// A game folder holding the reference shader sources, and a graphics engine over
// the recording device or over OpenGL (llvmpipe when headless) for the shader tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace shadertest {

// The options a shell would give: no anti-aliasing, no vertical sync.
class CNoOptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t value) override {
    if (option < 0 || option > 1) return false;
    values_[option] = value;
    return true;
  }
  bool Get(int32_t option, int32_t* value) override {
    if (option < 0 || option > 1) return false;
    *value = values_[option];
    return true;
  }

 private:
  int32_t values_[2] = {0, 0};
};

// Blue, green, red and alpha of one pixel.
struct Texel {
  uint8_t b = 0, g = 0, r = 0, a = 0;
};

class ShaderEngineTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies the reference sources into the game folder's Data/Shader.
  void InstallShaderSources();
  // False when no device can be made (no GL context at all). The recording engine
  // runs on a virtual clock, so the lost-device wait never sleeps.
  bool StartEngine(bool recording);
  // The lost-device protocol as the shell runs it.
  bool LoseAndRestoreDevice();

  // A 32-bit surface of the factory (the caller releases it).
  ISurface* NewSurface(int32_t width, int32_t height);
  // Every pixel of a render texture, row after row (alpha as the copy leaves it: 0).
  std::vector<Texel> ReadBack(IRenderTexture* target, int32_t width, int32_t height);

  // With ZORNA_SHADER_PICTURES naming a folder, writes NAME.png there to look at.
  static void WritePictureIfAsked(const char* name, const std::vector<Texel>& pixels, int32_t width,
                                  int32_t height);

  platform::VirtualClock clock_;
  CNoOptions options_;
  graphengine::CGraphEngine* engine_ = nullptr;
  ISurfaceFactory* factory_ = nullptr;
};

}  // namespace shadertest
