// MOT images written by our writer, read into motion data and sampled by frame.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/motion/motion_data.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/load_time.h"
#include "tools/writers/mot_writer.h"

namespace motion_data_test {
namespace {

namespace msg = messages::engine3d;
using harroengine::CMotionData;
using harroengine::CSQT;
using tools::MotWriterBone;
using tools::MotWriterImage;
using tools::MotWriterKey;

// Key k of bone b: translation (100 b + k, 2k, -k) inches; a turn about Y of
// 90 degrees for odd k, none for even k, so neighbours are far apart on the sphere.
MotWriterKey KeyOf(int bone, int k) {
  MotWriterKey key;
  key.tx = 100.0f * static_cast<float>(bone) + static_cast<float>(k);
  key.ty = 2.0f * static_cast<float>(k);
  key.tz = -static_cast<float>(k);
  if (k % 2 == 1) {
    // A quaternion holds half the angle, and the sine and cosine of 45 degrees are both sqrt(0.5).
    key.qy = std::sqrt(0.5f);
    key.qw = std::sqrt(0.5f);
  }
  return key;
}

MotWriterImage Image(int frames, int bones) {
  MotWriterImage image;
  for (int b = 0; b < bones; ++b) {
    // The bones form one chain: each names the bone before it as its parent, and bone 0 names -1,
    // which means no parent.
    MotWriterBone bone{"bone" + std::to_string(b), b, b - 1, {}};
    for (int k = 0; k < frames; ++k) bone.keys.push_back(KeyOf(b, k));
    image.bones.push_back(bone);
  }
  // Set apart from the keys, because an image without bones has no keys to count frames by.
  image.frame_count = frames;
  return image;
}

// Owns the one reference a new CMotionData starts with and gives it back at the end of the test.
struct Motion {
  CMotionData* data = new CMotionData();
  ~Motion() { data->Release(); }
  bool Load(const std::vector<uint8_t>& mot, std::string_view mpr = {}) {
    // The text is passed as a view of its bytes, so it has to outlive the call. Without a text the
    // view has size 0, and the motion gets no material.
    return data->LoadFromMemory(mot, {reinterpret_cast<const uint8_t*>(mpr.data()), mpr.size()});
  }
  std::vector<CSQT> Pose(float frame) {
    std::vector<CSQT> pose;
    data->GetPose(frame, pose);
    return pose;
  }
};

// The pose expected of key k (t = 0) or of keys k and k + 1 blended at t.
struct Expected {
  float tx, ty, tz, qx, qy, qz, qw;
};

Expected ExpectedPose(int bone, int k, float t) {
  const MotWriterKey a = KeyOf(bone, k);
  // At t = 0 the next key is left out, because the last key has none after it.
  const MotWriterKey b = t == 0.0f ? a : KeyOf(bone, k + 1);
  // Blends in inches, then scales to metres: 100 inches become 2.54.
  const auto lerp = [t](float x, float y) { return (x + (y - x) * t) * 0.0254f; };
  // Both keys turn about Y, 90 degrees apart: a true slerp turns the blended angle.
  const auto angle = [](const MotWriterKey& key) { return key.qy == 0.0f ? 0.0 : 1.5707963267949; };
  // From key 2 to key 3 at t = 0.25 the turn is 22.5 degrees, so y is sin 11.25, about 0.195.
  // Blending the components and normalising would give about 0.187, far outside the tolerance of
  // 1e-5.
  const double half = (angle(a) + (angle(b) - angle(a)) * t) / 2.0;
  return {lerp(a.tx, b.tx),
          lerp(a.ty, b.ty),
          lerp(a.tz, b.tz),
          0.0f,
          static_cast<float>(std::sin(half)),
          0.0f,
          static_cast<float>(std::cos(half))};
}

// Compares the quaternion component by component, so a rotation returned with all signs flipped
// fails even though it turns the same way.
void ExpectPose(const CSQT& pose, const Expected& e, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_NEAR(pose.translation.x, e.tx, 1e-5f);
  EXPECT_NEAR(pose.translation.y, e.ty, 1e-5f);
  EXPECT_NEAR(pose.translation.z, e.tz, 1e-5f);
  EXPECT_NEAR(pose.rotation.x, e.qx, 1e-5f);
  EXPECT_NEAR(pose.rotation.y, e.qy, 1e-5f);
  EXPECT_NEAR(pose.rotation.z, e.qz, 1e-5f);
  EXPECT_NEAR(pose.rotation.w, e.qw, 1e-5f);
}

// Exact on purpose: an identity pose is set, not computed, so no rounding is allowed for.
void ExpectIdentity(const CSQT& pose) {
  EXPECT_EQ(pose.translation.x, 0.0f);
  EXPECT_EQ(pose.translation.y, 0.0f);
  EXPECT_EQ(pose.translation.z, 0.0f);
  EXPECT_EQ(pose.rotation.x, 0.0f);
  EXPECT_EQ(pose.rotation.y, 0.0f);
  EXPECT_EQ(pose.rotation.z, 0.0f);
  EXPECT_EQ(pose.rotation.w, 1.0f);
}

class MotionDataTest : public testsupport::EngineErrorTest {};

TEST_F(MotionDataTest, FramesSampleTheirKeys) {
  Motion motion;
  ASSERT_TRUE(motion.Load(tools::WriteMot(Image(10, 2))));
  EXPECT_EQ(motion.data->FrameCount(), 10);
  // Ten frames have keys 0 to 9. Frames below 0 and NaN take key 0; frames from 9 on, infinity
  // included, take key 9 without a blend.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float frame;
    int key;
    float t;
  } cases[] = {
      {2.25f, 2, 0.25f}, {3.5f, 3, 0.5f},  {0.0f, 0, 0.0f}, {-1.0f, 0, 0.0f},  {nan, 0, 0.0f},
      {9.0f, 9, 0.0f},   {12.0f, 9, 0.0f}, {inf, 9, 0.0f},  {8.75f, 8, 0.75f},
  };
  for (const Case& c : cases) {
    const std::vector<CSQT> pose = motion.Pose(c.frame);
    ASSERT_EQ(pose.size(), 2u);
    for (int b = 0; b < 2; ++b)
      ExpectPose(pose[b], ExpectedPose(b, c.key, c.t),
                 "frame " + std::to_string(c.frame) + " bone " + std::to_string(b));
    // GetPose also leaves each bone's pose in its track, and that copy has to match the output.
    for (int b = 0; b < 2; ++b) {
      const CSQT& current = motion.data->BoneTracks()[b].currentPose;
      EXPECT_EQ(current.translation.x, pose[b].translation.x);
      EXPECT_EQ(current.rotation.w, pose[b].rotation.w);
    }
  }
}

TEST_F(MotionDataTest, KeysAreReadInTheirFileOrderAndScaled) {
  MotWriterImage image;
  // The name is two bytes outside ASCII and must come back byte for byte. The key values all
  // differ, so a swapped component would show.
  image.bones.push_back({"\x8d\x98", 3, -1, {{100.0f, -50.0f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f}}});
  Motion motion;
  ASSERT_TRUE(motion.Load(tools::WriteMot(image)));
  const auto& track = motion.data->BoneTracks().at(0);
  EXPECT_EQ(track.name, "\x8d\x98");
  EXPECT_EQ(track.boneNumber, 3);
  EXPECT_EQ(track.parentNumber, -1);
  const CSQT& key = track.keys.at(0);
  // Translations are scaled by 0.0254 when the file is read, not when a pose is sampled; the
  // rotation is not scaled.
  EXPECT_FLOAT_EQ(key.translation.x, 2.54f);
  EXPECT_FLOAT_EQ(key.translation.y, -1.27f);
  EXPECT_FLOAT_EQ(key.translation.z, 0.0254f);
  // Stored unnormalised, taken as stored.
  EXPECT_EQ(key.rotation.x, 0.1f);
  EXPECT_EQ(key.rotation.y, 0.2f);
  EXPECT_EQ(key.rotation.z, 0.3f);
  EXPECT_EQ(key.rotation.w, 0.4f);
}

TEST_F(MotionDataTest, SmallMotions) {
  // Before the first key, on it, between keys, on a later key and past the end, so the small
  // motions meet each branch of the frame lookup.
  const float frames[] = {-1.0f, 0.0f, 0.5f, 1.0f, 7.25f};
  {
    SCOPED_TRACE("no bones");
    Motion motion;
    ASSERT_TRUE(motion.Load(tools::WriteMot(Image(10, 0))));
    for (float f : frames) EXPECT_TRUE(motion.Pose(f).empty());
  }
  {
    SCOPED_TRACE("a negative bone count reads as none");
    MotWriterImage image = Image(3, 0);
    // Overrides the count in the header alone; the load succeeds and gives no tracks.
    image.bone_count = -5;
    Motion motion;
    ASSERT_TRUE(motion.Load(tools::WriteMot(image)));
    EXPECT_TRUE(motion.data->BoneTracks().empty());
  }
  {
    SCOPED_TRACE("no frames");
    Motion motion;
    ASSERT_TRUE(motion.Load(tools::WriteMot(Image(0, 3))));
    // Without frames there is no key to sample, yet the pose still has one entry per bone, each
    // the identity.
    for (float f : frames) {
      const std::vector<CSQT> pose = motion.Pose(f);
      ASSERT_EQ(pose.size(), 3u);
      for (const CSQT& p : pose) ExpectIdentity(p);
    }
  }
  {
    SCOPED_TRACE("one frame");
    Motion motion;
    // With a single key there is no neighbour to blend with, so frame 0.5 gives key 0 as well.
    ASSERT_TRUE(motion.Load(tools::WriteMot(Image(1, 2))));
    for (float f : frames)
      for (int b = 0; b < 2; ++b)
        ExpectPose(motion.Pose(f).at(b), ExpectedPose(b, 0, 0.0f), std::to_string(f));
  }
}

TEST_F(MotionDataTest, RefusedImagesLeaveTheMotionEmpty) {
  const std::vector<uint8_t> good = tools::WriteMot(Image(4, 2));
  // Builds the image of 4 frames and 2 bones, applies one change and writes it. Changing only a
  // header field makes the header disagree with the keys that follow.
  const auto with = [](auto change) {
    MotWriterImage image = Image(4, 2);
    change(image);
    return tools::WriteMot(image);
  };
  // Drops the last n bytes. A key takes 44 bytes in the file, so cutting 44 removes exactly the
  // last key of the last bone.
  const auto cut = [&good](size_t n) {
    return std::vector<uint8_t>(good.begin(), good.end() - static_cast<ptrdiff_t>(n));
  };
  // F x 44 is 2^32 + 40 here: in 32 bits it would pass for one short key.
  static constexpr int32_t kWrapping = 97612894;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"version 1",
       with([](MotWriterImage& i) { i.version = 1; }),
       {common::FormatString(msg::kMotVersionUnsupported, 1)}},
      {"version -2",
       with([](MotWriterImage& i) { i.version = -2; }),
       {common::FormatString(msg::kMotVersionUnsupported, -2)}},
      {"wrong magic",
       [&] {
         auto b = good;
         b[2] = 'X';
         return b;
       }(),
       {}},
      {"magic without NUL", {'M', 'O', 'T'}, {}},
      {"empty", {}, {}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 14), {}},
      {"negative frame count", with([](MotWriterImage& i) { i.frame_count = -1; }), {}},
      {"short of the last key by one byte", cut(1), {}},
      {"short of the last bone's keys", cut(44), {}},
      {"more bones than written", with([](MotWriterImage& i) { i.bone_count = 3; }), {}},
      {"frame count wrapping in 32 bits",
       with([](MotWriterImage& i) {
         // One bone with two keys leaves 88 bytes of key data. A size wrapped to 40 would fit into
         // that, and only the full product shows that the data is far too short.
         i.bones.resize(1);
         i.bones[0].keys.resize(2);
         i.frame_count = kWrapping;
       }),
       {}},
      {"name without NUL",
       [] {
         auto b = tools::WriteMot(Image(0, 0));
         // The bone count starts at byte 12, and this sets its low byte. The single letter added
         // next is then a name with no end.
         b[12] = 1;  // one bone, whose name runs to the end
         b.push_back('a');
         return b;
       }(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Motion motion;
    // A good motion goes in first, so that tracks or frames surviving the refused load would be
    // seen.
    ASSERT_TRUE(motion.Load(good));
    // Clears the reason kept from earlier, so that the one checked below comes from this load.
    common::ClearRefusal();
    EXPECT_FALSE(motion.Load(c.bytes));
    EXPECT_FALSE(common::LastRefusal().empty());
    EXPECT_EQ(motion.data->FrameCount(), 0);
    EXPECT_TRUE(motion.data->BoneTracks().empty());
    EXPECT_TRUE(motion.Pose(1.5f).empty());
    // Only an unsupported version reports a message. The other refusals leave just their reason in
    // LastRefusal.
    EXPECT_EQ(TakeMessages(), c.messages);
  }
}

