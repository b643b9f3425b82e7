// One particle's life as a pure function of the frame: what is drawn at its birth
// (spawn frame, offset, direction, all randomness) and where it stands, how big and
// how opaque it is at any frame. Nothing is integrated from frame to frame, so an
// effect can be shown at any frame, forwards or backwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/particles/particle_effect.h"
#include "libs/random521.h"

namespace harroengine {

// What a particle reads of the scene instance that shows its effect.
class IEffectInstance {
 public:
  // The loaders hold the instance they build for while their worker runs.
  virtual int32_t AddInstanceRef() = 0;
  virtual int32_t ReleaseInstanceRef() = 0;
  // Null when the instance holds no effect.
  virtual const CParticleEffect* Effect() const = 0;
  virtual common::Vec3 Position() const = 0;
  // Heading (about Y), pitch (about X) and bank (about Z), in degrees.
  virtual common::Vec3 Angles() const = 0;
  virtual common::Vec3 Scale() const = 0;
  virtual common::Matrix4 WorldMatrix() const = 0;
  virtual common::Matrix4 RotationMatrix() const = 0;
  virtual float MotionFrame() const = 0;
  // Motion state 0 is stopped.
  virtual int32_t MotionState() const = 0;
  // The motion frame of the instance in a target slot; 0 when the slot names none or
  // when that instance blends motions.
  virtual float TargetFrame(int32_t slot) const = 0;
  virtual float SoftFogEdgeLength() const = 0;

 protected:
  ~IEffectInstance() = default;
};

// A still instance at the origin: the effect in its own space.
class CStillEffectInstance final : public IEffectInstance {
 public:
  // Owned by its creator; never freed through these.
  int32_t AddInstanceRef() override { return 1; }
  int32_t ReleaseInstanceRef() override { return 1; }
  const CParticleEffect* Effect() const override { return effect; }
  common::Vec3 Position() const override { return {0, 0, 0}; }
  common::Vec3 Angles() const override { return {0, 0, 0}; }
  common::Vec3 Scale() const override { return {1, 1, 1}; }
  common::Matrix4 WorldMatrix() const override { return common::MatrixIdentity(); }
  common::Matrix4 RotationMatrix() const override { return common::MatrixIdentity(); }
  float MotionFrame() const override { return frame; }
  int32_t MotionState() const override { return 0; }
  float TargetFrame(int32_t) const override { return 0.0f; }
  float SoftFogEdgeLength() const override { return 0.0f; }

