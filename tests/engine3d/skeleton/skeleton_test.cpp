/*
 * Tests building a skeleton from parent links, posing it and reading back its bone matrices, along
 * with the small parts it is made of. Random skeletons are compared with the quadratic model
 * ordering and with parent-chain products computed in glm. The tests follow the order of calls the
 * skeleton needs: Build, then SetPose, then GetBoneMatrices, whose results GetBonePosition reads.
 */
#include "engine3d/skeleton/skeleton.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/load_time.h"
#include "tests/engine3d/skeleton/plain_skeleton.h"
#include "tests/engine3d/skeleton/skeleton_fixture.h"
#include "tools/writers/pol_writer.h"

namespace {

using harroengine::CSkeleton;
using harroengine::CSQT;
using skeletontest::BuildSkeleton;
using skeletontest::ExpectNear;
using skeletontest::Pose;

TEST(SkeletonBuildTest, ParentLinksOutOfRangeOrInACycleAreRefused) {
  const struct {
    const char* what;
    std::vector<int> parents;
    bool built;
  } cases[] = {
      {"forest", {-1, 0, 0, -1, 3}, true},  {"parent past the bones", {-1, 0, 0, 7, 1}, false},
      {"parent below -1", {-1, -2}, false}, {"own parent", {-1, 1}, false},
      {"two-bone cycle", {1, 0}, false},    {"cycle below a tail", {-1, 3, 1, 2}, false},
  };
  // In the last case 1 links to 3, 3 to 2 and 2 back to 1, so a proper root at bone 0 does not
  // rescue the list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSkeleton skeleton;
    EXPECT_EQ(BuildSkeleton(skeleton, c.parents), c.built);
    // A refused build leaves no bones behind, and the order matches the bone list in size either
    // way.
    EXPECT_EQ(skeleton.bone_list.Count(), c.built ? static_cast<int>(c.parents.size()) : 0);
    EXPECT_EQ(skeleton.bone_list.order.size(), skeleton.bone_list.bones.size());
  }
  CSkeleton skeleton;
  EXPECT_FALSE(skeleton.Build(nullptr, nullptr));
}

// Collects the engine's error messages so that a test can read them with TakeMessages.
class SkeletonMessageTest : public testsupport::EngineErrorTest {};

TEST_F(SkeletonMessageTest, APolModelWithCyclicParentsIsRefusedWithAMessage) {
  tools::PolWriterModel model;
  // Parents are given by bone id, not by position: a (11) and b (12) name each other.
  model.bones = {{"root", 10, 0xFFFFFFFFu}, {"a", 11, 12}, {"b", 12, 11}};
  const std::vector<uint8_t> pol = tools::WritePOL(model);
  ASSERT_FALSE(pol.empty());
  polydatatest::PolyDataRef data;
  // Loading accepts the cyclic links; it is Build that refuses them.
  ASSERT_TRUE(data->Load({pol, {}, "chara\\body\\body.pol", nullptr, nullptr}));
  ASSERT_EQ(data->Bones().size(), 3u);
  CSkeleton skeleton;
  EXPECT_FALSE(skeleton.Build(data.data, nullptr));
  EXPECT_EQ(skeleton.bone_list.Count(), 0);
  // The message shows the path with forward slashes, although it was loaded with backslashes.
  // Taking the messages also empties them, which the last check of this test relies on.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kBoneParentsInvalid, "chara/body/body.pol")});

  // Now a hangs from the root and b from a, a plain chain. The same skeleton object is built
  // again, showing that an earlier refusal does not stick.
  model.bones[1].parent_id = 10;
  const std::vector<uint8_t> tree = tools::WritePOL(model);
  polydatatest::PolyDataRef good;
  ASSERT_TRUE(good->Load({tree, {}, "chara\\body\\body.pol", nullptr, nullptr}));
  ASSERT_TRUE(skeleton.Build(good.data, nullptr));
  // The name is the model's path with its extension replaced, backslashes kept.
  EXPECT_EQ(skeleton.bone_file_name, "chara\\body\\body.bone");
  EXPECT_EQ(skeleton.bone_list.order[0]->index, 0);
  EXPECT_EQ(skeleton.bone_list.order[1]->index, 1);
  EXPECT_EQ(skeleton.bone_list.order[2]->index, 2);
  EXPECT_TRUE(TakeMessages().empty());
}

