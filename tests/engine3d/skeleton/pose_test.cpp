/*
 * Checks rigid transforms against two references: glm, and a small double-precision quaternion
 * implementation defined here. Sample poses are turned into matrices and dual quaternions, which
 * are compared element by element and by moving probe points through them. The remaining tests pin
 * down interpolation: its ends, the flip to the nearer sign, the switch between linear and
 * spherical blending, and extrapolation.
 */
#include "engine3d/skeleton/pose.h"

#include <cmath>
#include <random>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/dual_quaternion.hpp>

namespace {

using common::Matrix4;
using common::Quaternion;
using common::Vec3;
using harroengine::CDualQuaternion;
using harroengine::CSQT;
using harroengine::MatrixFromDualQuaternion;

// Absolute, not relative: floats near 9, the largest offset among the hand-picked poses, lie about
// 9.5e-7 apart, so there it allows about one rounding step.
constexpr float kTolerance = 1e-6f;

// Plain double-precision rigid maths: Hamilton products, p -> r p r* + t.
struct DQuat {
  double x, y, z, w;
};

// The order of the factors matters: x times y gives z = 1, while y times x gives z = -1.
DQuat Hamilton(const DQuat& p, const DQuat& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

DQuat ToDouble(const Quaternion& q) {
  return {q.x, q.y, q.z, q.w};
}

struct DVec {
  double x, y, z;
};

// The point goes in with w = 0 and the second factor is the conjugate, which equals the inverse
// only for a unit quaternion; another length would scale the result by its square. For example (0,
// h, 0, h) with h = sqrt(0.5) takes (1, 0, 0) to (0, 0, -1).
DVec Rotate(const Quaternion& rotation, const DVec& p) {
  const DQuat r = ToDouble(rotation);
  const DQuat turned = Hamilton(Hamilton(r, {p.x, p.y, p.z, 0.0}), {-r.x, -r.y, -r.z, r.w});
  return {turned.x, turned.y, turned.z};
}

DVec Add(const DVec& a, const Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Row vector (p, 1) times m, as the engine applies it.
DVec Apply(const Matrix4& m, const DVec& p) {
  DVec out{};
  double* o[3] = {&out.x, &out.y, &out.z};
  // Row 3 is the translation, added unscaled because the point's fourth component is 1. Column 3
  // is not read, so a wrong value there shows only when matrices are compared element by element.
  for (int c = 0; c < 3; ++c)
    *o[c] = p.x * m.at(0, c) + p.y * m.at(1, c) + p.z * m.at(2, c) + m.at(3, c);
  return out;
}

void ExpectNear(const DVec& expected, const DVec& actual, double tolerance = kTolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

void ExpectNear(const Matrix4& expected, const Matrix4& actual, float tolerance = kTolerance) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "element " << i;
}

// Signs count: q and -q are the same rotation but fail here, so a caller must first choose the
// sign it expects.
void ExpectNear(const Quaternion& expected, const Quaternion& actual,
                float tolerance = kTolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
  EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// Exact by value, which still lets 0 equal -0.
void ExpectSame(const Quaternion& expected, const Quaternion& actual) {
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.z, actual.z);
  EXPECT_EQ(expected.w, actual.w);
}

// glm's column-vector matrices, stored column-major, hold the same sixteen floats
// in the same order as the engine's row-vector matrices stored row-major.
Matrix4 FromGlm(const glm::mat4& g) {
  Matrix4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.at(r, c) = g[r][c];
  return m;
}

// glm's constructor takes w first, while the engine's braces list it last.
glm::quat ToGlm(const Quaternion& q) {
  return glm::quat(q.w, q.x, q.y, q.z);
}
Quaternion FromGlm(const glm::quat& q) {
  return {q.x, q.y, q.z, q.w};
}
glm::vec3 ToGlm(const Vec3& v) {
  return {v.x, v.y, v.z};
}
// Both parts are passed as quaternions and copied as they are; glm's constructor from a rotation
// and a vector would compute the dual part instead.
glm::dualquat ToGlm(const CDualQuaternion& d) {
  return glm::dualquat(ToGlm(d.real), ToGlm(d.dual));
}

// The input must not be all zero, or the division yields NaN.
Quaternion Unit(float x, float y, float z, float w) {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  return {x / n, y / n, z / n, w / n};
}

// A few hand-picked poses (identity, axis turns, a half turn, large offsets)
// and random ones.
std::vector<CSQT> SamplePoses() {
  // The sine and cosine of 45 degrees: a quaternion holds half the angle, so these poses turn by
  // 90.
  const float h = std::sqrt(0.5f);
  std::vector<CSQT> poses = {
      CSQT(),
      CSQT({0, h, 0, h}, {1, 0, 0}),
      CSQT({h, 0, 0, h}, {0, -2, 3}),
      CSQT({0, 0, 1, 0}, {0.5f, 0.25f, -1}),
      CSQT({0, 0, 0, -1}, {4, 5, 6}),
      CSQT(Unit(1, 2, 3, 4), {-7, 0.125f, 9}),
  };
  // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937 rng(53);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    poses.push_back(CSQT(Unit(unit(rng), unit(rng), unit(rng), unit(rng)),
                         {2 * unit(rng), 2 * unit(rng), 2 * unit(rng)}));
  }
  return poses;
}

