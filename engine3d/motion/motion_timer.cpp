#include "engine3d/motion/motion_timer.h"

#include "engine3d/motion/motion_data.h"
#include "engine3d/skeleton/pose.h"

namespace harroengine {

namespace {

// A loop end below its begin raises the frame on every wrap; this bound ends it.
constexpr int kLoopWrapLimit = 65536;

// The two keys a fractional frame falls between, and how far. Unlike a motion's own
// pose lookup there is no case for frames at or below 0: they give key 0 and a
// negative t.
struct KeySpan {
  int32_t first = 0;
  int32_t second = 0;
  float t = 0.0f;
};

KeySpan SpanAt(float frame, int32_t frames) {
  const int32_t last = frames > 0 ? frames - 1 : 0;
  KeySpan span;
  // Compared as floats first: a huge or NaN frame must not reach the conversion.
  if (frame >= static_cast<float>(last))
    span.first = last;
  else if (frame >= 1.0f)
    span.first = static_cast<int32_t>(frame);
  span.second = span.first + 1 > last ? last : span.first + 1;
  span.t = frame - static_cast<float>(span.first);
  return span;
}

CSQT KeyAt(const MotionBoneTrack& track, int32_t key) {
  return static_cast<size_t>(key) < track.keys.size() ? track.keys[key] : CSQT();
}

CSQT LocalPose(const MotionBoneTrack& track, const KeySpan& span) {
  return CSQT::Interpolate(KeyAt(track, span.first), KeyAt(track, span.second), span.t);
}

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

void BlendBoneMatrices(std::vector<common::Matrix4>& out, std::span<const MotionBoneTrack> a,
                       int32_t frames_a, float frame_a, std::span<const MotionBoneTrack> b,
                       int32_t frames_b, float frame_b, float rate) {
  const KeySpan span_a = SpanAt(frame_a, frames_a);
  const KeySpan span_b = SpanAt(frame_b, frames_b);
  // Each track's blended matrix once: every chain through the track reuses it.
  // Kept between calls so a frame allocates nothing.
  thread_local std::vector<common::Matrix4> locals;
  locals.resize(a.size());
  for (size_t n = 0; n < a.size(); ++n) {
    const CSQT local_a = LocalPose(a[n], span_a);
    const CSQT local_b = n < b.size() ? LocalPose(b[n], span_b) : local_a;
    locals[n] = CSQT::ToMatrix(CSQT::Interpolate(local_a, local_b, rate));
  }
  out.resize(a.size());
  for (size_t k = 0; k < a.size(); ++k) {
    common::Matrix4 m = common::MatrixIdentity();
    // A chain visits each track at most once, so this bounds links a caller left cyclic.
    size_t n = k;
    for (size_t steps = 0; steps < a.size(); ++steps) {
      common::MultiplyMatrix4x4InPlace(m, locals[n]);
      const int32_t parent = a[n].parentIndex;
      if (parent < 0 || static_cast<size_t>(parent) >= a.size()) break;
      n = static_cast<size_t>(parent);
    }
    out[k] = m;
  }
}

void BlendBoneMatrices(std::vector<common::Matrix4>& out, const CMotionData& a, float frame_a,
                       const CMotionData& b, float frame_b, float rate) {
  BlendBoneMatrices(out, a.BoneTracks(), a.FrameCount(), frame_a, b.BoneTracks(), b.FrameCount(),
                    frame_b, rate);
}

}  // namespace harroengine