// Random parent links of n bones: a forest in shuffled storage order, or (when
// `cyclic`) links anywhere, which mostly close cycles.
std::vector<int> RandomParents(std::mt19937& random, int n, bool cyclic) {
  std::vector<int> parents(static_cast<size_t>(n), -1);
  if (cyclic) {
    // Draws from -1 to n - 1, so each link is in range and only a cycle can cause a refusal.
    for (int& p : parents) p = static_cast<int>(random() % (n + 1)) - 1;
    return parents;
  }
  std::vector<int> rank(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  // The inverse of rank: with rank {2, 0, 1} it is {1, 2, 0}, so bone 0, of rank 2, picks its
  // parent from bones 1 and 2. The bone of rank 0 is left a root.
  std::vector<int> byRank(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) byRank[rank[i]] = i;
  // A bone's parent ranks before it; about one bone in six is a root.
  for (int i = 0; i < n; ++i)
    if (rank[i] > 0 && random() % 6 != 0) parents[i] = byRank[random() % rank[i]];
  return parents;
}

// Refused links are reported: the fixture keeps their boxes off the log.
TEST_F(SkeletonMessageTest, TheLinearOrderingAgreesWithTheExchangeOrdering) {
  std::mt19937 random(80);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Of the 588 rounds, 392 use forests and must build. The other 196 draw free links, a few of
  // which happen to form no cycle, so the limits at the end leave some room.
  int built = 0, refused = 0;
  for (int n = 0; n <= 48; ++n) {
    for (int round = 0; round < 12; ++round) {
      const bool cyclic = round % 3 == 2;
      const std::vector<int> parents = RandomParents(random, n, cyclic);
      SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round);
      std::vector<int> plain;
      // The model supplies both the verdict and a valid order to compute the expected transforms
      // in.
      const bool plainBuilt = plainskeleton::ExchangeOrder(parents, plain);
      CSkeleton skeleton;
      ASSERT_EQ(BuildSkeleton(skeleton, parents), plainBuilt);
      if (!plainBuilt) {
        ++refused;
        EXPECT_EQ(skeleton.bone_list.Count(), 0);
        continue;
      }
      ++built;
      const auto& order = skeleton.bone_list.order;
      ASSERT_EQ(order.size(), parents.size());
      // -1 marks a bone not seen yet. With the sizes equal and no bone met twice, the order must
      // hold each bone exactly once.
      std::vector<int> position(parents.size(), -1);
      for (size_t k = 0; k < order.size(); ++k) {
        ASSERT_EQ(position[order[k]->index], -1) << "bone twice in the order";
        position[order[k]->index] = static_cast<int>(k);
      }
      for (int i = 0; i < n; ++i)
        if (parents[i] >= 0) {
          // The two orders need not be equal. Parents before children is enough, and by repetition
          // it puts every ancestor first.
          EXPECT_LT(position[parents[i]], position[i]);
        }

      // The world transforms: the plain order's, to the bit.
      std::vector<CSQT> pose(static_cast<size_t>(n));
      // These rotations are not unit length, which does not matter here: both sides run the same
      // arithmetic on the same numbers.
      for (CSQT& p : pose)
        p = CSQT({unit(random), unit(random), unit(random), 1.0f},
                 {unit(random), unit(random), unit(random)});
      ASSERT_TRUE(skeleton.SetPose(pose));
      std::vector<common::Matrix4> matrices;
      skeleton.GetBoneMatrices(matrices);
      std::vector<harroengine::CDualQuaternion> world(static_cast<size_t>(n));
      // Walking the model's order guarantees that the parent's world transform is ready. The local
      // transform is the first factor because Multiply applies its first argument first.
      for (int b : plain) {
        const harroengine::CDualQuaternion local = CSQT::ToDualQuaternion(pose[b]);
        world[b] = parents[b] < 0
                       ? local
                       : harroengine::CDualQuaternion::Multiply(local, world[parents[b]]);
      }
      for (int i = 0; i < n; ++i) {
        const common::Matrix4 want = harroengine::MatrixFromDualQuaternion(world[i]);
        // Comparing bytes is stricter than float equality: it also tells 0 from -0.
        EXPECT_EQ(std::memcmp(&want, &matrices[i], sizeof want), 0) << "bone " << i;
      }
    }
  }
  // Both outcomes were tried often.
  EXPECT_GT(built, 300);
  EXPECT_GT(refused, 100);
}

