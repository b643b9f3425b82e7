#include "sprite/frame_pacing.h"

#include "platform/clock.h"
#include "sprite/sprite_manager.h"

namespace fenno {

void CFramePacing::ResetPacing() {
  frameCount_ = 0;
  windowStart_ = ReadTime(timer_);
}

void CFramePacing::SetOverFrameRateSleep(bool on) {
  if (on) ResetPacing();
  overFrameRateSleep_ = on;
}

bool CFramePacing::CountFrameAndSkip() {
  ++frameCount_;
  if (frameSkipSuspended || !frameSkipWhileSkipping || !readMessageSkipping) return false;
  if (++skipCounter_ < kSkipInterval) {
    // Skipped frames must not look like a high frame rate to the pacing.
    ResetPacing();
    return true;
  }
  skipCounter_ = 0;
  return false;
}

void CFramePacing::FrameWait() {
  if (sleepWhileInactive && window_ != nullptr && !window_->IsWindowActive()) {
    platform::SleepMs(kInactiveSleepMs);
  }
  if (overFrameRateSleep_) {
    const uint32_t elapsed = ReadTime(timer_) - windowStart_;
    if (elapsed < kWindowMs) {
      platform::SleepMs(static_cast<uint32_t>(sleepPerFrame_));
    } else {
      // 64 bits: without Sleep calls the count can grow for hours.
      const int64_t fps = int64_t{frameCount_} * 1000 / kWindowMs;
      if (fps > kRaiseAbove) {
        ++sleepPerFrame_;
      } else if (fps < kLowerBelow && sleepPerFrame_ > 0) {
        --sleepPerFrame_;
      }
      platform::SleepMs(static_cast<uint32_t>(sleepPerFrame_));
      ResetPacing();
    }
  }
  platform::SleepMs(1);
}

}  // namespace fenno
