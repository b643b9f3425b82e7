// The view's billboards against the plain placement they replaced, kept here as the
// model: each particle placed with the instance's matrices read per particle, its
// quad spun by the product of three rotation matrices and every corner taken through
// a full 4x4 transform, the quads stable-sorted by emitter and texture key (travel,
// fall and fade are the simulation's own: the fast path leaves them as they were).
// Random effects, instances, cameras and frames; every float of the vertex buffer
// must be the model's to the bit (a NaN position only has to be NaN).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/particles/particle_simulation.h"
#include "engine3d/vector_helpers.h"
#include "tests/engine3d/particles/effect_view_fixture.h"

namespace {
namespace billboardmodel {

using harroengine::CameraVectors;
using harroengine::CEmitter;
using harroengine::CParticleEffect;
using harroengine::EmitterFrameValues;
using harroengine::IEffectInstance;
using harroengine::ParticleSpawn;

// An instance placed anywhere, turned any way, possibly following a target's motion.
class MovedInstance final : public IEffectInstance {
 public:
  // The counts are fixed because the tests keep this instance on the stack, where no release may
  // delete it.
  int32_t AddInstanceRef() override { return 1; }
  int32_t ReleaseInstanceRef() override { return 1; }
  const CParticleEffect* Effect() const override { return effect; }
  // Position, angles and scale are left neutral. The placement under test is carried by
  // WorldMatrix and RotationMatrix, which the model reads instead.
  common::Vec3 Position() const override { return {0, 0, 0}; }
  common::Vec3 Angles() const override { return {0, 0, 0}; }
  common::Vec3 Scale() const override { return {1, 1, 1}; }
  common::Matrix4 WorldMatrix() const override { return world; }
  common::Matrix4 RotationMatrix() const override { return rotation; }
  float MotionFrame() const override { return 0; }
  int32_t MotionState() const override { return motionState; }
  float TargetFrame(int32_t slot) const override { return slot == 0 ? targetFrame : 0.0f; }
  float SoftFogEdgeLength() const override { return 0; }

