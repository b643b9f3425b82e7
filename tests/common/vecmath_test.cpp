#include "common/vecmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vecmath_test {
namespace {

using namespace common;

constexpr float kEps = 1e-5f;

void ExpectNear(const Vec3& a, const Vec3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const Quaternion& a, const Quaternion& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

void ExpectNear(const Matrix4& a, const Matrix4& b, float eps = kEps) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

Matrix4 Product(Matrix4 a, const Matrix4& b) {
  MultiplyMatrix4x4InPlace(a, b);
  return a;
}

const Matrix4 kGeneral = {{2, 0.5f, 0, 0, -1, 3, 0.25f, 0, 0, 1, 1.5f, 0, 4, -2, 7, 1}};

TEST(VecMath, TransformCoordDividesOnlyByAWOtherThanZeroOrOne) {
  Matrix4 noW = MatrixIdentity();
  noW.at(3, 3) = 0;  // fourth column all zero: w = 0
  ExpectNear(TransformCoord(noW, {1, 2, 3}), {1, 2, 3});
  Matrix4 halve = MatrixIdentity();
  halve.at(3, 3) = 2;
  ExpectNear(TransformCoord(halve, {1, 2, 3}), {0.5f, 1, 1.5f});
  ExpectNear(TransformCoord(MatrixTranslation({1, 2, 3}), {1, 1, 1}), {2, 3, 4});
}

TEST(VecMath, ProductsApplyTheLeftMatrixFirst) {
  ExpectNear(Product(kGeneral, MatrixIdentity()), kGeneral, 0);
  ExpectNear(Product(MatrixIdentity(), kGeneral), kGeneral, 0);
  // Translate, then rotate 90 degrees about Z: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0).
  const Matrix4 m = Product(MatrixTranslation({1, 0, 0}), MatrixRotationZ(90));
  ExpectNear(TransformCoord(m, {1, 0, 0}), {0, 2, 0});
  // The product may be taken with itself.
  Matrix4 square = kGeneral;
  MultiplyMatrix4x4InPlace(square, square);
  ExpectNear(square, Product(kGeneral, Matrix4(kGeneral)));
}

// A value for the vector products' checks: now and then an infinity, NaN or a
// value at an end of the float range.
float RandomOperand(std::mt19937& rng) {
  const float specials[] = {INFINITY, -INFINITY, NAN, 3e38f, -3e38f, 1e-45f, -0.0f, 0.0f};
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  return rng() % 8 == 0 ? specials[rng() % 8] : value(rng);
}

// Bit for bit, but a NaN's payload is not part of the result.
void ExpectSameFloats(const float* got, const float* want, int count, const std::string& what) {
  for (int i = 0; i < count; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " element " << i;
    } else {
      EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
          << what << " element " << i;
    }
  }
}

// The products run four lanes at a time; each lane must be the plain sum in its
// written order, also for infinities, NaN and values at the ends of the range.
TEST(VecMath, ProductsEqualThePlainSumsBitForBit) {
  std::mt19937 rng(53);
  for (int round = 0; round < 500; ++round) {
    const std::string what = "round " + std::to_string(round);
    Matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
      a.m[i] = RandomOperand(rng);
      b.m[i] = RandomOperand(rng);
    }
    const bool square = round % 5 == 0;  // the product with itself
    if (square) b = a;
    Matrix4 want;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        want.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) +
                        a.at(r, 2) * b.at(2, c) + a.at(r, 3) * b.at(3, c);
    Matrix4 got = a;
    MultiplyMatrix4x4InPlace(got, square ? got : b);
    ExpectSameFloats(got.m, want.m, 16, "matrix " + what);

