/*
 * Evaluates keyframe tracks at fractional frames and checks the colours, alphas and indices that
 * come out. A track is a list of keys in frame order, and the kind of the earlier key decides how
 * the span up to the next key is filled: blended, or held at the earlier value. Outside the keys
 * the nearest end key holds, and an empty track gives a neutral value. The later tests take the
 * parts beneath this one by one: Interpolate, the arithmetic on the value types, and the sort that
 * puts keys into the order evaluation relies on.
 */
#include "engine3d/motion/key_track.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace key_track_test {
namespace {

using namespace harroengine;

// Compares without tolerance, the expected value first. Callers therefore use numbers whose blend
// is exact in float, such as quarters and halves, or two results of the same arithmetic.
void ExpectSame(const CFrameMulColor& e, const CFrameMulColor& v) {
  EXPECT_EQ(e.r, v.r);
  EXPECT_EQ(e.g, v.g);
  EXPECT_EQ(e.b, v.b);
  EXPECT_EQ(e.a, v.a);
}

void ExpectSame(const CFrameAddColor& e, const CFrameAddColor& v) {
  EXPECT_EQ(e.r, v.r);
  EXPECT_EQ(e.g, v.g);
  EXPECT_EQ(e.b, v.b);
  EXPECT_EQ(e.a, v.a);
}

// Gives the braced lists below a vector type, so the tracks can be declared with auto.
std::vector<MulAlphaKey> AlphaTrack(std::initializer_list<MulAlphaKey> keys) {
  return keys;
}

MulAlphaKey Alpha(int32_t frame, float value, int32_t kind = kKeyLinear) {
  return {frame, kind, CFrameMulAlpha(value)};
}

// Neutral means 1 for values that multiply, 0 for values that add, and index 0. The frame does not
// matter.
TEST(KeyTrack, EmptyTracksGiveTheIdentity) {
  ExpectSame(CFrameMulColor(1, 1, 1, 1), EvalMulColorKeys({}, 3.5f));
  ExpectSame(CFrameAddColor(0, 0, 0, 0), EvalAddColorKeys({}, 3.5f));
  EXPECT_EQ(1.0f, EvalMulAlphaKeys({}, -2.0f).alpha);
  EXPECT_EQ(0, EvalIndexKeys({}, 7.0f).index);
}

// Between two keys the fraction is (frame - first) / (next - first): frame 2.5 between keys 0 and
// 10 gives 0.25.
TEST(KeyTrack, AlphaTracksAtFrames) {
  struct Case {
    const char* name;
    std::vector<MulAlphaKey> track;
    float frame;
    float expected;
  };
  const auto linear = AlphaTrack({Alpha(0, 0.0f), Alpha(10, 1.0f)});
  const auto stepped = AlphaTrack({Alpha(0, 0.0f, kKeyStep), Alpha(10, 1.0f)});
  // Kinds outside the known ones, 7 here and -1 below, hold the earlier value as a step does.
  const auto unknownKind = AlphaTrack({Alpha(0, 0.0f, 7), Alpha(10, 1.0f)});
  const auto negativeKind = AlphaTrack({Alpha(0, 0.0f, -1), Alpha(10, 1.0f)});
  // The later key's kind is never consulted.
  const auto laterStep =
      AlphaTrack({Alpha(0, 0.0f), Alpha(10, 1.0f, kKeyStep), Alpha(20, 0.0f, kKeyStep)});
  const auto single = AlphaTrack({Alpha(4, 0.5f)});
  // Two keys on frame 5 make a jump. Before it the blend runs towards the earlier one: at 2.5,
  // halfway from 0 to 0.2, it is 0.1. From frame 5 on the later one counts: at 7.5, halfway from
  // 0.6 to 1, it is 0.8.
  const auto sameFrame =
      AlphaTrack({Alpha(0, 0.0f), Alpha(5, 0.2f), Alpha(5, 0.6f), Alpha(10, 1.0f)});
  // The span between these keys is zero frames long, so it must never be used as a divisor. A NaN
  // frame compares false with every key and still has to give a value, that of the first key.
  const auto onlySameFrame = AlphaTrack({Alpha(5, 0.2f), Alpha(5, 0.6f)});
  // Negative frames are ordinary positions. Frame 0.5 lies 4.5 of 8 frames in, a fraction of
  // 0.5625, so 2 + 2 x 0.5625 = 3.125.
  const auto shifted = AlphaTrack({Alpha(-4, 2.0f), Alpha(4, 4.0f)});
  const Case cases[] = {
      {"linear inside", linear, 2.5f, 0.25f},
      {"linear before the first key", linear, -3.0f, 0.0f},
      {"linear at the last key", linear, 10.0f, 1.0f},
      {"linear after the last key", linear, 99.0f, 1.0f},
      {"step at its key", stepped, 0.0f, 0.0f},
      {"step inside", stepped, 5.0f, 0.0f},
      {"step just before the next key", stepped, 9.999f, 0.0f},
      {"step at the next key", stepped, 10.0f, 1.0f},
      {"unknown kind steps", unknownKind, 5.0f, 0.0f},
      {"negative kind steps", negativeKind, 9.5f, 0.0f},
      {"later step key ignored", laterStep, 5.0f, 0.5f},
      {"earlier step key holds", laterStep, 15.0f, 1.0f},
      {"single key before", single, -100.0f, 0.5f},
      {"single key at", single, 4.0f, 0.5f},
      {"single key after", single, 100.0f, 0.5f},
      {"same frame: later key at the frame", sameFrame, 5.0f, 0.6f},
      {"same frame: earlier key blended toward", sameFrame, 2.5f, 0.1f},
      {"same frame: later key blended from", sameFrame, 7.5f, 0.8f},
      {"only same frame: at", onlySameFrame, 5.0f, 0.6f},
      {"only same frame: before", onlySameFrame, 4.0f, 0.2f},
      {"only same frame: after", onlySameFrame, 6.0f, 0.6f},
      {"no frame at all: no division by a zero span", onlySameFrame, std::nanf(""), 0.2f},
      {"negative frames", shifted, -2.0f, 2.5f},
      {"fraction between frames", shifted, 0.5f, 3.125f},
  };
  // Compared within a few units in the last place, since values such as 0.6 and 0.1 have no exact
  // float.
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(c.expected, EvalMulAlphaKeys(c.track, c.frame).alpha) << c.name;
}

TEST(KeyTrack, ColourTracksBlendEveryChannel) {
  const std::vector<MulColorKey> mul = {{0, kKeyLinear, CFrameMulColor(0, 1, 0.5f, 1)},
                                        {8, kKeyStep, CFrameMulColor(1, 0, 0.5f, 0)}};
  // Frame 2 of 8 is a quarter of the way: red rises from 0 to 0.25, green falls from 1 to 0.75,
  // and blue, equal in both keys, stays.
  ExpectSame(CFrameMulColor(0.25f, 0.75f, 0.5f, 0.75f), EvalMulColorKeys(mul, 2.0f));
  ExpectSame(CFrameMulColor(0, 1, 0.5f, 1), EvalMulColorKeys(mul, -1.0f));
  ExpectSame(CFrameMulColor(1, 0, 0.5f, 0), EvalMulColorKeys(mul, 8.0f));

  // The track starts at frame 2, so frame 3 is a quarter of the span and not half of the frame
  // number. Negative channels and channels above 1 pass through unclamped.
  const std::vector<AddColorKey> add = {{2, kKeyLinear, CFrameAddColor(0, 0, 0, 0)},
                                        {6, kKeyLinear, CFrameAddColor(0.4f, -0.4f, 1, 2)}};
  ExpectSame(CFrameAddColor(0.1f, -0.1f, 0.25f, 0.5f), EvalAddColorKeys(add, 3.0f));
  ExpectSame(CFrameAddColor(0.4f, -0.4f, 1, 2), EvalAddColorKeys(add, 6.5f));
}

TEST(KeyTrack, SphericalKindBlendsExactlyLikeLinear) {
  const CFrameMulColor from(0.1f, 0.7f, 0.3f, 0.9f);
  const CFrameMulColor to(0.9f, 0.2f, 0.6f, 0.05f);
  // Both end frames and uneven fractions between them. The comparison is exact, so the two kinds
  // have to go through the same arithmetic.
  for (float frame : {0.0f, 1.3f, 2.9f, 4.1f, 6.0f}) {
    const std::vector<MulColorKey> linear = {{0, kKeyLinear, from}, {6, kKeyStep, to}};
    const std::vector<MulColorKey> spherical = {{0, kKeySpherical, from}, {6, kKeyStep, to}};
    ExpectSame(EvalMulColorKeys(linear, frame), EvalMulColorKeys(spherical, frame));
    const std::vector<AddColorKey> addSpherical = {
        {0, kKeySpherical, CFrameAddColor(from.r, from.g, from.b, from.a)},
        {6, kKeyStep, CFrameAddColor(to.r, to.g, to.b, to.a)}};
    const CFrameAddColor got = EvalAddColorKeys(addSpherical, frame);
    const CFrameMulColor want = EvalMulColorKeys(linear, frame);
    // The additive track holds the same numbers as the multiplying one, so the two colour types
    // are checked against each other as well.
    ExpectSame(CFrameAddColor(want.r, want.g, want.b, want.a), got);
  }
}

// An index cannot be blended: the keys say linear, yet frame 4.99 still gives 3 and frame 5 gives
// 7.
TEST(KeyTrack, IndexTracksStepWhateverTheKind) {
  const std::vector<IndexKey> track = {{0, kKeyLinear, CFrameIndex(3)},
                                       {5, kKeyLinear, CFrameIndex(7)}};
  struct Case {
    float frame;
    int32_t expected;
  };
  const Case cases[] = {{4.99f, 3}, {5.0f, 7}, {-1.0f, 3}, {0.0f, 3}, {50.0f, 7}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, EvalIndexKeys(track, c.frame).index) << c.frame;
  const std::vector<IndexKey> sameFrame = {{2, kKeyStep, CFrameIndex(1)},
                                           {2, kKeyStep, CFrameIndex(9)}};
  EXPECT_EQ(9, EvalIndexKeys(sameFrame, 2.0f).index);
  EXPECT_EQ(1, EvalIndexKeys(sameFrame, 1.0f).index);
}

TEST(KeyTrack, InterpolateByKind) {
  const CFrameMulAlpha a(2.0f), b(6.0f);
  struct Case {
    int32_t kind;
    float t;
    float expected;
  };
  // With a = 2 and b = 6 a linear blend is 2 + 4t. The fraction is not clamped: 1.5 gives 8 and
  // -0.5 gives 0. Kinds 3 and -1 return a, like a step.
  const Case cases[] = {
      {kKeyLinear, 0.25f, 3.0f}, {kKeySpherical, 0.25f, 3.0f}, {kKeyLinear, 1.5f, 8.0f},
      {kKeyLinear, -0.5f, 0.0f}, {kKeyStep, 0.75f, 2.0f},      {3, 0.75f, 2.0f},
      {-1, 0.75f, 2.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Interpolate(c.kind, a, b, c.t).alpha) << c.kind << " " << c.t;
  ExpectSame(CFrameAddColor(1, 2, 3, 4),
             Interpolate(kKeyStep, CFrameAddColor(1, 2, 3, 4), CFrameAddColor(), 0.5f));
  // Halfway from 0 to a default colour is 0.5 in each channel, which also pins the default
  // multiplying colour at 1.
  ExpectSame(CFrameMulColor(0.5f, 0.5f, 0.5f, 0.5f),
             Interpolate(kKeyLinear, CFrameMulColor(0, 0, 0, 0), CFrameMulColor(), 0.5f));
}

// Sums and differences may leave the range 0 to 1, as 12 and -4 do here; nothing is clamped.
TEST(KeyTrack, ArithmeticWorksPerComponent) {
  const CFrameMulColor x(1, 2, 3, 4), y(0.5f, -1, 2, 8);
  ExpectSame(CFrameMulColor(1.5f, 1, 5, 12), x + y);
  ExpectSame(CFrameMulColor(0.5f, 3, 1, -4), x - y);
  ExpectSame(CFrameMulColor(2, 4, 6, 8), x * 2.0f);
  const CFrameAddColor p(1, 2, 3, 4), q(4, 3, 2, 1);
  ExpectSame(CFrameAddColor(5, 5, 5, 5), p + q);
  ExpectSame(CFrameAddColor(-3, -1, 1, 3), p - q);
  ExpectSame(CFrameAddColor(-1, -2, -3, -4), p * -1.0f);
  EXPECT_EQ(3.5f, (CFrameMulAlpha(1.5f) + CFrameMulAlpha(2.0f)).alpha);
  EXPECT_EQ(-0.5f, (CFrameMulAlpha(1.5f) - CFrameMulAlpha(2.0f)).alpha);
  EXPECT_EQ(0.75f, (CFrameMulAlpha(1.5f) * 0.5f).alpha);
}

TEST(KeyTrack, SortingOrdersFramesAndKeepsEqualFramesInPlace) {
  std::vector<MulAlphaKey> track = {Alpha(10, 1.0f), Alpha(0, 0.0f), Alpha(5, 0.2f),
                                    Alpha(-3, 9.0f), Alpha(5, 0.6f)};
  // The sort must be stable: the keys 0.2 and 0.6 share frame 5 and have to keep their order.
  SortKeysByFrame(track);
  const int32_t frames[] = {-3, 0, 5, 5, 10};
  const float values[] = {9.0f, 0.0f, 0.2f, 0.6f, 1.0f};
  ASSERT_EQ(5u, track.size());
  for (size_t i = 0; i < track.size(); ++i) {
    EXPECT_EQ(frames[i], track[i].frame);
    EXPECT_EQ(values[i], track[i].value.alpha);
  }
  // Swapping the two keys of frame 5 would give 0.2 here, since the later of equal frames wins.
  EXPECT_FLOAT_EQ(0.6f, EvalMulAlphaKeys(track, 5.0f).alpha);
}

}  // namespace
}  // namespace key_track_test
