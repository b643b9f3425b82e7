// The "HarroEngine" functions of an instance's bones: the model's bones, the current
// motion's bone tracks, bone-local positions in the world, and the skeleton's IK
// limits, dynamics values, bone collision shapes and ".bone" file. Each bone or
// shape index names a position in the list its function reads; setters store what
// they are given, unchecked.
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// The loaded model's bones; 0 before the model is there.
int32_t GetInstanceNumofBone(int32_t plugin, int32_t instance);
bool GetInstanceBoneName(int32_t plugin, int32_t instance, int32_t bone, RefString name);
bool GetInstanceBoneParentIndex(int32_t plugin, int32_t instance, int32_t bone, RefInt parent);
// The first bone track of the current motion with exactly this name; -1 without a
// motion or a match.
int32_t GetInstanceBoneIndex(int32_t plugin, int32_t instance, std::string name);
// Through the bone's matrix of the last update, then the world matrix; without a
// model or for a bone outside the matrices the point comes back as given.
bool TransInstanceLocalPosToWorldPosByBone(int32_t plugin, int32_t instance, int32_t bone, float x,
                                           float y, float z, RefFloat wx, RefFloat wy, RefFloat wz);
// The skeleton's ".bone" file, where its model was found.
bool SaveBoneFile(int32_t plugin, int32_t instance);

bool IsBoneCanIK(int32_t plugin, int32_t instance, int32_t bone);
bool SetBoneCanIK(int32_t plugin, int32_t instance, int32_t bone, bool on);
// The bone's current local rotation, in degrees.
bool GetBoneEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                       RefFloat z);
bool GetBoneMinEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                          RefFloat z);
bool GetBoneMaxEulerAngle(int32_t plugin, int32_t instance, int32_t bone, RefFloat x, RefFloat y,
                          RefFloat z);
bool SetBoneMinEulerAngle(int32_t plugin, int32_t instance, int32_t bone, float x, float y,
                          float z);
bool SetBoneMaxEulerAngle(int32_t plugin, int32_t instance, int32_t bone, float x, float y,
                          float z);
bool SetBoneMass(int32_t plugin, int32_t instance, int32_t bone, float mass);
bool SetBoneAirResistance(int32_t plugin, int32_t instance, int32_t bone, float value);
bool SetBoneRestitutionCoefficient(int32_t plugin, int32_t instance, int32_t bone, float value);
float GetBoneMass(int32_t plugin, int32_t instance, int32_t bone);
float GetBoneAirResistance(int32_t plugin, int32_t instance, int32_t bone);
float GetBoneRestitutionCoefficient(int32_t plugin, int32_t instance, int32_t bone);

int32_t GetNumofBoneCollisionShapeList(int32_t plugin, int32_t instance);
int32_t GetBoneCollisionShapeType(int32_t plugin, int32_t instance, int32_t shape);
bool GetBoneCollisionShapePoint(int32_t plugin, int32_t instance, int32_t shape, RefFloat x,
                                RefFloat y, RefFloat z);
bool GetBoneCollisionShapePoint2(int32_t plugin, int32_t instance, int32_t shape, RefFloat x,
                                 RefFloat y, RefFloat z);
float GetBoneCollisionShapeRadius(int32_t plugin, int32_t instance, int32_t shape);
int32_t GetBoneCollisionShapeLinkedBoneIndex(int32_t plugin, int32_t instance, int32_t shape);
bool SetBoneCollisionShapeType(int32_t plugin, int32_t instance, int32_t shape, int32_t type);
bool SetBoneCollisionShapePoint(int32_t plugin, int32_t instance, int32_t shape, float x, float y,
                                float z);
bool SetBoneCollisionShapePoint2(int32_t plugin, int32_t instance, int32_t shape, float x, float y,
                                 float z);
bool SetBoneCollisionShapeRadius(int32_t plugin, int32_t instance, int32_t shape, float radius);
bool SetBoneCollisionShapeLinkedBoneIndex(int32_t plugin, int32_t instance, int32_t shape,
                                          int32_t bone);
// A sphere at the origin of no bone, radius 0.
bool AddBoneCollisionShape(int32_t plugin, int32_t instance);
// Later shapes move down by one.
bool EraseBoneCollisionShape(int32_t plugin, int32_t instance, int32_t shape);

}  // namespace harroengine::script
