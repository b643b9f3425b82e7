#include "engine3d/particles/particle_simulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

namespace {

namespace msg = messages::engine3d;

constexpr float kFallGravity = 9.80665f;
constexpr int kRandomTries = 100;

common::Vec3 AddVec(const common::Vec3& a, const common::Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
common::Vec3 ScaleVec(const common::Vec3& a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
common::Vec3 Transformed(common::Vec3 p, const common::Matrix4& m) {
  Vec3TransformCoord(p, m);
  return p;
}

float Uniform(libs::MathRandomState& random) {
  return libs::NextRandom521Float(random);
}

// Follows the cube, not the sphere: content is tuned to it.
common::Vec3 RandomUnit(libs::MathRandomState& random) {
  const float a = Uniform(random), b = Uniform(random), c = Uniform(random);
  return Vec3Normalize({a - 0.5f, b - 0.5f, c - 0.5f});
}

common::Vec3 RandomInBall(float r, libs::MathRandomState& random) {
  for (int i = 0; i < kRandomTries; ++i) {
    const float a = 2 * Uniform(random) - 1, b = 2 * Uniform(random) - 1,
                c = 2 * Uniform(random) - 1;
    if (a * a + b * b + c * c <= 1) return {a * r, b * r, c * r};
  }
  return {r, 0, 0};
}

common::Vec3 RandomInDisc(float r, libs::MathRandomState& random) {
  for (int i = 0; i < kRandomTries; ++i) {
    const float a = 2 * Uniform(random) - 1, b = 2 * Uniform(random) - 1;
    if (a * a + b * b <= 1) return {a * r, 0, b * r};
  }
  return {r, 0, 0};
}

common::Vec3 RandomInCone(const common::Vec3& axis, float degrees, libs::MathRandomState& random) {
  if (degrees <= 0) return axis;
  const float limit = std::cos(degrees * 3.1415927f / 180.0f);
  for (int i = 0; i < kRandomTries; ++i) {
    const common::Vec3 v = RandomUnit(random);
    if (common::DotProduct3(v, axis) >= limit) return v;
  }
  return axis;
}

common::Vec3 SpawnDirection(const CEmitter& e, float spawnFrame, libs::MathRandomState& random) {
  switch (e.directionType) {
    case 1:
      return RandomInCone(Vec3Normalize(e.direction), e.directionAngle, random);
    case 2:
      return RandomInCone(e.GetMoveDirection(spawnFrame), e.directionAngle, random);
    case 3:
      return RandomInCone(ScaleVec(e.GetMoveDirection(spawnFrame), -1), e.directionAngle, random);
    case 4:
      return Transformed(Vec3Normalize(e.direction),
                         common::MatrixFromQuaternion(
                             EvaluateRotationTrack(e.moveType, e.rotationKeys, spawnFrame)));
    case 5: {
      const common::Vec3 q = RandomUnit(random);
      return Vec3Normalize(common::CrossProduct3(Vec3Normalize(e.direction), q));
    }
    default:
      return RandomUnit(random);
  }
}

}  // namespace

float ParticleTravel(const CEmitter& e, float age, float life) {
  const float T = age * 30.0f / 1000.0f;
  float limited = T;
  if (e.acceleration < 0) {
    // A decelerating particle stops where its speed reaches zero.
    const float h = -e.speed / e.acceleration;
    if (h < T) limited = h;
  }
  float s = limited * e.speed + e.acceleration * limited * limited * 0.5f;
  if (e.moveDistance != 0) {
    float w = life;
    if (e.moveCurve > 1)
      w = std::pow(life, e.moveCurve);
    else if (e.moveCurve < -1)
      w = 1 - std::pow(1 - life, -e.moveCurve);
    s += e.moveDistance * w;
  }
  return s;
}

float ParticleFall(const CEmitter& e, float age) {
  const float T = age * 30.0f / 1000.0f;
  const float m = e.mass, k = e.airResistance;
  if (m != 0 && k != 0) return (T - (1 - std::exp(-k * T / m)) * m / k) * (m * kFallGravity / k);
  return kFallGravity * T * T * 0.5f;
}

float ParticleFade(const CEmitter& e, float age) {
  float fade = 1.0f;
  if (e.alphaFadeInFrames != 0 && e.alphaFadeInFrames > age)
    fade = age / e.alphaFadeInFrames;
  else if (e.alphaFadeOutFrames == 0)
    fade = 1.0f;
  else if (age >= static_cast<float>(e.childFrames) - e.alphaFadeOutFrames)
    fade = (static_cast<float>(e.childFrames) - age) / e.alphaFadeOutFrames;
  return std::clamp(fade, 0.0f, 1.0f);
}

namespace {

float Lerp(const float pair[2], float t) {
  return pair[0] + (pair[1] - pair[0]) * t;
}

}  // namespace

EmitterFrameValues EvaluateEmitterAt(const CEmitter& e, float frame) {
  EmitterFrameValues v;
  v.position = e.GetPosition(frame);
  v.size = EvaluateSizeTrack(e.sizeKeys, frame).value;
  v.sizeX = EvaluateSizeTrack(e.sizeXKeys, frame).value;
  v.sizeY = EvaluateSizeTrack(e.sizeYKeys, frame).value;
  v.alpha = EvalMulAlphaKeys(e.alphaKeys, frame).alpha;
  v.rotation = EvaluateRotationTrack(0, e.rotationKeys, frame);
  return v;
}

CameraVectors MakeCameraVectors(const common::Vec3& up, const common::Vec3& right) {
  return {up, right, Vec3Normalize(common::CrossProduct3(up, right))};
}

ParticleSpawn SpawnParticle(const CEmitter& e, int32_t c, int32_t n,
                            libs::MathRandomState& random) {
  ParticleSpawn s;
  const float f = n > 1 ? static_cast<float>(c) / static_cast<float>(n - 1) : 0.0f;
  const float first =
      e.positionKeys.empty() ? 0.0f : static_cast<float>(e.positionKeys.front().frame);
  const float last =
      e.positionKeys.empty() ? 0.0f : static_cast<float>(e.positionKeys.back().frame);
  s.spawnFrame = first + (last - first) * f;
  s.endFrame = s.spawnFrame + static_cast<float>(e.childFrames);
  const CEmitterPos p = e.GetPosition(s.spawnFrame);
  s.offset = Transformed({p.radius, 0, 0}, BuildRotationYMatrix(p.angle));
  if (e.spawnPositionType == 1) s.offset = AddVec(s.offset, RandomInBall(e.spawnDistance, random));
  if (e.spawnPositionType == 2) s.offset = AddVec(s.offset, RandomInDisc(e.spawnDistance, random));
  s.position = AddVec({p.x, p.y, p.z}, s.offset);
  s.direction = SpawnDirection(e, s.spawnFrame, random);
  s.unitDirection = Vec3Normalize(s.direction);
  // Only advances the generator: the next particle's draws follow it.
  libs::NextRandom521(random);
  return s;
}

float EffectiveFrame(const CEmitter& e, float x, const IEffectInstance& instance) {
  if (e.frameReference != 1 || instance.MotionState() == 0) return x;
  return instance.TargetFrame(e.frameReferenceTargets.empty() ? -1 : e.frameReferenceTargets[0]);
}

bool ParticleActive(const CEmitter& e, const ParticleSpawn& spawn, float frame) {
  if (e.kind > kEmitterCameraShake) return false;
  return e.childFrames == 0 || !(spawn.spawnFrame > frame || frame >= spawn.endFrame);
}

PlacementScene MakePlacementScene(const IEffectInstance& instance, const CameraVectors& camera) {
  return {instance.WorldMatrix(), instance.RotationMatrix(), camera};
}

EmitterFrame MakeEmitterFrame(const CEmitter& e, float x, const IEffectInstance& instance,
                              const EmitterFrameValues& values) {
  EmitterFrame f;
  f.emitter = &e;
  f.frame = EffectiveFrame(e, x, instance);
  f.values = values;
  f.path = {values.position.x, values.position.y, values.position.z};
  f.turn = common::MatrixFromQuaternion(values.rotation);
  f.unitDirection = Vec3Normalize(e.direction);
  const std::vector<float>* pairs[3] = {&e.spinAngleX, &e.spinAngleY, &e.spinAngleZ};
  float* spins[3] = {f.spinX, f.spinY, f.spinZ};
  for (int axis = 0; axis < 3; ++axis) {
    // The format keeps two values; a pair made short in memory spins by what it has.
    for (size_t k = 0; k < 2; ++k) spins[axis][k] = k < pairs[axis]->size() ? (*pairs[axis])[k] : 0;
  }
  return f;
}

bool PlaceParticle(const EmitterFrame& frame, const PlacementScene& scene,
                   const ParticleSpawn& spawn, ParticlePlacement& out) {
  const CEmitter& e = *frame.emitter;
  const float F = frame.frame;
  out.age = F - spawn.spawnFrame;
  out.active = ParticleActive(e, spawn, F);
  if (!out.active) return true;
  out.life =
      e.childFrames <= 0
          ? 0.0f
          : std::clamp((F - spawn.spawnFrame) / static_cast<float>(e.childFrames), 0.0f, 1.0f);
  common::Vec3 d = ScaleVec(spawn.direction, ParticleTravel(e, out.age, out.life));
  if (e.freeFall) d.y -= ParticleFall(e, out.age);

  common::Vec3 local;
  switch (e.emitterLinkType) {
    case 0:
      local = AddVec(spawn.position, d);
      break;
    case 1:
      local = AddVec(AddVec(frame.path, spawn.offset), d);
      break;
    case 2:
      local = AddVec(common::Subtract3(spawn.position, spawn.offset),
                     Transformed(AddVec(spawn.offset, d), frame.turn));
      break;
    case 3:
      local = AddVec(frame.path, Transformed(AddVec(spawn.offset, d), frame.turn));
      break;
    default:
      return false;
  }
  out.world = Transformed(local, scene.world);

  out.cameraFacing = true;
  out.axisX = scene.camera.right;
  out.axisY = scene.camera.up;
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
      const common::Vec3 moving = Transformed(spawn.unitDirection, scene.rotation);
      if (e.attitudeType == 2) {
        out.axisX = Vec3Normalize(common::CrossProduct3(scene.camera.normal, moving));
        out.axisY = Vec3Normalize(common::CrossProduct3(out.axisX, scene.camera.normal));
      } else {
        out.axisY = moving;
        out.axisX = Vec3Normalize(common::CrossProduct3(frame.unitDirection, moving));
      }
      break;
    }
    default:
      return false;
  }

