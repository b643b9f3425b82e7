// A test of the engine's error queue: headless boxes taken from the transcript, the
// test's thread the main one, and the queue empty and immediate at either end.
#pragma once

#include "engine3d/engine_error.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"

namespace testsupport {

class EngineErrorTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);  // long and many texts would flood the log
    harroengine::SetEngineMainThread();
    Drain();
  }
  void TearDown() override {
    Drain();
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

 private:
  void Drain() {
    harroengine::SetEngineErrorsImmediate(true);
    harroengine::FlushEngineErrors();
    TakeMessages();
  }
};

}  // namespace testsupport
