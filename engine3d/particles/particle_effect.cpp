/*
 * Evaluates keyframed position, rotation and size tracks of particle emitters at a fractional
 * frame, and loads, saves and times the effects that own those emitters. The track functions
 * reject empty key lists and unknown move types, then hand over to Straight (move type 0) or
 * Bezier (move type 1), which both read the first key unchecked. Size tracks take the straight
 * path only. Rotations are stored as angles in degrees and leave the evaluators as quaternions.
 * Effects are reference counted, so whoever receives one from the loader gives it up through
 * Release.
 */
#include "engine3d/particles/particle_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

CEmitterPos BlendKeys(const CEmitterPos& a, const CEmitterPos& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
          a.radius + (b.radius - a.radius) * t, a.angle + (b.angle - a.angle) * t};
}
CEmitterSize BlendKeys(const CEmitterSize& a, const CEmitterSize& b, float t) {
  return {a.value + (b.value - a.value) * t};
}
CEmitterRotate BlendKeys(const CEmitterRotate& a, const CEmitterRotate& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
CEmitterPos WeightedKey(const CEmitterPos& a, float w) {
  return {a.x * w, a.y * w, a.z * w, a.radius * w, a.angle * w};
}
CEmitterRotate WeightedKey(const CEmitterRotate& a, float w) {
  return {a.x * w, a.y * w, a.z * w};
}
CEmitterPos SumKeys(const CEmitterPos& a, const CEmitterPos& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.radius + b.radius, a.angle + b.angle};
}
CEmitterRotate SumKeys(const CEmitterRotate& a, const CEmitterRotate& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Any other code makes a key hold its value until the next key's frame.
bool Blends(int32_t code) {
  return code == kKeyLinear || code == kKeySpherical;
}

// The frames from one key to another: any two ints of the text, so taken in 64 bits.
float FrameSpan(int32_t from, int32_t to) {
  return static_cast<float>(int64_t{to} - from);
}

// Straight evaluation: the value of a key, or the blend of the segment that holds x,
// told to `segment` as (earlier key, later key, t).
template <class Key, class Segment>
auto Straight(const std::vector<Key>& keys, float x, Segment segment) {
  // Needs at least one key. With keys at 0, 10 and 20 and x = 12, key 0 is passed over because its
  // successor has also started, and key 10 gives t = (12 - 10) / 10 = 0.2. Of several keys on one
  // frame the last wins, so the span divided by is never zero.
  const size_t n = keys.size();
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<float>(keys[i].frame) > x) continue;
    if (i + 1 == n) return segment(keys[i], keys[i], 0.0f);
    if (static_cast<float>(keys[i + 1].frame) <= x) continue;
    float t = 0.0f;
    if (Blends(keys[i].interpolation))
      t = (x - static_cast<float>(keys[i].frame)) / FrameSpan(keys[i].frame, keys[i + 1].frame);
    return segment(keys[i], keys[i + 1], t);
  }
  // Every key lies after x, so the first one is held backwards in time.
  return segment(keys[0], keys[0], 0.0f);
}

// Weight of control key j on a curve of degree n at u, for n up to 3 and j up to n. For n = 2, j =
// 1, u = 0.25 it is 2 * 0.25 * 0.75 = 0.375.
float BernsteinWeight(int n, int j, float u) {
  static constexpr float kBinomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  float w = kBinomial[n][j];
  for (int k = 0; k < j; ++k) w *= u;
  for (int k = 0; k < n - j; ++k) w *= 1.0f - u;
  return w;
}