// A parent number becomes the position of the first track with that number, or -1 when none has
// it. In a cycle one link is cut. With first matches 0 to 2, 2 to 1 and 1 to 0, the walk from
// track 0 goes to 2, then 1, and the link from 1 back to 0 becomes -1. A tail outside the ring
// keeps its link.
TEST_F(MotionDataTest, ParentsLinkToTheFirstMatchAndCyclesAreCut) {
  struct Bone {
    int32_t number, parent;
  };
  struct Case {
    const char* name;
    std::vector<Bone> bones;
    // The expected parentIndex of each track: positions in the track list, not bone numbers.
    std::vector<int32_t> parents;
  } cases[] = {
      {"chain", {{10, -1}, {11, 10}, {12, 11}}, {-1, 0, 1}},
      {"two bones with the parent's number", {{5, -1}, {5, -1}, {7, 5}}, {-1, -1, 0}},
      {"child before parent", {{7, 5}, {5, -1}}, {1, -1}},
      {"unknown parent", {{1, 9}}, {-1}},
      {"own parent", {{1, 1}, {2, 1}}, {-1, 0}},
      {"cycle of two", {{1, 2}, {2, 1}}, {1, -1}},
      {"cycle of three with a tail", {{1, 3}, {2, 1}, {3, 2}, {4, 3}}, {2, -1, 1, 2}},
      {"tail entering a cycle", {{4, 1}, {1, 2}, {2, 1}}, {1, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotWriterImage image;
    image.frame_count = 1;
    // One default key per bone, to agree with the frame count of 1.
    for (const Bone& b : c.bones) image.bones.push_back({"b", b.number, b.parent, {{}}});
    Motion motion;
    ASSERT_TRUE(motion.Load(tools::WriteMot(image)));
    const auto& tracks = motion.data->BoneTracks();
    std::vector<int32_t> parents;
    for (const auto& track : tracks) parents.push_back(track.parentIndex);
    EXPECT_EQ(parents, c.parents);
    for (size_t start = 0; start < tracks.size(); ++start) {
      size_t steps = 0;
      // A walk that visits each track once takes at most as many steps as there are tracks. The
      // limit lets a cycle run one step further and then stops, so a failure is reported instead
      // of hanging the test.
      for (int32_t at = static_cast<int32_t>(start); at >= 0 && steps <= tracks.size(); ++steps)
        at = tracks[static_cast<size_t>(at)].parentIndex;
      EXPECT_LE(steps, tracks.size()) << "a chain from " << start << " never ends";
    }
  }
}

// Random numbers with many repeats, against a plain search for the first match. In
// the acyclic rounds every link goes to an earlier track or nowhere, so the links
// are exactly the first matches; in the others a link the load cut must have closed
// a cycle of first matches, and every walk ends.
TEST_F(MotionDataTest, ParentsMatchTheFirstTrackOfTheirNumberAtAnySize) {
  // A fixed seed, so each run sees the same links.
  std::mt19937 random(80);
  for (int n : {0, 1, 2, 3, 5, 16, 64, 500}) {
    for (bool acyclic : {true, false}) {
      SCOPED_TRACE(::testing::Message() << n << (acyclic ? " acyclic" : " any links"));
      // For 500 tracks the spread is 168, so numbers run from -1 to 166 and about three tracks
      // share each one.
      const int32_t spread = n / 3 + 2;
      MotWriterImage image;
      image.frame_count = 0;
      for (int i = 0; i < n; ++i) {
        const int32_t number = static_cast<int32_t>(random() % spread) - 1;
        // Runs from -1 to spread, while track numbers end at spread - 2, so the two highest values
        // match no track.
        int32_t parent = static_cast<int32_t>(random() % (spread + 2)) - 1;
        if (acyclic) {
          // An earlier track's number, or one no track has.
          parent = i > 0 && random() % 4 != 0 ? image.bones[random() % i].number : 1000 + i;
        }
        image.bones.push_back({"b", number, parent, {}});
      }
      Motion motion;
      ASSERT_TRUE(motion.Load(tools::WriteMot(image)));
      const auto& tracks = motion.data->BoneTracks();
      ASSERT_EQ(tracks.size(), static_cast<size_t>(n));
      // The expected links by plain search, before any cycle is cut; -1 stands for no parent.
      std::vector<int32_t> first(static_cast<size_t>(n), -1);
      for (int i = 0; i < n; ++i) {
        // A parent of -1 means none, even though a track here may itself have the number -1.
        if (image.bones[i].parent == -1) continue;
        for (int j = 0; j < n; ++j)
          if (image.bones[j].number == image.bones[i].parent) {
            first[i] = j;
            break;
          }
      }
      for (int i = 0; i < n; ++i) {
        // In the acyclic rounds a first match lies at or before the track the number was taken
        // from, so no link may differ. In the other rounds a link that differs must be a cut one.
        if (acyclic || tracks[i].parentIndex == first[i]) {
          EXPECT_EQ(tracks[i].parentIndex, first[i]) << "track " << i;
          continue;
        }
        // Cut: the first matches from its parent lead back to it.
        EXPECT_EQ(tracks[i].parentIndex, -1) << "track " << i;
        int32_t at = first[i];
        // The bound on the steps is needed: the walk may run into another cycle that does not
        // contain track i, and would otherwise go round it for ever.
        for (int steps = 0; at >= 0 && at != i && steps <= n; ++steps) at = first[at];
        EXPECT_EQ(at, i) << "track " << i << " was cut without closing a cycle";
      }
      for (int start = 0; start < n; ++start) {
        int steps = 0;
        // Follows the links as loaded, after the cuts, so each start has to reach -1 within n
        // steps.
        for (int32_t at = start; at >= 0 && steps <= n; ++steps) at = tracks[at].parentIndex;
        EXPECT_LE(steps, n) << "a chain from " << start << " never ends";
      }
    }
  }
}

// Tracks whose parents match no bone: each is one search of the number index (30,000
// such tracks took 20 s with a scan per track). More tracks than a model may have
// bones are refused before a track is read.
TEST_F(MotionDataTest, ManyUnmatchedTracksLoadInTimeAndTooManyAreRefused) {
  auto unmatched = [](int tracks) {
    MotWriterImage image;
    image.frame_count = 0;
    // Bone numbers stay far below 10,000,000, so no parent is ever found and each track costs a
    // full lookup. With no frames there are no keys to read, which leaves names and links as the
    // work being timed.
    for (int i = 0; i < tracks; ++i) image.bones.push_back({"b", i, 10000000 + i, {}});
    return tools::WriteMot(image);
  };
  // Exactly the limit must still load.
  const std::vector<uint8_t> most = unmatched(CMotionData::kMaxBoneTracks);
  Motion motion;
  bool loaded = false;
  EXPECT_LT(testsupport::ThreadSecondsOf([&] { loaded = motion.Load(most); }), 1.0);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(motion.data->BoneTracks().size(), static_cast<size_t>(CMotionData::kMaxBoneTracks));
  for (const auto& track : motion.data->BoneTracks()) ASSERT_EQ(track.parentIndex, -1);
  EXPECT_TRUE(TakeMessages().empty());

  // One track over the limit, then far over it. Both must be refused within the same time bound.
  for (int tracks : {CMotionData::kMaxBoneTracks + 1, 300000}) {
    SCOPED_TRACE(tracks);
    const std::vector<uint8_t> image = unmatched(tracks);
    Motion refused;
    // Starts as true in the next line's spirit of proof: a load that never ran could not pass as a
    // refusal.
    common::ClearRefusal();
    bool loaded = true;
    EXPECT_LT(testsupport::ThreadSecondsOf([&] { loaded = refused.Load(image); }), 1.0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(common::LastRefusal(), "MOT: more than 65536 bones");
    EXPECT_TRUE(refused.data->BoneTracks().empty());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                  msg::kMotTooManyBones, CMotionData::kMaxBoneTracks)});
  }
}

