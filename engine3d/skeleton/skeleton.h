// A model instance's skeleton: one bone per model bone with its local pose, its
// world transform and its dynamics settings and state, plus the bone collision
// shapes. It chains the local poses into one matrix per bone, swings its IK bones
// under gravity and drag (bone_dynamics.cpp) and keeps its settings in the ".bone"
// file beside the model (bone_file.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/skeleton/pose.h"

namespace harroengine {

class CPolyData;
class CResourceManager;

class CBone {
 public:
  CBone(int boneIndex, int parentIndex) : index(boneIndex), parent(parentIndex) {}
  virtual ~CBone() = default;
  CBone(const CBone&) = default;
  CBone& operator=(const CBone&) = default;

  // Per axis: below the minimum takes the minimum, else above the maximum the maximum.
  void ClampEuler(common::Vec3& degrees) const;
  // force / mass; zero for a mass of 0.
  void UpdateAcceleration();

  int index;
  int parent;  // -1 for a root
  CSQT local_pose;
  CDualQuaternion world_transform;
  bool ik = false;  // moved by the dynamics instead of the motion
  common::Vec3 min_euler{-180.0f, -180.0f, -180.0f};
  common::Vec3 max_euler{180.0f, 180.0f, 180.0f};
  common::Vec3 force{0.0f, 0.0f, 0.0f};
  float air_resistance = 0.5f;
  common::Vec3 acceleration{0.0f, 0.0f, 0.0f};
  float mass = 1.0f;
  common::Vec3 velocity{0.0f, 0.0f, 0.0f};
  bool collided = false;
  float restitution = 0.2f;
  common::Vec3 previous_position{0.0f, 0.0f, 0.0f};
};

class CBoneList {
 public:
  CBoneList() = default;
  virtual ~CBoneList() = default;
  // A copy's order points into its own bones.
  CBoneList(const CBoneList& other);
  CBoneList& operator=(const CBoneList& other);

  // One bone per parent entry, then the ancestor-first order, in time linear in
  // the bones; bones listed after their ancestors keep their storage order. False,
  // and the list left empty, when a parent is outside -1 .. n - 1 or the links form
  // a cycle.
  bool Build(const std::vector<int>& parents);
  void Clear();
  // In order: a root's world transform is its local pose; a child's is its local
  // pose followed by its parent's world transform.
  void UpdateWorldTransforms();
  // The identity for an index outside the list.
  CDualQuaternion GetWorldTransform(int i) const;
  int Count() const { return static_cast<int>(bones.size()); }
  bool Contains(int i) const { return i >= 0 && i < Count(); }

  void ApplyGravity();
  void ApplyDrag();
  void IntegrateVelocities(float dt);

  std::vector<CBone> bones;   // bone i has index i
  std::vector<CBone*> order;  // every bone after all of its ancestors
};

class CCollisionShape {
 public:
  virtual ~CCollisionShape() = default;
};

class CBoneCollisionShape {
 public:
  static constexpr int kSphere = 0;
  static constexpr int kTwoPoint = 1;

  virtual ~CBoneCollisionShape() = default;
  CBoneCollisionShape() = default;
  CBoneCollisionShape(const CBoneCollisionShape&) = default;
  CBoneCollisionShape& operator=(const CBoneCollisionShape&) = default;

  // Keeps `bones` ascending and without repeats.
  void AddBone(int bone);

  CCollisionShape shape;
  int kind = kSphere;                     // other values are kept but never act
  common::Vec3 point{0.0f, 0.0f, 0.0f};   // in the linked bone's space
  common::Vec3 point2{0.0f, 0.0f, 0.0f};  // the far end of a two-point shape
  float radius = 0.0f;
  int linked_bone = -1;  // unchecked: an index outside the bones places with the identity
  std::vector<int> bones;
};

class CBoneCollisionShapeList {
 public:
  virtual ~CBoneCollisionShapeList() = default;
  bool Erase(int k);
  void Clear() { shapes.clear(); }
  CBoneCollisionShape& Add() { return shapes.emplace_back(); }

  std::vector<CBoneCollisionShape> shapes;  // neighbours in this order collide
};

class CSkeleton {
 public:
  virtual ~CSkeleton() = default;

  // From the loaded model's bones, then the ".bone" file beside it. False without
  // poly data, for parent links that are out of range or form a cycle (a cycle is
  // reported: the instance drops the model for it), and for a ".bone" file that is
  // present but unreadable. Without a resource manager no ".bone" file is looked for.
  bool Build(const CPolyData* data, CResourceManager* resources);
  void Clear();
  // Every bone's local pose; false and nothing changes unless the pose holds one
  // entry per bone.
  bool SetPose(const std::vector<CSQT>& pose);
  // The local pose of every bone without the IK flag, for a pose of one entry per
  // bone; IK bones keep theirs.
  void ApplyMotionPose(const std::vector<CSQT>& pose);
  // Recomputes the world transforms; one model-space matrix per bone.
  void GetBoneMatrices(std::vector<common::Matrix4>& out);
  // From the stored world transforms; the origin for a bone outside the list.
  common::Vec3 GetBonePosition(int i) const;
  void StorePreviousPositions();

  // Bone dynamics (bone_dynamics.cpp). Positions come from the world transforms
  // the last GetBoneMatrices stored; nothing here recomputes them.
  void StepDynamics(const std::vector<CSQT>& pose, float dt);
  // Turns the IK ancestors of bone i towards its previous position + displacement.
  void SolveBone(int i, const common::Vec3& displacement);
  void MoveDynamicBones(float dt);
  void ResolveCollisions();
  void UpdateVelocities(float dt);

  // The ".bone" file (bone_file.cpp) under the bone-file name: a missing file
  // keeps the initial settings. The save writes into the game folder the build's
  // resource manager reads loose files from.
  bool LoadBoneFile(CResourceManager* resources);
  bool SaveBoneFile() const;
  // The file's bytes either way; a failed read keeps what it stored before failing.
  bool ReadBoneImage(std::span<const uint8_t> bytes);
  std::vector<uint8_t> MakeBoneImage() const;

  CBoneList bone_list;
  bool any_ik = false;  // fixed when built
  CBoneCollisionShapeList collision_shapes;
  std::string bone_file_name;
  std::string bone_file_folder;
  bool pose_set = false;
};

// The sphere pair's overlap: false unless both are spheres that touch or overlap;
// push is the unit vector from b's centre to a's times the overlap depth.
bool TestSphereShapes(const CBoneList& bones, const CBoneCollisionShape& a,
                      const CBoneCollisionShape& b, common::Vec3& push);
// The shortest rotation taking unit u onto unit v; false, q untouched, when they
// point in opposite directions.
bool QuaternionRotationBetween(const common::Vec3& u, const common::Vec3& v, common::Quaternion& q);
// box: min x, max x, min y, max y, min z, max z.
void ExpandBoundingBox(const common::Vec3& p, float box[6]);

}  // namespace harroengine
