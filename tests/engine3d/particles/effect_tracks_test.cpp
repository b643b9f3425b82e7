/*
 * Checks how an emitter's keys become values at a frame: position, size and rotation tracks, the
 * matrices and quaternions under them, the frame ranges, and the lookup of numbered texture
 * frames. Most tests hand keys straight to the engine's functions and compare with values worked
 * out by hand, so they need no device; the texture test alone writes files. Position keys derive
 * their components from a single x, which lets a table give one expected number per case.
 * Rotations are compared as quaternions up to sign.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/vector_helpers.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

using harroengine::CEmitter;
using harroengine::EmitterPosKey;
using harroengine::EmitterRotateKey;
using harroengine::EmitterSizeKey;
using harroengine::kKeyLinear;
using harroengine::kKeySpherical;
using harroengine::kKeyStep;

// A key whose components are fixed multiples of x: Pos(10, 4) holds 4, 8, -4, 2 and 40 at frame
// 10. Interpolation weighs the components alike, so the expected y and angle follow from the
// expected x.
EmitterPosKey Pos(int32_t frame, float x, int32_t code = kKeyLinear) {
  return {frame, code, {x, 2 * x, -x, x / 2, 10 * x}};
}

// Uses the engine's own conversion, so the expectations share its axis and sign conventions and
// the track tests judge the interpolation alone.
common::Quaternion RotY(float degrees) {
  return harroengine::CEmitterRotate{0, degrees, 0}.ToQuaternion();
}

// The sign of the dot product decides which of b and -b is compared: (0, 0, 0, 1) against (0, 0,
// 0, -1) has the dot -1, so b is negated and the two match.
void ExpectQuaternion(const common::Quaternion& a, const common::Quaternion& b, const char* what) {
  // q and -q are the same rotation.
  const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, sign * b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, sign * b.z, 1e-5f) << what;
  EXPECT_NEAR(a.w, sign * b.w, 1e-5f) << what;
}

// The cubic curve of four path values at parameter u, for x only.
float Cubic(float a, float b, float c, float d, float u) {
  // At u = 0.5 the weights are 1, 3, 3 and 1 eighths, so 0, 9, -9, 3 give (27 - 27 + 3) / 8 =
  // 0.375.
  const float v = 1 - u;
  return v * v * v * a + 3 * u * v * v * b + 3 * u * u * v * c + u * u * u * d;
}

TEST(EffectTracksTest, PositionTracksStraightBezierAndStep) {
  // A single key holds at frames before and after it alike, whatever the move type.
  const std::vector<EmitterPosKey> one = {Pos(5, 3)};
  const std::vector<EmitterPosKey> two = {Pos(0, 0), Pos(10, 4)};
  const std::vector<EmitterPosKey> stepped = {Pos(0, 1, kKeyStep), Pos(10, 3, kKeyStep),
                                              Pos(20, 7, kKeyStep)};
  // The middle key is a control point the curve is drawn towards but does not reach: at frame 10 x
  // is 4, not the key's 8.
  const std::vector<EmitterPosKey> three = {Pos(0, 0), Pos(10, 8), Pos(20, 0)};
  const std::vector<EmitterPosKey> four = {Pos(0, 0), Pos(10, 9), Pos(20, -9), Pos(30, 3)};
  // Keys as far apart as the text's ints go: the span between them fits no int.
  const std::vector<EmitterPosKey> widest = {Pos(INT32_MIN, 0), Pos(INT32_MAX, 4)};
  struct Case {
    const char* what;
    const std::vector<EmitterPosKey>* keys;
    // 0 runs straight between neighbouring keys and 1 follows a Bezier curve through the list; the
    // value 2 used below stands for an unknown type and yields zeros.
    int32_t moveType;
    float frame;
    float x;  // the other four components follow x as Pos makes them
  };
  // Frames outside the keys clamp to the nearest one. Step keys win over the curve: with move type
  // 1, frame 19.5 still shows the 3 of the key at 10, and frame 20 jumps to 7.
  const Case cases[] = {
      {"one key before", &one, 0, -100, 3},
      {"one key after", &one, 0, 100, 3},
      {"one key bezier", &one, 1, 0, 3},
      {"straight midpoint", &two, 0, 5, 2},
      {"straight before", &two, 0, -3, 0},
      {"straight after", &two, 0, 25, 4},
      {"step holds", &stepped, 0, 9.99f, 1},
      {"step jumps", &stepped, 0, 10, 3},
      {"bezier steps too", &stepped, 1, 19.5f, 3},
      {"bezier step last", &stepped, 1, 20, 7},
      {"quadratic start", &three, 1, 0, 0},
      {"quadratic middle", &three, 1, 10, 4},  // 2 u (1 - u) 8 at u = 0.5
      {"quadratic end", &three, 1, 20, 0},
      {"cubic start", &four, 1, 0, 0},
      {"cubic end", &four, 1, 30, 3},
      {"cubic middle", &four, 1, 15, Cubic(0, 9, -9, 3, 0.5f)},
      {"other move type", &two, 2, 5, 0},
      {"widest straight", &widest, 0, 0, 2},
      {"widest bezier pair", &widest, 1, 0, 2},
  };
  for (const Case& c : cases) {
    const harroengine::CEmitterPos p =
        harroengine::EvaluatePositionTrack(*c.keys, c.moveType, c.frame);
    EXPECT_NEAR(p.x, c.x, 1e-4f) << c.what;
    const bool zero = c.moveType == 2;
    // The tolerances grow with the factor that Pos applies, since the rounding error of x is
    // multiplied as well.
    EXPECT_NEAR(p.y, zero ? 0 : 2 * c.x, 2e-4f) << c.what;
    EXPECT_NEAR(p.angle, zero ? 0 : 10 * c.x, 1e-3f) << c.what;
  }
  const harroengine::CEmitterPos none = harroengine::EvaluatePositionTrack({}, 0, 3);
  EXPECT_EQ(none.x + none.y + none.z + none.radius + none.angle, 0.0f);
  // An empty size track answers 1, the neutral scale, where an empty position track answers zeros.
  EXPECT_EQ(harroengine::EvaluateSizeTrack({}, 3).value, 1.0f);
  // Halfway between the keys: 2 + (4 - 2) * 0.5 = 3.
  const std::vector<EmitterSizeKey> sizes = {{0, kKeyLinear, {2}}, {10, kKeyLinear, {4}}};
  EXPECT_EQ(harroengine::EvaluateSizeTrack(sizes, 5).value, 3.0f);
}

TEST(EffectTracksTest, RotationCodesAndSlerp) {
  // The code under test sits on the first key only. The step case holds the first rotation at
  // frame 5 although the last key is linear, so the key that begins a segment decides how it runs.
  const auto track = [](int32_t code) {
    return std::vector<EmitterRotateKey>{{0, code, {0, 0, 0}}, {10, kKeyLinear, {0, 90, 0}}};
  };
  ExpectQuaternion(harroengine::EvaluateRotationTrack(0, track(kKeySpherical), 5), RotY(45), "2");
  ExpectQuaternion(harroengine::EvaluateRotationTrack(0, track(kKeyLinear), 5), RotY(45), "1");
  ExpectQuaternion(harroengine::EvaluateRotationTrack(0, track(kKeyStep), 5), {0, 0, 0, 1}, "0");
  ExpectQuaternion(harroengine::EvaluateRotationTrack(0, {}, 5), {0, 0, 0, 1}, "empty");
  // With two keys, move type 1 gives the same halfway turn as the straight track.
  ExpectQuaternion(harroengine::EvaluateRotationTrack(1, track(kKeyLinear), 5), RotY(45), "bez");
  ExpectQuaternion(harroengine::EvaluateRotationTrack(0, track(kKeyLinear), 10), RotY(90), "end");

  // The slerp's ends, and the shorter arc when the two lie on opposite sides.
  const harroengine::CEmitterRotate a{0, 0, 0}, b{0, 120, 0};
  // The argument is the start and the object the end: b.InterpolateQuaternion(a, 0) is a, and at 1
  // it is b.
  ExpectQuaternion(b.InterpolateQuaternion(a, 0, kKeySpherical), a.ToQuaternion(), "t=0");
  ExpectQuaternion(b.InterpolateQuaternion(a, 1, kKeySpherical), b.ToQuaternion(), "t=1");
  const common::Quaternion qa = a.ToQuaternion();
  // The negated quaternion is still the 120 degree turn, but its dot with the identity is -0.5
  // instead of 0.5. Unless the slerp flips one side it takes the long way round and ends at -120
  // degrees instead of 60.
  const common::Quaternion negB = {-RotY(120).x, -RotY(120).y, -RotY(120).z, -RotY(120).w};
  const common::Quaternion half = common::QuaternionSlerp(negB, qa, 0.5f);
  ExpectQuaternion(half, RotY(60), "negative dot");
}

TEST(EffectTracksTest, RotationMatricesAndProducts) {
  const common::Matrix4 y = harroengine::BuildRotationYMatrix(30);
  const float c = std::cos(30 * 3.1415927f / 180), s = std::sin(30 * 3.1415927f / 180);
  // Sixteen values row by row for row vectors: the first row sends (1, 0, 0) to (c, 0, -s), here
  // about (0.866, 0, -0.5).
  const float expected[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  common::Matrix4 left, right;
  harroengine::MatrixMultiply(common::MatrixIdentity(), y, left);
  harroengine::MatrixMultiply(y, common::MatrixIdentity(), right);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(y.m[i], expected[i]) << i;
    // Exact equality holds here, because multiplying by the identity only adds products with 0 and
    // 1.
    EXPECT_EQ(left.m[i], y.m[i]) << i;
    EXPECT_EQ(right.m[i], y.m[i]) << i;
  }
  // Y first, then X, then Z: (1, 0, 0) turned 90 about Y lies on -Z; then Z leaves it.
  const common::Vec3 p =
      common::TransformCoord(harroengine::CEmitterRotate{0, 90, 45}.ToMatrix(), {1, 0, 0});
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.z, -1, 1e-6f);
}

TEST(EffectTracksTest, FrameRanges) {
  struct Case {
    const char* what;
    std::vector<int32_t> keyFrames;
    int32_t count, childFrames, start, end;
  };
  // The end is the last spawn plus the life. With several particles the last spawn is the last
  // key, 50 + 20 = 70; a single one spawns at the first key, 10 + 20 = 30; with none the end stays
  // at the start. A negative life puts the end before the start: -10 - 20 = -30.
  const Case cases[] = {
      {"no keys", {}, 1, 30, 0, 30},
      {"spread", {10, 50}, 5, 20, 10, 70},
      {"none spawned", {10, 50}, 0, 20, 10, 10},
      {"one spawned", {10, 50}, 1, 20, 10, 30},
      // Any int of the text may meet any other: the end saturates at the int range.
      {"life past the top", {10, 50}, 1, INT32_MAX, 10, INT32_MAX},
      {"spread past the top", {10, INT32_MAX}, 2, 1, 10, INT32_MAX},
      {"longest life at the top", {INT32_MAX}, 1, INT32_MAX, INT32_MAX, INT32_MAX},
      {"past the bottom", {INT32_MIN, -5}, 3, INT32_MIN, INT32_MIN, INT32_MIN},
      {"negative life", {-10}, 1, -20, -10, -30},
  };
  for (const Case& c : cases) {
    CEmitter e;
    e.count = c.count;
    e.childFrames = c.childFrames;
    for (int32_t f : c.keyFrames) e.positionKeys.push_back({f, kKeyLinear, {}});
    // No case expects -1, so an output left unwritten would show.
    int32_t start = -1, end = -1;
    e.GetFrameRange(start, end);
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
  testsupport::EffectRef effect;
  int32_t start = -1, end = -1;
  harroengine::CParticleEffect::GetFrameRange(effect.get(), start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  // The effect's range is the union of its emitters': the start -4 comes from the second, the end
  // 50 + 20 = 70 from the first.
  effect->emitters.resize(2);
  effect->emitters[0].positionKeys = {{10, 1, {}}, {50, 1, {}}};
  effect->emitters[0].count = 5;
  effect->emitters[0].childFrames = 20;
  effect->emitters[1].positionKeys = {{-4, 1, {}}};
  harroengine::CParticleEffect::GetFrameRange(effect.get(), start, end);
  EXPECT_EQ(start, -4);
  EXPECT_EQ(end, 70);
}

class EffectTexturesTest : public testsupport::GameFolderTest {};

TEST_F(EffectTexturesTest, NumberedFramesAreProbedInTheEffectFolder) {
  game_.Write("fx/fire_01.png", "x");
  game_.Write("fx/fire_02.bmp", "x");
  game_.Write("fx/fire_04.png", "x");
  // Writing a file below it turns fire_03.png into a folder, so a probe that merely asks whether
  // the path exists would wrongly take it.
  game_.Write("fx/fire_03.png/inside", "a folder is not a frame");
  game_.Write("fire_03.png", "outside the effect folder");
  CEmitter e;
  e.SetTextureFrames("fire", "fx");
  // Index 0 is the base name as given and needs no file: no fire.png was written. Higher indices
  // are names without extension, found as PNG or BMP.
  EXPECT_EQ(e.GetTextureName(0), "fire");
  EXPECT_EQ(e.GetTextureName(1), "fire_01");
  EXPECT_EQ(e.GetTextureName(2), "fire_02");
  // Frame 3 exists only as a folder here and as a file outside "fx", so its place stays empty.
  EXPECT_EQ(e.GetTextureName(3), "");
  EXPECT_EQ(e.GetTextureName(32), "");
  EXPECT_EQ(e.GetTextureName(-1), "");
  // A second call replaces the whole list; fire_01 must not linger at index 1.
  e.SetTextureFrames("smoke", "fx");
  EXPECT_EQ(e.GetTextureName(0), "smoke");
  EXPECT_EQ(e.GetTextureName(1), "");
}

}  // namespace
