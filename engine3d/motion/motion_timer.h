// The frame clock of a playing motion: an instance keeps one for its current motion
// and one for the motion it blends towards, and advances both by the elapsed time of
// each frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/vecmath.h"

namespace harroengine {

class CMotionData;
struct MotionBoneTrack;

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

// One matrix per bone track of motion a: the product, from the bone up to its root,
// of the local poses of a at frame_a blended towards those of b at frame_b by rate
// (0 gives a, 1 gives b; not clamped). The skeleton is not involved. Parents follow
// a's links; a track b lacks blends towards a's own pose, and a missing key counts
// as the identity pose.
void BlendBoneMatrices(std::vector<common::Matrix4>& out, std::span<const MotionBoneTrack> a,
                       int32_t frames_a, float frame_a, std::span<const MotionBoneTrack> b,
                       int32_t frames_b, float frame_b, float rate);
void BlendBoneMatrices(std::vector<common::Matrix4>& out, const CMotionData& a, float frame_a,
                       const CMotionData& b, float frame_b, float rate);

}  // namespace harroengine
