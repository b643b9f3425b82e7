// A 3D engine test on the recording device: a device made, engine errors shown at
// once as headless boxes the test takes, the test's thread the main one.
#pragma once

#include <gtest/gtest.h>

#include "engine3d/engine_error.h"
#include "platform/ui/message_box.h"
#include "tests/graphics/device/engine_support.h"

namespace testsupport {

class EngineDeviceTest : public graphtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::SetTranscriptToStderr(false);
    harroengine::SetEngineMainThread();
    harroengine::SetEngineErrorsImmediate(true);
    ASSERT_TRUE(engine_->CreateDevice());
  }
  void TearDown() override {
    TakeMessages();
    platform::SetTranscriptToStderr(true);
    EngineTest::TearDown();
  }
};

}  // namespace testsupport
