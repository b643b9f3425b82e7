// The 3D readers report through the engine's error queue: a fuzz target sends its
// message boxes to the headless transcript, quietly, and makes its own thread the one
// that shows them.
#pragma once

#include "engine3d/engine_error.h"
#include "platform/backend.h"
#include "platform/ui/message_box.h"

inline void QuietEngineErrors() {
  static const bool ready = [] {
    platform::SelectHeadless(true);
    platform::SetTranscriptToStderr(false);
    harroengine::SetEngineMainThread();
    return true;
  }();
  (void)ready;
}
