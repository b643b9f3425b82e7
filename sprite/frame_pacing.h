// The engine's frame settings: skipping frames while read messages are skipped,
// the adaptive sleep that keeps the frame rate between 60 and 90, and the sleep
// while the window is inactive. Time is read from the timer; sleeps go through the
// platform clock. Main thread only.
#pragma once

#include <cstdint>

#include "common/main_system.h"

namespace fenno {

class CFramePacing {
 public:
  static constexpr uint32_t kWindowMs = 3000;
  static constexpr int32_t kRaiseAbove = 90;
  static constexpr int32_t kLowerBelow = 60;
  static constexpr int32_t kSkipInterval = 10;
  static constexpr uint32_t kInactiveSleepMs = 50;

  // Both borrowed; null: the process clock is read and the window counts as active.
  void Bind(ITimer* timer, IMainWindow* window) {
    timer_ = timer;
    window_ = window;
  }

  // Counts the frame; true when this frame is skipped (every call but each 10th
  // while read messages are skipped with the frame skip on and not suspended). A
  // skipped frame restarts the pacing window.
  bool CountFrameAndSkip();
  // A frame drawn outside Update (a transition step).
  void CountFrame() { ++frameCount_; }
  // The script's Sleep.
  void FrameWait();
  void ResetPacing();

  void SetOverFrameRateSleep(bool on);
  bool overFrameRateSleep() const { return overFrameRateSleep_; }

  bool sleepWhileInactive = false;
  bool readMessageSkipping = false;
  bool frameSkipWhileSkipping = true;
  bool frameSkipSuspended = false;

  int32_t SleepPerFrame() const { return sleepPerFrame_; }
  int32_t FrameCount() const { return frameCount_; }

 private:
  ITimer* timer_ = nullptr;
  IMainWindow* window_ = nullptr;
  int32_t frameCount_ = 0;
  uint32_t windowStart_ = 0;
  bool overFrameRateSleep_ = true;
  int32_t sleepPerFrame_ = 0;
  int32_t skipCounter_ = 0;
};

}  // namespace fenno
