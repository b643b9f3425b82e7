// The per-frame step of a skinned instance: poses, bone matrices, blending, and
// what draw off holds still.
#include <gtest/gtest.h>

#include "engine3d/motion/motion_timer.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;

// Gives each test one chain model with three motions. "turn" and "still" can be blended with each
// other, while "short" has a different number of tracks and can't be blended with "turn".
class InstanceUpdateTest : public scenetest::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    PutModel("chain", scenetest::ChainModel());
    PutMotion("chain", "turn", scenetest::ChainMotion(5));
    PutMotion("chain", "still", scenetest::ChainMotion(1));
    PutMotion("chain", "short", scenetest::ChainMotion(5, 2));
  }
  // The type is set before the model is loaded, and the model before its motion. The checks are
  // EXPECT because an ASSERT can't be used in a function that returns a value.
  CInstance& Skinned(const char* motion) {
    CInstance& i = Make(harroengine::kInstanceSkinnedModel);
    EXPECT_TRUE(i.Load("chain"));
    EXPECT_TRUE(i.LoadMotion(motion));
    return i;
  }
};

// Lists of different length count as different; otherwise each of the 16 numbers of a matrix may
// be off by 1e-5 at most.
bool SameMatrices(const std::vector<common::Matrix4>& a, const std::vector<common::Matrix4>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 16; ++k)
      if (std::abs(a[i].m[k] - b[i].m[k]) > 1e-5f) return false;
  return true;
}

TEST_F(InstanceUpdateTest, BonePointsFollowTheMotionPoseAndThePlacement) {
  const scenetest::Placement placements[] = {
      {},
      {90, 0, 0, {1, 1, 1}, {0, 0, 0}},
      {30, -20, 65, {2, 0.5, 1.5}, {3, -4, 5}},
  };
  // Every placement gets an instance of its own, so the check that the point is still unmoved
  // before the first update holds in each round.
  for (const auto& at : placements) {
    CInstance& i = Skinned("turn");
    i.motionTimer.frame = 2.25f;  // stopped
    i.heading = at.heading;
    i.pitch = at.pitch;
    i.bank = at.bank;
    i.scale = {float(at.scale.x), float(at.scale.y), float(at.scale.z)};
    i.position = {float(at.position.x), float(at.position.y), float(at.position.z)};
    const common::Vec3 p{0.5f, 0.25f, -0.1f};
    const common::Vec3 before = i.TransformPosByBone(2, p);  // no bone matrices yet
    EXPECT_EQ(before.x, p.x);
    // A new timer has state 0, which is stopped, so the 16 ms leave the frame at 2.25 and the pose
    // can be compared with the reference for exactly that frame.
    ASSERT_TRUE(i.Update(16));
    EXPECT_EQ(i.motionTimer.frame, 2.25f);
    for (int bone = 0; bone < 3; ++bone) {
      const glm::dvec3 want = scenetest::ChainReference(bone, 2.25, {p.x, p.y, p.z}, at);
      const common::Vec3 got = i.TransformPosByBone(bone, p);
      EXPECT_NEAR(got.x, want.x, 1e-3) << bone;
      EXPECT_NEAR(got.y, want.y, 1e-3) << bone;
      EXPECT_NEAR(got.z, want.z, 1e-3) << bone;
    }
    // The chain has bones 0 to 2. Bone 3 is past the end, and the point comes back as it was,
    // without even the placement applied.
    const common::Vec3 outside = i.TransformPosByBone(3, p);
    EXPECT_EQ(outside.y, p.y);
  }
}

TEST_F(InstanceUpdateTest, BoneAnglesFollowThePoseAndBindPosesTheModel) {
  CInstance& i = Skinned("turn");
  i.motionTimer.frame = 2.25f;
  ASSERT_TRUE(i.Update(1));
  common::Vec3 angles{};
  ASSERT_TRUE(i.GetBoneEulerAngle(1, angles));
  // Bone 1 turns about Z by kChainDegrees per frame, so at frame 2.25 its angle is 2.25 times
  // that, with no turn about X.
  EXPECT_NEAR(angles.z, 2.25f * scenetest::kChainDegrees, 1e-3f);
  EXPECT_NEAR(angles.x, 0.0f, 1e-3f);
  EXPECT_FALSE(i.GetBoneEulerAngle(3, angles));
  EXPECT_FALSE(i.GetBoneEulerAngle(-1, angles));
  std::vector<common::Matrix4> bind;
  ASSERT_TRUE(i.GetBindPoseMatrices(bind));
  ASSERT_EQ(bind.size(), 3u);
  // The matrices work on row vectors, so row 3 holds the translation and at(3, 0) is its X part.
  // The 1 at (0, 0) fits a bind pose without a turn, whatever the current pose is.
  EXPECT_NEAR(bind[1].at(3, 0), 1.0f, 1e-5f);  // one unit along X from its parent
  EXPECT_NEAR(bind[1].at(0, 0), 1.0f, 1e-5f);
}

