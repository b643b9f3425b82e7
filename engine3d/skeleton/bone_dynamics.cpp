// The point-mass step of the IK bones. Positions are read from the world
// transforms of the last GetBoneMatrices, so a turn given here shows from the next
// frame on and the measured velocity is that of the frame before.
#include <cmath>

#include "common/vecmath.h"
#include "engine3d/skeleton/skeleton.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

namespace {

// Added to the y axis alone, so y points up in world space.
constexpr float kGravity = -9.8f;
// Compared inclusively: an end exactly this far from its target counts as there.
constexpr float kReachedDistance = 0.00001f;
constexpr int kSolvePasses = 5;

float Length(const common::Vec3& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool Reached(const common::Vec3& e, const common::Vec3& t) {
  return Length(common::Subtract3(e, t)) <= kReachedDistance;
}

// Takes a point from the linked bone's frame to world space. An index outside the list gets the
// identity transform from GetWorldTransform, so such a point is read as a world position.
common::Vec3 Place(const CBoneList& bones, int linked, const common::Vec3& point) {
  return common::TransformCoord(MatrixFromDualQuaternion(bones.GetWorldTransform(linked)), point);
}

}  // namespace

void CBone::UpdateAcceleration() {
  // Dividing by zero mass would give infinities or NaN that spread into the velocity and the pose;
  // with zero acceleration the bone keeps the velocity it has.
  if (mass == 0.0f) {
    acceleration = {0.0f, 0.0f, 0.0f};
    return;
  }
  acceleration = {force.x / mass, force.y / mass, force.z / mass};
}

// Adds weight to the force instead of setting it. UpdateAcceleration divides the mass out again:
// mass 2 gets a force of -19.6 and an acceleration of -9.8.
void CBoneList::ApplyGravity() {
  for (CBone& bone : bones) {
    bone.force.x += bone.mass * 0.0f;
    bone.force.y += bone.mass * kGravity;
    bone.force.z += bone.mass * 0.0f;
  }
}

// Linear drag against the current velocity: air_resistance 0.5 at a speed of 4 along x adds -2 to
// force.x.
void CBoneList::ApplyDrag() {
  for (CBone& bone : bones) {
    const float drag = -bone.air_resistance;
    bone.force.x += drag * bone.velocity.x;
    bone.force.y += drag * bone.velocity.y;
    bone.force.z += drag * bone.velocity.z;
  }
}

void CBoneList::IntegrateVelocities(float dt) {
  for (CBone& bone : bones) {
    bone.velocity.x += dt * bone.acceleration.x;
    bone.velocity.y += dt * bone.acceleration.y;
    bone.velocity.z += dt * bone.acceleration.z;
  }
}

// For unit vectors at angle A, s is 2 cos(A/2) and the cross product has length sin A, so dividing
// by s leaves sin(A/2) along the axis and s / 2 is cos(A/2). At 90 degrees the dot product is 0, s
// is 1.414 and w is 0.707. No trigonometric call is needed, but u and v must be of unit length.
bool QuaternionRotationBetween(const common::Vec3& u, const common::Vec3& v,
                               common::Quaternion& q) {
  const float s = std::sqrt(2.0f * (u.x * v.x + u.y * v.y + u.z * v.z + 1.0f));
  // Opposite directions have no single axis to turn about. q is left as the caller set it.
  if (s == 0.0f) return false;
  const common::Vec3 axis = common::CrossProduct3(u, v);
  q = {axis.x / s, axis.y / s, axis.z / s, s / 2.0f};
  return true;
}

// On overlap, push is the move that takes a clear of b along the line of centres. With a at x = 2,
// b at x = 0 and radii 1 and 2, the distance is 2, the depth 1 and push (1, 0, 0). Spheres that
// just touch also return true, with a push of zero.
bool TestSphereShapes(const CBoneList& bones, const CBoneCollisionShape& a,
                      const CBoneCollisionShape& b, common::Vec3& push) {
  if (a.kind != CBoneCollisionShape::kSphere || b.kind != CBoneCollisionShape::kSphere)
    return false;
  const common::Vec3 ca = Place(bones, a.linked_bone, a.point);
  const common::Vec3 cb = Place(bones, b.linked_bone, b.point);
  const float d = Length(common::Subtract3(ca, cb));
  const float rs = a.radius + b.radius;
  if (rs < d) return false;
  const common::Vec3 direction = Vec3Normalize(common::Subtract3(ca, cb));
  const float depth = rs - d;
  push = {direction.x * depth, direction.y * depth, direction.z * depth};
  return true;
}

void CSkeleton::StepDynamics(const std::vector<CSQT>& pose, float dt) {
  ApplyMotionPose(pose);
  // Without IK bones the motion pose is the whole result, and the simulation is skipped.
  if (!any_ik) return;
  // ApplyGravity and ApplyDrag accumulate into force, so last step's sum must go first.
  for (CBone& bone : bone_list.bones) bone.force = {0.0f, 0.0f, 0.0f};
  bone_list.ApplyGravity();
  bone_list.ApplyDrag();
  for (CBone& bone : bone_list.bones) bone.UpdateAcceleration();
  bone_list.IntegrateVelocities(dt);
  MoveDynamicBones(dt);
  ResolveCollisions();
  // Must come before StorePreviousPositions: the velocity is the distance from the old
  // previous_position, which would be zero once that is overwritten.
  UpdateVelocities(dt);
  StorePreviousPositions();
}

void CSkeleton::MoveDynamicBones(float dt) {
  for (CBone& bone : bone_list.bones)
    if (bone.ik)
      SolveBone(bone.index, {bone.velocity.x * dt, bone.velocity.y * dt, bone.velocity.z * dt});
}

// The world transforms stay as stored, so every pass turns each IK ancestor by
// the same q once more (each turn clamped).
void CSkeleton::SolveBone(int i, const common::Vec3& displacement) {
  // The linked bone of a collision shape is read from the file without a range check, so the index
  // is tested here before it is used.
  if (!bone_list.Contains(i) || !bone_list.bones[i].ik) return;
  std::vector<CBone>& bones = bone_list.bones;
  const common::Vec3& previous = bones[i].previous_position;
  // The target is measured from the stored previous position, not from where the bone stands now;
  // this holds for a collision push as well as for a velocity step.
  const common::Vec3 target{previous.x + displacement.x, previous.y + displacement.y,
                            previous.z + displacement.z};
  for (int pass = 0; pass < kSolvePasses; ++pass) {
    common::Vec3 end = GetBonePosition(i);
    if (Reached(end, target)) return;
    // The walk starts at the parent because turning a bone about its own origin does not move that
    // origin.
    int j = bones[i].parent;
    for (int steps = 0; steps < bone_list.Count(); ++steps) {
      // The chain ends at the root or at the first ancestor without IK, whose pose belongs to the
      // motion.
      if (j < 0 || !bones[j].ik) break;
      const common::Vec3 joint = GetBonePosition(j);
      const common::Vec3 u = Vec3Normalize(common::Subtract3(end, joint));
      const common::Vec3 v = Vec3Normalize(common::Subtract3(target, joint));
      // The directions go into the joint's frame as points, inverse translation included.
      const common::Matrix4 inverse =
          common::MatrixInverse(MatrixFromDualQuaternion(bone_list.GetWorldTransform(j)));
      const common::Vec3 localU = Vec3Normalize(common::TransformCoord(inverse, u));
      const common::Vec3 localV = Vec3Normalize(common::TransformCoord(inverse, v));
      common::Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
      if (QuaternionRotationBetween(localU, localV, q)) {
        CBone& joined = bones[j];
        // q goes first because it was found in the joint's own frame; the joint's existing
        // rotation then carries the result on towards its parent.
        const common::Quaternion turned = common::QuaternionMultiply(q, joined.local_pose.rotation);
        // The limits are kept per axis in degrees, so the rotation goes to Euler angles and back
        // to be clamped. The translation is not touched, which keeps the bone's length.
        common::Vec3 e = common::QuaternionToEulerDegrees(turned);
        joined.ClampEuler(e);
        joined.local_pose.rotation = common::QuaternionFromEulerDegrees(e.x, e.y, e.z);
        end = GetBonePosition(i);
      }
      if (Reached(end, target)) break;
      j = bones[j].parent;
    }
  }
}

void CSkeleton::ResolveCollisions() {
  for (CBone& bone : bone_list.bones) bone.collided = false;
  const std::vector<CBoneCollisionShape>& shapes = collision_shapes.shapes;
  // Each shape is tested against the next one in the list, so the list order decides which pairs
  // meet. Writing s + 1 < size() keeps an empty list from wrapping the unsigned size below zero.
  for (size_t s = 0; s + 1 < shapes.size(); ++s) {
    common::Vec3 push{};
    if (!TestSphereShapes(bone_list, shapes[s], shapes[s + 1], push)) continue;
    for (int linked : {shapes[s].linked_bone, shapes[s + 1].linked_bone})
      if (bone_list.Contains(linked)) bone_list.bones[linked].collided = true;
    // The push points from the second shape to the first, so it is the first shape's bone that is
    // moved.
    SolveBone(shapes[s].linked_bone, push);
  }
}

// Velocity is measured from the distance covered, replacing the integrated one, so joint limits
// and collisions show up in it: 0.1 moved in a dt of 0.02 gives 5. dt must not be zero.
void CSkeleton::UpdateVelocities(float dt) {
  for (CBone& bone : bone_list.bones) {
    if (!bone.ik) continue;
    const common::Vec3 moved =
        common::Subtract3(GetBonePosition(bone.index), bone.previous_position);
    bone.velocity = {moved.x / dt, moved.y / dt, moved.z / dt};
    // Restitution scales all three axes of a collided bone's velocity: 5 with a restitution of 0.4
    // becomes 2.
    if (bone.collided) {
      bone.velocity.x *= bone.restitution;
      bone.velocity.y *= bone.restitution;
      bone.velocity.z *= bone.restitution;
    }
  }
}

}  // namespace harroengine