// Each parent is drawn from the bones before its child, so the storage order is already valid and
// the build must leave it as it is.
TEST(SkeletonBuildTest, BonesListedAfterTheirAncestorsKeepTheirOrder) {
  std::mt19937 random(81);
  for (int n : {1, 2, 9, 40}) {
    std::vector<int> parents(static_cast<size_t>(n), -1);
    for (int i = 1; i < n; ++i)
      parents[i] = random() % 4 == 0 ? -1 : static_cast<int>(random() % i);
    CSkeleton skeleton;
    ASSERT_TRUE(BuildSkeleton(skeleton, parents));
    for (int k = 0; k < n; ++k) EXPECT_EQ(skeleton.bone_list.order[k]->index, k);
  }
}

// Chains of 100,000 bones in either storage order, and a wide random tree: the
// build is linear, so each takes milliseconds (the exchange ordering took hours).
TEST(SkeletonBuildTest, AHundredThousandBoneChainBuildsInTime) {
  constexpr int kBones = 100000;
  std::mt19937 random(82);
  // In rootLast each bone's parent is the next one, so the order must be fully reversed; longCycle
  // joins the last bone back to the first and has no root at all.
  std::vector<int> rootFirst(kBones), rootLast(kBones), tree(kBones), longCycle(kBones);
  for (int i = 0; i < kBones; ++i) {
    rootFirst[i] = i - 1;
    rootLast[i] = i + 1 < kBones ? i + 1 : -1;
    tree[i] = i == 0 ? -1 : static_cast<int>(random() % i);
    longCycle[i] = (i + 1) % kBones;
  }
  const struct {
    const char* what;
    // A reference, so the large vectors above are not copied and must outlive the cases.
    const std::vector<int>& parents;
    bool built;
  } cases[] = {{"root first", rootFirst, true},
               {"root last", rootLast, true},
               {"random tree", tree, true},
               {"one long cycle", longCycle, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is built directly from the links, which keeps making poly data out of the timing.
    harroengine::CBoneList list;
    bool built = false;
    EXPECT_LT(testsupport::ThreadSecondsOf([&] { built = list.Build(c.parents); }), 1.0);
    ASSERT_EQ(built, c.built);
    // A refused list has no order to check.
    if (!c.built) continue;
    ASSERT_EQ(list.order.size(), static_cast<size_t>(kBones));
    std::vector<int> position(kBones);
    for (int k = 0; k < kBones; ++k) position[list.order[k]->index] = k;
    for (int i = 0; i < kBones; ++i)
      if (c.parents[i] >= 0) {
        // An assertion stops at the first misplaced bone instead of reporting up to 100,000 of
        // them.
        ASSERT_LT(position[c.parents[i]], position[i]) << i;
      }
  }
}

TEST(SkeletonBuildTest, EveryBoneFollowsItsAncestors) {
  // In the last forest 2 hangs from 1, 1 from 4 and 4 from 0, so bone 4 has to move ahead of 1 and
  // 2, while 5 and 6 form a separate tree.
  const std::vector<std::vector<int>> forests = {
      {1, -1},              // child listed first
      {2, 2, 3, -1, 0, 4},  // a chain listed backwards with side branches
      {-1, 4, 1, 0, 0, -1, 5},
  };
  for (const std::vector<int>& parents : forests) {
    CSkeleton skeleton;
    ASSERT_TRUE(BuildSkeleton(skeleton, parents));
    const auto& order = skeleton.bone_list.order;
    std::vector<int> position(parents.size());
    for (size_t k = 0; k < order.size(); ++k) position[order[k]->index] = static_cast<int>(k);
    for (size_t i = 0; i < parents.size(); ++i)
      if (parents[i] >= 0) {
        EXPECT_LT(position[parents[i]], position[i]) << "bone " << i;
      }
  }
}

// A double-precision chain with glm's column-vector matrices: world = parent
// world * local, which is the transpose of our row-vector product.
glm::dmat4 LocalMatrix(const CSQT& pose) {
  const glm::dquat q(pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z);
  const glm::dvec3 t(pose.translation.x, pose.translation.y, pose.translation.z);
  // Read right to left, this turns first and then moves, as CSQT::ToMatrix does.
  return glm::translate(glm::dmat4(1.0), t) * glm::mat4_cast(q);
}

TEST(SkeletonMatricesTest, BoneMatricesEqualTheParentChainProduct) {
  std::mt19937 random(53);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int n : {1, 2, 7, 40}) {
    // Parents before or after their children in storage order.
    std::vector<int> rank(n);
    for (int i = 0; i < n; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), random);
    // Every bone but the one of rank 0 gets a parent, found by searching for a smaller rank, so
    // this is a single tree rather than a forest.
    std::vector<int> parents(n, -1);
    for (int i = 0; i < n; ++i)
      if (rank[i] > 0)
        parents[i] = static_cast<int>(std::find(rank.begin(), rank.end(), random() % rank[i]) -
                                      rank.begin());
    CSkeleton skeleton;
    ASSERT_TRUE(BuildSkeleton(skeleton, parents));
    std::vector<CSQT> pose(n);
    for (CSQT& p : pose) {
      glm::vec4 q(unit(random), unit(random), unit(random), unit(random));
      // mat4_cast assumes a unit quaternion, so the reference would not describe a rotation
      // without this.
      q = glm::normalize(q);
      p = CSQT({q.x, q.y, q.z, q.w}, {unit(random), unit(random), unit(random)});
    }
    ASSERT_TRUE(skeleton.SetPose(pose));
    std::vector<common::Matrix4> matrices;
    skeleton.GetBoneMatrices(matrices);
    ASSERT_EQ(matrices.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      glm::dmat4 world = LocalMatrix(pose[i]);
      // Each ancestor is multiplied on from the left up to the root, so the expected value does
      // not depend on the skeleton's ordering.
      for (int p = parents[i]; p >= 0; p = parents[p]) world = LocalMatrix(pose[p]) * world;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          EXPECT_NEAR(matrices[i].at(r, c), world[r][c], 1e-4) << "bone " << i << " n " << n;
      // Row 3 of the bone's matrix, glm's column 3, is its position. It is current because
      // GetBoneMatrices has just run.
      ExpectNear(skeleton.GetBonePosition(i),
                 {static_cast<float>(world[3][0]), static_cast<float>(world[3][1]),
                  static_cast<float>(world[3][2])},
                 1e-4f);
    }
  }
}

