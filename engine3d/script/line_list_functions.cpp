/*
 * Fills the line list of one instance, either from the caller's points or from another instance's
 * path, bones or collision shapes. The bone display first finds a child for each bone, then draws
 * the bones one by one with AddBoneLines, which adds to the list and never clears it; its caller
 * clears once beforehand.
 */
#include "engine3d/script/line_list_functions.h"

#include <array>
#include <cmath>
#include <vector>

#include "engine3d/model/poly_data.h"
#include "engine3d/scene/line_list.h"
#include "engine3d/script/instance_lookup.h"
#include "engine3d/vector_helpers.h"

namespace harroengine::script {

namespace {

constexpr float kBoneWithoutChildLength = 0.1f;
constexpr float kBoneWidestAt = 0.25f;
constexpr float kBoneHalfWidth = 0.01f;
// The alpha byte is 0, as the display has always drawn them.
constexpr uint32_t kBoneColorA = 0x000000C0;
constexpr uint32_t kBoneColorB = 0x00FF0000;
constexpr uint32_t kBoneColorOther = 0x00C0C0C0;

common::Vec3 Plus(const common::Vec3& a, const common::Vec3& b, float scale) {
  return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}
common::Vec3 Minus(const common::Vec3& a, const common::Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The twelve lines of one bone, in the display's order.
void AddBoneLines(CInstance& target, const CInstance& model, int32_t bone, int32_t child,
                  uint32_t color) {
  // Turns a point given in bone b's own axes into the space the lines are drawn in; (0, 0, 0)
  // gives the bone's origin.
  const auto at = [&](int32_t b, float x, float y, float z) {
    return model.TransformPosByBone(b, common::Vec3{x, y, z});
  };
  const common::Vec3 base = at(bone, 0, 0, 0);
  float length = kBoneWithoutChildLength;
  // Only the distance to the child is used, not its direction: a child 2.0 away gives a length of
  // 2.0.
  if (child >= 0) {
    const common::Vec3 d = Minus(at(child, 0, 0, 0), base);
    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }
  // The tip is laid along the bone's own x axis, so it meets the child only when the child lies on
  // that axis.
  const common::Vec3 tip = at(bone, length, 0, 0);
  // With base at x = 0 and tip at x = 2, the middle lies at 0 + 2 * 0.25 = 0.5.
  const common::Vec3 middle = Plus(base, Minus(tip, base), kBoneWidestAt);
  // Taking base away removes the bone's position and leaves the direction of its axis; normalizing
  // removes any scale, so the half width stays fixed.
  const common::Vec3 y = Vec3Normalize(Minus(at(bone, 0, 1, 0), base));
  const common::Vec3 z = Vec3Normalize(Minus(at(bone, 0, 0, 1), base));
  const std::array<common::Vec3, 4> p{
      Plus(middle, y, kBoneHalfWidth), Plus(middle, y, -kBoneHalfWidth),
      Plus(middle, z, kBoneHalfWidth), Plus(middle, z, -kBoneHalfWidth)};
  // p[0] and p[1] lie opposite each other on y, p[2] and p[3] on z. The first four lines therefore
  // join y corners to z corners, making a square without diagonals.
  const std::array<std::array<common::Vec3, 2>, 12> lines{{{p[0], p[2]},
                                                           {p[0], p[3]},
                                                           {p[1], p[2]},
                                                           {p[1], p[3]},
                                                           {base, p[0]},
                                                           {base, p[1]},
                                                           {base, p[2]},
                                                           {base, p[3]},
                                                           {tip, p[0]},
                                                           {tip, p[1]},
                                                           {tip, p[2]},
                                                           {tip, p[3]}}};
  for (const auto& [from, to] : lines) AddLine(target, from, color, to, color);
}

}  // namespace

bool CreateInstancePathLineList(int32_t plugin, int32_t instance, int32_t pathInstance) {
  CInstance* target = InstanceOf(plugin, instance);
  const CInstance* source = InstanceOf(plugin, pathInstance);
  return target != nullptr && source != nullptr && BuildPathLineList(*target, *source);
}

bool ClearLineList(int32_t plugin, int32_t instance) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->lines.clear();
  return true;
}

bool AddLineList(int32_t plugin, int32_t instance, float x1, float y1, float z1, int32_t colour1,
                 float x2, float y2, float z2, int32_t colour2) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  // The cast keeps the bits, so a script's -1 becomes 0xFFFFFFFF.
  AddLine(*target, {x1, y1, z1}, static_cast<uint32_t>(colour1), {x2, y2, z2},
          static_cast<uint32_t>(colour2));
  return true;
}

bool CreateInstanceDebugBoneList(int32_t plugin, int32_t instance, int32_t modelInstance,
                                 int32_t boneA, int32_t boneB) {
  const CInstance* model = InstanceOf(plugin, modelInstance);
  CInstance* target = InstanceOf(plugin, instance);
  // Tested before the clearing, so a failed call leaves the old lines in place.
  if (model == nullptr || model->polyData == nullptr || target == nullptr) return false;
  target->lines.clear();
  const std::vector<CPolyBone>& bones = model->polyData->Bones();
  const auto n = static_cast<int32_t>(bones.size());
  // A bone's entry names its highest-numbered child.
  std::vector<int32_t> child(bones.size(), -1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t parent = bones[static_cast<size_t>(i)].parent_index;
    // A later child overwrites an earlier one: with bones 1 and 4 both under bone 0, child[0] ends
    // as 4. The bounds test keeps a parent number outside the list, such as -1, from being used as
    // an index.
    if (parent >= 0 && parent < n) child[static_cast<size_t>(parent)] = i;
  }
  for (int32_t i = 0; i < n; ++i) {
    // A number that matches no bone, such as -1, highlights nothing.
    const uint32_t color = i == boneA ? kBoneColorA : i == boneB ? kBoneColorB : kBoneColorOther;
    AddBoneLines(*target, *model, i, child[static_cast<size_t>(i)], color);
  }
  return true;
}

bool CreateInstanceDebugBoneCollision(int32_t plugin, int32_t instance, int32_t modelInstance,
                                      int32_t shapeA, int32_t shapeB) {
  CInstance* target = InstanceOf(plugin, instance);
  const CInstance* model = InstanceOf(plugin, modelInstance);
  return target != nullptr && model != nullptr &&
         BuildBoneCollisionDebugLines(*target, *model, shapeA, shapeB);
}

}  // namespace harroengine::script