TEST_F(MotionDataTest, TheMaterialTextLoadsBesideThePoses) {
  const std::vector<uint8_t> mot = tools::WriteMot(Image(3, 1));
  Motion motion;
  // The keys are given as frame 9, then frame 1. Once sorted, frame 5 lies halfway between them,
  // and the alpha from 0 to 1 is 0.5.
  ASSERT_TRUE(motion.Load(mot, "ObjectMulAlpha = (9, 1) ObjectMulAlpha = (1, 0)"));
  ASSERT_EQ(motion.data->Material().object_alpha.size(), 2u);
  EXPECT_EQ(motion.data->Material().object_alpha[0].frame, 1);  // sorted
  EXPECT_FLOAT_EQ(motion.data->Material().EvalObjectMulAlpha(5.0f), 0.5f);

  // A faulty text: its message, the keys before its fault, and the motion loads.
  ASSERT_TRUE(motion.Load(mot, "ObjectMulAlpha = (4, 1) Bogus = (1)"));
  EXPECT_EQ(motion.data->FrameCount(), 3);
  ASSERT_EQ(motion.data->Material().object_alpha.size(), 1u);
  EXPECT_EQ(motion.data->Material().object_alpha[0].frame, 4);
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{common::FormatString(msg::kMprUnknownDefinition, "Bogus")});

  // Loading again starts from no material; a refused image keeps none either.
  ASSERT_TRUE(motion.Load(mot));
  EXPECT_TRUE(motion.data->Material().object_alpha.empty());
  ASSERT_TRUE(motion.Load(mot, "ObjectMulAlpha = (0, 1)"));
  // The text is good here, so its key would show if the material were kept although the image is
  // refused.
  EXPECT_FALSE(motion.Load({}, "ObjectMulAlpha = (0, 1)"));
  EXPECT_TRUE(motion.data->Material().object_alpha.empty());
}

