/*
 * Reads and writes plain fields of an instance, copies light parameters between an instance and
 * its scene, and saves or measures its particle effect. The two copies run in opposite directions
 * and differ in one point: loading may give the instance a list first, storing never makes one.
 */
#include "engine3d/script/instance_value_functions.h"

#include "engine3d/resource/light_param_list.h"
#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

float GetInstanceSoftFogEdgeLength(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::softFogEdgeLength, 0.0f);
}
bool SetInstanceSoftFogEdgeLength(int32_t plugin, int32_t instance, float length) {
  return StoreInInstance(plugin, instance, &CInstance::softFogEdgeLength, length);
}
float GetInstanceShadowVolumeBoneRadius(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::shadowVolumeBoneRadius, 0.0f);
}
bool SetInstanceShadowVolumeBoneRadius(int32_t plugin, int32_t instance, float radius) {
  return StoreInInstance(plugin, instance, &CInstance::shadowVolumeBoneRadius, radius);
}
bool GetInstanceDebugDrawShadowVolume(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::debugDrawShadowVolume, false);
}
bool SetInstanceDebugDrawShadowVolume(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::debugDrawShadowVolume, on);
}

bool LoadInstanceLightParam(int32_t plugin, int32_t instance) {
  const CScene* scene = SceneOf(plugin);
  CInstance* target = InstanceOf(plugin, instance);
  // The order counts: the scene is read only once an instance has been found, which the code takes
  // as proof that the scene exists. EnsureLightParamList runs before the scene's list is tested,
  // so an instance may gain a list even when the answer is false.
  if (target == nullptr || !target->EnsureLightParamList() || scene->lightParams == nullptr)
    return false;
  return scene->lightParams->CopyTo(target->lightParams);
}

bool StoreInstanceLightParam(int32_t plugin, int32_t instance) {
  const CScene* scene = SceneOf(plugin);
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr || target->lightParams == nullptr || scene->lightParams == nullptr)
    return false;
  // The scene pointer is const, but the list it points to can still be written.
  return target->lightParams->CopyTo(scene->lightParams);
}

bool SaveEffect(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->effect != nullptr && CParticleEffect::Save(target->effect);
}

bool GetEffectFrameRange(int32_t plugin, int32_t instance, RefInt begin, RefInt end) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr || target->effect == nullptr) return false;
  // RefInt is written through Set, so the results go through plain integers first.
  int32_t first = 0, last = 0;
  CParticleEffect::GetFrameRange(target->effect, first, last);
  begin.Set(first);
  end.Set(last);
  return true;
}

}  // namespace harroengine::script
