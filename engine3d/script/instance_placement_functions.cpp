/*
 * Makes, fills, places and releases the instances that a plug-in's scene holds in a list of slots,
 * where an instance's number is its slot. CreateInstance gives out the number that the other
 * functions take; ReleaseInstance empties the slot, after which the same number may go to a later
 * instance. Placement calls write or read fields of the instance, while loading, saving and typing
 * are handed on to its own methods.
 */
#include "engine3d/script/instance_placement_functions.h"

#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

namespace {

// One scale axis written or read; a failed read answers 1.0.
bool StoreScale(int32_t plugin, int32_t instance, float common::Vec3::*axis, float value) {
  // The axis is chosen by a member pointer, so the three setters share this body: &common::Vec3::y
  // changes scale.y and leaves x and z alone.
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->scale.*axis = value;
  return true;
}
float LoadScale(int32_t plugin, int32_t instance, float common::Vec3::*axis) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr ? target->scale.*axis : 1.0f;
}

}  // namespace

int32_t CreateInstance(int32_t plugin) {
  CGossaEngine* engine = EngineOf(plugin);
  if (engine == nullptr) return -1;
  CScene& scene = engine->Scene();
  // All three arguments come from the same scene, so the instance is numbered in that scene's list
  // and the number must be used with the same plug-in.
  return AddNewInstance(scene.instances, scene.instanceResources, scene.threadLoading);
}

bool ReleaseInstance(int32_t plugin, int32_t instance) {
  CScene* scene = SceneOf(plugin);
  // Only a missing scene is a failure; releasing a number again while its slot is still empty
  // gives true.
  if (scene == nullptr) return false;
  // The slot's address is needed, not just the instance, since the entry itself is set to null
  // below. The list keeps its length, so the other instances keep their numbers.
  CInstance** slot = EntryAt(scene->instances, instance);
  if (slot == nullptr || *slot == nullptr) return true;
  // The slot is emptied first: a loader still holding the instance keeps it alive
  // past this call, never reachable by its number.
  CInstance* released = *slot;
  *slot = nullptr;
  // The pointer was copied before the slot was cleared, and it isn't used after this call, which
  // may destroy the instance.
  released->Release();
  return true;
}

bool LoadInstance(int32_t plugin, int32_t instance, std::string name) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->Load(name);
}

bool SaveInstance(int32_t plugin, int32_t instance, std::string file) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->SaveLightParam(file);
}

bool IsExistInstanceData(int32_t plugin, int32_t instance, std::string name) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->ExistsData(name);
}

bool GetInstanceName(int32_t plugin, int32_t instance, RefString name) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // The reference is written only on success; a missing instance leaves the script's string as it
  // was.
  name.Set(target->name);
  return true;
}

bool SetInstanceType(int32_t plugin, int32_t instance, int32_t type) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->SetType(type);
  return true;
}

bool SetInstancePos(int32_t plugin, int32_t instance, float x, float y, float z) {
  return StoreVec3(plugin, instance, &CInstance::position, x, y, z);
}
bool GetInstancePos(int32_t plugin, int32_t instance, RefFloat x, RefFloat y, RefFloat z) {
  return LoadVec3(plugin, instance, &CInstance::position, x, y, z);
}
bool SetInstanceVector(int32_t plugin, int32_t instance, float x, float y, float z) {
  return StoreVec3(plugin, instance, &CInstance::vector, x, y, z);
}

// Each angle is a field of its own, so setting the heading leaves pitch and bank as they were. The
// number is passed on in the unit it comes in.
bool SetInstanceAngle(int32_t plugin, int32_t instance, float heading) {
  return StoreInInstance(plugin, instance, &CInstance::heading, heading);
}
bool SetInstanceAngleP(int32_t plugin, int32_t instance, float pitch) {
  return StoreInInstance(plugin, instance, &CInstance::pitch, pitch);
}
bool SetInstanceAngleB(int32_t plugin, int32_t instance, float bank) {
  return StoreInInstance(plugin, instance, &CInstance::bank, bank);
}

bool GetInstanceAngle(int32_t plugin, int32_t instance, RefFloat heading) {
  return LoadToRef(plugin, instance, &CInstance::heading, heading);
}
bool GetInstanceAngleP(int32_t plugin, int32_t instance, RefFloat pitch) {
  return LoadToRef(plugin, instance, &CInstance::pitch, pitch);
}
bool GetInstanceAngleB(int32_t plugin, int32_t instance, RefFloat bank) {
  return LoadToRef(plugin, instance, &CInstance::bank, bank);
}

float GetInstanceScaleX(int32_t plugin, int32_t instance) {
  return LoadScale(plugin, instance, &common::Vec3::x);
}
float GetInstanceScaleY(int32_t plugin, int32_t instance) {
  return LoadScale(plugin, instance, &common::Vec3::y);
}
float GetInstanceScaleZ(int32_t plugin, int32_t instance) {
  return LoadScale(plugin, instance, &common::Vec3::z);
}
bool SetInstanceScaleX(int32_t plugin, int32_t instance, float scale) {
  return StoreScale(plugin, instance, &common::Vec3::x, scale);
}
bool SetInstanceScaleY(int32_t plugin, int32_t instance, float scale) {
  return StoreScale(plugin, instance, &common::Vec3::y, scale);
}
bool SetInstanceScaleZ(int32_t plugin, int32_t instance, float scale) {
  return StoreScale(plugin, instance, &common::Vec3::z, scale);
}

bool SetInstanceZBias(int32_t plugin, int32_t instance, float bias) {
  return StoreInInstance(plugin, instance, &CInstance::zBias, bias);
}
float GetInstanceZBias(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::zBias, 0.0f);
}

bool SetInstanceVertexPos(int32_t plugin, int32_t instance, int32_t vertex, float x, float y,
                          float z) {
  CInstance* target = InstanceOf(plugin, instance);
  // The vertex number is passed on untested; SetVertexPos decides whether it fits, and its answer
  // becomes this function's.
  return target != nullptr && target->SetVertexPos(vertex, common::Vec3{x, y, z});
}

}  // namespace harroengine::script