// The Bezier segment of m keys from `first`, found at frame x by bisection on u.
template <class Key>
auto BezierSegment(const Key* first, int m, float x) {
  using Value = decltype(first->value);
  const int n = m - 1;
  // Gives the curve's value at u and, through `frame`, the frame at that u. Frames are weighted
  // like values, so u is not proportional to time: frames 0, 10 and 40 give frame 15 at u = 0.5.
  auto at = [&](float u, float& frame) {
    Value value = WeightedKey(first[0].value, BernsteinWeight(n, 0, u));
    frame = BernsteinWeight(n, 0, u) * static_cast<float>(first[0].frame);
    for (int j = 1; j < m; ++j) {
      const float w = BernsteinWeight(n, j, u);
      value = SumKeys(value, WeightedKey(first[j].value, w));
      frame += w * static_cast<float>(first[j].frame);
    }
    return value;
  };
  float lo = 0.0f, hi = 1.0f, fLo, fHi;
  Value pLo = at(lo, fLo);
  Value pHi = at(hi, fHi);
  // Narrows u to 1/256 of the curve, keeping fLo at or below x and fHi above it. This relies on
  // the keys' frames rising along the segment.
  for (int step = 0; step < 8; ++step) {
    const float mid = (lo + hi) * 0.5f;
    float fMid;
    const Value pMid = at(mid, fMid);
    if (fMid > x) {
      hi = mid;
      pHi = pMid;
      fHi = fMid;
    } else {
      lo = mid;
      pLo = pMid;
      fLo = fMid;
    }
  }
  // A straight blend by frame covers the remaining gap; equal end frames would divide by zero, so
  // the lower end is returned for them.
  if (fHi != fLo) return BlendKeys(pLo, pHi, (x - fLo) / (fHi - fLo));
  return pLo;
}

// Bezier evaluation; `fromKey` turns a key's own value into a result, `fromBlend` a
// computed value.
template <class Key, class FromKey, class FromBlend>
auto Bezier(const std::vector<Key>& keys, float x, FromKey fromKey, FromBlend fromBlend) {
  // Keys are used up in groups: a step key alone, otherwise up to four keys as one curve whose
  // last key starts the next group. Only the code of a group's first key is looked at. With plain
  // keys at 0, 10, 20, 30 and 40 and x = 35, the first curve ends at 30, so i moves to 3 and the
  // last pair blends with t = 0.5.
  const size_t n = keys.size();
  size_t i = 0;
  for (;;) {
    const Key& k = keys[i];
    // Can hold only for the first key, since i advances only to keys that have already started.
    if (static_cast<float>(k.frame) > x) return fromKey(keys[0]);
    if (i + 1 == n) return fromKey(k);
    const Key& next = keys[i + 1];
    if (k.interpolation == kKeyStep) {
      if (static_cast<float>(next.frame) > x) return fromKey(k);
      ++i;
      continue;
    }
    // Two keys are left, too few for a curve, so they blend linearly.
    if (i + 2 >= n) {
      if (static_cast<float>(next.frame) <= x) return fromKey(next);
      if (next.frame > k.frame)
        return fromBlend(
            BlendKeys(k.value, next.value,
                      (x - static_cast<float>(k.frame)) / FrameSpan(k.frame, next.frame)));
      return fromKey(k);
    }
    // Three keys are left and form a quadratic curve, held at its last key afterwards.
    if (i + 3 >= n) {
      if (static_cast<float>(keys[i + 2].frame) <= x) return fromKey(keys[i + 2]);
      return fromBlend(BezierSegment(&keys[i], 3, x));
    }
    if (static_cast<float>(keys[i + 3].frame) > x) return fromBlend(BezierSegment(&keys[i], 4, x));
    i += 3;
  }
}

}  // namespace

// ---- Rotations -----------------------------------------------------------------------