  // A plain pointer with no reference taken, so the effect must outlive each build that uses the
  // instance.
  const CParticleEffect* effect = nullptr;
  common::Matrix4 world = common::MatrixIdentity();
  common::Matrix4 rotation = common::MatrixIdentity();
  int32_t motionState = 0;
  float targetFrame = 0;
};

// ---- The model: the placement as it was written before, one particle at a time.

struct ModelPlacement {
  // While this is false only age has been set, and the other members keep their defaults.
  bool active = false;
  float age = 0, life = 0;
  common::Vec3 world{0, 0, 0};
  bool cameraFacing = false;
  // The axes matter only when cameraFacing is set; otherwise the spun corners are used as they
  // are.
  common::Vec3 axisX{1, 0, 0}, axisY{0, 1, 0};
  common::Vec3 spin{0, 0, 0};
  float halfWidth = 0, halfHeight = 0, alpha = 0;
};

common::Vec3 Add(const common::Vec3& a, const common::Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
// Vec3TransformCoord changes its argument in place, so the point comes in by value and the
// caller's vector stays as it was.
common::Vec3 Moved(common::Vec3 p, const common::Matrix4& m) {
  harroengine::Vec3TransformCoord(p, m);
  return p;
}

// The form of the sum matters to the bit. It also lets bad values spread: a pair of two infinities
// gives infinity minus infinity, NaN, even at t = 0. The vector must hold two values.
float ModelLerp(const std::vector<float>& pair, float t) {
  return pair[0] + (pair[1] - pair[0]) * t;
}

// Places one particle. The result is false only when an active particle meets an unknown link or
// attitude type. An inactive one returns true with out.active false before either type is looked
// at, so a bad type can go unnoticed on frames where nothing is alive.
bool ModelPlace(const CEmitter& e, const ParticleSpawn& spawn, float x,
                const IEffectInstance& instance, const EmitterFrameValues& values,
                const CameraVectors& camera, ModelPlacement& out) {
  const float F = harroengine::EffectiveFrame(e, x, instance);
  out.age = F - spawn.spawnFrame;
  out.active = harroengine::ParticleActive(e, spawn, F);
  if (!out.active) return true;
  // Life is the share of childFrames already used, held between 0 and 1: 15 frames after the spawn
  // with childFrames 60 gives 0.25. The test for zero or less avoids the division and leaves life
  // at 0.
  out.life =
      e.childFrames <= 0
          ? 0.0f
          : std::clamp((F - spawn.spawnFrame) / static_cast<float>(e.childFrames), 0.0f, 1.0f);
  const float s = harroengine::ParticleTravel(e, out.age, out.life);
  common::Vec3 d{spawn.direction.x * s, spawn.direction.y * s, spawn.direction.z * s};
  // The fall is taken off before the link turn and the world matrix, so both of them act on it
  // too.
  if (e.freeFall) d.y -= harroengine::ParticleFall(e, out.age);
  const common::Vec3 path{values.position.x, values.position.y, values.position.z};
  const common::Matrix4 turn = common::MatrixFromQuaternion(values.rotation);
  common::Vec3 local;
  // Type 0 leaves the particle where it spawned, plus its travel. Type 1 adds the emitter's
  // current path position. Type 2 keeps the spawn centre but turns offset and travel by the
  // emitter's current rotation. Type 3 does both, following the path and turning.
  switch (e.emitterLinkType) {
    case 0:
      local = Add(spawn.position, d);
      break;
    case 1:
      local = Add(Add(path, spawn.offset), d);
      break;
    case 2:
      local =
          Add(common::Subtract3(spawn.position, spawn.offset), Moved(Add(spawn.offset, d), turn));
      break;
    case 3:
      local = Add(path, Moved(Add(spawn.offset, d), turn));
      break;
    default:
      return false;
  }
  out.world = Moved(local, instance.WorldMatrix());
  // The camera's own axes are the default, and the attitude types below change only what differs
  // from it.
  out.cameraFacing = true;
  out.axisX = camera.right;
  out.axisY = camera.up;
  // A zero direction cannot be normalised into an axis, so such particles keep the camera's axes
  // under types 2 and 3.
  const bool still = spawn.direction.x == 0 && spawn.direction.y == 0 && spawn.direction.z == 0;
  switch (e.attitudeType) {
    case 0:
      out.cameraFacing = false;
      break;
    case 1:
      break;
    case 2:
    case 3: {
      if (still) break;
      // Only the rotation matrix is applied to the direction. The world matrix would bring its
      // translation into what should be a pure direction.
      const common::Vec3 moving =
          Moved(harroengine::Vec3Normalize(spawn.direction), instance.RotationMatrix());
      if (e.attitudeType == 2) {
        // The X axis is at right angles to both the view normal and the movement. Crossing it with
        // the normal again gives a Y axis that follows the movement as far as a quad facing the
        // camera can.
        out.axisX = harroengine::Vec3Normalize(common::CrossProduct3(camera.normal, moving));
        out.axisY = harroengine::Vec3Normalize(common::CrossProduct3(out.axisX, camera.normal));
      } else {
        // Here Y is the true movement direction, not flattened towards the camera. X is set at
        // right angles to it and to the emitter's own direction.
        out.axisY = moving;
        out.axisX = harroengine::Vec3Normalize(
            common::CrossProduct3(harroengine::Vec3Normalize(e.direction), moving));
      }
      break;
    }
    default:
      return false;
  }
  // The spin is kept as three separate angles, and ModelFill builds the matrices from them for
  // each particle.
  out.spin = {ModelLerp(e.spinAngleX, out.life), ModelLerp(e.spinAngleY, out.life),
              ModelLerp(e.spinAngleZ, out.life)};
  // Sizes are blended over life first and then scaled by the emitter's keys: from 1 to 3 at life
  // 0.5 is 2, times values.size. The order of the factors decides the last bit.
  const float size = (e.startSize + (e.endSize - e.startSize) * out.life) * values.size;
  // The value is used as half the width: ModelFill puts the corners at plus and minus this amount,
  // so a value of 2 gives a quad 4 wide.
  out.halfWidth = size * (e.startSizeX + (e.endSizeX - e.startSizeX) * out.life) * values.sizeX;
  out.halfHeight = size * (e.startSizeY + (e.endSizeY - e.startSizeY) * out.life) * values.sizeY;
  // No limit is applied here; ModelDiffuse brings the product into the byte range.
  out.alpha = harroengine::ParticleFade(e, out.age) * values.alpha;
  return true;
}

uint32_t ModelDiffuse(float alpha, bool textureAlpha) {
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and then 127.
  const float scaled = std::trunc(alpha * 255.0f);
  // Both limits are tested before the cast, because converting a float outside the integer's range
  // is undefined. NaN fails both comparisons and ends as 0.
  const uint32_t e = scaled >= 255.0f ? 255u : (scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u);
  // With texture alpha the value goes into the top byte over white, so 127 gives 0x7FFFFFFF.
  // Without it the value is repeated in all four bytes, 0x7F7F7F7F, which darkens the colour as
  // well.
  return textureAlpha ? (e << 24) | 0xFFFFFFu : e * 0x01010101u;
}

void ModelFill(const ModelPlacement& place, const CEmitter& emitter, const common::Vec3& normal,
               uint32_t diffuse, float* out) {
  const float w = place.halfWidth, h = place.halfHeight;
  // The offset counts in half sizes and moves the quad the opposite way. With offset.x = 1 and w =
  // 2 the corners lie at x = -4 and 0, so the particle's position falls on the right edge.
  const float dx = -emitter.offset.x * w, dy = -emitter.offset.y * h;
  const common::Vec3 corners[4] = {
      {dx - w, dy + h, 0}, {dx + w, dy + h, 0}, {dx - w, dy - h, 0}, {dx + w, dy - h, 0}};
  common::Matrix4 spin;
  // With row vectors the corner is spun about Z first, then X, then Y. Another order gives a
  // different pose as soon as two angles are not zero.
  harroengine::MatrixMultiply(harroengine::BuildRotationZMatrix(place.spin.z),
                              harroengine::BuildRotationXMatrix(place.spin.x), spin);
  harroengine::MatrixMultiply(spin, harroengine::BuildRotationYMatrix(place.spin.y), spin);
  common::Vec3 placed[4];
  for (int i = 0; i < 4; ++i) {
    common::Vec3 p = Moved(corners[i], spin);
    // For a quad with view axes only the spun x and y are used and the depth is dropped, so spins
    // about X and Y merely squash it.
    if (place.cameraFacing)
      p = {place.axisX.x * p.x + place.axisY.x * p.y, place.axisX.y * p.x + place.axisY.y * p.y,
           place.axisX.z * p.x + place.axisY.z * p.y};
    placed[i] = Add(p, place.world);
  }
  // Corners run top left, top right, bottom left, bottom right. The triangles 0-1-2 and 1-3-2
  // share the edge between 1 and 2 and turn the same way.
  constexpr int kOrder[6] = {0, 1, 2, 1, 3, 2};
  constexpr float kUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int v = 0; v < 6; ++v) {
    float* vertex = out + v * harroengine::kBillboardVertexFloats;
    const int corner = kOrder[v];
    // Position, normal, a gap for the colour, then the texture coordinates. The 0 in slot 6 only
    // holds the place.
    const float values[9] = {
        placed[corner].x, placed[corner].y, placed[corner].z, normal.x, normal.y, normal.z, 0,
        kUV[corner][0],   kUV[corner][1]};
    std::memcpy(vertex, values, sizeof values);
    // The colour's bits are copied as they are; assigning the integer to a float would convert it
    // to a number instead.
    std::memcpy(&vertex[6], &diffuse, sizeof diffuse);
  }
}

// One loaded texture frame as the sort and the colour see it.
struct Frame {
  // Holds the texture's NameHash, as the fixture's Frames function fills it in; the quads of one
  // emitter are ordered by it.
  uint32_t key = 0;
  bool alpha = false;
};

// The vertex buffer the model expects, or false where the build must fail.
bool ModelBuild(const CParticleEffect& effect, const IEffectInstance& instance, float x,
                const common::Vec3& up, const common::Vec3& right,
                const std::vector<std::vector<Frame>>& frames, std::vector<float>& out) {
  struct Quad {
    size_t emitter;
    uint32_t key;
    std::vector<float> floats;
  };
  std::vector<Quad> quads;
  const CameraVectors camera = harroengine::MakeCameraVectors(up, right);
  for (size_t index = 0; index < effect.emitters.size(); ++index) {
    const CEmitter& e = effect.emitters[index];
    // The keyed values are worked out once per emitter, since they depend on the frame and not on
    // the particle.
    const EmitterFrameValues values = harroengine::EvaluateEmitterAt(e, x);
    libs::MathRandomState random;
    // Each emitter starts again from seed 0, so its particles do not depend on the emitters before
    // it.
    libs::SeedRandom521(0, random);
    for (int32_t c = 0; c < e.count; ++c) {
      // The spawn comes before any skip, so the shared random state passes through each particle
      // in index order, whether or not it is drawn.
      const ParticleSpawn spawn = harroengine::SpawnParticle(e, c, e.count, random);
      ModelPlacement place;
      // The placement is checked before the emitter kind, so an unknown type on an active particle
      // fails the build even for an emitter that draws no billboards.
      if (!ModelPlace(e, spawn, x, instance, values, camera, place)) return false;
      if (!place.active || e.kind != harroengine::kEmitterBillboard) continue;
      const int32_t shown = harroengine::TextureFrameIndex(
          place.age, e.textureAnimeFrames, static_cast<int32_t>(frames[index].size()));
      // A negative index means there is no frame to show, and the particle adds no quad.
      if (shown < 0) continue;
      Quad quad{index, frames[index][shown].key, std::vector<float>(harroengine::kBillboardFloats)};
      ModelFill(place, e, camera.normal, ModelDiffuse(place.alpha, frames[index][shown].alpha),
                quad.floats.data());
      quads.push_back(std::move(quad));
    }
  }
  // Stability matters: quads of the same emitter and texture keep their particle order, which
  // fixes the position of each quad in the buffer.
  std::stable_sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) {
    return a.emitter != b.emitter ? a.emitter < b.emitter : a.key < b.key;
  });
  out.clear();
  for (const Quad& quad : quads) out.insert(out.end(), quad.floats.begin(), quad.floats.end());
  return true;
}

