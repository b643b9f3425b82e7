/*
 * Answers script calls about an instance's bones by turning a plug-in index, an instance number
 * and often a list position into a pointer, then reading or writing through it. Null stands for a
 * failed lookup step, which the shared load and store helpers turn into the failure answer. The
 * model's bones, the current motion's tracks and the skeleton's own bones are separate lists, and
 * nothing here checks that they agree in length or order, so an index found in one is not proven
 * good in another. No pointer or other state is kept between calls.
 */
#include "engine3d/script/instance_bone_functions.h"

#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

namespace {

// The loaded model's bone, or null.
CPolyBone* ModelBoneOf(int32_t plugin, int32_t instance, int32_t bone) {
  CInstance* target = InstanceOf(plugin, instance);
  // An instance can exist before its model does, so the model needs its own test before its bones
  // are read.
  if (target == nullptr || target->polyData == nullptr) return nullptr;
  // With 3 bones, indices 0 to 2 give an entry, while -1 and 3 give null.
  return EntryAt(target->polyData->Bones(), bone);
}
// The skeleton's own bone, which can be found even while no model is loaded. A member pointer
// cannot reach a list nested this deep, hence the lambda; it must return auto&, because EntryAt
// takes the list by reference and hands out a pointer into it.
CBone* BoneOf(int32_t plugin, int32_t instance, int32_t bone) {
  return InstanceEntry(
      plugin, instance, [](CInstance & i) -> auto& { return i.skeleton.bone_list.bones; }, bone);
}
// Follows the same path as BoneOf. The pointer leads into a vector, so it must be used before a
// shape is added or erased; the callers below use it within one statement.
CBoneCollisionShape* ShapeOf(int32_t plugin, int32_t instance, int32_t shape) {
  return InstanceEntry(
      plugin, instance, [](CInstance & i) -> auto& { return i.skeleton.collision_shapes.shapes; },
      shape);
}

}  // namespace

int32_t GetInstanceNumofBone(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->polyData != nullptr
             ? static_cast<int32_t>(target->polyData->Bones().size())
             : 0;
}
// On false the caller's string keeps its old content, because it is set only after the bone is
// found.
bool GetInstanceBoneName(int32_t plugin, int32_t instance, int32_t bone, RefString name) {
  const CPolyBone* b = ModelBoneOf(plugin, instance, bone);
  if (b == nullptr) return false;
  name.Set(b->name);
  return true;
}
// The parent index is passed on as the model stores it, and a missing bone leaves the reference
// unwritten.
bool GetInstanceBoneParentIndex(int32_t plugin, int32_t instance, int32_t bone, RefInt parent) {
  return LoadInto<CPolyBone, int32_t>(ModelBoneOf(plugin, instance, bone), &CPolyBone::parent_index,
                                      parent);
}

int32_t GetInstanceBoneIndex(int32_t plugin, int32_t instance, std::string name) {
  const CInstance* target = InstanceOf(plugin, instance);
  // Both the motion member and the motion it gives can be null, so each is tested before the
  // tracks are touched.
  if (target == nullptr || target->motion == nullptr || target->motion->Motion() == nullptr)
    return -1;
  const std::vector<MotionBoneTrack>& tracks = target->motion->Motion()->BoneTracks();
  // A linear search with case-sensitive comparison: for tracks "a", "b", "b" the name "b" gives 1.
  // The result counts motion tracks, not model or skeleton bones.
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

bool TransInstanceLocalPosToWorldPosByBone(int32_t plugin, int32_t instance, int32_t bone, float x,
                                           float y, float z, RefFloat wx, RefFloat wy,
                                           RefFloat wz) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // The bone index goes on unchecked, so true means only that the instance was found, not that the
  // bone exists.
  WriteVec3(target->TransformPosByBone(bone, common::Vec3{x, y, z}), wx, wy, wz);
  return true;
}

bool SaveBoneFile(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  // The null test must come first; after it, the answer is the skeleton's own report of the save.
  return target != nullptr && target->skeleton.SaveBoneFile();
}