// The origin shows the translation alone, each axis point adds one row of the rotation, and the
// last point mixes all three axes.
const DVec kProbes[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.5, 2, 1.5}};

TEST(Pose, MatricesMatchGlmAndTheDoubleReference) {
  for (const CSQT& p : SamplePoses()) {
    SCOPED_TRACE(::testing::Message() << "rotation " << p.rotation.x << " " << p.rotation.y << " "
                                      << p.rotation.z << " " << p.rotation.w);
    const glm::mat4 rotation = glm::mat4_cast(ToGlm(p.rotation));
    const glm::mat4 translation = glm::translate(glm::mat4(1.0f), ToGlm(p.translation));
    const Matrix4 rotateFirst = CSQT::ToMatrix(p);
    const Matrix4 translateFirst = CSQT::ToMatrixTranslateFirst(p);
    // glm's products read right to left, so translation * rotation turns the point first and then
    // moves it.
    ExpectNear(FromGlm(translation * rotation), rotateFirst);
    ExpectNear(FromGlm(rotation * translation), translateFirst);
    ExpectNear(rotateFirst, MatrixFromDualQuaternion(CSQT::ToDualQuaternion(p)));
    for (const DVec& probe : kProbes) {
      // The probes check the direction in which a matrix is applied, without relying on glm's
      // layout: r p r* + t here, and r (p + t) r* for the translate-first form below.
      ExpectNear(Add(Rotate(p.rotation, probe), p.translation), Apply(rotateFirst, probe));
      ExpectNear(Rotate(p.rotation, Add(probe, p.translation)), Apply(translateFirst, probe));
    }
  }
}

TEST(Pose, DualQuaternionsMatchGlm) {
  const std::vector<CSQT> poses = SamplePoses();
  for (size_t i = 0; i < poses.size(); ++i) {
    const CSQT& a = poses[i];
    // There are 206 poses, and 7 shares no factor with 206, so each pose serves once as b. None
    // meets itself, since 6i + 3 is odd and cannot be a multiple of 206.
    const CSQT& b = poses[(i * 7 + 3) % poses.size()];
    const CDualQuaternion da = CSQT::ToDualQuaternion(a);
    const CDualQuaternion db = CSQT::ToDualQuaternion(b);
    const glm::dualquat ga(ToGlm(a.rotation), ToGlm(a.translation));
    ExpectSame(a.rotation, da.real);
    ExpectNear(FromGlm(ga.dual), da.dual);

    // glm composes column-vector style: b * a applies a first.
    const CDualQuaternion ab = CDualQuaternion::Multiply(da, db);
    const glm::dualquat gab = ToGlm(db) * ToGlm(da);
    ExpectNear(FromGlm(gab.real), ab.real);
    ExpectNear(FromGlm(gab.dual), ab.dual);

    const Matrix4 m = MatrixFromDualQuaternion(ab);
    for (const DVec& probe : kProbes) {
      const glm::vec3 g = gab * glm::vec3(probe.x, probe.y, probe.z);
      const DVec viaPoses =
          Add(Rotate(b.rotation, Add(Rotate(a.rotation, probe), a.translation)), b.translation);
      // The tolerance is ten times wider because composing two poses adds their offsets and rounds
      // more often.
      ExpectNear({g.x, g.y, g.z}, Apply(m, probe), 1e-5);
      ExpectNear(viaPoses, Apply(m, probe), 1e-5);
    }
  }
}

