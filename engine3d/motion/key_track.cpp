/*
 * Evaluates key tracks: FindKey picks the key in force at a frame, and Eval blends its value
 * towards the next key's when its kind asks for it. The typed public functions forward to the
 * templates Eval and Blend, which need +, - and scaling by a float from the value type; the
 * operators here supply them. CFrameIndex has none of these and goes through FindKey alone.
 */
#include "engine3d/motion/key_track.h"

#include <cstddef>
#include <functional>

namespace harroengine {

namespace {

template <class Color, class Op>
Color ZipColor(const Color& x, const Color& y, Op op) {
  return Color(op(x.r, y.r), op(x.g, y.g), op(x.b, y.b), op(x.a, y.a));
}

template <class Color>
Color ScaleColor(const Color& x, float s) {
  return Color(x.r * s, x.g * s, x.b * s, x.a * s);
}

// `t` is not clamped, so a value outside 0 to 1 extrapolates. For alphas 1 and 0 with t = 0.25 the
// result is (0 - 1) * 0.25 + 1 = 0.75.
template <class Value>
Value Blend(int32_t kind, const Value& a, const Value& b, float t) {
  if (kind != kKeyLinear && kind != kKeySpherical) return a;
  return (b - a) * t + a;
}

// The key whose value holds at `frame` before any blending: the last one of the
// run reached from the first key at or before `frame`. A frame before every key
// holds the first value; the first key is never blended backwards from there.
template <class Value>
size_t FindKey(const std::vector<FrameKey<Value>>& track, float frame, bool& beforeAll) {
  // On an ascending track the first scan stops at once or runs to the end; the second then walks
  // forward. With keys at 0, 10, 10, 20 and frame 10 it ends on index 2, the later of the equal
  // pair.
  size_t k = 0;
  while (k < track.size() && static_cast<float>(track[k].frame) > frame) ++k;
  // An empty track also lands here and gets 0, which is no valid index then, so callers test for
  // emptiness first.
  beforeAll = k == track.size();
  if (beforeAll) return 0;
  while (k + 1 < track.size() && static_cast<float>(track[k + 1].frame) <= frame) ++k;
  return k;
}

template <class Value>
Value Eval(const std::vector<FrameKey<Value>>& track, float frame) {
  if (track.empty()) return Value();
  bool beforeAll = false;
  const size_t k = FindKey(track, frame, beforeAll);
  // The last key has no successor; returning here keeps the read of track[k + 1] in range.
  if (beforeAll || k + 1 == track.size()) return track[k].value;
  const FrameKey<Value>& key = track[k];
  const FrameKey<Value>& next = track[k + 1];
  const float f0 = static_cast<float>(key.frame);
  const float span = static_cast<float>(next.frame) - f0;
  // Guards the division below. FindKey normally stops before a key later than `frame`, which makes
  // the span positive, but a NaN frame fails every comparison, stays on key 0 and can meet two
  // keys on one frame.
  if (span <= 0.0f) return key.value;
  const bool linear = key.interpolation == kKeyLinear || key.interpolation == kKeySpherical;
  // The share of the way to the next key: between frames 10 and 20, frame 12.5 gives 0.25.
  const float t = linear ? (frame - f0) / span : 0.0f;
  return Blend(key.interpolation, key.value, next.value, t);
}

}  // namespace

CFrameMulColor operator+(const CFrameMulColor& x, const CFrameMulColor& y) {
  return ZipColor(x, y, std::plus<float>());
}
// Components may go negative and are not clamped; Blend relies on that to fade towards a smaller
// value.
CFrameMulColor operator-(const CFrameMulColor& x, const CFrameMulColor& y) {
  return ZipColor(x, y, std::minus<float>());
}
CFrameMulColor operator*(const CFrameMulColor& x, float s) {
  return ScaleColor(x, s);
}
CFrameAddColor operator+(const CFrameAddColor& x, const CFrameAddColor& y) {
  return ZipColor(x, y, std::plus<float>());
}
CFrameAddColor operator-(const CFrameAddColor& x, const CFrameAddColor& y) {
  return ZipColor(x, y, std::minus<float>());
}
CFrameAddColor operator*(const CFrameAddColor& x, float s) {
  return ScaleColor(x, s);
}
CFrameMulAlpha operator+(const CFrameMulAlpha& x, const CFrameMulAlpha& y) {
  return CFrameMulAlpha(x.alpha + y.alpha);
}
CFrameMulAlpha operator-(const CFrameMulAlpha& x, const CFrameMulAlpha& y) {
  return CFrameMulAlpha(x.alpha - y.alpha);
}
CFrameMulAlpha operator*(const CFrameMulAlpha& x, float s) {
  return CFrameMulAlpha(x.alpha * s);
}

CFrameMulColor Interpolate(int32_t kind, const CFrameMulColor& a, const CFrameMulColor& b,
                           float t) {
  return Blend(kind, a, b, t);
}
CFrameAddColor Interpolate(int32_t kind, const CFrameAddColor& a, const CFrameAddColor& b,
                           float t) {
  return Blend(kind, a, b, t);
}
CFrameMulAlpha Interpolate(int32_t kind, const CFrameMulAlpha& a, const CFrameMulAlpha& b,
                           float t) {
  return Blend(kind, a, b, t);
}

CFrameMulColor EvalMulColorKeys(const std::vector<MulColorKey>& track, float frame) {
  return Eval(track, frame);
}
CFrameAddColor EvalAddColorKeys(const std::vector<AddColorKey>& track, float frame) {
  return Eval(track, frame);
}
CFrameMulAlpha EvalMulAlphaKeys(const std::vector<MulAlphaKey>& track, float frame) {
  return Eval(track, frame);
}
// The key's interpolation kind is ignored: index 3 at frame 0 and 7 at frame 10 still give 3 at
// frame 9.9. `beforeAll` can be ignored too, since FindKey answers 0 in that case, the first key.
CFrameIndex EvalIndexKeys(const std::vector<IndexKey>& track, float frame) {
  if (track.empty()) return CFrameIndex();
  bool beforeAll = false;
  return track[FindKey(track, frame, beforeAll)].value;
}

}  // namespace harroengine