TEST_F(MotionDataTest, TheHolderCountsTracksAndReleasesItsMotionLast) {
  // A holder without a motion counts no tracks. Release returns the references left, so 0 means
  // the holder is gone.
  auto* empty = new harroengine::CMotionDataRef(nullptr, nullptr);
  EXPECT_EQ(empty->GetBoneTrackCount(), 0);
  EXPECT_EQ(empty->Release(), 0);

  auto* motion = new CMotionData();
  ASSERT_TRUE(motion->LoadFromMemory(tools::WriteMot(Image(2, 3)), {}));
  EXPECT_EQ(motion->AddRef(), 2);  // the test keeps one to watch the count
  // The holder takes over one of the two references and adds none of its own.
  auto* holder = new harroengine::CMotionDataRef(motion, nullptr);
  EXPECT_EQ(holder->GetBoneTrackCount(), 3);
  EXPECT_EQ(holder->AddRef(), 2);
  EXPECT_EQ(holder->Release(), 1);
  // Gives 3, not 4: the holder's own AddRef and Release change its count alone and do not touch
  // the motion's.
  EXPECT_EQ(motion->AddRef(), 3);
  EXPECT_EQ(motion->Release(), 2);
  EXPECT_EQ(holder->Release(), 0);  // gives up the holder's reference
  // The test's reference was the last one, which shows that the holder gave up exactly one.
  EXPECT_EQ(motion->Release(), 0);
}

TEST_F(MotionDataTest, AnOutputOfAnotherSizeIsResized) {
  Motion motion;
  ASSERT_TRUE(motion.Load(tools::WriteMot(Image(2, 3))));
  // Too small, exact and too large. GetPose sets the size itself, so a caller can reuse one vector
  // for motions with different bone counts.
  for (size_t size : {0u, 3u, 7u}) {
    std::vector<CSQT> pose(size);
    motion.data->GetPose(1.0f, pose);
    EXPECT_EQ(pose.size(), 3u);
    ExpectPose(pose[2], ExpectedPose(2, 1, 0.0f), "size " + std::to_string(size));
  }
}

}  // namespace
}  // namespace motion_data_test