  const CParticleEffect* effect = nullptr;
  float frame = 0.0f;
};

// An emitter's tracks evaluated once per frame for all its particles.
struct EmitterFrameValues {
  CEmitterPos position;
  float size = 1.0f, sizeX = 1.0f, sizeY = 1.0f, alpha = 1.0f;
  common::Quaternion rotation{0, 0, 0, 1};  // straight evaluation, whatever the move type
};
EmitterFrameValues EvaluateEmitterAt(const CEmitter& emitter, float frame);

// The camera's up and right, and n = their cross product made unit.
struct CameraVectors {
  common::Vec3 up{0, 1, 0};
  common::Vec3 right{1, 0, 0};
  common::Vec3 normal{0, 0, -1};
};
CameraVectors MakeCameraVectors(const common::Vec3& up, const common::Vec3& right);

// Fixed at birth.
struct ParticleSpawn {
  float spawnFrame = 0.0f;
  float endFrame = 0.0f;
  common::Vec3 position{0, 0, 0};  // path point + offset, in effect space
  common::Vec3 offset{0, 0, 0};
  common::Vec3 direction{0, 0, 0};      // unit, or zero
  common::Vec3 unitDirection{0, 0, 0};  // direction made unit once more, as attitudes take it
};

// Particle c of n of the emitter; draws from `random` in the order the format's
// content is tuned to.
ParticleSpawn SpawnParticle(const CEmitter& emitter, int32_t c, int32_t n,
                            libs::MathRandomState& random);

// The state at one frame.
struct ParticlePlacement {
  bool active = false;
  float age = 0.0f;
  float life = 0.0f;  // 0 to 1 over childFrames
  common::Vec3 world{0, 0, 0};
  bool cameraFacing = false;
  common::Vec3 axisX{1, 0, 0}, axisY{0, 1, 0};
  common::Vec3 spin{0, 0, 0};
  float size = 0.0f;
  float halfWidth = 0.0f, halfHeight = 0.0f;
  float alpha = 0.0f;
};

// The instance and the camera as every particle of a frame sees them, read once.
struct PlacementScene {
  common::Matrix4 world = common::MatrixIdentity();
  common::Matrix4 rotation = common::MatrixIdentity();
  CameraVectors camera;
};
PlacementScene MakePlacementScene(const IEffectInstance& instance, const CameraVectors& camera);

// What the particles of one emitter share at one frame, worked out once for them all.
struct EmitterFrame {
  const CEmitter* emitter = nullptr;
  float frame = 0.0f;  // the effective frame
  EmitterFrameValues values;
  common::Vec3 path{0, 0, 0};
  common::Matrix4 turn = common::MatrixIdentity();  // values.rotation as a matrix
  common::Vec3 unitDirection{0, 0, 0};              // the emitter's direction made unit
  float spinX[2] = {0, 0}, spinY[2] = {0, 0}, spinZ[2] = {0, 0};
};
// `emitter` is borrowed and must outlive the frame.
EmitterFrame MakeEmitterFrame(const CEmitter& emitter, float x, const IEffectInstance& instance,
                              const EmitterFrameValues& values);

// False for a link or attitude type outside 0..3 on an active particle.
bool PlaceParticle(const EmitterFrame& frame, const PlacementScene& scene,
                   const ParticleSpawn& spawn, ParticlePlacement& out);

// The sine and cosine of the spin angles last met, one pair per axis: the particles of
// an emitter mostly spin alike, often not at all.
class SpinTable {
 public:
  // Of `degrees` about axis 0 (X), 1 (Y) or 2 (Z), as the rotation builders make them.
  void CosSin(int axis, float degrees, float& cosine, float& sine) {
    uint32_t bits = 0;
    std::memcpy(&bits, &degrees, sizeof bits);
    if (!known_[axis] || angle_[axis] != bits) Learn(axis, degrees, bits);
    cosine = cos_[axis];
    sine = sin_[axis];
  }

 private:
  void Learn(int axis, float degrees, uint32_t bits);

  uint32_t angle_[3] = {};
  float cos_[3] = {}, sin_[3] = {};
  bool known_[3] = {};
};

// A billboard's four corners in world space, corner i at (x[i], y[i], z[i]): 0 top
// left, 1 top right, 2 bottom left, 3 bottom right.
struct BillboardCorners {
  float x[4], y[4], z[4];
};
// The quad of half size (halfWidth, halfHeight) about the pivot (offset x, y, as
// fractions of the half size), spun about Z, then X, then Y, laid along the placement's
// axes when it faces the camera, and moved to its world point. Every coordinate equals,
// bit for bit, the corner turned by the product of the three rotation matrices (NaN
// where that is NaN, whatever its payload).
void PlaceBillboardCorners(const ParticlePlacement& place, const common::Vec3& offset,
                           SpinTable& spins, BillboardCorners& out);

// The frame the emitter follows at the instance's frame x.
float EffectiveFrame(const CEmitter& emitter, float x, const IEffectInstance& instance);
bool ParticleActive(const CEmitter& emitter, const ParticleSpawn& spawn, float frame);
// At `age` frames since birth and `life` in 0..1: the distance moved along the
// direction, the drop of a free fall, and the fade in and out (0..1).
float ParticleTravel(const CEmitter& emitter, float age, float life);
float ParticleFall(const CEmitter& emitter, float age);
float ParticleFade(const CEmitter& emitter, float age);

// The texture shown at an age; -1 (not drawn) without textures or with a frame
// length that is not positive.
int32_t TextureFrameIndex(float age, float framesPerTexture, int32_t textureCount);

// The number of particles the effect's emitters make, or -1 past the limit (reported).
int64_t CountParticles(const CParticleEffect& effect);

// One line of `zorna-tool 3de sim`.
struct ParticleState {
  int32_t emitter = 0;
  int32_t number = 0;
  bool active = false;
  float spawnFrame = 0.0f;
  common::Vec3 world{0, 0, 0};
  float size = 0.0f;
  float alpha = 0.0f;
  int32_t frameIndex = -1;
};

// Every particle of the effect at a frame, for a still instance at the origin and a
// camera looking along +Z; a billboard's textures count as its named slots.
bool SimulateEffect(const CParticleEffect& effect, float frame, std::vector<ParticleState>& out);

}  // namespace harroengine