TEST(SkeletonMatricesTest, PositionsComeFromTheLastMatricesAndBadIndicesGiveTheOrigin) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0}));
  ASSERT_TRUE(skeleton.SetPose({Pose(90.0f, {1, 0, 0}), Pose(0.0f, {2, 0, 0})}));
  ExpectNear(skeleton.GetBonePosition(1), {0, 0, 0});  // not recomputed yet
  std::vector<common::Matrix4> matrices;
  skeleton.GetBoneMatrices(matrices);
  // Bone 0's quarter turn about z takes the offset (2, 0, 0) to (0, 2, 0), and its own offset (1,
  // 0, 0) is then added.
  ExpectNear(skeleton.GetBonePosition(1), {1, 2, 0});
  for (int bad : {-1, 2, 1000}) ExpectNear(skeleton.GetBonePosition(bad), {0, 0, 0});
  // A bad index yields the identity transform rather than an error.
  const harroengine::CDualQuaternion none = skeleton.bone_list.GetWorldTransform(-1);
  EXPECT_EQ(none.real.w, 1.0f);
  EXPECT_EQ(none.dual.x, 0.0f);
}

TEST(SkeletonPoseTest, SetPoseNeedsOneEntryPerBone) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0, 1}));
  skeleton.bone_list.bones[2].ik = true;
  const std::vector<CSQT> pose = {Pose(10, {1, 0, 0}), Pose(20, {0, 1, 0}), Pose(30, {0, 0, 1})};
  // Empty, one short and one too long; resize fills the extra entry with a default pose.
  for (size_t size : {0u, 2u, 4u}) {
    std::vector<CSQT> wrong = pose;
    wrong.resize(size);
    EXPECT_FALSE(skeleton.SetPose(wrong));
    EXPECT_FALSE(skeleton.pose_set);
    // A refusal must write nothing. Even the smallest turn, 10 degrees, would have changed w from
    // 1 to about 0.996.
    for (const harroengine::CBone& bone : skeleton.bone_list.bones)
      EXPECT_EQ(bone.local_pose.rotation.w, 1.0f);
  }
  ASSERT_TRUE(skeleton.SetPose(pose));
  EXPECT_TRUE(skeleton.pose_set);
  EXPECT_EQ(skeleton.bone_list.bones[2].local_pose.translation.z, 1.0f);  // IK bones too
}