TEST(Pose, MultiplyByTheIdentityChangesNothing) {
  // Both orders are tried below because the product does not commute. Equality can be exact, as
  // the terms are only multiplied by 0 or 1.
  const CDualQuaternion identity;
  for (const CSQT& p : SamplePoses()) {
    const CDualQuaternion d = CSQT::ToDualQuaternion(p);
    for (const CDualQuaternion& c :
         {CDualQuaternion::Multiply(identity, d), CDualQuaternion::Multiply(d, identity)}) {
      ExpectSame(d.real, c.real);
      ExpectSame(d.dual, c.dual);
    }
  }
}

TEST(Pose, QuarterTurnAboutYOrdersRotationAndTranslation) {
  const float h = std::sqrt(0.5f);
  const CSQT p({0, h, 0, h}, {1, 0, 0});
  const DVec origin{0, 0, 0};
  ExpectNear({1, 0, 0}, Apply(CSQT::ToMatrix(p), origin));
  ExpectNear({1, 0, 0}, Apply(MatrixFromDualQuaternion(CSQT::ToDualQuaternion(p)), origin));
  // The origin first moves to (1, 0, 0), and the quarter turn then carries it to (0, 0, -1).
  ExpectNear({0, 0, -1}, Apply(CSQT::ToMatrixTranslateFirst(p), origin));
  // The turn itself: +x goes to -z about +y.
  ExpectNear({1, 0, -1}, Apply(CSQT::ToMatrix(p), {1, 0, 0}));
}

float Length(const Quaternion& q) {
  return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

Quaternion Negated(const Quaternion& q) {
  return {-q.x, -q.y, -q.z, -q.w};
}

TEST(Pose, InterpolateGivesAAtZeroAndBAtOne) {
  const Quaternion turned = Unit(0.3f, -0.8f, 0.1f, 0.5f);
  const CSQT a(Unit(1, 2, 3, 4), {1, 2, 3});
  // The cosines between a and the three rotations are about 0.99998, 0.18 and -0.18, so the cases
  // lie on both sides of the 0.95 switch and of zero.
  struct Case {
    const char* name;
    Quaternion bRotation;
  };
  // Near (linear blend), far (spherical), and on the far side (b flipped).
  const Case cases[] = {
      {"near", Unit(1.05f, 2, 3, 4)},
      {"far", turned},
      {"opposite side", Negated(turned)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSQT b(c.bRotation, {-4, 0, 8});
    const CSQT at0 = CSQT::Interpolate(a, b, 0.0f);
    const CSQT at1 = CSQT::Interpolate(a, b, 1.0f);
    ExpectSame(a.rotation, at0.rotation);
    EXPECT_EQ(a.translation.x, at0.translation.x);
    EXPECT_EQ(a.translation.z, at0.translation.z);
    // With a negative dot product the blend heads for -b, the same rotation with the other sign.
    // ExpectNear sees signs, so the expected value has to be flipped too.
    const bool flip = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y +
                          a.rotation.z * b.rotation.z + a.rotation.w * b.rotation.w <
                      0;
    ExpectNear(flip ? Negated(b.rotation) : b.rotation, at1.rotation);
    EXPECT_EQ(-4.0f, at1.translation.x);
    EXPECT_EQ(8.0f, at1.translation.z);
  }
}

// The flip turns -q into q, leaving two equal ends, so the result is exact even outside 0 to 1.
// Without it, a plain average at t = 0.5 would be the zero quaternion.
TEST(Pose, InterpolateBetweenQAndMinusQKeepsQ) {
  const Quaternion q = Unit(-2, 1, 0.5f, 3);
  for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f}) {
    ExpectSame(q, CSQT::Interpolate(CSQT(q, {}), CSQT(Negated(q), {}), t).rotation);
  }
}

