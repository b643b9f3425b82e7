#include "engine3d/motion/motion_timer.h"

namespace harroengine {

namespace {

// A loop end below its begin raises the frame on every wrap; this bound ends it.
constexpr int kLoopWrapLimit = 65536;

}  // namespace

void AdvanceMotionTimer(MotionTimer& timer, int milliseconds, float frames_per_second) {
  if (timer.state == MotionTimer::kStopped) return;
  timer.frame = static_cast<float>(timer.frame + milliseconds * frames_per_second / 1000.0);
  if (timer.state == MotionTimer::kLoop) {
    if (timer.loop_begin == timer.loop_end) {
      timer.frame = timer.loop_begin;
    } else {
      for (int i = 0; i < kLoopWrapLimit && timer.frame >= timer.loop_end; ++i)
        timer.frame = timer.frame - timer.loop_end + timer.loop_begin;
    }
  }
  if (timer.frame < timer.begin)
    timer.frame = timer.begin;
  else if (timer.frame > timer.end)
    timer.frame = timer.end;
  if (timer.state == MotionTimer::kOnce && timer.frame >= timer.end)
    timer.state = MotionTimer::kStopped;
}

}  // namespace harroengine
