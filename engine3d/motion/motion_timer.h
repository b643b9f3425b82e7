// The frame clock of a playing motion: an instance keeps one for its current motion
// and one for the motion it blends towards, and advances both by the elapsed time of
// each frame.
#pragma once

namespace harroengine {

struct MotionTimer {
  enum State : int { kStopped = 0, kOnce = 1, kLoop = 2 };
  int state = kStopped;  // any other value plays without stopping or looping
  float frame = 0.0f;
  float begin = 0.0f;  // lowest frame of the range
  float end = 0.0f;    // highest frame of the range
  float loop_begin = 0.0f;
  float loop_end = 0.0f;
};

// Wraps a loop before clamping to the range, so a loop that reaches outside the
// range ends clamped; a once timer stops when it reaches its end.
void AdvanceMotionTimer(MotionTimer& timer, int milliseconds, float frames_per_second);

}  // namespace harroengine