// ---- Random scenes.

class Picker {
 public:
  explicit Picker(uint32_t seed) : generator_(seed) {}
  // The distribution is built anew for each call, so the generator is the only state carried from
  // one pick to the next.
  float Uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(generator_);
  }
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(generator_); }
  template <typename T>
  T OneOf(std::initializer_list<T> values) {
    // The list must not be empty; with no values the upper bound would be -1.
    return values.begin()[Int(0, static_cast<int>(values.size()) - 1)];
  }
  // Mostly an ordinary value; now and then one that meets the edges of float.
  float Value(float low, float high) {
    if (!Chance(0.08)) return Uniform(low, high);
    // These reach signed zero, overflow once multiplied (3e38), a value below the normal float
    // range (1e-40), infinity and NaN.
    return OneOf<float>({0.0f, -0.0f, 1.0f, -1.0f, 3e38f, -3e38f, 1e-40f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()});
  }
  common::Vec3 Vector(float r) { return {Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
  // A turn by random angles, as the engine's matrices make it.
  common::Matrix4 Turn() {
    common::Matrix4 m;
    harroengine::MatrixMultiply(harroengine::BuildRotationYMatrix(Uniform(-180, 180)),
                                harroengine::BuildRotationXMatrix(Uniform(-90, 90)), m);
    harroengine::MatrixMultiply(m, harroengine::BuildRotationZMatrix(Uniform(-180, 180)), m);
    return m;
  }

 private:
  std::mt19937 generator_;
};

std::vector<float> Pair(Picker& pick) {
  // The four kinds are no spin, a constant spin, a spin that changes over life, and extreme
  // values. The constant ones matter because a faster path could treat them apart and must still
  // match to the bit.
  switch (pick.Int(0, 3)) {
    case 0:
      return {0, 0};
    case 1: {
      const float still = pick.Value(-360, 360);
      return {still, still};
    }
    case 2:
      return {pick.Uniform(-720, 720), pick.Uniform(-720, 720)};
    default:
      return {pick.Value(-1e6f, 1e6f), pick.Value(-360, 360)};
  }
}

// The texture frames written for the tests: "t" with two numbered frames, all with
// alpha, and "u" without.
constexpr const char* kFrameNames[] = {"t", "t_01", "t_02"};

CEmitter RandomEmitter(Picker& pick) {
  CEmitter e;
  // One emitter in five is of a kind that draws no billboards. It must add no quads, yet its
  // particles still go through placement.
  e.kind = pick.Chance(0.8)
               ? harroengine::kEmitterBillboard
               : pick.OneOf<int32_t>({harroengine::kEmitterPolygon, harroengine::kEmitterCamera,
                                      harroengine::kEmitterCameraShake});
  e.count = pick.Int(0, 12);
  e.childFrames = pick.Chance(0.3) ? 0 : pick.Int(1, 60);
  e.moveType = pick.Int(0, 1);
  int32_t frame = 0;
  for (int k = pick.Int(0, 3); k > 0; --k) {
    // The step can be 0, so position keys come in rising order with two sharing a frame now and
    // then. The tracks below pick their frames freely and may be out of order.
    frame += pick.Int(0, 20);
    e.positionKeys.push_back({frame,
                              pick.Int(0, 2),
                              {pick.Uniform(-5, 5), pick.Uniform(-5, 5), pick.Uniform(-5, 5),
                               pick.Uniform(0, 3), pick.Uniform(-180, 180)}});
  }
  for (auto* track : {&e.sizeKeys, &e.sizeXKeys, &e.sizeYKeys}) {
    for (int k = pick.Int(0, 2); k > 0; --k)
      track->push_back({pick.Int(0, 40), pick.Int(0, 2), {pick.Value(0, 3)}});
  }
  for (int k = pick.Int(0, 2); k > 0; --k)
    e.rotationKeys.push_back(
        {pick.Int(0, 40),
         pick.Int(0, 2),
         {pick.Uniform(-180, 180), pick.Uniform(-180, 180), pick.Uniform(-180, 180)}});
  for (int k = pick.Int(0, 2); k > 0; --k)
    e.alphaKeys.push_back(
        {pick.Int(0, 40), pick.Int(0, 2), harroengine::CFrameMulAlpha(pick.Uniform(0, 1.5f))});
  e.spawnPositionType = pick.Int(0, 2);
  e.spawnDistance = pick.Uniform(0, 2);
  e.directionType = pick.Int(0, 6);
  e.direction = pick.Chance(0.1) ? common::Vec3{0, 0, 0} : pick.Vector(1);
  e.directionAngle = pick.Chance(0.5) ? 0 : pick.Uniform(0, 90);
  // Type 4 lies outside the known attitudes and -1 below outside the known links. They are kept
  // rare so that most scenes still build.
  e.attitudeType = pick.Chance(0.03) ? 4 : pick.Int(0, 3);
  e.emitterLinkType = pick.Chance(0.03) ? -1 : pick.Int(0, 3);
  e.speed = pick.Uniform(0, 10);
  e.acceleration = pick.Uniform(-5, 5);
  e.moveDistance = pick.Chance(0.5) ? 0 : pick.Uniform(-4, 4);
  e.moveCurve = pick.OneOf<float>({1, 2, -2, 0.5f});
  e.freeFall = pick.Chance(0.3);
  e.mass = pick.Chance(0.5) ? 0 : pick.Uniform(0.5f, 3);
  e.airResistance = pick.Chance(0.5) ? 0 : pick.Uniform(0.1f, 2);
  e.alphaFadeInFrames = pick.Chance(0.5) ? 0 : pick.Uniform(0, 20);
  e.alphaFadeOutFrames = pick.Chance(0.5) ? 0 : pick.Uniform(0, 20);
  // Offsets of 1 and -1 put an edge of the quad exactly on the particle, where sums cancel to
  // zero.
  e.offset = {pick.OneOf<float>({0, 1, -1, 0.5f, pick.Value(-2, 2)}),
              pick.OneOf<float>({0, 1, -1, 0.5f, pick.Value(-2, 2)}), 0};
  e.spinAngleX = Pair(pick);
  e.spinAngleY = Pair(pick);
  e.spinAngleZ = Pair(pick);
  e.startSize = pick.Value(0, 3);
  e.endSize = pick.Value(0, 3);
  e.startSizeX = pick.Value(0, 2);
  e.endSizeX = pick.Value(0, 2);
  e.startSizeY = pick.Value(0, 2);
  e.endSizeY = pick.Value(0, 2);
  e.textureAnimeFrames = pick.OneOf<float>({1, 2.5f, 0.5f, 0, -1});
  // The "u" texture has no alpha channel and so takes the other branch of the colour calculation.
  if (pick.Chance(0.2)) {
    e.textures[0] = "u";
  } else {
    const int frames = pick.Int(1, 3);
    for (int slot = 0; slot < frames; ++slot) e.textures[slot] = kFrameNames[slot];
  }
  if (pick.Chance(0.05)) e.textures[0].clear();  // the slots after it still count
  e.blendType = pick.Int(0, 1);
  e.frameReference = pick.Chance(0.2) ? 1 : 0;
  if (pick.Chance(0.2)) {
    // Standing at the origin with no size: every corner is a zero, and its sign is
    // all that tells the ways of summing apart.
    e.positionKeys.clear();
    e.spawnPositionType = 0;
    e.speed = e.acceleration = e.moveDistance = 0;
    e.freeFall = false;
    e.startSize = pick.OneOf<float>({0, -0.0f, 1});
    e.endSize = pick.OneOf<float>({0, -0.0f, 1});
    e.startSizeX = pick.OneOf<float>({0, -0.0f, 1});
  }
  return e;
}

void RandomInstance(Picker& pick, MovedInstance& instance) {
  // In the first, second and last kinds of world matrix this rotation is unrelated to the world,
  // so mixing up the two matrices gives a visible difference.
  instance.rotation = pick.Turn();
  switch (pick.Int(0, 3)) {
    case 0:
      instance.world = common::MatrixIdentity();
      break;
    case 1:
      instance.world = common::MatrixTranslation({pick.Value(-9, 9), 0, -0.0f});
      break;
    case 2: {
      const float scale = pick.Uniform(0.25f, 4);
      // A uniform scale, then the rotation, then the move: with row vectors the left matrix acts
      // first.
      common::Matrix4 m{{scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1}};
      harroengine::MatrixMultiply(m, instance.rotation, m);
      harroengine::MatrixMultiply(m, common::MatrixTranslation(pick.Vector(20)), m);
      instance.world = m;
      break;
    }
    default:  // a projection: w differs from 1 and the transform divides, by a
              // negative w too, which turns a +0 into -0
      instance.world = pick.Turn();
      instance.world.at(0, 3) = pick.Uniform(-0.2f, 0.2f);
      instance.world.at(2, 3) = pick.Uniform(0.1f, 0.5f);
      instance.world.at(3, 3) = pick.Uniform(0.5f, 2) * pick.OneOf<float>({1, -1});
      break;
  }
  instance.motionState = pick.Int(0, 1);
  instance.targetFrame = pick.Uniform(-5, 60);
}

// Equal to the bit, or NaN both.
::testing::AssertionResult SameFloats(const std::vector<float>& want, const float* got,
                                      size_t count) {
  // The sizes are settled first. After that a count of 0 skips the loop, which is what lets Agree
  // pass a null pointer for an empty build.
  if (want.size() != count)
    return ::testing::AssertionFailure() << want.size() << " floats wanted, " << count << " built";
  for (size_t i = 0; i < count; ++i) {
    uint32_t a = 0, b = 0;
    // The bits are compared because == would take 0 and -0 as equal. NaN is allowed with any bits,
    // since its payload depends on how the sum was formed.
    std::memcpy(&a, &want[i], sizeof a);
    std::memcpy(&b, &got[i], sizeof b);
    if (a == b || (std::isnan(want[i]) && std::isnan(got[i]))) continue;
    return ::testing::AssertionFailure()
           << "float " << i << " (billboard " << i / harroengine::kBillboardFloats << ", vertex "
           << i % harroengine::kBillboardFloats / harroengine::kBillboardVertexFloats
           << "): wanted " << want[i] << " (0x" << std::hex << a << "), built " << got[i] << " (0x"
           << b << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace billboardmodel

class BillboardPlacementTest : public effecttest::EffectViewTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the images are written and before cache_ is used.
    EffectViewTest::SetUp();
    for (const char* name : billboardmodel::kFrameNames)
      Png(std::string("fx/") + name + ".png", true);
    Png("fx/u.png", false);
  }
  // Each emitter's loaded frames, in slot order.
  std::vector<std::vector<billboardmodel::Frame>> Frames(
      const harroengine::CParticleEffect& effect) {
    std::vector<std::vector<billboardmodel::Frame>> frames;
    for (const harroengine::CEmitter& e : effect.emitters) {
      // One list is added per emitter even if it stays empty, because ModelBuild looks the frames
      // up by emitter index.
      frames.emplace_back();
      for (int32_t slot = 0; slot < harroengine::kEmitterTextureSlots; ++slot) {
        const std::string name = e.GetTextureName(slot);
        // Empty slots are skipped without a gap: with slot 0 cleared, the texture in slot 1
        // becomes frame 0.
        if (name.empty()) continue;
        harroengine::CTextureCacheEntry* entry = cache_->GetTexture("fx\\" + name + ".png", true);
        EXPECT_NE(entry, nullptr) << name;
        if (entry == nullptr) continue;
        frames.back().push_back({entry->NameHash(), entry->HasAlphaChannel()});
        // The name hash and alpha flag have been copied by now, so the reference got from the
        // cache can be given back.
        entry->Release();
      }
    }
    return frames;
  }
  // Builds the view and the model alike; true when they agree.
  ::testing::AssertionResult Agree(const harroengine::IEffectInstance& instance, float frame,
                                   const common::Vec3& up, const common::Vec3& right) {
    const harroengine::CParticleEffect& effect = *instance.Effect();
    std::vector<float> want;
    const bool wanted =
        billboardmodel::ModelBuild(effect, instance, frame, up, right, Frames(effect), want);
    const bool built = view_->Build(instance, frame, up, right, common::MatrixIdentity(),
                                    common::MatrixIdentity(), engine_);
    // Both sides must agree on failure too. When both fail there is no buffer to compare, and that
    // counts as a match.
    if (wanted != built)
      return ::testing::AssertionFailure() << "the model " << (wanted ? "builds" : "fails")
                                           << ", the view " << (built ? "builds" : "fails");
    if (!built) return ::testing::AssertionSuccess();
    const size_t floats = view_->BillboardCount() * harroengine::kBillboardFloats;
    // With no billboards the buffer is not touched, and the comparison only confirms that the
    // model wants none either.
    if (floats == 0) return billboardmodel::SameFloats(want, nullptr, 0);
    const auto* got = static_cast<const float*>(view_->VertexBuffer()->Lock());
    ::testing::AssertionResult same = billboardmodel::SameFloats(want, got, floats);
    view_->VertexBuffer()->Unlock();
    return same;
  }
  // A fresh view of the effect.
  bool Load(const harroengine::CParticleEffect* effect) {
    // The previous view is released here, so each scene starts from a new one and nothing built
    // earlier can carry over.
    if (view_ != nullptr) view_->Release();
    view_ = new harroengine::CParticleEffectView();
    view_->SetTextureCache(cache_.get());
    return view_->Load(effect, engine_) && view_->CreateDeviceObjects(engine_);
  }
};

TEST_F(BillboardPlacementTest, EveryVertexIsThePlainPlacementsToTheBit) {
  int drawn = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // The seed alone decides the whole scene, so the seed and round in a failure message are
    // enough to repeat it.
    billboardmodel::Picker pick(seed);
    testsupport::EffectRef effect("fx");
    for (int e = pick.Int(1, 4); e > 0; --e)
      effect->emitters.push_back(billboardmodel::RandomEmitter(pick));
    billboardmodel::MovedInstance instance;
    instance.effect = effect.get();
    billboardmodel::RandomInstance(pick, instance);
    ASSERT_TRUE(Load(effect.get())) << "seed " << seed;
    // A camera turned anyway, now and then with up and right not at right angles.
    for (int round = 0; round < 3; ++round) {
      const common::Matrix4 camera = pick.Turn();
      // Row 1 of the turned matrix serves as the up vector and row 0 as right, which makes them
      // unit length and at right angles unless up is replaced below.
      common::Vec3 up{camera.at(1, 0), camera.at(1, 1), camera.at(1, 2)};
      const common::Vec3 right{camera.at(0, 0), camera.at(0, 1), camera.at(0, 2)};
      if (pick.Chance(0.2)) up = pick.Vector(1);
      // Half of the frames are multiples of 0.5 from -2.5 to 40, so they often land exactly on a
      // key or a spawn frame, where the comparisons tip over.
      const float frame =
          pick.Chance(0.5) ? static_cast<float>(pick.Int(-5, 80)) / 2 : pick.Uniform(-5, 80);
      ASSERT_TRUE(Agree(instance, frame, up, right)) << "seed " << seed << ", round " << round;
      drawn += static_cast<int>(view_->BillboardCount());
    }
    failed += effect->emitters[0].attitudeType == 4 ? 1 : 0;
  }
  // The scenes drew plenty, and some builds failed on a bad type.
  EXPECT_GT(drawn, 2000);
  EXPECT_GT(failed, 0);
}