  out.spin = {Lerp(frame.spinX, out.life), Lerp(frame.spinY, out.life),
              Lerp(frame.spinZ, out.life)};
  const EmitterFrameValues& values = frame.values;
  out.size = (e.startSize + (e.endSize - e.startSize) * out.life) * values.size;
  out.halfWidth = out.size * (e.startSizeX + (e.endSizeX - e.startSizeX) * out.life) * values.sizeX;
  out.halfHeight =
      out.size * (e.startSizeY + (e.endSizeY - e.startSizeY) * out.life) * values.sizeY;
  out.alpha = ParticleFade(e, out.age) * values.alpha;
  return true;
}

void SpinTable::Learn(int axis, float degrees, uint32_t bits) {
  RotationCosSin(degrees, cos_[axis], sin_[axis]);
  angle_[axis] = bits;
  known_[axis] = true;
}

void PlaceBillboardCorners(const ParticlePlacement& place, const common::Vec3& offset,
                           SpinTable& spins, BillboardCorners& out) {
  const float w = place.halfWidth, h = place.halfHeight;
  const float dx = -offset.x * w, dy = -offset.y * h;
  const float left = dx - w, right = dx + w, top = dy + h, bottom = dy - h;
  float cx, sx, cy, sy, cz, sz;
  spins.CosSin(0, place.spin.x, cx, sx);
  spins.CosSin(1, place.spin.y, cy, sy);
  spins.CosSin(2, place.spin.z, cz, sz);
  // In the rows of the product Z x X x Y that a corner's x and y meet, only these
  // products are not zero by the matrices' shape; a corner's z of 0 and w of 1 meet
  // the rest, and w stays exactly 1 while the corner is finite. The zero products the
  // full sums add can only make a sum of zero +0: the one "+ 0.0f" per coordinate below
  // does the same.
  const float a00 = cz, a01 = sz * cx, a02 = sz * sx;
  const float a10 = -sz, a11 = cz * cx, a12 = cz * sx;
  const float m00 = a00 * cy + a02 * sy, m01 = a01, m02 = a00 * -sy + a02 * cy;
  const float m10 = a10 * cy + a12 * sy, m11 = a11, m12 = a10 * -sy + a12 * cy;

  // The four corners side by side, each in its own lane.
  using Float4 = float __attribute__((vector_size(16)));
  const Float4 xs{left, right, left, right}, ys{top, top, bottom, bottom};
  Float4 px = (xs * m00 + ys * m10) + 0.0f;
  Float4 py = (xs * m01 + ys * m11) + 0.0f;
  Float4 pz = (xs * m02 + ys * m12) + 0.0f;
  if (!(std::isfinite(left) && std::isfinite(right) && std::isfinite(top) &&
        std::isfinite(bottom))) {
    // An endless corner makes w = 0 * inf, NaN, and so a point of NaN.
    for (int i = 0; i < 4; ++i) {
      if (std::isfinite(xs[i]) && std::isfinite(ys[i])) continue;
      px[i] = py[i] = pz[i] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  if (place.cameraFacing) {
    const common::Vec3 &ax = place.axisX, &ay = place.axisY;
    const Float4 fx = ax.x * px + ay.x * py, fy = ax.y * px + ay.y * py, fz = ax.z * px + ay.z * py;
    px = fx;
    py = fy;
    pz = fz;
  }
  px += place.world.x;
  py += place.world.y;
  pz += place.world.z;
  std::memcpy(out.x, &px, sizeof out.x);
  std::memcpy(out.y, &py, sizeof out.y);
  std::memcpy(out.z, &pz, sizeof out.z);
}

int32_t TextureFrameIndex(float age, float framesPerTexture, int32_t textureCount) {
  // A length of zero or less would divide by it or count backwards: not drawn.
  if (textureCount <= 0 || !(framesPerTexture > 0)) return -1;
  const float steps = std::trunc(std::max(age, 0.0f) / framesPerTexture);
  if (!(steps < 2147483647.0f)) return 0;
  return static_cast<int32_t>(steps) % textureCount;
}

int64_t CountParticles(const CParticleEffect& effect) {
  int64_t total = 0;
  for (const CEmitter& e : effect.emitters) total += std::max(e.count, 0);
  if (total <= CParticleEffect::kParticleLimit) return total;
  ReportEngineError(msg::kFxTooManyParticles, CParticleEffect::kParticleLimit,
                    common::ShownPath(effect.name).c_str());
  return -1;
}

bool SimulateEffect(const CParticleEffect& effect, float frame, std::vector<ParticleState>& out) {
  out.clear();
  if (CountParticles(effect) < 0) return false;
  CStillEffectInstance instance;
  instance.frame = frame;
  const PlacementScene scene =
      MakePlacementScene(instance, MakeCameraVectors({0, 1, 0}, {1, 0, 0}));
  for (size_t index = 0; index < effect.emitters.size(); ++index) {
    const CEmitter& e = effect.emitters[index];
    if (e.kind > kEmitterCameraShake) return false;
    libs::MathRandomState random;
    libs::SeedRandom521(0, random);
    int32_t textures = 0;
    while (textures < kEmitterTextureSlots && !e.GetTextureName(textures).empty()) ++textures;
    const EmitterFrame values = MakeEmitterFrame(e, frame, instance, EvaluateEmitterAt(e, frame));
    for (int32_t c = 0; c < e.count; ++c) {
      const ParticleSpawn spawn = SpawnParticle(e, c, e.count, random);
      ParticlePlacement place;
      if (!PlaceParticle(values, scene, spawn, place)) return false;
      ParticleState s;
      s.emitter = static_cast<int32_t>(index);
      s.number = c;
      s.active = place.active;
      s.spawnFrame = spawn.spawnFrame;
      if (place.active) {
        s.world = place.world;
        s.size = place.size;
        s.alpha = place.alpha;
        if (e.kind == kEmitterBillboard)
          s.frameIndex = TextureFrameIndex(place.age, e.textureAnimeFrames, textures);
      }
      out.push_back(s);
    }
  }
  return true;
}

}  // namespace harroengine
