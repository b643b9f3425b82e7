/*
 * Builds a skeleton from a model's bone parents, takes poses for it and turns them into world
 * transforms and matrices. Build checks and orders the bones and then lets the bone file set their
 * limits, masses and shapes. SetPose and ApplyMotionPose write local poses by bone index;
 * GetBoneMatrices then refreshes the world transforms, and GetBonePosition answers from that last
 * refresh. CBoneList keeps the bones by index and, beside them, pointers to the same bones with
 * parents first, so whatever moves the bones in memory must rebuild those pointers.
 */
#include "engine3d/skeleton/skeleton.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {

// Limits are inclusive and work on each axis alone: with -30 to 45, an angle of 60 becomes 45 and
// -50 becomes -30.
void CBone::ClampEuler(common::Vec3& degrees) const {
  float* e[3] = {&degrees.x, &degrees.y, &degrees.z};
  const float lo[3] = {min_euler.x, min_euler.y, min_euler.z};
  const float hi[3] = {max_euler.x, max_euler.y, max_euler.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (lo[axis] > *e[axis])
      *e[axis] = lo[axis];
    else if (*e[axis] > hi[axis])
      *e[axis] = hi[axis];
  }
}

CBoneList::CBoneList(const CBoneList& other) : bones(other.bones) {
  order.reserve(other.order.size());
  // Copied pointers would still lead into the other list. Subtracting its first element gives the
  // bone's index, which is then looked up in this list's own storage.
  for (const CBone* bone : other.order) order.push_back(&bones[bone - other.bones.data()]);
}

CBoneList& CBoneList::operator=(const CBoneList& other) {
  if (this != &other) {
    // The copy is made in full first, so if it runs out of memory this list is unchanged.
    CBoneList copy(other);
    bones = std::move(copy.bones);  // a moved vector keeps its storage, so order stays valid
    order = std::move(copy.order);
  }
  return *this;
}

void CBoneList::Clear() {
  order.clear();
  bones.clear();
}

bool CBoneList::Build(const std::vector<int>& parents) {
  Clear();
  const int n = static_cast<int>(parents.size());
  // Checked before the walk below, which uses the parents as indices. On any false return the list
  // is left empty, since bones is filled only at the end.
  for (int parent : parents)
    if (parent < -1 || parent >= n) return false;
  // Ancestors first with one visit per bone: a bone not yet placed walks up to a
  // placed ancestor or a root, then its walk is placed from the top down. A walk
  // that comes back onto itself has found a cycle.
  enum : uint8_t { kUnplaced, kOnWalk, kPlaced };
  std::vector<uint8_t> state(parents.size(), kUnplaced);
  std::vector<int> ordered;
  ordered.reserve(parents.size());
  std::vector<int> walk;
  for (int i = 0; i < n; ++i) {
    walk.clear();
    for (int b = i; b >= 0 && state[b] != kPlaced; b = parents[b]) {
      // With parents {1, 0} the walk marks 0, then 1, and meets 0 again.
      if (state[b] == kOnWalk) return false;
      state[b] = kOnWalk;
      walk.push_back(b);
    }
    // The walk ran from child to ancestor, so it is placed in reverse. Parents {1, -1, 1} give the
    // walk 0, 1 and then 2 alone, and the order 1, 0, 2.
    for (auto b = walk.rbegin(); b != walk.rend(); ++b) {
      state[*b] = kPlaced;
      ordered.push_back(*b);
    }
  }
  bones.reserve(parents.size());
  for (int i = 0; i < n; ++i) bones.emplace_back(i, parents[i]);
  order.reserve(parents.size());
  // Addresses are taken only after the last bone has been added, because a growing vector may move
  // its elements.
  for (int b : ordered) order.push_back(&bones[b]);
  return true;
}

void CBoneList::UpdateWorldTransforms() {
  // Going through order, not bones, means a parent's world transform is already this frame's when
  // its child reads it.
  for (CBone* bone : order) {
    const CDualQuaternion local = CSQT::ToDualQuaternion(bone->local_pose);
    bone->world_transform =
        bone->parent < 0 ? local
                         : CDualQuaternion::Multiply(local, bones[bone->parent].world_transform);
  }
}

CDualQuaternion CBoneList::GetWorldTransform(int i) const {
  return Contains(i) ? bones[i].world_transform : CDualQuaternion();
}