TEST_F(InstanceUpdateTest, DrawOffAdvancesTheTimersButHoldsTheBones) {
  CInstance& i = Skinned("turn");
  // Both timers start at frame 0 and loop with their end at frame 4, so the roughly 3 frames of
  // this test pass without wrapping.
  i.motionTimer = {harroengine::MotionTimer::kLoop, 0.0f, 0.0f, 4.0f, 0.0f, 4.0f};
  i.nextMotionTimer = i.motionTimer;
  i.blendPutTime = true;
  ASSERT_TRUE(i.Update(1));
  // This is a copy, taken at frame 0.03, to compare with after the bones have been held and then
  // let go.
  const std::vector<common::Matrix4> held = i.boneMatrices;
  i.draw = false;
  ASSERT_TRUE(i.Update(100));  // 3 frames at 30 per second
  // The two updates add up to 101 ms, and at 30 frames per second that is 0.101 * 30 = 3.03
  // frames.
  EXPECT_NEAR(i.motionTimer.frame, 3.03f, 1e-3f);
  EXPECT_NEAR(i.nextMotionTimer.frame, 3.03f, 1e-3f);
  EXPECT_TRUE(SameMatrices(i.boneMatrices, held));
  // The time that passed with draw off was not lost: the next update poses the bones near frame
  // 3.06, far from the held pose.
  i.draw = true;
  ASSERT_TRUE(i.Update(1));
  EXPECT_FALSE(SameMatrices(i.boneMatrices, held));
}

TEST_F(InstanceUpdateTest, BlendingNeedsEqualTrackCountsElseTheCurrentMotionPlaysAlone) {
  // The same motion at the same frame without blending, as the pose to expect when the blend is
  // refused.
  CInstance& alone = Skinned("turn");
  alone.motionTimer.frame = 1.5f;
  ASSERT_TRUE(alone.Update(1));

  const struct {
    const char* next;
    bool blended;
  } cases[] = {{"still", true}, {"short", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    CInstance& i = Skinned("turn");
    // The next motion may still be loading when this returns, so the loop below keeps updating
    // until it is there. The frame and the blend settings come after that loop.
    ASSERT_TRUE(i.LoadNextMotion(c.next));
    while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
    i.motionTimer.frame = 1.5f;
    i.motionBlend = true;
    i.blendRate = 0.5f;
    ASSERT_TRUE(i.Update(1));
    std::vector<common::Matrix4> blended;
    // The expected blend is built directly from both motions: the current one at frame 1.5 and the
    // next one at frame 0, with rate 0.5.
    harroengine::BlendBoneMatrices(blended, *i.motion->Motion(), 1.5f, *i.nextMotion->Motion(),
                                   0.0f, 0.5f);
    // The two checks are opposites, so the pose must match exactly one of the blend and the motion
    // played alone.
    EXPECT_EQ(SameMatrices(i.boneMatrices, blended), c.blended);
    EXPECT_EQ(SameMatrices(i.boneMatrices, alone.boneMatrices), !c.blended);
  }
}

TEST_F(InstanceUpdateTest, SwapAndFreeMoveTimersAndMotions) {
  CInstance& i = Skinned("turn");
  ASSERT_TRUE(i.LoadNextMotion("still"));
  while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
  // All numbers within a timer and nearly all across the two differ, so a field that stayed behind
  // in the swap would show.
  i.motionTimer = {1, 1, 2, 3, 4, 5};
  i.nextMotionTimer = {2, 6, 7, 8, 9, 10};
  harroengine::CMotionDataRef* current = i.motion;
  harroengine::CMotionDataRef* next = i.nextMotion;
  i.SwapMotion();
  EXPECT_EQ(i.motion, next);
  EXPECT_EQ(i.nextMotion, current);
  EXPECT_EQ(i.motionTimer.loop_end, 10.0f);
  EXPECT_EQ(i.nextMotionTimer.state, 1);
  // The swap has put the former current motion in the next slot, so that is the one let go here.
  // The pointer and its timer are cleared, and the motion now playing is untouched. The local
  // pointer named current must not be followed after this.
  i.FreeNextMotion();
  EXPECT_EQ(i.nextMotion, nullptr);
  EXPECT_EQ(i.nextMotionTimer.frame, 0.0f);
  EXPECT_EQ(i.nextMotionTimer.end, 0.0f);
  EXPECT_EQ(i.motion, next);
}

}  // namespace
