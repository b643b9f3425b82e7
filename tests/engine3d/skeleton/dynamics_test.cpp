/*
 * Checks the skeleton's physics step and the pieces it is made of: velocity changes, turning IK
 * parents towards a target, sphere collisions and the rotation between two directions. Tests set
 * up a small skeleton by hand, give it a pose and bring the bone matrices up to date before
 * positions are used. They then either run StepDynamics as a whole or call one piece directly.
 * Expected values are worked out from the inputs, so changing a time step, radius or initial bone
 * setting changes them too.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/skeleton/skeleton.h"
#include "tests/engine3d/skeleton/skeleton_fixture.h"

namespace {

using harroengine::CBoneCollisionShape;
using harroengine::CSkeleton;
using harroengine::CSQT;
using skeletontest::BuildSkeleton;
using skeletontest::ExpectNear;
using skeletontest::Pose;

// Kind 0 is the one the sphere test accepts; another kind can be passed to check that it is turned
// down.
CBoneCollisionShape Sphere(int linked, common::Vec3 point, float radius, int kind = 0) {
  CBoneCollisionShape shape;
  shape.kind = kind;
  shape.linked_bone = linked;
  shape.point = point;
  shape.radius = radius;
  return shape;
}

// Gravity adds -9.8 * 0.016 = -0.1568 to y whatever the mass, except that a massless bone gets
// none. Drag takes away velocity * air / mass * time: 1 * 1 / 2 * 0.016 = 0.008 in the last case.
TEST(DynamicsForcesTest, GravityAndDragChangeTheVelocityOfEveryBone) {
  // Bone 0 is IK so that the step runs; bone 1 keeps the integrated velocity.
  const struct {
    const char* what;
    float mass, air;
    common::Vec3 velocity, expected;
  } cases[] = {
      {"initial values", 1.0f, 0.5f, {0, 0, 0}, {0, -0.1568f, 0}},
      {"massless, no drag", 0.0f, 0.0f, {1, 2, 3}, {1, 2, 3}},
      {"drag against motion", 2.0f, 1.0f, {1, 0, 0}, {1 - 0.016f * 0.5f, -0.1568f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSkeleton skeleton;
    ASSERT_TRUE(BuildSkeleton(skeleton, {-1, -1}));
    skeleton.bone_list.bones[0].ik = true;
    // Setting ik on a bone by hand doesn't update this flag, and without it the step would stop
    // after taking the pose.
    skeleton.any_ik = true;
    harroengine::CBone& bone = skeleton.bone_list.bones[1];
    bone.mass = c.mass;
    bone.air_resistance = c.air;
    bone.velocity = c.velocity;
    skeleton.StepDynamics({}, 0.016f);
    EXPECT_FLOAT_EQ(bone.velocity.x, c.expected.x);
    EXPECT_FLOAT_EQ(bone.velocity.y, c.expected.y);
    EXPECT_FLOAT_EQ(bone.velocity.z, c.expected.z);
  }
}

TEST(DynamicsStepTest, WithoutIkBonesAStepOnlyTakesTheMotionPose) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0}));
  ASSERT_FALSE(skeleton.any_ik);
  skeleton.StepDynamics({Pose(30, {1, 0, 0}), Pose(0, {0, 2, 0})}, 0.016f);
  EXPECT_EQ(skeleton.bone_list.bones[0].local_pose.translation.x, 1.0f);
  EXPECT_EQ(skeleton.bone_list.bones[1].local_pose.translation.y, 2.0f);
  // The velocity is still exactly zero, so gravity was not applied either.
  ExpectNear(skeleton.bone_list.bones[1].velocity, {0, 0, 0}, 0.0f);
}

float Radians(float degrees) {
  return degrees * 3.14159265f / 180.0f;
}

// The turn is measured once and repeated, not measured again after each pass. A target 60 degrees
// away therefore ends at 5 * 60 = 300, which is -60. With the limit at 30 the joint stops there.
TEST(DynamicsSolveTest, TheSameTurnIsAppliedFiveTimesWithinTheLimits) {
  // Bone 1 sits 1 along x from its IK parent (bone 0, at `joint`) and is pulled to
  // `target`; it ends up at `degrees` about z around the joint.
  const struct {
    const char* what;
    float maxZ;
    common::Vec3 joint, target;
    float degrees;
  } cases[] = {
      {"free: five turns of 60", 180.0f, {0, 0, 0}, {0.5f, 0.8660254f, 0}, -60.0f},
      {"limited to 30", 30.0f, {0, 0, 0}, {0.5f, 0.8660254f, 0}, 30.0f},
      // The directions enter the joint's frame as points: seen from there the
      // end lies along -x and the target along (-5, 1, 0), a turn of -11.31.
      {"a moved joint", 180.0f, {5, 0, 0}, {5, 1, 0}, -5.0f * 11.309932f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSkeleton skeleton;
    ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0}));
    for (harroengine::CBone& bone : skeleton.bone_list.bones) bone.ik = true;
    // The limit belongs to the parent, as that is the bone that turns.
    skeleton.bone_list.bones[0].max_euler.z = c.maxZ;
    ASSERT_TRUE(skeleton.SetPose({Pose(0, c.joint), Pose(0, {1, 0, 0})}));
    std::vector<common::Matrix4> matrices;
    skeleton.GetBoneMatrices(matrices);
    skeleton.StorePreviousPositions();
    const common::Vec3 from = skeleton.GetBonePosition(1);
    // SolveBone takes a displacement and not a point: for the first case it is (-0.5, 0.866, 0),
    // from (1, 0, 0) to the target.
    skeleton.SolveBone(1, {c.target.x - from.x, c.target.y - from.y, c.target.z - from.z});
    // The solve changes local poses only, so the matrices must be made again before the new
    // position is read.
    skeleton.GetBoneMatrices(matrices);
    const float end = Radians(c.degrees);
    ExpectNear(skeleton.GetBonePosition(1),
               {c.joint.x + std::cos(end), c.joint.y + std::sin(end), 0.0f}, 1e-4f);
    // The bone's own offset is untouched; it moved only because its parent turned.
    ExpectNear(skeleton.bone_list.bones[1].local_pose.translation, {1, 0, 0}, 0.0f);
  }
}

TEST(DynamicsSolveTest, OnlyIkAncestorsTurn) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0, 1}));
  skeleton.bone_list.bones[0].ik = true;  // above the plain bone 1: never reached
  skeleton.bone_list.bones[2].ik = true;
  ASSERT_TRUE(skeleton.SetPose({CSQT(), Pose(0, {1, 0, 0}), Pose(0, {1, 0, 0})}));
  std::vector<common::Matrix4> matrices;
  skeleton.GetBoneMatrices(matrices);
  skeleton.StorePreviousPositions();
  // Bone 2 stops at its plain parent, bone 1 is not IK itself although its parent is, and -1 and 3
  // lie outside the skeleton. None of the four calls may turn a bone.
  for (int bone : {2, 1, -1, 3}) skeleton.SolveBone(bone, {0, 1, 0});
  for (const harroengine::CBone& bone : skeleton.bone_list.bones)
    EXPECT_EQ(bone.local_pose.rotation.w, 1.0f) << bone.index;
}

// The push is the overlap along the line between the centres: radii 0.5 + 0.5 less a distance of
// 0.8 leaves 0.2, directed from b to a. At exactly the sum of the radii it still counts as a hit,
// with a push of zero.
TEST(DynamicsCollisionTest, OverlappingSpheresPushTheFirstAwayFromTheSecond) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1}));
  const struct {
    const char* what;
    CBoneCollisionShape a, b;
    bool hit;
    common::Vec3 push;
  } cases[] = {
      {"0.8 apart, radii 0.5",
       Sphere(0, {0, 0, 0}, 0.5f),
       Sphere(-1, {0.8f, 0, 0}, 0.5f),
       true,
       {-0.2f, 0, 0}},
      {"touching", Sphere(0, {0, 1, 0}, 0.5f), Sphere(0, {0, 0, 0}, 0.5f), true, {0, 0, 0}},
      {"apart", Sphere(0, {0, 0, 0}, 0.5f), Sphere(0, {0, 0, 1.5f}, 0.5f), false, {9, 9, 9}},
      {"a two-point shape",
       Sphere(0, {0, 0, 0}, 0.5f, 1),
       Sphere(0, {0, 0, 0}, 0.5f),
       false,
       {9, 9, 9}},
      {"a bad linked bone places in model space",
       Sphere(7, {0, 0.5f, 0}, 0.5f),
       Sphere(-3, {0, 0, 0}, 0.25f),
       true,
       {0, 0.25f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value no case produces, so a miss can be seen to leave the output alone.
    common::Vec3 push{9, 9, 9};
    EXPECT_EQ(harroengine::TestSphereShapes(skeleton.bone_list, c.a, c.b, push), c.hit);
    ExpectNear(push, c.push);
  }
}

TEST(DynamicsCollisionTest, OnlyNeighbouringShapesMeetAndCollidedBonesBounce) {
  // Shapes 0 and 1 overlap, 1 and 2 do not; 0 and 2 would but are not neighbours.
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, -1, -1, -1}));
  for (harroengine::CBone& bone : skeleton.bone_list.bones) bone.ik = true;
  skeleton.any_ik = true;
  // Between 1 and 2 the distance is 0.8 against radii of 0.6. Shapes 0 and 2 share a centre, so
  // bone 2 would be marked as collided if all pairs were tested.
  skeleton.collision_shapes.shapes = {Sphere(0, {0, 0, 0}, 0.5f), Sphere(1, {0.8f, 0, 0}, 0.5f),
                                      Sphere(2, {0, 0, 0}, 0.1f)};
  // Each bone moved by (0, 1, 0) since its previous position.
  ASSERT_TRUE(skeleton.SetPose(std::vector<CSQT>(4, Pose(0, {0, 1, 0}))));
  std::vector<common::Matrix4> matrices;
  skeleton.GetBoneMatrices(matrices);
  skeleton.bone_list.bones[1].restitution = 0.5f;
  // Velocity is remade from the distance moved: 1 / 0.5 = 2. A collided bone has it multiplied by
  // its restitution, giving 0.4 for bone 0 with the initial 0.2 and 1 for bone 1.
  skeleton.StepDynamics({}, 0.5f);
  const auto& bones = skeleton.bone_list.bones;
  EXPECT_TRUE(bones[0].collided);
  EXPECT_TRUE(bones[1].collided);
  EXPECT_FALSE(bones[2].collided);
  EXPECT_FLOAT_EQ(bones[0].velocity.y, 2.0f * 0.2f);
  EXPECT_FLOAT_EQ(bones[1].velocity.y, 2.0f * 0.5f);
  EXPECT_FLOAT_EQ(bones[2].velocity.y, 2.0f);
  // Bone 3 has no shape, yet its previous position advances too, ready for the next step.
  ExpectNear(bones[3].previous_position, {0, 1, 0}, 0.0f);
}

TEST(DynamicsCollisionTest, RotationBetweenOppositeDirectionsFails) {
  common::Quaternion q{0, 0, 0, 1};
  // Opposite directions have no single axis to turn about, so the call reports failure and q keeps
  // the identity it came in with.
  EXPECT_FALSE(harroengine::QuaternionRotationBetween({1, 0, 0}, {-1, 0, 0}, q));
  ExpectNear({q.x, q.y, q.z}, {0, 0, 0}, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  ASSERT_TRUE(harroengine::QuaternionRotationBetween({1, 0, 0}, {0, 1, 0}, q));
  // A quaternion holds half the angle: 90 degrees about z gives sin 45 and cos 45, both the square
  // root of 0.5.
  const float half = std::sqrt(0.5f);
  ExpectNear({q.x, q.y, q.z}, {0, 0, half});
  EXPECT_NEAR(q.w, half, 1e-6f);
}

}  // namespace
