/*
 * Checks BlendBoneMatrices, which samples two motions at their own frames, blends the poses by a
 * rate and chains each bone up to its root. Most expectations come from a second calculation made
 * with glm: Local turns a pose into a matrix, ReferenceBlend mixes two poses, and Reference
 * multiplies up the parent links. Others are worked out by hand or recomputed with the engine's
 * own pose functions. The remaining tests cover frames outside the keys, broken parent links,
 * motions with fewer tracks, and motions loaded from memory.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/motion/motion_data.h"
#include "engine3d/motion/motion_timer.h"
#include "tools/writers/mot_writer.h"

namespace timer_blend_test {
namespace {

using harroengine::BlendBoneMatrices;
using harroengine::CSQT;
using harroengine::MotionBoneTrack;

// Keeps the tracks together with the frame count, because BlendBoneMatrices takes the two as
// separate arguments.
struct Motion {
  std::vector<MotionBoneTrack> tracks;
  int32_t frames = 0;
};

CSQT Pose(float degrees, glm::vec3 axis, glm::vec3 t) {
  // angleAxis needs a unit axis, hence the normalize; a zero axis would give NaN.
  const glm::quat q = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
  // CSQT takes the quaternion as x, y, z, w, while glm's four-float constructor takes w first. The
  // conversions below swap the order for this reason.
  return CSQT({q.x, q.y, q.z, q.w}, {t.x, t.y, t.z});
}

// Track 0 hangs off the root track 1 that follows it, so parents are found by index,
// not by order; 2 is a second child of 1 and 3 a grandchild through 0.
Motion MakeMotion(float turn, float shift) {
  Motion motion;
  motion.frames = 4;
  const int parents[] = {1, -1, 1, 0};
  for (int n = 0; n < 4; ++n) {
    MotionBoneTrack track;
    track.name = "bone" + std::to_string(n);
    track.boneNumber = n;
    track.parentIndex = parents[n];
    // The angle depends on both key and track: with a turn of 30, key 2 of track 1 is turned 30 *
    // 4 = 120 degrees. Sampling a neighbouring key or track therefore gives a visibly different
    // matrix.
    for (int key = 0; key < motion.frames; ++key)
      track.keys.push_back(Pose(turn * static_cast<float>(key + n + 1), {1.0f, 2.0f - n, 0.5f},
                                {shift * key, 1.0f + n, -0.5f * key}));
    motion.tracks.push_back(track);
  }
  return motion;
}

// Our row-vector matrix has the memory layout of glm's column-vector matrix, and
// "a then b" is a * b here, b * a there.
glm::mat4 Local(const CSQT& p) {
  const glm::quat q(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z);
  // In glm's order the right factor acts first, so the bone is rotated and then moved by its
  // translation.
  return glm::translate(glm::mat4(1.0f), {p.translation.x, p.translation.y, p.translation.z}) *
         glm::mat4_cast(q);
}

CSQT ReferenceBlend(const CSQT& a, const CSQT& b, float rate) {
  glm::quat qa(a.rotation.w, a.rotation.x, a.rotation.y, a.rotation.z);
  glm::quat qb(b.rotation.w, b.rotation.x, b.rotation.y, b.rotation.z);
  // The rotation goes along the arc at an even rate while the translation is mixed in a straight
  // line.
  const glm::quat q = glm::slerp(qa, qb, rate);
  const glm::vec3 ta(a.translation.x, a.translation.y, a.translation.z);
  const glm::vec3 tb(b.translation.x, b.translation.y, b.translation.z);
  const glm::vec3 t = glm::mix(ta, tb, rate);
  return CSQT({q.x, q.y, q.z, q.w}, {t.x, t.y, t.z});
}

// The bone-to-root product with whole-key frames.
glm::mat4 Reference(const Motion& a, int key_a, const Motion& b, int key_b, float rate, size_t k) {
  glm::mat4 m(1.0f);
  // Walks from the bone to the root, putting each parent on the left so that it acts after the
  // child. For track 3 the path is 3, 0, 1, and the root's -1 ends it. Only links without a cycle
  // may be passed in, or the loop would not end.
  for (int n = static_cast<int>(k); n >= 0; n = a.tracks[n].parentIndex)
    m = Local(ReferenceBlend(a.tracks[n].keys[key_a], b.tracks[n].keys[key_b], rate)) * m;
  return m;
}

void ExpectMatrix(const common::Matrix4& got, const glm::mat4& want, const std::string& what) {
  // glm stores its 16 floats in one run, so element i of both matrices can be compared directly.
  const float* w = &want[0][0];
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], w[i], 2e-5f) << what << " element " << i;
}

TEST(MotionBlendTest, RatesBetweenTwoMotionsAgainstReference) {
  // 30 degree steps keep the two rotations apart enough for a true spherical blend.
  const Motion a = MakeMotion(30.0f, 0.25f);
  const Motion b = MakeMotion(-20.0f, -1.0f);
  // key_a and key_b are the whole keys the frames should land on. Past the last key the last one
  // holds: with keys 0 to 3, both 3.75 and 99 give key 3.
  struct Case {
    float frame_a;
    float frame_b;
    int key_a;
    int key_b;
    float rate;
  } const cases[] = {
      {1.0f, 2.0f, 1, 2, 0.0f},  {1.0f, 2.0f, 1, 2, 1.0f},  {1.0f, 2.0f, 1, 2, 0.5f},
      {0.0f, 3.0f, 0, 3, 0.25f}, {3.75f, 0.0f, 3, 0, 0.0f}, {99.0f, 2.0f, 3, 2, 0.0f},
      {2.0f, 99.0f, 2, 3, 1.0f},
  };
  for (const Case& c : cases) {
    std::vector<common::Matrix4> out(9);  // resized to a's track count
    BlendBoneMatrices(out, a.tracks, a.frames, c.frame_a, b.tracks, b.frames, c.frame_b, c.rate);
    ASSERT_EQ(out.size(), a.tracks.size());
    for (size_t k = 0; k < out.size(); ++k)
      ExpectMatrix(out[k], Reference(a, c.key_a, b, c.key_b, c.rate, k),
                   "frames " + std::to_string(c.frame_a) + "/" + std::to_string(c.frame_b) +
                       " rate " + std::to_string(c.rate) + " track " + std::to_string(k));
  }
}

TEST(MotionBlendTest, FramesBetweenKeysAndBelowZero) {
  // Translations only: the key blend is then plain arithmetic.
  Motion m;
  // The keys have no rotation, and both sides are the same motion, so the rate of 0.5 changes
  // nothing and only the sampling between keys counts. Frame 1.5 lies halfway between (4, -8, 2)
  // and (8, 0, 0), which is (6, -4, 1).
  m.frames = 3;
  MotionBoneTrack track;
  track.keys = {CSQT({0, 0, 0, 1}, {0, 0, 0}), CSQT({0, 0, 0, 1}, {4, -8, 2}),
                CSQT({0, 0, 0, 1}, {8, 0, 0})};
  m.tracks.push_back(track);
  struct Case {
    float frame;
    float x, y, z;
  } const cases[] = {
      {0.25f, 1.0f, -2.0f, 0.5f},   // keys 0 and 1
      {1.5f, 6.0f, -4.0f, 1.0f},    // keys 1 and 2
      {-0.5f, -2.0f, 4.0f, -1.0f},  // no hold at key 0: keys 0 and 1 at t -0.5
      {2.5f, 8.0f, 0.0f, 0.0f},     // last key with itself
  };
  for (const Case& c : cases) {
    std::vector<common::Matrix4> out;
    BlendBoneMatrices(out, m.tracks, m.frames, c.frame, m.tracks, m.frames, c.frame, 0.5f);
    ASSERT_EQ(out.size(), 1u);
    // With row vectors the translation sits in the last row.
    EXPECT_NEAR(out[0].at(3, 0), c.x, 1e-6f) << c.frame;
    EXPECT_NEAR(out[0].at(3, 1), c.y, 1e-6f) << c.frame;
    EXPECT_NEAR(out[0].at(3, 2), c.z, 1e-6f) << c.frame;
  }
}

TEST(MotionBlendTest, BadLinksAndMissingDataStayBounded) {
  Motion a = MakeMotion(10.0f, 1.0f);
  a.tracks[1].parentIndex = 3;  // 0 -> 1 -> 3 -> 0 ...
  a.tracks[2].parentIndex = 17;
  a.tracks[2].keys.clear();
  // The huge values and NaN have no int32_t equivalent, so the frame must be limited before it is
  // turned into a key index. The second motion is also passed with 0 frames. Only the size is
  // checked: the call has to return despite the cycle.
  for (float frame : {-1e30f, 0.5f, 1e30f, NAN}) {
    std::vector<common::Matrix4> out;
    BlendBoneMatrices(out, a.tracks, a.frames, frame, a.tracks, 0, frame, 0.5f);
    EXPECT_EQ(out.size(), a.tracks.size());
  }
  std::vector<common::Matrix4> out;
  BlendBoneMatrices(out, a.tracks, a.frames, 1.0f, a.tracks, a.frames, 1.0f, 0.5f);
  // Track 2 has no keys and its parent 17 lies beyond the four tracks, so neither its own pose nor
  // a parent contributes and the identity remains.
  ExpectMatrix(out[2], glm::mat4(1.0f), "keyless track with a parent out of range");
}

TEST(MotionBlendTest, TracksTheNextMotionLacksKeepTheCurrentPose) {
  const Motion a = MakeMotion(30.0f, 0.25f);
  Motion b = MakeMotion(-20.0f, -1.0f);
  b.tracks.resize(2);  // tracks 0 and 1 only
  std::vector<common::Matrix4> out;
  BlendBoneMatrices(out, a.tracks, a.frames, 2.0f, b.tracks, b.frames, 1.0f, 1.0f);
  ASSERT_EQ(out.size(), 4u);
  // The expected pose as a single motion: a's key 2, with tracks 0 and 1 replaced by b's key 1. At
  // rate 1 those two come wholly from b, while 2 and 3 keep a's pose but still hang off the
  // blended parents.
  const Motion b_then_a = [&] {
    Motion m = a;
    for (int n = 0; n < 2; ++n) m.tracks[n].keys[2] = b.tracks[n].keys[1];
    return m;
  }();
  for (size_t k = 0; k < 4; ++k)
    ExpectMatrix(out[k], Reference(b_then_a, 2, b_then_a, 2, 0.0f, k),
                 "track " + std::to_string(k));
}

// Each track's blended matrix is made once and reused by every chain through it;
// the result must equal the chain recomputed step by step, bit for bit, on random
// forests (links that close a cycle included) of every size up to a large model.
TEST(MotionBlendTest, SharedLocalMatricesEqualTheChainRecomputedPerBone) {
  // A fixed seed repeats the same generator sequence on each run.
  std::mt19937 rng(146);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto random_tracks = [&](size_t count, int32_t frames) {
    std::vector<MotionBoneTrack> tracks(count);
    for (size_t n = 0; n < count; ++n) {
      // Mostly earlier tracks as parents, some later ones, some cycles and strays.
      const uint32_t pick = rng() % 10;
      // Out of ten picks, two make a root, six link to an earlier track, one to any track
      // including itself, and one to an index past the end. The n == 0 test must come before rng()
      // % n, which would divide by zero.
      tracks[n].parentIndex = pick < 2 || n == 0 ? -1
                              : pick < 8         ? static_cast<int32_t>(rng() % n)
                              : pick < 9         ? static_cast<int32_t>(rng() % count)
                                                 : static_cast<int32_t>(count + 3);
      for (int32_t key = 0; key < frames; ++key)
        tracks[n].keys.push_back(Pose(180.0f * unit(rng), {unit(rng), unit(rng), 1.0f},
                                      {unit(rng), unit(rng), unit(rng)}));
    }
    return tracks;
  };
  for (const size_t count : {1u, 2u, 7u, 64u, 200u, 301u}) {
    const std::vector<MotionBoneTrack> a = random_tracks(count, 5);
    // b is short of a's tracks now and then: those blend towards a's own pose.
    const std::vector<MotionBoneTrack> b = random_tracks(count - (count > 2 ? rng() % 3 : 0), 3);
    // The frames reach up to twice the last key, 8 for a and 4 for b, and the rate runs from -0.5
    // to 1.5, so values outside the plain range are covered as well.
    const float frame_a = 4.0f * (unit(rng) + 1.0f);
    const float frame_b = 2.0f * (unit(rng) + 1.0f);
    const float rate = unit(rng) + 0.5f;
    std::vector<common::Matrix4> out;
    BlendBoneMatrices(out, a, 5, frame_a, b, 3, frame_b, rate);
    ASSERT_EQ(out.size(), count);

    const auto local = [](const MotionBoneTrack& track, int32_t frames, float frame) {
      const int32_t last = frames - 1;
      // The comparisons come before the cast. Below frame 1 key 0 is used, and from the last key
      // on that key is paired with itself: with five frames, 6.0 gives keys 4 and 4 with a
      // fraction of 2.
      const int32_t i = frame >= static_cast<float>(last) ? last
                        : frame >= 1.0f                   ? static_cast<int32_t>(frame)
                                                          : 0;
      const int32_t j = i + 1 > last ? last : i + 1;
      return CSQT::Interpolate(track.keys[i], track.keys[j], frame - static_cast<float>(i));
    };
    for (size_t k = 0; k < count; ++k) {
      common::Matrix4 m = common::MatrixIdentity();
      size_t n = k;
      // A chain without a cycle has at most count links, so this bound changes nothing for it and
      // cuts a cyclic one after count steps.
      for (size_t steps = 0; steps < count; ++steps) {
        const CSQT la = local(a[n], 5, frame_a);
        const CSQT lb = n < b.size() ? local(b[n], 3, frame_b) : la;
        const common::Matrix4 l = CSQT::ToMatrix(CSQT::Interpolate(la, lb, rate));
        common::Matrix4 product;
        // The product is written out because the order of the sums decides the last bit, and the
        // comparison below allows no rounding difference.
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c)
            product.at(r, c) = m.at(r, 0) * l.at(0, c) + m.at(r, 1) * l.at(1, c) +
                               m.at(r, 2) * l.at(2, c) + m.at(r, 3) * l.at(3, c);
        m = product;
        const int32_t parent = a[n].parentIndex;
        if (parent < 0 || static_cast<size_t>(parent) >= count) break;
        n = static_cast<size_t>(parent);
      }
      // Comparing bytes is stricter than comparing floats: 0 and -0 count as different.
      ASSERT_EQ(std::memcmp(&out[k], &m, sizeof m), 0) << count << " tracks, track " << k;
    }
  }
}

// Loaded motions of different lengths: each is sampled with its own frame count.
TEST(MotionBlendTest, LoadedMotionsBlendAtTheirOwnFrames) {
  const auto make = [](int frames, float turn) {
    tools::MotWriterImage image;
    for (int b = 0; b < 2; ++b) {
      // Bone 0 gets parent -1 and is the root; bone 1 hangs off it.
      tools::MotWriterBone bone{"bone" + std::to_string(b), b, b - 1, {}};
      for (int k = 0; k < frames; ++k) {
        const glm::quat q = glm::angleAxis(glm::radians(turn * (k + 1)), glm::vec3(b, 1, 0.5f));
        bone.keys.push_back({10.0f * k, 5.0f * b, -1.0f * k, q.x, q.y, q.z, q.w});
      }
      image.bones.push_back(bone);
    }
    // The object is released with Release rather than delete, so the caller must release each
    // motion it gets from here.
    auto* data = new harroengine::CMotionData();
    EXPECT_TRUE(data->LoadFromMemory(tools::WriteMot(image), {}));
    return data;
  };
  harroengine::CMotionData* a = make(2, 40.0f);
  harroengine::CMotionData* b = make(5, -25.0f);
  std::vector<CSQT> pose_b;
  b->GetPose(3.5f, pose_b);
  std::vector<common::Matrix4> out;
  // At rate 1 only b's pose should remain. a has just two frames, so sampling b with a's count
  // would stop at key 1 instead of reaching 3.5.
  BlendBoneMatrices(out, *a, 1.0f, *b, 3.5f, 1.0f);
  ASSERT_EQ(out.size(), 2u);
  ExpectMatrix(out[0], Local(pose_b[0]), "root");
  // The parent stands on the left in glm's order, so the child's own pose acts first.
  ExpectMatrix(out[1], Local(pose_b[0]) * Local(pose_b[1]), "child");
  a->Release();
  b->Release();
}

}  // namespace
}  // namespace timer_blend_test