// False means either that the flag is off or that there is no such bone. GetBoneMinEulerAngle with
// the same arguments tells the two apart, as it fails only for a missing bone.
bool IsBoneCanIK(int32_t plugin, int32_t instance, int32_t bone) {
  return LoadFrom<CBone>(BoneOf(plugin, instance, bone), &CBone::ik, false);
}
bool SetBoneCanIK(int32_t plugin, int32_t instance, int32_t bone, bool on) {
  return StoreIn(BoneOf(plugin, instance, bone), &CBone::ik, on);
}
bool GetBoneEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                       RefFloat z) {
  const CInstance* target = InstanceOf(plugin, instance);
  common::Vec3 degrees{};
  // Unlike the limits below, this angle is not a plain field read: the instance works it out and
  // can refuse. It goes into a local first, so the caller's references stay untouched on failure.
  if (target == nullptr || !target->GetBoneEulerAngle(bone, degrees)) return false;
  WriteVec3(degrees, x, y, z);
  return true;
}
bool GetBoneMinEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                          RefFloat z) {
  return LoadVec3From<CBone>(BoneOf(plugin, instance, bone), &CBone::min_euler, x, y, z);
}
bool GetBoneMaxEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                          RefFloat z) {
  return LoadVec3From<CBone>(BoneOf(plugin, instance, bone), &CBone::max_euler, x, y, z);
}
// Minimum and maximum are stored independently and never compared here, so a script may set them
// in either order.
bool SetBoneMinEulerAngle(int32_t plugin, int32_t instance, int32_t bone, float x, float y,
                          float z) {
  return StoreVec3In(BoneOf(plugin, instance, bone), &CBone::min_euler, x, y, z);
}
bool SetBoneMaxEulerAngle(int32_t plugin, int32_t instance, int32_t bone, float x, float y,
                          float z) {
  return StoreVec3In(BoneOf(plugin, instance, bone), &CBone::max_euler, x, y, z);
}
// Only the field changes; nothing is recalculated by this call. The same holds for the two setters
// after it.
bool SetBoneMass(int32_t plugin, int32_t instance, int32_t bone, float mass) {
  return StoreIn(BoneOf(plugin, instance, bone), &CBone::mass, mass);
}
bool SetBoneAirResistance(int32_t plugin, int32_t instance, int32_t bone, float value) {
  return StoreIn(BoneOf(plugin, instance, bone), &CBone::air_resistance, value);
}
bool SetBoneRestitutionCoefficient(int32_t plugin, int32_t instance, int32_t bone, float value) {
  return StoreIn(BoneOf(plugin, instance, bone), &CBone::restitution, value);
}
// A missing bone and a stored mass of 0 both read as 0, so the number alone does not prove that
// the bone exists.
float GetBoneMass(int32_t plugin, int32_t instance, int32_t bone) {
  return LoadFrom<CBone>(BoneOf(plugin, instance, bone), &CBone::mass, 0.0f);
}
float GetBoneAirResistance(int32_t plugin, int32_t instance, int32_t bone) {
  return LoadFrom<CBone>(BoneOf(plugin, instance, bone), &CBone::air_resistance, 0.0f);
}
float GetBoneRestitutionCoefficient(int32_t plugin, int32_t instance, int32_t bone) {
  return LoadFrom<CBone>(BoneOf(plugin, instance, bone), &CBone::restitution, 0.0f);
}

// Needs no loaded model, unlike GetInstanceNumofBone, because the shapes belong to the instance's
// skeleton.
int32_t GetNumofBoneCollisionShapeList(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr ? static_cast<int32_t>(target->skeleton.collision_shapes.shapes.size())
                           : 0;
}
// The type is given as a plain number, with -1 for a missing shape.
int32_t GetBoneCollisionShapeType(int32_t plugin, int32_t instance, int32_t shape) {
  return LoadFrom<CBoneCollisionShape, int>(ShapeOf(plugin, instance, shape),
                                            &CBoneCollisionShape::kind, -1);
}
bool GetBoneCollisionShapePoint(int32_t plugin, int32_t instance, int32_t shape, RefFloat x,
                                RefFloat y, RefFloat z) {
  return LoadVec3From<CBoneCollisionShape>(ShapeOf(plugin, instance, shape),
                                           &CBoneCollisionShape::point, x, y, z);
}
bool GetBoneCollisionShapePoint2(int32_t plugin, int32_t instance, int32_t shape, RefFloat x,
                                 RefFloat y, RefFloat z) {
  return LoadVec3From<CBoneCollisionShape>(ShapeOf(plugin, instance, shape),
                                           &CBoneCollisionShape::point2, x, y, z);
}
// A newly added shape also has radius 0, so compare the index with the list count to learn whether
// a shape is there.
float GetBoneCollisionShapeRadius(int32_t plugin, int32_t instance, int32_t shape) {
  return LoadFrom<CBoneCollisionShape>(ShapeOf(plugin, instance, shape),
                                       &CBoneCollisionShape::radius, 0.0f);
}
int32_t GetBoneCollisionShapeLinkedBoneIndex(int32_t plugin, int32_t instance, int32_t shape) {
  return LoadFrom<CBoneCollisionShape, int>(ShapeOf(plugin, instance, shape),
                                            &CBoneCollisionShape::linked_bone, -1);
}
bool SetBoneCollisionShapeType(int32_t plugin, int32_t instance, int32_t shape, int32_t type) {
  return StoreIn(ShapeOf(plugin, instance, shape), &CBoneCollisionShape::kind, type);
}
bool SetBoneCollisionShapePoint(int32_t plugin, int32_t instance, int32_t shape, float x, float y,
                                float z) {
  return StoreVec3In(ShapeOf(plugin, instance, shape), &CBoneCollisionShape::point, x, y, z);
}
bool SetBoneCollisionShapePoint2(int32_t plugin, int32_t instance, int32_t shape, float x, float y,
                                 float z) {
  return StoreVec3In(ShapeOf(plugin, instance, shape), &CBoneCollisionShape::point2, x, y, z);
}
bool SetBoneCollisionShapeRadius(int32_t plugin, int32_t instance, int32_t shape, float radius) {
  return StoreIn(ShapeOf(plugin, instance, shape), &CBoneCollisionShape::radius, radius);
}
// The bone index is not looked up in the skeleton, so the link may name a bone that is not in its
// list.
bool SetBoneCollisionShapeLinkedBoneIndex(int32_t plugin, int32_t instance, int32_t shape,
                                          int32_t bone) {
  return StoreIn(ShapeOf(plugin, instance, shape), &CBoneCollisionShape::linked_bone, bone);
}
// The new shape's index is not returned; a script can read the list count afterwards.
bool AddBoneCollisionShape(int32_t plugin, int32_t instance) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->skeleton.collision_shapes.Add();
  return true;
}
// Erasing index 1 of four shapes turns the old 2 and 3 into 1 and 2, so a script that erases
// several should go from the highest index down.
bool EraseBoneCollisionShape(int32_t plugin, int32_t instance, int32_t shape) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->skeleton.collision_shapes.Erase(shape);
}

}  // namespace harroengine::script
