// A scene instance as its particle-effect view reads it: the view lives a floor
// below the scene, so it sees the instance only through this adapter.
#pragma once

#include "engine3d/particles/particle_simulation.h"

namespace harroengine {

class CInstance;

class CInstanceEffectSource final : public IEffectInstance {
 public:
  // Borrowed; the holder keeps the instance alive (the loaders count it here).
  explicit CInstanceEffectSource(CInstance* instance) : instance_(instance) {}

  int32_t AddInstanceRef() override;
  int32_t ReleaseInstanceRef() override;
  const CParticleEffect* Effect() const override;
  common::Vec3 Position() const override;
  common::Vec3 Angles() const override;
  common::Vec3 Scale() const override;
  common::Matrix4 WorldMatrix() const override;
  common::Matrix4 RotationMatrix() const override;
  float MotionFrame() const override;
  int32_t MotionState() const override;
  float TargetFrame(int32_t slot) const override;
  float SoftFogEdgeLength() const override;

 private:
  CInstance* instance_;
};

}  // namespace harroengine