TEST(SkeletonPoseTest, MotionPoseLeavesIkBonesAlone) {
  CSkeleton skeleton;
  ASSERT_TRUE(BuildSkeleton(skeleton, {-1, 0, 1}));
  skeleton.bone_list.bones[1].ik = true;
  const std::vector<CSQT> start = {Pose(5, {1, 0, 0}), Pose(15, {2, 0, 0}), Pose(25, {3, 0, 0})};
  ASSERT_TRUE(skeleton.SetPose(start));
  const std::vector<CSQT> motion = {Pose(50, {0, 1, 0}), Pose(60, {0, 2, 0}), Pose(70, {0, 3, 0})};
  // A pose of the wrong size is dropped whole, so bone 0 keeps its starting x of 1 although an
  // entry for it was given.
  skeleton.ApplyMotionPose({motion[0], motion[1]});  // one short: ignored
  EXPECT_EQ(skeleton.bone_list.bones[0].local_pose.translation.x, 1.0f);
  skeleton.ApplyMotionPose(motion);
  const auto& bones = skeleton.bone_list.bones;
  EXPECT_EQ(bones[0].local_pose.translation.y, 1.0f);
  // The IK bone keeps its starting offset and rotation, while bone 2, its child, still follows the
  // motion.
  EXPECT_EQ(bones[1].local_pose.translation.x, 2.0f);
  EXPECT_EQ(bones[1].local_pose.rotation.z, start[1].rotation.z);
  EXPECT_EQ(bones[2].local_pose.translation.y, 3.0f);
}

TEST(SkeletonPoseTest, ABonelessModelTakesTheEmptyPose) {
  // Poly data without bones builds successfully, unlike a null pointer, which is refused.
  polydatatest::PolyDataRef data;
  CSkeleton skeleton;
  ASSERT_TRUE(skeleton.Build(data.data, nullptr));
  EXPECT_TRUE(skeleton.SetPose({}));
  EXPECT_TRUE(skeleton.pose_set);
  // Starts with three entries to show that GetBoneMatrices resizes the vector to the bone count.
  std::vector<common::Matrix4> matrices(3);
  skeleton.GetBoneMatrices(matrices);
  EXPECT_TRUE(matrices.empty());
  skeleton.Clear();
  EXPECT_FALSE(skeleton.pose_set);
}