common::Matrix4 BuildRotationXMatrix(float degrees) {
  const float r = degrees * kDegreesToRadians, c = std::cos(r), s = std::sin(r);
  return {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
}
common::Matrix4 BuildRotationYMatrix(float degrees) {
  const float r = degrees * kDegreesToRadians, c = std::cos(r), s = std::sin(r);
  // The sine signs are swapped against the X and Z matrices because Y turns z towards x; this
  // keeps all three turning in the same sense.
  return {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
}
common::Matrix4 BuildRotationZMatrix(float degrees) {
  const float r = degrees * kDegreesToRadians, c = std::cos(r), s = std::sin(r);
  return {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

common::Matrix4 CEmitterRotate::ToMatrix() const {
  common::Matrix4 m;
  // The order Y, X, Z is part of what the stored angles mean; changing it alters every rotation
  // that uses more than one axis. The second call also needs MatrixMultiply to accept its first
  // operand as output.
  MatrixMultiply(BuildRotationYMatrix(y), BuildRotationXMatrix(x), m);
  MatrixMultiply(m, BuildRotationZMatrix(z), m);
  return m;
}

common::Quaternion CEmitterRotate::ToQuaternion() const {
  return common::QuaternionFromMatrix(ToMatrix());
}

common::Quaternion CEmitterRotate::InterpolateQuaternion(const CEmitterRotate& from, float t,
                                                         int32_t type) const {
  // Called on the later key, with `from` the earlier one. Linear blending works on the raw angles
  // without wrapping, so halfway from 350 to 10 is 180, while the spherical case blends the
  // orientations themselves.
  if (type == kKeyLinear) return BlendKeys(from, *this, t).ToQuaternion();
  // common's slerp takes the t = 1 end first.
  if (type == kKeySpherical) return common::QuaternionSlerp(ToQuaternion(), from.ToQuaternion(), t);
  return from.ToQuaternion();
}

// ---- Tracks --------------------------------------------------------------------------

CEmitterPos EvaluatePositionTrack(const std::vector<EmitterPosKey>& keys, int32_t moveType,
                                  float frame) {
  if (keys.empty() || (moveType != 0 && moveType != 1)) return {};
  if (moveType == 1)
    return Bezier(
        keys, frame, [](const EmitterPosKey& k) { return k.value; },
        [](const CEmitterPos& v) { return v; });
  return Straight(keys, frame, [](const EmitterPosKey& a, const EmitterPosKey& b, float t) {
    return Blends(a.interpolation) ? BlendKeys(a.value, b.value, t) : a.value;
  });
}

common::Quaternion EvaluateRotationTrack(int32_t moveType,
                                         const std::vector<EmitterRotateKey>& keys, float frame) {
  if (keys.empty() || (moveType != 0 && moveType != 1)) return {0, 0, 0, 1};
  // Curves are computed on the angles, and only the result is converted to a quaternion.
  if (moveType == 1)
    return Bezier(
        keys, frame, [](const EmitterRotateKey& k) { return k.value.ToQuaternion(); },
        [](const CEmitterRotate& v) { return v.ToQuaternion(); });
  return Straight(keys, frame, [](const EmitterRotateKey& a, const EmitterRotateKey& b, float t) {
    return b.value.InterpolateQuaternion(a.value, t, a.interpolation);
  });
}

CEmitterSize EvaluateSizeTrack(const std::vector<EmitterSizeKey>& keys, float frame) {
  if (keys.empty()) return {};
  return Straight(keys, frame, [](const EmitterSizeKey& a, const EmitterSizeKey& b, float t) {
    return Blends(a.interpolation) ? BlendKeys(a.value, b.value, t) : a.value;
  });
}

// ---- Emitter -------------------------------------------------------------------------

CEmitter::CEmitter() : textures(kEmitterTextureSlots) {}

// Relies on the position keys being in frame order. With keys at 10 and 50 and childFrames 30, a
// count of 0 gives 10 to 10, a count of 1 gives 10 to 40, and a larger count gives 10 to 80.
void CEmitter::GetFrameRange(int32_t& start, int32_t& end) const {
  const int32_t first = positionKeys.empty() ? 0 : positionKeys.front().frame;
  const int32_t last = positionKeys.empty() ? 0 : positionKeys.back().frame;
  // Any int the text holds may meet any other: the sum saturates at the int range.
  auto plusLife = [this](int32_t frame) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{frame} + childFrames, INT32_MIN, INT32_MAX));
  };
  start = first;
  if (count <= 0)
    end = first;
  else if (count == 1)
    end = plusLife(first);
  else
    end = plusLife(last);
}

void CEmitter::SetTextureFrames(const std::string& firstName, const std::string& folder) {
  // Clears names left from an earlier call. `firstName` must not refer to an entry of `textures`,
  // as it is read after this.
  textures.assign(kEmitterTextureSlots, std::string());
  textures[0] = firstName;
  const std::string prefix = common::AddTrailingBackslash(folder);
  for (int32_t i = 1; i < kEmitterTextureSlots; ++i) {
    // The first extension found wins, and the name is stored without it: fire_01.png puts
    // "fire_01" in slot 1.
    for (const char* extension : {"png", "bmp", "tga"}) {
      if (common::FileExists(prefix +
                             common::FormatString("%s_%02d.%s", firstName.c_str(), i, extension))) {
        textures[i] = common::FormatString("%s_%02d", firstName.c_str(), i);
        break;
      }
    }
    // Numbering must be unbroken: without a frame 2, frame 3 is not looked for.
    if (textures[i].empty()) break;
  }
}

std::string CEmitter::GetTextureName(int32_t index) const {
  // The vector's real size is tested too, so a shortened list yields an empty name.
  if (index < 0 || index >= kEmitterTextureSlots || index >= static_cast<int32_t>(textures.size()))
    return {};
  return textures[index];
}

CEmitterPos CEmitter::GetPosition(float frame) const {
  return EvaluatePositionTrack(positionKeys, moveType, frame);
}

common::Vec3 CEmitter::GetMoveDirection(float frame) const {
  // Takes the direction from positions 0.1 frame either side. Where the track holds still the
  // difference is zero, and the result is whatever Vec3Normalize makes of a zero vector.
  const CEmitterPos p0 = GetPosition(frame - 0.1f);
  const CEmitterPos p1 = GetPosition(frame + 0.1f);
  return Vec3Normalize({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
}

// ---- Effect --------------------------------------------------------------------------

int32_t CParticleEffect::Release() {
  // The count is kept in a local because the object may be gone by the return. Effects must
  // therefore be created with new.
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

bool CParticleEffect::Save(CParticleEffect* effect) {
  if (effect == nullptr || effect->name.empty()) return false;
  std::vector<uint8_t> text;
  // The text is built in memory first, so a failed Write leaves the existing file untouched.
  if (!Write(*effect, text)) return false;
  return common::WriteWholeFile(text, effect->path);
}

void CParticleEffect::GetFrameRange(const CParticleEffect* effect, int32_t& begin, int32_t& end) {
  begin = 0;
  end = 0;
  if (effect == nullptr || effect->emitters.empty()) return;
  bool first = true;
  for (const CEmitter& emitter : effect->emitters) {
    int32_t start, stop;
    emitter.GetFrameRange(start, stop);
    // The first emitter seeds the range, so the initial zeros do not widen it: 20 to 50 and 30 to
    // 90 give 20 to 90, not 0 to 90.
    begin = first ? start : std::min(begin, start);
    end = first ? stop : std::max(end, stop);
    first = false;
  }
}

CParticleEffect* LoadParticleEffect(IEffectDataSource* source, const std::string& name,
                                    const std::string&) {
  const std::string file = MakeEffectFileName(name);
  std::vector<uint8_t> bytes;
  // Unreadable, empty and unparsable data all come back as null, so callers must test the result.
  if (!source->ReadData(file, bytes) || bytes.empty()) return nullptr;
  auto* effect = new CParticleEffect(name, source->DataFolder() + file);
  if (!CParticleEffect::Parse(bytes.data(), effect, static_cast<int32_t>(bytes.size()))) {
    effect->Release();
    return nullptr;
  }
  return effect;
}

}  // namespace harroengine