// Zero particles build and draw nothing; the most an effect may have builds every one
// of them into one buffer; one more is refused at load with the limit named.
TEST_F(BillboardPlacementTest, NoParticlesAndTheMostAnEffectMayHave) {
  const common::Vec3 up{0, 1, 0}, right{1, 0, 0};
  billboardmodel::MovedInstance instance;
  {
    testsupport::EffectRef none("fx");
    // A count of 0 and a negative one both mean no particles; the -3 must not lower the total
    // either.
    ASSERT_TRUE(
        none.ParseUtf8("オブジェクト a = { テクスチャ = t 個数 = 0 }"
                       "オブジェクト b = { テクスチャ = u 個数 = -3 }"));
    ASSERT_TRUE(Load(none.get()));
    EXPECT_EQ(view_->ParticleCount(), 0u);
    instance.effect = none.get();
    ASSERT_TRUE(Agree(instance, 3, up, right));
    EXPECT_EQ(view_->BillboardCount(), 0u);
    bool answer = false;
    EXPECT_TRUE(DrawPass(6, answer).empty());
    // Drawing with nothing to show is still a success, only without any recorded calls.
    EXPECT_TRUE(answer);
  }
  constexpr int32_t kLimit = harroengine::CParticleEffect::kParticleLimit;
  testsupport::EffectRef most("fx");
  // The limit is split between two emitters as kLimit - kLimit / 4 and kLimit / 4, which adds up
  // exactly even when the limit is not a multiple of 4. Child frames of 0 in the first emitter
  // also exercise the branch that leaves life at 0.
  ASSERT_TRUE(most.ParseUtf8(
      "オブジェクト a = { テクスチャ = t 個数 = " + std::to_string(kLimit - kLimit / 4) +
      " 子フレーム = 0 速度 = 2 Ｚ軸自転角度 = 0, 90 }"
      "オブジェクト b = { テクスチャ = u 個数 = " +
      std::to_string(kLimit / 4) + " 姿勢タイプ = 移動方向 }"));
  ASSERT_TRUE(Load(most.get()));
  EXPECT_EQ(view_->ParticleCount(), static_cast<size_t>(kLimit));
  // The instance still points at the first effect, whose scope has ended, so it must be set again
  // before the next build.
  instance.effect = most.get();
  ASSERT_TRUE(Agree(instance, 7.5f, up, right));
  EXPECT_EQ(view_->BillboardCount(), static_cast<size_t>(kLimit));
  // Each quad takes six vertices, two separate triangles with no shared corners.
  EXPECT_EQ(view_->VertexBuffer()->GetVertexCount(), 6 * kLimit);

  // Messages from the loads above are taken out first, so that the final comparison sees only the
  // refusal.
  TakeMessages();
  // The effect now holds kLimit + 1 particles. The count is checked by the Load below, on a second
  // view, and view_ is not loaded again.
  most->emitters[1].count += 1;
  harroengine::CParticleEffectView* over = new harroengine::CParticleEffectView();
  over->SetTextureCache(cache_.get());
  EXPECT_FALSE(over->Load(most.get(), engine_));
  // A refused load must leave no particle count behind.
  EXPECT_EQ(over->ParticleCount(), 0u);
  over->Release();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kFxTooManyParticles, kLimit, "fx")});
}

}  // namespace
