// Key tracks: keys of (frame, interpolation kind, value) that give a value at any
// fractional frame. Motions' material animations and the particle alpha lists
// keep their animated colours, alphas and texture indices as such tracks.
// Evaluation scans from the first key on every call and assumes ascending frames
// (SortKeysByFrame); it keeps no cursor, so a track is free to share once filled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace harroengine {

// A colour that multiplies; the identity is white, opaque.
class CFrameMulColor {
 public:
  CFrameMulColor() = default;
  CFrameMulColor(float pr, float pg, float pb, float pa) : r(pr), g(pg), b(pb), a(pa) {}
  virtual ~CFrameMulColor() = default;
  CFrameMulColor(const CFrameMulColor&) = default;
  CFrameMulColor& operator=(const CFrameMulColor&) = default;

  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};

// A colour that is added; the identity is zero.
class CFrameAddColor {
 public:
  CFrameAddColor() = default;
  CFrameAddColor(float pr, float pg, float pb, float pa) : r(pr), g(pg), b(pb), a(pa) {}
  virtual ~CFrameAddColor() = default;
  CFrameAddColor(const CFrameAddColor&) = default;
  CFrameAddColor& operator=(const CFrameAddColor&) = default;

  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};

// An alpha that multiplies; the identity is 1.
class CFrameMulAlpha {
 public:
  CFrameMulAlpha() = default;
  explicit CFrameMulAlpha(float value) : alpha(value) {}
  virtual ~CFrameMulAlpha() = default;
  CFrameMulAlpha(const CFrameMulAlpha&) = default;
  CFrameMulAlpha& operator=(const CFrameMulAlpha&) = default;

  float alpha = 1.0f;
};

// A texture index; stepped, never blended.
class CFrameIndex {
 public:
  CFrameIndex() = default;
  explicit CFrameIndex(int32_t value) : index(value) {}
  virtual ~CFrameIndex() = default;
  CFrameIndex(const CFrameIndex&) = default;
  CFrameIndex& operator=(const CFrameIndex&) = default;

  int32_t index = 0;
};

// Component-wise sum, difference and scaling.
CFrameMulColor operator+(const CFrameMulColor& x, const CFrameMulColor& y);
CFrameMulColor operator-(const CFrameMulColor& x, const CFrameMulColor& y);
CFrameMulColor operator*(const CFrameMulColor& x, float s);
CFrameAddColor operator+(const CFrameAddColor& x, const CFrameAddColor& y);
CFrameAddColor operator-(const CFrameAddColor& x, const CFrameAddColor& y);
CFrameAddColor operator*(const CFrameAddColor& x, float s);
CFrameMulAlpha operator+(const CFrameMulAlpha& x, const CFrameMulAlpha& y);
CFrameMulAlpha operator-(const CFrameMulAlpha& x, const CFrameMulAlpha& y);
CFrameMulAlpha operator*(const CFrameMulAlpha& x, float s);

// Interpolation kinds as stored in a key; any other number steps like kKeyStep.
constexpr int32_t kKeyStep = 0;
constexpr int32_t kKeyLinear = 1;
// Blends the value types of this file linearly, exactly as kKeyLinear.
constexpr int32_t kKeySpherical = 2;

template <class Value>
struct FrameKey {
  int32_t frame = 0;
  int32_t interpolation = kKeyStep;
  Value value;
};

using MulColorKey = FrameKey<CFrameMulColor>;
using AddColorKey = FrameKey<CFrameAddColor>;
using MulAlphaKey = FrameKey<CFrameMulAlpha>;
using IndexKey = FrameKey<CFrameIndex>;

// (b - a) * t + a for the linear kinds, else a.
CFrameMulColor Interpolate(int32_t kind, const CFrameMulColor& a, const CFrameMulColor& b, float t);
CFrameAddColor Interpolate(int32_t kind, const CFrameAddColor& a, const CFrameAddColor& b, float t);
CFrameMulAlpha Interpolate(int32_t kind, const CFrameMulAlpha& a, const CFrameMulAlpha& b, float t);

// An empty track gives the value type's identity; before the first key its value,
// at or after the last key the last value; between keys the earlier key's kind
// decides. Of keys sharing a frame, the later in track order wins at that frame.
CFrameMulColor EvalMulColorKeys(const std::vector<MulColorKey>& track, float frame);
CFrameAddColor EvalAddColorKeys(const std::vector<AddColorKey>& track, float frame);
CFrameMulAlpha EvalMulAlphaKeys(const std::vector<MulAlphaKey>& track, float frame);
CFrameIndex EvalIndexKeys(const std::vector<IndexKey>& track, float frame);

// Ascending frames, as evaluation expects; the order among equal frames is kept.
template <class Value>
void SortKeysByFrame(std::vector<FrameKey<Value>>& track) {
  std::stable_sort(
      track.begin(), track.end(),
      [](const FrameKey<Value>& x, const FrameKey<Value>& y) { return x.frame < y.frame; });
}

}  // namespace harroengine