// Turns about x from the identity, with the cosine of the two exactly known.
TEST(Pose, InterpolateBlendsLinearlyFromCosine095AndSphericallyBelow) {
  struct Case {
    float cosine;
    bool linear;
  };
  // 0.95 itself must blend linearly and 0.9499 must not, which fixes the side the limit belongs
  // to; -0.96 shows that the choice is made after the flip.
  const Case cases[] = {{0.95f, true},    {0.97f, true}, {-0.96f, true},
                        {0.9499f, false}, {0.5f, false}, {-0.3f, false}};
  const CSQT a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosine);
    // This makes b a unit quaternion. As a is the identity, their dot product is just b's w, so
    // the cosine reaches the comparison without rounding.
    const float s = std::sqrt(1.0f - c.cosine * c.cosine);
    const CSQT b({s, 0, 0, c.cosine}, {});
    const Quaternion bNear = c.cosine < 0 ? Negated(b.rotation) : b.rotation;
    for (float t : {0.25f, 0.5f, 1.5f, -0.5f}) {
      SCOPED_TRACE(t);
      const Quaternion got = CSQT::Interpolate(a, b, t).rotation;
      if (c.linear) {
        ExpectNear({bNear.x * t, 0, 0, 1 + (bNear.w - 1) * t}, got);
        // Nothing renormalises the linear blend.
        if (t > 0 && t < 1) {
          // At cosine 0.95 and t = 0.5 the blend is x = 0.156, w = 0.975, of length 0.987. Beyond
          // the ends the length exceeds 1 instead, hence the condition on t.
          EXPECT_LT(Length(got), 0.9999f);
        }
        continue;
      }
      // For cosine 0.5 theta is 60 degrees, and at t = 0.5 both weights are 0.577, giving x = 0.5
      // and w = 0.866: a 60-degree turn, half of b's 120.
      const double theta = std::acos(static_cast<double>(bNear.w));
      const double wa = std::sin((1 - t) * theta) / std::sin(theta);
      const double wb = std::sin(t * theta) / std::sin(theta);
      ExpectNear(
          Quaternion{static_cast<float>(wb * bNear.x), 0, 0, static_cast<float>(wa + wb * bNear.w)},
          got);
      // glm is consulted only between the ends; extrapolated values rest on the formula above.
      if (t > 0 && t < 1)
        ExpectNear(FromGlm(glm::slerp(ToGlm(a.rotation), ToGlm(b.rotation), t)), got);
    }
  }
}

TEST(Pose, InterpolateExtrapolatesTheTranslation) {
  const CSQT a({0, 0, 0, 1}, {1, -2, 0});
  const CSQT b({0, 0, 0, 1}, {3, 2, 5});
  struct Case {
    float t;
    Vec3 expected;
  };
  // Each value is a + (b - a) * t: t = 2 gives (1 + 4, -2 + 8, 0 + 10). These numbers are exact in
  // float, so equality is tested.
  const Case cases[] = {{0.5f, {2, 0, 2.5f}}, {2.0f, {5, 6, 10}}, {-1.0f, {-1, -6, -5}}};
  for (const Case& c : cases) {
    const Vec3 got = CSQT::Interpolate(a, b, c.t).translation;
    EXPECT_EQ(c.expected.x, got.x) << c.t;
    EXPECT_EQ(c.expected.y, got.y) << c.t;
    EXPECT_EQ(c.expected.z, got.z) << c.t;
  }
}

}  // namespace