// Keeps the list ascending and free of duplicates: adding 4 to 2, 5 gives 2, 4, 5, and adding it
// again changes nothing.
void CBoneCollisionShape::AddBone(int bone) {
  const auto at = std::lower_bound(bones.begin(), bones.end(), bone);
  if (at == bones.end() || *at != bone) bones.insert(at, bone);
}

bool CBoneCollisionShapeList::Erase(int k) {
  if (k < 0 || k >= static_cast<int>(shapes.size())) return false;
  // Later shapes move down by one, which changes their indices and the neighbours
  // ResolveCollisions tests.
  shapes.erase(shapes.begin() + k);
  return true;
}

bool CSkeleton::Build(const CPolyData* data, CResourceManager* resources) {
  Clear();
  if (data == nullptr) return false;
  const std::vector<CPolyBone>& modelBones = data->Bones();
  // A model without bones is a valid, empty skeleton, not a failure.
  if (modelBones.empty()) return true;
  std::vector<int> parents;
  parents.reserve(modelBones.size());
  const int n = static_cast<int>(modelBones.size());
  for (const CPolyBone& bone : modelBones) {
    // Tested here as well as in CBoneList::Build, so a link out of range fails without the message
    // below.
    if (bone.parent_index < -1 || bone.parent_index >= n) return false;
    parents.push_back(bone.parent_index);
  }
  // A POL model names its parents by id, so its links are always in range; the
  // one way they fail is a cycle.
  if (!bone_list.Build(parents))
    return ReportEngineError(messages::engine3d::kBoneParentsInvalid,
                             common::ShownPath(data->PolFileName()).c_str());
  StorePreviousPositions();
  bone_file_name = common::ChangeExtension(data->PolFileName(), ".bone");
  if (!LoadBoneFile(resources)) return false;
  // The IK flags come from the bone file, so this has to follow the load. Setting a bone's flag
  // later does not update any_ik, which StepDynamics tests.
  any_ik = std::any_of(bone_list.bones.begin(), bone_list.bones.end(),
                       [](const CBone& bone) { return bone.ik; });
  return true;
}

void CSkeleton::Clear() {
  pose_set = false;
  bone_file_name.clear();
  bone_file_folder.clear();
  collision_shapes.Clear();
  any_ik = false;
  bone_list.Clear();
}

// Sets every bone, IK ones included; a pose of the wrong size changes nothing.
bool CSkeleton::SetPose(const std::vector<CSQT>& pose) {
  if (pose.size() != bone_list.bones.size()) return false;
  for (size_t i = 0; i < pose.size(); ++i) {
    bone_list.bones[i].local_pose.rotation = pose[i].rotation;
    bone_list.bones[i].local_pose.translation = pose[i].translation;
  }
  pose_set = true;
  return true;
}

void CSkeleton::ApplyMotionPose(const std::vector<CSQT>& pose) {
  if (pose.empty() || pose.size() != bone_list.bones.size()) return;
  // IK bones keep the rotation SolveBone gave them, which the motion would otherwise overwrite
  // each step.
  for (size_t i = 0; i < pose.size(); ++i)
    if (!bone_list.bones[i].ik) bone_list.bones[i].local_pose = pose[i];
}

void CSkeleton::GetBoneMatrices(std::vector<common::Matrix4>& out) {
  out.resize(bone_list.bones.size());
  // Also what GetBonePosition and the collision tests depend on: until this runs, they see the
  // previous transforms.
  bone_list.UpdateWorldTransforms();
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = MatrixFromDualQuaternion(bone_list.bones[i].world_transform);
}

// The bone's origin in world space; an index outside the list gives (0, 0, 0).
common::Vec3 CSkeleton::GetBonePosition(int i) const {
  return common::TransformCoord(MatrixFromDualQuaternion(bone_list.GetWorldTransform(i)),
                                common::Vec3{0.0f, 0.0f, 0.0f});
}

void CSkeleton::StorePreviousPositions() {
  for (CBone& bone : bone_list.bones) bone.previous_position = GetBonePosition(bone.index);
}

void ExpandBoundingBox(const common::Vec3& p, float box[6]) {
  const float v[3] = {p.x, p.y, p.z};
  for (int axis = 0; axis < 3; ++axis) {
    // The box holds a minimum and maximum per axis, x first. The two tests are independent so that
    // the first point can set both ends of a box that starts inverted.
    if (v[axis] < box[2 * axis]) box[2 * axis] = v[axis];
    if (v[axis] > box[2 * axis + 1]) box[2 * axis + 1] = v[axis];
  }
}

}  // namespace harroengine
