/*
 * Checks how a skeleton's ".bone" data is written, read back and refused. The fixture builds a
 * skeleton from a generated model, and that build also picks up the bone file from the game folder
 * or the archive. Tests therefore put the file in place first and build afterwards, or hand bytes
 * straight to ReadBoneImage. Author supplies distinctive settings and the ExpectSame helpers
 * compare them after the trip. The byte offsets used throughout follow from one layout: a 12-byte
 * header, 40 bytes per bone, a 4-byte shape count, then the shapes.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/skeleton/skeleton.h"
#include "tests/engine3d/load_time.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/skeleton/skeleton_fixture.h"
#include "tools/writers/pol_writer.h"

namespace {

using harroengine::CBone;
using harroengine::CBoneCollisionShape;
using harroengine::CSkeleton;

// Compares bytes rather than values: 0.0 and -0.0 count as different, and a NaN matches an
// identical NaN. A file round trip has to keep the exact bits.
void ExpectSameVec3(const common::Vec3& a, const common::Vec3& b) {
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
      << a.x << "," << a.y << "," << a.z << " vs " << b.x << "," << b.y << "," << b.z;
}

// Covers the settings a bone record stores, not the bone's place in the hierarchy. The trace names
// the bone, as the failing lines are the same for each one.
void ExpectSameSettings(const CBone& a, const CBone& b) {
  SCOPED_TRACE(a.index);
  EXPECT_EQ(a.ik, b.ik);
  ExpectSameVec3(a.min_euler, b.min_euler);
  ExpectSameVec3(a.max_euler, b.max_euler);
  EXPECT_EQ(a.air_resistance, b.air_resistance);
  EXPECT_EQ(a.mass, b.mass);
  EXPECT_EQ(a.restitution, b.restitution);
}

void ExpectSameShape(const CBoneCollisionShape& a, const CBoneCollisionShape& b) {
  EXPECT_EQ(a.kind, b.kind);
  ExpectSameVec3(a.point, b.point);
  ExpectSameVec3(a.point2, b.point2);
  EXPECT_EQ(a.radius, b.radius);
  EXPECT_EQ(a.linked_bone, b.linked_bone);
  EXPECT_EQ(a.bones, b.bones);
}

// Every field away from its initial value.
void Author(CSkeleton& skeleton) {
  // v grows by one per bone so that no two records are alike and swapped records show up. Bone 0
  // gets mass 2.5 and restitution 0.75, bone 1 gets 5 and 0.375.
  float v = 1.0f;
  for (CBone& bone : skeleton.bone_list.bones) {
    bone.ik = bone.index % 2 == 0;
    bone.min_euler = {-v, -2 * v, -3 * v};
    bone.max_euler = {v, 2 * v, 3 * v};
    bone.air_resistance = 0.1f * v;
    bone.mass = 2.5f * v;
    bone.restitution = 0.75f / v;
    v += 1.0f;
  }
  // Each shape is filled in before the next Add, so no reference is used after the list has grown.
  CBoneCollisionShape& sphere = skeleton.collision_shapes.Add();
  sphere.point = {0.5f, -1.25f, 3.0f};
  sphere.radius = 0.3f;
  sphere.linked_bone = 1;
  sphere.bones = {0, 1};
  CBoneCollisionShape& segment = skeleton.collision_shapes.Add();
  segment.kind = 1;
  segment.point2 = {7.0f, 8.0f, -9.0f};
  segment.radius = 1e-3f;
  segment.linked_bone = 99;  // kept unchecked
  CBoneCollisionShape& odd = skeleton.collision_shapes.Add();
  // A kind other than the 0 and 1 used elsewhere, to show that the number is stored as it stands.
  odd.kind = 42;
}

// Holds one resource manager across the builds of a test, so several skeletons can be built
// against the same game folder.
class BoneFileTest : public resourcetest::ResourceTest {
 protected:
  static constexpr const char* kBoneFile = "chara/body/body.bone";

  // A skeleton of the model's bones (chained) with a manager in debug mode, so a
  // loose ".bone" file in the game folder is read.
  bool Build(CSkeleton& skeleton, int bones) {
    tools::PolWriterModel model;
    for (int i = 0; i < bones; ++i)
      model.bones.push_back({"b" + std::to_string(i), static_cast<uint32_t>(i),
                             i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i - 1)});
    const std::vector<uint8_t> pol = tools::WritePOL(model);
    game_.Write("chara/body/body.pol", std::string(pol.begin(), pol.end()));
    polydatatest::PolyDataRef data;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and Build
    // returns bool.
    EXPECT_TRUE(data->Load({pol, {}, "chara\\body\\body.pol", nullptr, nullptr}));
    // debugMode_ is looked at only when the manager is made. A test that changes it afterwards
    // must reset manager_ before the next Build.
    if (manager_ == nullptr) manager_ = MakeManager(debugMode_);
    return skeleton.Build(data.data, manager_.get());
  }

  void WriteBoneFile(const std::vector<uint8_t>& bytes) {
    game_.Write(kBoneFile, std::string(bytes.begin(), bytes.end()));
  }

  std::unique_ptr<harroengine::CResourceManager> manager_;
  bool debugMode_ = true;
};

// The first build finds no bone file and still succeeds; the second reads what the first skeleton
// saved.
TEST_F(BoneFileTest, SavedSettingsLoadBackWithEveryField) {
  CSkeleton authored;
  ASSERT_TRUE(Build(authored, 3));
  EXPECT_FALSE(authored.any_ik);  // no file yet
  EXPECT_TRUE(authored.collision_shapes.shapes.empty());
  Author(authored);
  ASSERT_TRUE(authored.SaveBoneFile());

  CSkeleton loaded;
  ASSERT_TRUE(Build(loaded, 3));
  EXPECT_TRUE(loaded.any_ik);
  for (int i = 0; i < 3; ++i)
    ExpectSameSettings(loaded.bone_list.bones[i], authored.bone_list.bones[i]);
  ASSERT_EQ(loaded.collision_shapes.shapes.size(), 3u);
  for (size_t s = 0; s < 3; ++s)
    ExpectSameShape(loaded.collision_shapes.shapes[s], authored.collision_shapes.shapes[s]);
  // Comparing whole images also catches stored data that the field helpers above don't look at.
  EXPECT_EQ(loaded.MakeBoneImage(), authored.MakeBoneImage());
  EXPECT_TRUE(TakeMessages().empty());
}

// 12 header bytes, 2 * 40 for the bones and 4 for the shape count make 96.
TEST_F(BoneFileTest, TwoBonesWithoutShapesMake96Bytes) {
  CSkeleton skeleton;
  ASSERT_TRUE(Build(skeleton, 2));
  ASSERT_TRUE(skeleton.SaveBoneFile());
  const std::string saved = game_.Read(kBoneFile);
  ASSERT_EQ(saved.size(), 96u);
  // The length is passed because the literal contains NULs; without it the string would end after
  // "BON". The bytes are the tag with its NUL, version 0 and bone count 2, low byte first.
  EXPECT_EQ(saved.substr(0, 12), std::string("BON\0\0\0\0\0\2\0\0\0", 12));
  EXPECT_EQ(saved.substr(92), std::string(4, '\0'));
}

// Callers edit the result at fixed offsets, so an empty image is reported here.
std::vector<uint8_t> Image(const CSkeleton& skeleton) {
  std::vector<uint8_t> bytes = skeleton.MakeBoneImage();
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

TEST_F(BoneFileTest, AWrongTagVersionOrBoneCountFailsTheBuild) {
  CSkeleton two;
  ASSERT_TRUE(Build(two, 2));
  const std::vector<uint8_t> good = Image(two);
  std::vector<uint8_t> longTag = good;
  // Makes the tag "BONE" and moves everything behind it by one byte.
  longTag.insert(longTag.begin() + 3, 'E');
  std::vector<uint8_t> version = good;
  version[4] = 1;
  std::vector<uint8_t> lower = good;
  // Byte 8 is the low byte of the bone count, which must equal the skeleton's own count of 2; both
  // 1 and 3 are refused.
  lower[8] = 1;
  std::vector<uint8_t> higher = good;
  higher[8] = 3;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"four-letter tag", longTag},
               {"version 1", version},
               {"one bone fewer", lower},
               {"one bone more", higher},
               {"no terminating NUL", {'B', 'O', 'N'}},
               {"ends before the shape count", {good.begin(), good.end() - 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoneFile(c.bytes);
    CSkeleton skeleton;
    EXPECT_FALSE(Build(skeleton, 2));
  }
  // The unedited image builds, so the refusals above come from the edits. The empty message list
  // shows that a refused file is signalled by the return value alone.
  WriteBoneFile(good);
  CSkeleton skeleton;
  EXPECT_TRUE(Build(skeleton, 2));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BoneFileTest, AShortFileKeepsTheRecordsReadBeforeIt) {
  CSkeleton authored;
  ASSERT_TRUE(Build(authored, 3));
  Author(authored);
  std::vector<uint8_t> bytes = Image(authored);
  // 12 + 80 + 20 = 112 bytes: two whole records and half of the third.
  bytes.resize(12 + 40 * 2 + 20);  // inside the third bone record
  WriteBoneFile(bytes);
  CSkeleton loaded;
  EXPECT_FALSE(Build(loaded, 3));
  // A failed build leaves the skeleton as far as it got.
  ASSERT_EQ(loaded.bone_list.Count(), 3);
  ExpectSameSettings(loaded.bone_list.bones[0], authored.bone_list.bones[0]);
  ExpectSameSettings(loaded.bone_list.bones[1], authored.bone_list.bones[1]);
  // The third bone equals a newly made one, so a record that is cut off is not applied in part.
  ExpectSameSettings(loaded.bone_list.bones[2], CBone(2, 1));

  // Inside the second shape: the shapes held before are gone, the first read stays.
  WriteBoneFile(Image(authored));
  ASSERT_TRUE(Build(loaded, 3));
  ASSERT_EQ(loaded.collision_shapes.shapes.size(), 3u);
  bytes = Image(authored);
  // The first shape takes 48 bytes, 40 fixed ones plus two 4-byte bone indices, so the cut at 194
  // falls 10 bytes into the second.
  bytes.resize(12 + 40 * 3 + 4 + 48 + 10);
  EXPECT_FALSE(loaded.ReadBoneImage(bytes));
  ASSERT_EQ(loaded.collision_shapes.shapes.size(), 1u);
  ExpectSameShape(loaded.collision_shapes.shapes[0], authored.collision_shapes.shapes[0]);
}

TEST_F(BoneFileTest, ShapeCountsAndBoneListsAreReadForgivingly) {
  CSkeleton skeleton;
  ASSERT_TRUE(Build(skeleton, 1));
  skeleton.collision_shapes.Add();
  std::vector<uint8_t> base = Image(skeleton);
  base.resize(base.size() - 4);  // the shape's empty bone list: k and indices follow
  // The words are the index count and then the indices: {3, 7, 2, 7} means three indices, 7, 2 and
  // 7, which are read as the sorted list {2, 7} without the repeat.
  auto withIndices = [&](std::vector<int32_t> words) {
    fileimage::CFileImageMaker maker;
    maker.WriteBytes(base.data(), base.size());
    for (int32_t w : words) maker.WriteInt32(w);
    return maker.bytes;
  };
  std::vector<uint8_t> negativeShapes = Image(skeleton);
  // Keeps the header and the single bone record, 52 bytes. The four 0xFF bytes then stand where
  // the shape count was and read as -1.
  negativeShapes.resize(12 + 40);
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) negativeShapes.push_back(b);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t shapes;
    std::vector<int> bones;
  } cases[] = {
      {"repeated indices", withIndices({3, 7, 2, 7}), 1, {2, 7}},
      {"negative index count", withIndices({-5}), 1, {}},
      {"negative shape count", negativeShapes, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSkeleton loaded;
    ASSERT_TRUE(Build(loaded, 1));
    // A shape held beforehand shows whether reading clears the old list: with a negative count the
    // result must be 0 shapes, not 1.
    loaded.collision_shapes.Add();
    ASSERT_TRUE(loaded.ReadBoneImage(c.bytes));
    ASSERT_EQ(loaded.collision_shapes.shapes.size(), c.shapes);
    if (c.shapes > 0) {
      EXPECT_EQ(loaded.collision_shapes.shapes[0].bones, c.bones);
    }
  }
}

// A shape's bone list read whole is the list AddBone makes index by index, at any
// length; a million indices, descending and each twice, read in a fraction of a
// second (inserted one by one they took minutes).
TEST_F(BoneFileTest, BoneListsReadAsAddBoneMakesThemAndLongOnesInTime) {
  CSkeleton skeleton;
  ASSERT_TRUE(Build(skeleton, 1));
  // A fixed seed, so each run tests the same lists.
  std::mt19937 random(80);
  auto imageOf = [&](const std::vector<int>& list) {
    CSkeleton authored = skeleton;
    // Assigned directly, since AddBone would already sort the list and drop repeats before it
    // reached the file.
    authored.collision_shapes.Add().bones = list;  // in file order, as it stands
    return Image(authored);
  };
  for (int n : {0, 1, 2, 3, 8, 100}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<int> list(static_cast<size_t>(n));
      // Values run from -2 to 9. With only twelve of them a list of 100 must contain repeats, and
      // negative indices are covered too.
      for (int& b : list) b = static_cast<int>(random() % 12) - 2;
      CBoneCollisionShape plain;
      for (int b : list) plain.AddBone(b);
      CSkeleton loaded = skeleton;
      ASSERT_TRUE(loaded.ReadBoneImage(imageOf(list)));
      ASSERT_EQ(loaded.collision_shapes.shapes.size(), 1u);
      EXPECT_EQ(loaded.collision_shapes.shapes[0].bones, plain.bones) << n;
    }
  }
  std::vector<int> descending;
  // Descending order is the worst case for inserting one by one into a sorted list: each new index
  // goes to the front and shifts all the others.
  for (int b = 500000; b > 0; --b) descending.insert(descending.end(), {b, b});
  const std::vector<uint8_t> image = imageOf(descending);
  CSkeleton loaded = skeleton;
  bool read = false;
  // The result is kept in a variable and checked after the timing, before shapes[0] is touched.
  EXPECT_LT(testsupport::ThreadSecondsOf([&] { read = loaded.ReadBoneImage(image); }), 1.0);
  ASSERT_TRUE(read);
  const std::vector<int>& bones = loaded.collision_shapes.shapes[0].bones;
  ASSERT_EQ(bones.size(), 500000u);
  EXPECT_EQ(bones.front(), 1);
  EXPECT_EQ(bones.back(), 500000);
  EXPECT_TRUE(std::is_sorted(bones.begin(), bones.end()));
}

TEST_F(BoneFileTest, AnyNonzeroIkFlagReadsAsSetAndSavesAsOne) {
  CSkeleton skeleton;
  ASSERT_TRUE(Build(skeleton, 1));
  std::vector<uint8_t> bytes = Image(skeleton);
  // The flag fills bytes 12 to 15. With only the top byte set it is nonzero but negative, so a
  // reader that tested the low byte or "greater than 0" would miss it.
  bytes[12] = 0x00;
  bytes[15] = 0x80;
  WriteBoneFile(bytes);
  CSkeleton loaded;
  ASSERT_TRUE(Build(loaded, 1));
  EXPECT_TRUE(loaded.bone_list.bones[0].ik);
  EXPECT_TRUE(loaded.any_ik);
  EXPECT_EQ(Image(loaded)[12], 1);
  EXPECT_EQ(Image(loaded)[15], 0);
}

TEST_F(BoneFileTest, TheArchiveServesTheFileAndAFailedReadCountsAsMissing) {
  CSkeleton authored;
  ASSERT_TRUE(Build(authored, 2));
  Author(authored);
  const std::vector<uint8_t> image = Image(authored);
  const std::string bytes(image.begin(), image.end());
  debugMode_ = false;
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable);
    // Dropping the manager makes the next Build create one with debug mode off, and the archive is
    // rewritten while none is alive. No loose ".bone" file was saved in this test, so the settings
    // can come only from the archive.
    manager_.reset();
    WriteArchive({{"chara\\body\\body.bone", bytes, unreadable}});
    CSkeleton loaded;
    ASSERT_TRUE(Build(loaded, 2));
    EXPECT_EQ(loaded.collision_shapes.shapes.size(), unreadable ? 0u : 3u);
    // Author sets ik on bone 0, so false here means the bone kept its initial settings.
    EXPECT_EQ(loaded.bone_list.bones[0].ik, !unreadable);
    EXPECT_EQ(TakeMessages().size(), unreadable ? 1u : 0u);  // the manager's own
  }
}

}  // namespace
