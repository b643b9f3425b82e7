#include "engine3d/vector_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace vector_helpers_test {
namespace {

using common::Matrix4;
using common::Vec3;
using common::Vec4;
using namespace harroengine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void ExpectSame(const Vec3& a, const Vec3& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

bool SameBits(const Matrix4& a, const Matrix4& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

TEST(VectorHelpers, ComparisonsDecideOnTheFirstDifferingAxis) {
  struct Case {
    Vec3 a, b;
    bool greater, less;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, false, false},  {{2, 0, 0}, {1, 9, 9}, true, false},
      {{1, 0, 0}, {2, -9, -9}, false, true}, {{1, 3, 0}, {1, 2, 9}, true, false},
      {{1, 2, 0}, {1, 3, -9}, false, true},  {{1, 2, 4}, {1, 2, 3}, true, false},
      {{1, 2, 3}, {1, 2, 4}, false, true},   {{-0.0f, 0, 0}, {0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vec3GreaterXYZ(c.a, c.b), c.greater) << c.a.x << " " << c.a.y << " " << c.a.z;
    EXPECT_EQ(Vec3LessXYZ(c.a, c.b), c.less) << c.a.x << " " << c.a.y << " " << c.a.z;
  }
}

TEST(VectorHelpers, TransformCoordKeepsThePointWhenWIsZero) {
  Matrix4 m;
  MatrixSet(m, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 0);  // last column zero
  Vec3 p{1, 2, 3};
  Vec3TransformCoord(p, m);
  ExpectSame(p, {1, 2, 3});
  // Where common's transform gives the undivided product.
  ExpectSame(common::TransformCoord(m, {1, 2, 3}), {3, 7, 13});

  MatrixSet(m, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
  p = {1, 2, 3};
  Vec3TransformCoord(p, m);
  ExpectSame(p, {3, 7, 13});
  m.at(3, 3) = 2;
  p = {1, 2, 3};
  Vec3TransformCoord(p, m);
  ExpectSame(p, {1.5f, 3.5f, 6.5f});
  // w from every row: 1 * 0.5 + 2 * 0.25 + 3 * 0 + 1 = 2.
  MatrixIdentity(m);
  m.at(0, 3) = 0.5f;
  m.at(1, 3) = 0.25f;
  p = {1, 2, 3};
  Vec3TransformCoord(p, m);
  ExpectSame(p, {0.5f, 1, 1.5f});
}

TEST(VectorHelpers, NormalizeLeavesAZeroVector) {
  ExpectSame(Vec3Normalize({0, 0, 0}), {0, 0, 0});
  const Vec3 unit = Vec3Normalize({3, 0, 4});
  EXPECT_FLOAT_EQ(unit.x, 0.6f);
  EXPECT_EQ(unit.y, 0.0f);
  EXPECT_FLOAT_EQ(unit.z, 0.8f);
  // Only a length of exactly 0 is left alone.
  const Vec3 tiny = Vec3Normalize({0, -1e-20f, 0});
  EXPECT_NEAR(tiny.y, -1.0f, 1e-3f);
}

TEST(VectorHelpers, Vec4NotEqualComparesEveryComponent) {
  struct Case {
    Vec4 a, b;
    bool differs;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, false},      {{0, 2, 3, 4}, {1, 2, 3, 4}, true},
      {{1, 0, 3, 4}, {1, 2, 3, 4}, true},       {{1, 2, 0, 4}, {1, 2, 3, 4}, true},
      {{1, 2, 3, 0}, {1, 2, 3, 4}, true},       {{-0.0f, 0, 0, 0}, {0, 0, 0, 0}, false},
      {{kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vec4NotEqual(c.a, c.b), c.differs) << c.a.x << " " << c.a.w;
  }
}

TEST(VectorHelpers, ColorToARGBTruncatesAndClampsEachChannel) {
  struct Case {
    float r, g, b, a;
    uint32_t argb;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 0.0f, 2.0f, 0xFFFF7F00},    {0, 0, 0, 0, 0},
      {-1.0f, 1.5f, 0.999f, 0.5f, 0x7F00FFFE}, {1.0f / 255, 0.0039f, 0, 1, 0xFF010000},
      {kNaN, kInf, -kInf, 1, 0xFF00FF00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorToARGB(c.r, c.g, c.b, c.a), c.argb) << std::hex << c.argb;
  }
}

TEST(VectorHelpers, PointStartsWhiteAtTheOrigin) {
  const CPoint point;
  EXPECT_EQ(point.x, 0.0f);
  EXPECT_EQ(point.y, 0.0f);
  EXPECT_EQ(point.z, 0.0f);
  EXPECT_EQ(point.color, 0xFFFFFFFFu);
}

TEST(VectorHelpers, MatrixSettersAndTheProduct) {
  Matrix4 m;
  std::memset(m.m, 0xFF, sizeof m.m);
  MatrixIdentity(m);
  EXPECT_TRUE(SameBits(m, common::MatrixIdentity()));
  MatrixSet(m, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], static_cast<float>(i));
  EXPECT_EQ(m.at(1, 2), 6.0f);

  // Products that do not commute, with the result written over either factor.
  Matrix4 a, b;
  MatrixSet(a, 2, 0.5f, 0, 0, -1, 3, 0.25f, 0, 0, 1, 1.5f, 0, 4, -2, 7, 1);
  MatrixSet(b, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
  Matrix4 ab, ba, aa;
  MatrixMultiply(a, b, ab);
  MatrixMultiply(b, a, ba);
  MatrixMultiply(a, a, aa);
  Matrix4 reference = a;
  common::MultiplyMatrix4x4InPlace(reference, b);
  EXPECT_TRUE(SameBits(ab, reference));
  EXPECT_FALSE(SameBits(ab, ba));
  Matrix4 out = a;
  MatrixMultiply(out, b, out);
  EXPECT_TRUE(SameBits(out, ab));
  out = b;
  MatrixMultiply(a, out, out);
  EXPECT_TRUE(SameBits(out, ab));
  out = a;
  MatrixMultiply(out, out, out);
  EXPECT_TRUE(SameBits(out, aa));
}

}  // namespace
}  // namespace vector_helpers_test
