/*
 * Answers a particle effect's questions about its instance by reading the CInstance anew at each
 * call, so a change to the instance shows in the next answer. The two reference calls act on the
 * instance's own count.
 */
#include "engine3d/scene/effect_instance.h"

#include "engine3d/scene/instance.h"

namespace harroengine {

int32_t CInstanceEffectSource::AddInstanceRef() {
  return instance_->AddRef();
}
int32_t CInstanceEffectSource::ReleaseInstanceRef() {
  return instance_->Release();
}
const CParticleEffect* CInstanceEffectSource::Effect() const {
  return instance_->effect;
}
common::Vec3 CInstanceEffectSource::Position() const {
  return instance_->position;
}
common::Vec3 CInstanceEffectSource::Angles() const {
  // The order is heading, pitch, bank, so x holds the turn about the Y axis and y the turn about
  // the X axis.
  return {instance_->heading, instance_->pitch, instance_->bank};
}
common::Vec3 CInstanceEffectSource::Scale() const {
  return instance_->scale;
}
common::Matrix4 CInstanceEffectSource::WorldMatrix() const {
  return instance_->GetWorldMatrix();
}
common::Matrix4 CInstanceEffectSource::RotationMatrix() const {
  return instance_->GetRotationMatrix();
}
float CInstanceEffectSource::MotionFrame() const {
  return instance_->motionTimer.frame;
}
int32_t CInstanceEffectSource::MotionState() const {
  return instance_->motionTimer.state;
}
float CInstanceEffectSource::TargetFrame(int32_t slot) const {
  // Null also covers a slot out of range and a target number with no instance.
  const CInstance* target = instance_->GetTargetInstance(slot);
  // A target that blends motions has no single frame to follow.
  if (target == nullptr || target->motionBlend) return 0.0f;
  return target->motionTimer.frame;
}
float CInstanceEffectSource::SoftFogEdgeLength() const {
  return instance_->softFogEdgeLength;
}

}  // namespace harroengine