    const Quaternion p{RandomOperand(rng), RandomOperand(rng), RandomOperand(rng),
                       RandomOperand(rng)};
    const Quaternion q{RandomOperand(rng), RandomOperand(rng), RandomOperand(rng),
                       RandomOperand(rng)};
    const float plain[4] = {q.w * p.x + p.w * q.x + q.y * p.z - q.z * p.y,
                            q.w * p.y + p.w * q.y + q.z * p.x - q.x * p.z,
                            q.w * p.z + p.w * q.z + q.x * p.y - q.y * p.x,
                            p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    const Quaternion r = QuaternionMultiply(p, q);
    const float lanes[4] = {r.x, r.y, r.z, r.w};
    ExpectSameFloats(lanes, plain, 4, "quaternion " + what);
  }
}

TEST(VecMath, RotationsFollowTheRowVectorConvention) {
  ExpectNear(TransformCoord(MatrixRotationX(90), {0, 1, 0}), {0, 0, 1});
  ExpectNear(TransformCoord(MatrixRotationY(90), {0, 0, 1}), {1, 0, 0});
  ExpectNear(TransformCoord(MatrixRotationZ(90), {1, 0, 0}), {0, 1, 0});
}

TEST(VecMath, InverseUndoesTheMatrix) {
  ExpectNear(MatrixInverse(MatrixTranslation({3, -4, 5})), MatrixTranslation({-3, 4, -5}));
  ExpectNear(Product(kGeneral, MatrixInverse(kGeneral)), MatrixIdentity(), 1e-4f);
  EXPECT_FLOAT_EQ(Determinant3x3(1, 0, 0, 0, 1, 0, 0, 0, 1), 1.0f);
  // Columns (1, 2, 0), (0, 1, 0), (0, 0, 3).
  EXPECT_FLOAT_EQ(Determinant3x3(1, 2, 0, 0, 1, 0, 0, 0, 3), 3.0f);
}

TEST(VecMath, LookAtPutsTheEyeAtTheOriginLookingDownZ) {
  const Matrix4 view = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  ExpectNear(TransformCoord(view, {0, 0, -5}), {0, 0, 0});
  ExpectNear(TransformCoord(view, {0, 0, 0}), {0, 0, 5});
  ExpectNear(TransformCoord(view, {1, 0, -5}), {1, 0, 0});
}

TEST(VecMath, DegenerateVectorsStayZero) {
  Vec3 zero{0, 0, 0};
  NormalizeVector3(zero);
  ExpectNear(zero, {0, 0, 0}, 0);
  Vec3 v{3, 0, 4};
  NormalizeVector3(v);
  ExpectNear(v, {0.6f, 0, 0.8f});
  ExpectNear(TriangleNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), {0, 0, 0}, 0);
  ExpectNear(TriangleNormal({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), {0, 0, 1});
  ExpectNear(QuaternionFromAxisAngle({0, 0, 0}, 1.0f), {0, 0, 0, 0}, 0);
}

TEST(VecMath, QuaternionMatricesAgreeWithTheRotationMatrices) {
  const float kHalfPi = 1.5707964f;
  ExpectNear(MatrixFromQuaternion(QuaternionFromAxisAngle({2, 0, 0}, kHalfPi)),
             MatrixRotationX(90));
  ExpectNear(MatrixFromQuaternion(QuaternionFromAxisAngle({0, 1, 0}, kHalfPi)),
             MatrixRotationY(90));
  const Quaternion first = QuaternionFromAxisAngle({0, 0, 1}, 0.7f);
  const Quaternion then = QuaternionFromAxisAngle({1, 0, 0}, -1.2f);
  ExpectNear(MatrixFromQuaternion(QuaternionMultiply(first, then)),
             Product(MatrixFromQuaternion(first), MatrixFromQuaternion(then)));
}

TEST(VecMath, QuaternionFromMatrixRoundTripsOnEveryBranch) {
  // Small angles take the trace branch; 180 degrees about each axis takes the
  // largest-diagonal branch with that axis.
  const Matrix4 rotations[] = {
      MatrixRotationY(30),  MatrixRotationX(180),
      MatrixRotationY(180), MatrixRotationZ(180),
      MatrixRotationZ(170), Product(MatrixRotationX(100), MatrixRotationY(-150))};
  for (const Matrix4& m : rotations) {
    ExpectNear(MatrixFromQuaternion(QuaternionFromMatrix(m)), m, 1e-4f);
  }
}

