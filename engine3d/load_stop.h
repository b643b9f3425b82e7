// Long loads (a model, a motion, an effect) give up once the game is ending, so an
// end signal never waits behind one: neither on the main thread nor in a reset that
// joins a loader thread. A stopped load fails like a damaged file, without a box.
#pragma once

#include "common/file_image.h"
#include "platform/end_signal.h"

namespace harroengine {

// True, with the refusal's reason set, once the game is ending.
inline bool LoadStopped() {
  if (!platform::Ending()) return false;
  common::Refuse("the game is ending");
  return true;
}

}  // namespace harroengine
