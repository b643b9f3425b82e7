// A shader manager over the recording device, in the test's own game folder, with the
// engine's error boxes taken from the transcript.
#pragma once

#include <cstdint>

#include "engine3d/engine_error.h"
#include "engine3d/shader/shader_manager.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "platform/debug_output.h"
#include "platform/ui/message_box.h"
#include "tests/engine3d/shader/shader_test_sources.h"
#include "tests/graphics/device/engine_support.h"

namespace shadertest {

class ShaderManagerTest : public graphtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);  // a compile failure is logged too
    harroengine::SetEngineMainThread();
    harroengine::SetEngineErrorsImmediate(true);
    ASSERT_TRUE(engine_->CreateDevice());
  }
  void TearDown() override {
    harroengine::SetShaderCompilerAbsentForTesting(false);
    harroengine::FlushEngineErrors();
    TakeMessages();
    platform::SetTranscriptToStderr(true);
    platform::SetDebugOutputToStderr(true);
    EngineTest::TearDown();
  }

  void WriteSources() { WriteTestSources(game_); }
};

// Keys of the three families as their builders make them.
inline constexpr uint32_t kMaterialFamily = uint32_t{harroengine::kShaderFamilyMaterial}
                                            << harroengine::kShaderFamilyShift;
inline constexpr uint32_t kShadowFamily = uint32_t{harroengine::kShaderFamilyShadowMap}
                                          << harroengine::kShaderFamilyShift;

}  // namespace shadertest