TEST(VecMath, EulerAnglesRoundTripInsideTheirRanges) {
  const Vec3 cases[] = {{0, 0, 0}, {10, 20, 30}, {-170, 80, 170}, {135, -89, -45}, {0, 45, 179}};
  for (const Vec3& angles : cases) {
    const Vec3 back =
        QuaternionToEulerDegrees(QuaternionFromEulerDegrees(angles.x, angles.y, angles.z));
    ExpectNear(back, angles, 0.05f);
  }
}

TEST(VecMath, EulerAtNinetyDegreesAboutYStaysFinite) {
  for (float y : {90.0f, -90.0f}) {
    const Vec3 e = QuaternionToEulerDegrees(QuaternionFromEulerDegrees(0, y, 0));
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z)) << y;
    EXPECT_NEAR(e.y, y, 0.05f);
  }
  // One ulp above 1/sqrt(2): the sine comes out as 1.0000001.
  const Vec3 e = QuaternionToEulerDegrees({0, 0.70710683f, 0, 0.70710683f});
  EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z));
  EXPECT_NEAR(e.y, 90.0f, 0.05f);
}

TEST(VecMath, InterpolationsGiveTheirEndPoints) {
  const Quaternion atZero{0, 0, 0, 1};
  const Quaternion atOne = QuaternionFromAxisAngle({0, 0, 1}, 2.0f);  // far apart: the arc
  ExpectNear(QuaternionSlerp(atOne, atZero, 0), atZero);
  ExpectNear(QuaternionSlerp(atOne, atZero, 1), atOne);
  ExpectNear(QuaternionSlerp(atOne, atZero, 0.5f), QuaternionFromAxisAngle({0, 0, 1}, 1.0f));
  ExpectNear(QuaternionLerp(atOne, atZero, 0), atZero, 0);
  ExpectNear(QuaternionLerp(atOne, atZero, 1), atOne);

  // On opposite sides the arc goes to -atOne, the same rotation.
  const Quaternion opposite{-atOne.x, -atOne.y, -atOne.z, -atOne.w};
  ExpectNear(QuaternionSlerp(opposite, atZero, 1), atOne);
}

TEST(VecMath, NearlyEqualQuaternionsBlendLinearlyWithoutNormalising) {
  const Quaternion a = QuaternionFromAxisAngle({0, 1, 0}, 0.6f);  // cosine 0.955 with b
  const Quaternion b = QuaternionFromAxisAngle({0, 1, 0}, 0.0f);
  const Quaternion mid = QuaternionSlerp(a, b, 0.5f);
  ExpectNear(mid, QuaternionLerp(a, b, 0.5f), 0);
  EXPECT_LT(mid.y * mid.y + mid.w * mid.w, 0.999f);
}

TEST(VecMath, SegmentPlaneIntersection) {
  const Plane floor{0, 1, 0, 0};  // y = 0
  Vec3 hit{9, 9, 9};
  EXPECT_FALSE(IntersectSegmentPlane({0, 1, 0}, {5, 1, 0}, floor, hit)) << "parallel";
  ExpectNear(hit, {9, 9, 9}, 0);
  ASSERT_TRUE(IntersectSegmentPlane({0, 1, 0}, {2, -1, 4}, floor, hit));
  ExpectNear(hit, {1, 0, 2});
  ASSERT_TRUE(IntersectSegmentPlane({3, 5, 7}, {1, 0, 2}, floor, hit)) << "through p1";
  ExpectNear(hit, {1, 0, 2}, 0);
  EXPECT_FALSE(IntersectSegmentPlane({0, 3, 0}, {0, 1, 0}, floor, hit)) << "stops short";
}

}  // namespace
}  // namespace vecmath_test