TEST(SkeletonPartsTest, ClampEulerTakesTheNearerLimitPerAxis) {
  harroengine::CBone bone(0, -1);
  // Equal limits of 0 on y lock that axis, so both 3 and -3 become 0, while x and z are clamped on
  // their own.
  bone.min_euler = {-10, 0, 5};
  bone.max_euler = {10, 0, 50};
  const struct {
    common::Vec3 in, out;
  } cases[] = {
      {{-20, 0, 20}, {-10, 0, 20}},
      {{20, 3, 60}, {10, 0, 50}},
      {{0, -3, 0}, {0, 0, 5}},
  };
  for (const auto& c : cases) {
    common::Vec3 e = c.in;
    bone.ClampEuler(e);
    ExpectNear(e, c.out, 0.0f);
  }
}

TEST(SkeletonPartsTest, ShapeBonesStaySortedAndShapesEraseInPlace) {
  harroengine::CBoneCollisionShape shape;
  shape.bones = {2, 7};
  shape.AddBone(5);
  EXPECT_EQ(shape.bones, (std::vector<int>{2, 5, 7}));
  // A bone already present is not added again, while -1 is taken like any other number and sorted
  // to the front.
  shape.AddBone(7);
  shape.AddBone(-1);
  EXPECT_EQ(shape.bones, (std::vector<int>{-1, 2, 5, 7}));

  harroengine::CBoneCollisionShapeList list;
  for (float r : {1.0f, 2.0f, 3.0f}) list.Add().radius = r;
  EXPECT_EQ(list.shapes[1].linked_bone, -1);
  EXPECT_FALSE(list.Erase(-1));
  EXPECT_FALSE(list.Erase(3));
  // The later shapes move down one place and keep their order, so radius 2 is now at index 0.
  EXPECT_TRUE(list.Erase(0));
  ASSERT_EQ(list.shapes.size(), 2u);
  EXPECT_EQ(list.shapes[0].radius, 2.0f);
  EXPECT_EQ(list.shapes[1].radius, 3.0f);
}

TEST(SkeletonPartsTest, BoundingBoxGrowsPerAxis) {
  // The box holds a minimum and a maximum for each axis in turn. The point lowers the x minimum to
  // -2, raises the y maximum to 3 and leaves z alone, since 0.5 lies inside.
  float box[6] = {0, 1, 0, 1, 0, 1};
  harroengine::ExpandBoundingBox({-2, 3, 0.5f}, box);
  const float expected[6] = {-2, 1, 0, 3, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
  // The two tests are independent: a point inside an inverted box sets both ends.
  float inverted[6] = {1, -1, 1, -1, 1, -1};
  harroengine::ExpandBoundingBox({0, 0, 0}, inverted);
  for (float v : inverted) EXPECT_EQ(v, 0.0f);
}

TEST(SkeletonPartsTest, ACopiedBoneListOrdersItsOwnBones) {
  CSkeleton skeleton;
  // Bone 0 is the child here, so the order is 1, 0 and cannot be mistaken for the storage order.
  ASSERT_TRUE(BuildSkeleton(skeleton, {1, -1}));
  CSkeleton copy = skeleton;
  // The order holds pointers into the bone vector. Copied as they are, they would still point at
  // the source's bones, so a copy has to aim them at its own.
  for (const harroengine::CBone* bone : copy.bone_list.order) {
    EXPECT_GE(bone, copy.bone_list.bones.data());
    EXPECT_LT(bone, copy.bone_list.bones.data() + 2);
  }
  EXPECT_EQ(copy.bone_list.order[0]->index, 1);
  // Emptying the copy first makes the assignment below fill it anew, testing copy assignment as
  // well as construction.
  copy = CSkeleton();
  copy = skeleton;
  EXPECT_EQ(copy.bone_list.order[0], &copy.bone_list.bones[1]);
}

}  // namespace
