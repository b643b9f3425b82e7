/*
 * Gives scripts an instance's material names, its numbered points, its column and its targets.
 * Material calls need a loaded model, while the others work on the instance alone. Column values
 * are plain fields passed through without conversion or range checks, and points go through the
 * instance's own methods. A failed lookup gives false, 0 or, for a target, -1.
 */
#include "engine3d/script/instance_material_functions.h"

#include <iterator>

#include "engine3d/model/poly_data.h"
#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

int32_t GetInstanceNumofMaterial(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->polyData != nullptr ? target->polyData->MaterialCount() : 0;
}

bool GetInstanceMaterialName(int32_t plugin, int32_t instance, int32_t material, RefString name) {
  const CInstance* target = InstanceOf(plugin, instance);
  // The range test has to come before the step below, because moving an iterator past the end of
  // the table is undefined. With 2 materials, only 0 and 1 pass.
  if (target == nullptr || target->polyData == nullptr || material < 0 ||
      material >= target->polyData->MaterialCount())
    return false;
  // An entry whose material is gone has no name to give.
  const auto entry = std::next(target->polyData->Materials().begin(), material);
  // The position follows the table's iteration order, not its keys, so 1 means the second entry
  // whatever its key is.
  if (entry->second == nullptr) return false;
  name.Set(entry->second->name);
  return true;
}

bool SetInstancePointPos(int32_t plugin, int32_t instance, int32_t point, float x, float y,
                         float z) {
  CInstance* target = InstanceOf(plugin, instance);
  // The instance judges the point number, and its answer is returned as it is.
  return target != nullptr && target->SetPointPos(point, common::Vec3{x, y, z});
}
bool GetInstancePointPos(int32_t plugin, int32_t instance, int32_t point, RefFloat x, RefFloat y,
                         RefFloat z) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // No point check happens here, so true tells the script only that the instance exists.
  WriteVec3(target->GetPointPos(point), x, y, z);
  return true;
}

bool GetInstanceColumnPos(int32_t plugin, int32_t instance, RefFloat x, RefFloat y, RefFloat z) {
  return LoadVec3(plugin, instance, &CInstance::columnPosition, x, y, z);
}
// For this and the other column numbers, 0 is both a possible stored value and the answer for a
// missing instance; GetInstanceColumnPos, with its separate result, tells them apart.
float GetInstanceColumnHeight(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::columnHeight, 0.0f);
}
float GetInstanceColumnRadius(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::columnRadius, 0.0f);
}
// The plain angle is the heading; the P and B variants read pitch and bank, each from its own
// field.
float GetInstanceColumnAngle(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::columnHeading, 0.0f);
}
float GetInstanceColumnAngleP(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::columnPitch, 0.0f);
}
float GetInstanceColumnAngleB(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::columnBank, 0.0f);
}
// Moves the column only; its height, radius and angles keep their values.
bool SetInstanceColumnPos(int32_t plugin, int32_t instance, float x, float y, float z) {
  return StoreVec3(plugin, instance, &CInstance::columnPosition, x, y, z);
}
bool SetInstanceColumnHeight(int32_t plugin, int32_t instance, float height) {
  return StoreInInstance(plugin, instance, &CInstance::columnHeight, height);
}
bool SetInstanceColumnRadius(int32_t plugin, int32_t instance, float radius) {
  return StoreInInstance(plugin, instance, &CInstance::columnRadius, radius);
}
bool SetInstanceColumnAngle(int32_t plugin, int32_t instance, float heading) {
  return StoreInInstance(plugin, instance, &CInstance::columnHeading, heading);
}
bool SetInstanceColumnAngleP(int32_t plugin, int32_t instance, float pitch) {
  return StoreInInstance(plugin, instance, &CInstance::columnPitch, pitch);
}
bool SetInstanceColumnAngleB(int32_t plugin, int32_t instance, float bank) {
  return StoreInInstance(plugin, instance, &CInstance::columnBank, bank);
}
bool GetInstanceDrawColumn(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::drawColumn, false);
}
// Switches the flag alone, so the column's shape and place are kept while it is off.
bool SetInstanceDrawColumn(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::drawColumn, on);
}

// Only the position in the list is checked. The value is stored without looking up whether an
// instance with that number exists.
bool SetInstanceTarget(int32_t plugin, int32_t instance, int32_t target, int32_t value) {
  return StoreEntry(plugin, instance, &CInstance::targets, target, value);
}
int32_t GetInstanceTarget(int32_t plugin, int32_t instance, int32_t target) {
  const int32_t* entry = InstanceEntry(plugin, instance, &CInstance::targets, target);
  // An unset target and a position outside the list both read as -1, so a script cannot tell them
  // apart from this answer.
  return entry != nullptr ? *entry : -1;
}

}  // namespace harroengine::script
