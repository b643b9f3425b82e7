// The camera and projection against glm (its column-vector matrices are our
// row-vector ones transposed, so both lie in memory alike), and the picking edges.
#include "engine3d/core/camera.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/collision/collision_grid.h"
#include "engine3d/collision/path_finder.h"
#include "engine3d/model/poly_data.h"
#include "tools/writers/pol_writer.h"

namespace {

using common::Matrix4;
using common::Vec3;
using harroengine::CCamera;
using harroengine::CPickRay;
using harroengine::CProjection;
using harroengine::CViewportRect;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The plain form: whole turns of 360 one at a time, in single precision.
float WrapByLoop(float a) {
  while (a < 0.0f) a = static_cast<float>(a + 360.0f);
  while (a >= 360.0f) a = static_cast<float>(a - 360.0f);
  // The order of the loops matters. Adding 360 to -1e-6 rounds to exactly 360 in single precision,
  // and the second loop then brings it to 0. An infinite input, or one too large for a step of 360
  // to change, would never finish.
  return a;
}

// Comparing bits tells 0 from -0, which == treats as equal.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Copies the sixteen floats as they lie, without a transpose, so column c in glm holds our row c.
glm::mat4 ToGlm(const Matrix4& m) {
  glm::mat4 g;
  std::memcpy(&g[0][0], m.m, sizeof m.m);
  return g;
}

// The tolerance is absolute for elements up to 1 and relative above that: with 1e-4, an element of
// 50 may differ by 0.005.
void ExpectNear(const Matrix4& ours, const glm::mat4& theirs, float tolerance,
                const std::string& what) {
  const float* g = &theirs[0][0];
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(ours.m[i], g[i], tolerance * std::max(1.0f, std::fabs(g[i])))
        << what << " element " << i;
  }
}

// The column-vector form of our view: turn by pitch after heading, after moving.
glm::mat4 GlmView(const CCamera& c) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(c.pitch), glm::vec3(1, 0, 0)) *
         glm::rotate(glm::mat4(1.0f), glm::radians(c.heading), glm::vec3(0, 1, 0)) *
         glm::translate(glm::mat4(1.0f), glm::vec3(-c.position.x, -c.position.y, -c.position.z));
}

// Our field of view is the horizontal one.
glm::mat4 GlmPerspective(float fov, int w, int h, float n, float f) {
  // Half the vertical angle has the tangent tan(fov / 2) / aspect. For 90 degrees at 800 x 600
  // that is 1 / 1.3333 = 0.75, so the y scale becomes 1 / 0.75 = 1.3333.
  const double aspect = static_cast<double>(w) / h;
  const double fovy = 2.0 * std::atan(std::tan(fov * 0.5 * M_PI / 180.0) / aspect);
  return glm::perspectiveLH_ZO(static_cast<float>(fovy), static_cast<float>(aspect), n, f);
}

struct Scene {
  CCamera camera;
  CProjection projection;
  CViewportRect viewport;
};

// The projection's size and the viewport's are drawn separately, so their aspects differ as a
// rule. Code that took one for the other would fail the comparisons with glm.
Scene RandomScene(std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f), angle(0.0f, 360.0f), fov(20.0f, 120.0f),
      nearClip(0.5f, 5.0f);
  std::uniform_int_distribution<int> size(64, 2048);
  Scene s;
  s.camera.position = {pos(rng), pos(rng), pos(rng)};
  s.camera.heading = angle(rng);
  s.camera.pitch = angle(rng);
  // Kept in a variable because the far plane is set 100 beyond it, which holds far between 100.5
  // and 105.
  const float n = nearClip(rng);
  s.projection.Set(size(rng), size(rng), n, n + 100.0f, fov(rng));
  s.viewport = {size(rng) / 4, size(rng) / 4, size(rng), size(rng)};
  return s;
}

TEST(CameraAngles, WrapAngle360) {
  struct Case {
    float in, out;
  };
  // -1e-6 ends at 0 because floats just below 360 are about 3e-5 apart and the sum rounds up to
  // 360. The last case forms its expected value with the same single addition, so that both sides
  // round alike. Inputs that are not finite give 0.
  const Case cases[] = {{-30.0f, 330.0f},  {720.0f, 0.0f},         {360.0f, 0.0f},  {0.0f, 0.0f},
                        {359.5f, 359.5f},  {-360.0f, 0.0f},        {-720.0f, 0.0f}, {-1e-6f, 0.0f},
                        {1080.25f, 0.25f}, {kNaN, 0.0f},           {kInf, 0.0f},    {-kInf, 0.0f},
                        {-90.0f, 270.0f},  {-0.1f, -0.1f + 360.0f}};
  for (const Case& c : cases) {
    // The bits must match, so a whole number of negative turns such as -360 has to give 0 and not
    // -0.
    EXPECT_EQ(Bits(harroengine::WrapAngle360(c.in)), Bits(c.out)) << c.in;
  }
  // Values whose steps of 360 no longer change them end at once, inside the range.
  for (float huge : {1e30f, -1e30f, 3.4e38f, -3.4e38f, 1e10f, -16777217.0f * 64}) {
    // At 1e10 neighbouring floats are 1024 apart, so adding or taking 360 rounds back to the same
    // value and a plain loop would hang. Only the range is checked, not a particular angle.
    const float r = harroengine::WrapAngle360(huge);
    EXPECT_GE(r, 0.0f) << huge;
    EXPECT_LT(r, 360.0f) << huge;
  }
}

TEST(CameraAngles, WrapAngle360MatchesTheLoopBitForBit) {
  std::mt19937 rng(55);
  // These sit on both sides of the wrap points. The plain loop returns -0 unchanged, so
  // WrapAngle360 must keep its sign too.
  std::vector<float> values = {-0.0f, 1e-30f, -1e-30f, 359.99998f, -359.99998f, 360.00003f};
  std::uniform_real_distribution<float> small(-2000.0f, 2000.0f);
  for (int i = 0; i < 20000; ++i) values.push_back(small(rng));
  // Up to where a float's spacing still divides 360 (2^27), where the loop is exact.
  std::uniform_real_distribution<float> large(-1.3e8f, 1.3e8f);
  // Only twenty of these, since the plain loop needs about 361,000 steps for a value near 1.3e8.
  for (int i = 0; i < 20; ++i) values.push_back(large(rng));
  for (int e = 9; e <= 26; ++e) {
    const float p = std::ldexp(1.0f, e);
    // The spacing of floats changes at each power of two, so the power and the next float towards
    // zero are both tried, with either sign.
    for (float v : {p, -p, std::nextafter(p, 0.0f), -std::nextafter(p, 0.0f)}) values.push_back(v);
  }
  for (float v : values) {
    EXPECT_EQ(Bits(harroengine::WrapAngle360(v)), Bits(WrapByLoop(v))) << v;
  }
}

TEST(CameraProjection, PerspectiveAndOrthographicAgainstGlm) {
  CProjection p;
  p.Set(800, 600, 10.0f, 70.0f, 90.0f);
  EXPECT_FLOAT_EQ(p.matrix.at(0, 0), 1.0f);
  EXPECT_NEAR(p.matrix.at(1, 1), 1.3333f, 1e-4f);
  // With 90 degrees the half width equals the distance: 10 at the near plane and 70 at the far
  // one. The half heights are 600 / 800 of that, 7.5 and 52.5.
  EXPECT_FLOAT_EQ(p.nearHalfWidth, 10.0f);
  EXPECT_FLOAT_EQ(p.nearHalfHeight, 7.5f);
  EXPECT_FLOAT_EQ(p.farHalfWidth, 70.0f);
  EXPECT_FLOAT_EQ(p.farHalfHeight, 52.5f);
  ExpectNear(p.matrix, GlmPerspective(90.0f, 800, 600, 10.0f, 70.0f), 1e-6f, "fov 90");

  // A negative field of view selects the orthographic form, and its size becomes the x scale. A
  // scale of 10 shows 2 / 10 = 0.2 units across, which gives the bounds of -0.1 and 0.1 below, and
  // 0.075 for the height.
  p.Set(800, 600, 10.0f, 70.0f, -10.0f);
  EXPECT_EQ(p.matrix.at(0, 0), 10.0f);
  EXPECT_FLOAT_EQ(p.matrix.at(1, 1), 10.0f * 800.0f / 600.0f);
  // x scale s spans 2 / s; the height follows the aspect.
  ExpectNear(p.matrix, glm::orthoLH_ZO(-0.1f, 0.1f, -0.075f, 0.075f, 10.0f, 70.0f), 1e-5f,
             "fov -10");
  // The angle is kept as given, sign included.
  EXPECT_EQ(p.fieldOfView, -10.0f);
  EXPECT_EQ(p.width, 800);
  EXPECT_EQ(p.height, 600);

  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const Scene s = RandomScene(rng);
    const CProjection& q = s.projection;
    ExpectNear(q.matrix, GlmPerspective(q.fieldOfView, q.width, q.height, q.nearZ, q.farZ), 2e-5f,
               "random perspective");
  }
}

TEST(CameraProjection, DegenerateSizesGiveZeroTerms) {
  struct Case {
    int w, h;
    float n, f, fov;
    float m11, m22, m32;
  };
  // A zero height leaves the y scale at 0, and equal near and far planes leave both depth terms at
  // 0, where a plain division would give infinity or NaN. The other depth terms are the usual
  // ones: f / (f - n) = 10 / 9 in perspective and 1 / (f - n) = 0.5 in orthographic form.
  const Case cases[] = {
      {800, 0, 1.0f, 10.0f, 60.0f, 0.0f, 10.0f / 9.0f, -10.0f / 9.0f},
      {800, 600, 5.0f, 5.0f, 60.0f, 1.0f / std::tan(30.0f * 3.14159265f / 180.0f) * 4 / 3, 0, 0},
      {800, 0, 1.0f, 3.0f, -2.0f, 0.0f, 0.5f, -0.5f},
      {800, 600, 4.0f, 4.0f, -2.0f, 2.0f * 800 / 600, 0, 0},
  };
  for (const Case& c : cases) {
    CProjection p;
    p.Set(c.w, c.h, c.n, c.f, c.fov);
    EXPECT_NEAR(p.matrix.at(1, 1), c.m11, 1e-5f) << c.w << "x" << c.h << " fov " << c.fov;
    EXPECT_NEAR(p.matrix.at(2, 2), c.m22, 1e-5f) << c.fov;
    EXPECT_NEAR(p.matrix.at(3, 2), c.m32, 1e-5f) << c.fov;
  }
  CProjection zeroWidth;
  zeroWidth.Set(0, 600, 1.0f, 10.0f, 60.0f);
  // The half heights come from the half widths by way of height / width, so a zero width has to be
  // caught before that division.
  EXPECT_EQ(zeroWidth.nearHalfHeight, 0.0f);
  EXPECT_EQ(zeroWidth.farHalfHeight, 0.0f);
}

TEST(CameraPose, ViewRotationAndPoseAgree) {
  CCamera turned;
  turned.heading = 90.0f;
  const Matrix4 r = harroengine::BuildCameraRotationMatrix(turned);
  // The rows are the camera's axes in world space. At heading 90 the third row, the forward axis,
  // is (-1, 0, 0) and the first, the right axis, is (0, 0, 1).
  EXPECT_NEAR(r.at(2, 0), -1.0f, 1e-6f);
  EXPECT_NEAR(r.at(2, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(r.at(2, 2), 0.0f, 1e-6f);
  EXPECT_NEAR(r.at(0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(r.at(0, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(r.at(0, 2), 1.0f, 1e-6f);

  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    const CCamera c = RandomScene(rng).camera;
    const Matrix4 view = harroengine::BuildCameraViewMatrix(c);
    ExpectNear(view, GlmView(c), 1e-4f, "view");  // the fourth row cancels terms near 50
    // The view undoes translation(position) * rotation.
    const glm::mat4 world =
        glm::translate(glm::mat4(1.0f), glm::vec3(c.position.x, c.position.y, c.position.z)) *
        ToGlm(harroengine::BuildCameraRotationMatrix(c));
    ExpectNear(view, glm::inverse(world), 1e-4f, "view as inverse");
    // The pose carries the camera's own position but the rotation of the view. With the position
    // negated and applied before the rotation it must therefore give the view matrix.
    harroengine::CSQT pose = harroengine::MakeCameraSQT(c);
    EXPECT_EQ(pose.translation.x, c.position.x);
    pose.translation = {-c.position.x, -c.position.y, -c.position.z};
    ExpectNear(harroengine::CSQT::ToMatrixTranslateFirst(pose), GlmView(c), 1e-4f, "pose");
  }
}

// Clip coordinates from glm; the point is clearly inside (or clearly outside) when
// every bound holds (or one fails) by the margin.
enum class Side { kInside, kOutside, kEdge };
// A point is in view when x and y lie between -w and w and z lies between 0 and w. Each bound
// becomes a distance that is negative on the outer side.
Side ClassifyByGlm(const Scene& s, const Vec3& p, glm::vec4& clip) {
  clip = ToGlm(s.projection.matrix) * GlmView(s.camera) * glm::vec4(p.x, p.y, p.z, 1.0f);
  // The margin grows with w. For w = 10 it is 0.011, so x = 10.005 counts as an edge and x = 10.02
  // as outside.
  const float m = 1e-3f * std::fabs(clip.w) + 1e-3f;
  const float lows[3] = {clip.x + clip.w, clip.y + clip.w, clip.z};
  const float highs[3] = {clip.w - clip.x, clip.w - clip.y, clip.w - clip.z};
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    // One clear failure decides for outside, even when an earlier axis was only near its edge.
    if (lows[i] < -m || highs[i] < -m) return Side::kOutside;
    if (lows[i] < m || highs[i] < m) inside = false;
  }
  return inside ? Side::kInside : Side::kEdge;
}

TEST(CameraPicking, WorldToViewportAgainstGlmProject) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f), depth(0.0f, 1.3f);
  int inside = 0, outside = 0;
  for (int i = 0; i < 300; ++i) {
    const Scene s = RandomScene(rng);
    const Matrix4 r = harroengine::BuildCameraRotationMatrix(s.camera);
    const harroengine::CViewportMapper mapper(s.camera, s.projection, s.viewport);
    const glm::vec4 vp(0, 0, s.viewport.width, s.viewport.height);
    for (int j = 0; j < 20; ++j) {
      // Points around the view volume, in camera space scaled to its extent.
      const float z = depth(rng) * s.projection.farZ;
      // The visible half width at depth z is farHalfWidth * z / farZ. The factor of 1.3 goes
      // beyond it, so that points fall on both sides of the side planes.
      const float x = spread(rng) * 1.3f * z * s.projection.farHalfWidth / s.projection.farZ;
      const float y = spread(rng) * 1.3f * z * s.projection.farHalfHeight / s.projection.farZ;
      const Vec3& e = s.camera.position;
      // Carries the point from camera space to world space: the eye plus x, y and z times the rows
      // of the rotation, which are the right, up and forward axes.
      const Vec3 p{e.x + x * r.at(0, 0) + y * r.at(1, 0) + z * r.at(2, 0),
                   e.y + x * r.at(0, 1) + y * r.at(1, 1) + z * r.at(2, 1),
                   e.z + x * r.at(0, 2) + y * r.at(1, 2) + z * r.at(2, 2)};
      glm::vec4 clip;
      const Side side = ClassifyByGlm(s, p, clip);
      // The value -7 is no valid pixel, so finding it afterwards shows that a refused point wrote
      // nothing.
      int32_t px = -7, py = -7;
      const bool ok = harroengine::WorldToViewport(s.camera, s.projection, s.viewport, p, px, py);
      int32_t mx = -7, my = -7;
      // Edge points are compared here as well. Rounding may put them on either side, but both
      // forms have to decide alike.
      EXPECT_EQ(mapper.Map(p, mx, my), ok);
      if (side == Side::kOutside) {
        EXPECT_FALSE(ok) << "point " << i << "." << j;
        EXPECT_EQ(px, -7);
        ++outside;
      } else if (side == Side::kInside) {
        ASSERT_TRUE(ok) << "point " << i << "." << j;
        EXPECT_EQ(mx, px);
        EXPECT_EQ(my, py);
        const glm::vec3 win = glm::projectZO(glm::vec3(p.x, p.y, p.z), GlmView(s.camera),
                                             ToGlm(s.projection.matrix), vp);
        // Our rows count from the top; glm's from the bottom.
        const float gx = win.x, gy = static_cast<float>(s.viewport.height) - win.y;
        // The pixel is the whole part of the position, so the position lies within half a pixel of
        // the pixel's middle: 12.3 falls in pixel 12, whose middle is 12.5. The extra 0.02 allows
        // for rounding.
        EXPECT_LE(std::fabs(gx - (px + 0.5f)), 0.5f + 0.02f) << gx << " vs " << px;
        EXPECT_LE(std::fabs(gy - (py + 0.5f)), 0.5f + 0.02f) << gy << " vs " << py;
        ++inside;
      }
    }
  }
  // Guards against a run that compares nothing. Of the 6000 points a little under half should be
  // inside.
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 1000);
}

// The mapper's vector form against the plain one-point form, every observable
// compared, across the viewport sizes where its pixel arithmetic switches (exact
// in float up to 2^24) and at the odd sizes.
TEST(CameraPicking, MapperMatchesWorldToViewportAcrossSizes) {
  std::mt19937 rng(9);
  // A float holds every whole number up to 2^24 but not 2^24 + 1. Zero, negative and extreme sizes
  // are included because they too must give the same answer in both forms.
  const int32_t sizes[] = {0,       -5,        1,      2,        799, 800, 1 << 24, (1 << 24) + 1,
                           1 << 30, INT32_MAX, 123457, INT32_MIN};
  std::uniform_real_distribution<float> spread(-1.2f, 1.2f), depth(-0.1f, 1.2f);
  std::uniform_int_distribution<int> pick(0, std::size(sizes) - 1);
  int mapped = 0;
  for (int i = 0; i < 400; ++i) {
    Scene s = RandomScene(rng);
    s.viewport.width = sizes[pick(rng)];
    s.viewport.height = sizes[pick(rng)];
    if (i % 7 == 0) s.projection.Set(640, 480, 1.0f, 50.0f, -0.05f);  // orthographic
    const harroengine::CViewportMapper mapper(s.camera, s.projection, s.viewport);
    const Matrix4 r = harroengine::BuildCameraRotationMatrix(s.camera);
    for (int j = 0; j < 50; ++j) {
      const float z = depth(rng) * s.projection.farZ;
      // The depth may be slightly negative, which puts the point behind the camera. The lower
      // bound of 1 keeps a spread in x and y there and close to the eye.
      const float x = spread(rng) * std::max(z, 1.0f), y = spread(rng) * std::max(z, 1.0f);
      const Vec3& e = s.camera.position;
      Vec3 p{e.x + x * r.at(0, 0) + y * r.at(1, 0) + z * r.at(2, 0),
             e.y + x * r.at(0, 1) + y * r.at(1, 1) + z * r.at(2, 1),
             e.z + x * r.at(0, 2) + y * r.at(1, 2) + z * r.at(2, 2)};
      if (j == 0) p.x = kNaN;
      if (j == 1) p.y = kInf;
      // The two start values differ, so writing a row into the column's output would show. Both
      // forms start alike, so the comparison also holds for refused points.
      int32_t px = -7, py = -9, mx = -7, my = -9;
      const bool plain =
          harroengine::WorldToViewport(s.camera, s.projection, s.viewport, p, px, py);
      ASSERT_EQ(mapper.Map(p, mx, my), plain) << i << "." << j;
      ASSERT_EQ(mx, px) << s.viewport.width;
      ASSERT_EQ(my, py) << s.viewport.height;
      if (plain) {
        EXPECT_GE(px, 0);
        // A size of zero or less counts as one pixel: for -5 the bound is max(1, -5) - 1 = 0.
        // Taking the maximum first also keeps INT32_MIN - 1 from overflowing.
        EXPECT_LE(px, std::max(1, s.viewport.width) - 1);
        EXPECT_GE(py, 0);
        EXPECT_LE(py, std::max(1, s.viewport.height) - 1);
        ++mapped;
      }
    }
  }
  EXPECT_GT(mapped, 3000);
}

TEST(CameraPicking, ScreenToRayAgainstGlmUnProject) {
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    const Scene s = RandomScene(rng);
    std::uniform_int_distribution<int> xs(0, s.viewport.width - 1), ys(0, s.viewport.height - 1);
    const int x = xs(rng), y = ys(rng);
    CPickRay ray;
    ASSERT_TRUE(harroengine::ScreenToRay(s.camera, s.projection, s.viewport, x, y, ray));
    const glm::vec4 vp(0, 0, s.viewport.width, s.viewport.height);
    const glm::mat4 view = GlmView(s.camera), proj = ToGlm(s.projection.matrix);
    // The row is turned over because glm counts from the bottom. No half pixel is added, so the
    // ray goes through the pixel's top left corner and not its middle.
    const float gy = static_cast<float>(s.viewport.height - y);
    // With the zero-to-one depth range, window depth 0 is the near plane and 1 is the far plane.
    const glm::vec3 n = glm::unProjectZO(glm::vec3(x, gy, 0.0f), view, proj, vp);
    const glm::vec3 f = glm::unProjectZO(glm::vec3(x, gy, 1.0f), view, proj, vp);
    // The allowed error grows with the distance: at most 0.006 at the near plane (near up to 5)
    // and 0.21 at the far one (far up to 105).
    const float tn = 1e-3f * (1.0f + s.projection.nearZ), tf = 2e-3f * s.projection.farZ;
    EXPECT_NEAR(ray.nearPoint.x, n.x, tn);
    EXPECT_NEAR(ray.nearPoint.y, n.y, tn);
    EXPECT_NEAR(ray.nearPoint.z, n.z, tn);
    EXPECT_NEAR(ray.farPoint.x, f.x, tf);
    EXPECT_NEAR(ray.farPoint.y, f.y, tf);
    EXPECT_NEAR(ray.farPoint.z, f.z, tf);
    // The ray's middle shows in the pixel it was cast through, or the one before
    // when rounding puts it on the pixel's left or top edge.
    const Vec3 mid{(ray.nearPoint.x + ray.farPoint.x) / 2, (ray.nearPoint.y + ray.farPoint.y) / 2,
                   (ray.nearPoint.z + ray.farPoint.z) / 2};
    int32_t px = 0, py = 0;
    // A ray through row 0 runs along the top edge of the view, which belongs to no pixel, so its
    // middle may be refused and is then not checked.
    if (harroengine::WorldToViewport(s.camera, s.projection, s.viewport, mid, px, py)) {
      EXPECT_TRUE(px == x || px == x - 1) << px << " for " << x;
      EXPECT_TRUE(py == y || py == y - 1) << py << " for " << y;
    }
  }
}

TEST(CameraPicking, ViewportEdges) {
  CCamera camera;
  CProjection square;
  square.Set(800, 800, 1.0f, 100.0f, 90.0f);
  // The offset of 30 and 40 must not show in any result. Pixels count from the viewport's own
  // corner, so the centre is (400, 300).
  const CViewportRect viewport{30, 40, 800, 600};
  CPickRay ray;
  struct RayCase {
    int x, y;
    bool ok;
  };
  // The valid range ends one short of the size: 799 and 599 pass, 800 and 600 do not.
  for (const RayCase& c : {RayCase{0, 0, true}, RayCase{799, 599, true}, RayCase{800, 0, false},
                           RayCase{0, 600, false}, RayCase{-1, 0, false}, RayCase{0, -1, false}}) {
    EXPECT_EQ(harroengine::ScreenToRay(camera, square, viewport, c.x, c.y, ray), c.ok)
        << c.x << "," << c.y;
  }

  struct MapCase {
    Vec3 point;
    bool ok;
    int px, py;
  };
  // With a 90-degree square projection, x = z lies at qx = 1 and y = -z at qy = -1.
  const MapCase cases[] = {
      {{0.0f, 0.0f, 10.0f}, true, 400, 300},
      {{10.0f, 0.0f, 10.0f}, false, 0, 0},    // the right edge belongs to no pixel
      {{-10.0f, 0.0f, 10.0f}, true, 0, 300},  // the left edge is pixel 0
      {{0.0f, 10.0f, 10.0f}, false, 0, 0},    // nor does the top edge
      {{0.0f, -10.0f, 10.0f}, true, 400, 599},
      {{0.0f, 0.0f, 0.0f}, false, 0, 0},    // the camera itself, before the near plane
      {{0.0f, 0.0f, 0.5f}, false, 0, 0},    // still before it
      {{0.0f, 0.0f, 150.0f}, false, 0, 0},  // past the far plane
      {{0.0f, 0.0f, -10.0f}, false, 0, 0},  // behind
      {{kNaN, 0.0f, 10.0f}, false, 0, 0},
  };
  // The column comes to (qx + 1) / 2 * 800 and the row to (1 - qy) / 2 * 600. The edges are not
  // treated alike: the bottom edge comes to 600 and is taken as the last row, 599, while the right
  // and top edges are refused.
  for (const MapCase& c : cases) {
    int32_t px = -7, py = -7;
    const bool ok = harroengine::WorldToViewport(camera, square, viewport, c.point, px, py);
    EXPECT_EQ(ok, c.ok) << c.point.x << "," << c.point.y << "," << c.point.z;
    EXPECT_EQ(px, c.ok ? c.px : -7);
    EXPECT_EQ(py, c.ok ? c.py : -7);
    int32_t mx = -7, my = -7;
    EXPECT_EQ(harroengine::CViewportMapper(camera, square, viewport).Map(c.point, mx, my), ok);
    EXPECT_EQ(mx, px);
    EXPECT_EQ(my, py);
  }

  // A point that maps to the last column of a huge viewport stays inside it.
  const CViewportRect huge{0, 0, INT32_MAX, INT32_MAX};
  int32_t px = 0, py = 0;
  // INT32_MAX becomes 2^31 when rounded to float, which does not fit an int32_t. The result has to
  // be held to the last row without such a value being converted.
  ASSERT_TRUE(harroengine::WorldToViewport(camera, square, huge, {9.9999f, -10.0f, 10.0f}, px, py));
  EXPECT_LE(px, INT32_MAX - 1);
  EXPECT_EQ(py, INT32_MAX - 1);
  // The bottom edge of the largest size still exact in float, and one past it.
  for (int32_t side : {1 << 24, (1 << 24) + 1}) {
    int32_t mx = 0, my = 0;
    ASSERT_TRUE(harroengine::CViewportMapper(camera, square, {0, 0, side, side})
                    .Map({0.0f, -10.0f, 10.0f}, mx, my));
    EXPECT_EQ(my, side - 1);
    // A point on the axis lands in the middle. For 2^24 + 1 the middle is 8388608.5, and its whole
    // part equals the integer division here.
    EXPECT_EQ(mx, side / 2);
  }
}

TEST(CameraPicking, FrustumPlanesFaceInward) {
  CCamera camera;
  camera.position = {1.0f, 2.0f, 3.0f};
  camera.heading = 90.0f;  // looking down -x
  CProjection p;
  p.Set(800, 600, 10.0f, 70.0f, 45.0f);
  const harroengine::CViewFrustum f = harroengine::BuildViewFrustum(camera, p);
  // The camera stands at x = 1 and looks towards smaller x, so -39 is 40 units ahead, between near
  // 10 and far 70, and 41 is 40 units behind.
  EXPECT_TRUE(harroengine::IsPointInFrustum(f, {-39.0f, 2.0f, 3.0f}));
  EXPECT_FALSE(harroengine::IsPointInFrustum(f, {41.0f, 2.0f, 3.0f}));
  // Near and far planes cross the forward axis at their distances.
  EXPECT_NEAR(f.planes[4].a * -9.0f + f.planes[4].d, 0.0f, 1e-4f);
  // The far plane crosses the axis at 1 - 70 = -69 and the near one at 1 - 10 = -9. Their normals
  // run along x, so the y and z terms can be left out.
  EXPECT_NEAR(f.planes[5].a * -69.0f + f.planes[5].d, 0.0f, 1e-4f);
  // x = -10 is one unit past the near plane, and the positive value shows that its normal points
  // into the view.
  EXPECT_GT(f.planes[4].a * -10.0f + f.planes[4].d, 0.0f);
}

// A flat floor of 20 x 20 units at height 0, both windings, with height detection.
harroengine::CPolyData* LoadFloor() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  tools::PolWriterMesh floor;
  floor.name = "floor";
  const float half = 10.0f / 0.0254f;  // file lengths are inches
  for (float x : {-half, half})
    for (float z : {-half, half}) floor.vertices.push_back({x, 0.0f, z, {}});
  floor.uv_blocks[0] = {{0.25f, -0.75f}, {0.75f, -0.25f}, {0.5f, -0.5f}};
  // The loops above number the corners (-, -), (-, +), (+, -), (+, +) in x and z. The first two
  // triangles cover the square, and the last two repeat them with the corners in the opposite
  // order.
  const uint32_t faces[4][3] = {{0, 1, 3}, {0, 3, 2}, {0, 3, 1}, {0, 2, 3}};
  for (const auto& face : faces) {
    tools::PolWriterPolygon polygon;
    for (int k = 0; k < 3; ++k) {
      polygon.vertex[k] = face[k];
      polygon.uv[0][k] = static_cast<uint32_t>(k);
    }
    floor.polygons.push_back(polygon);
  }
  model.meshes.push_back(floor);
  const std::vector<uint8_t> pol = tools::WritePOL(model);
  // The entry is tied to the mesh by name, so this text and floor.name have to stay the same.
  const std::string opr = "Mesh = \"floor\" HeightDetection = true";
  // The caller gets the object with its reference and must call Release. The grid maker passed
  // here is what gives the data a height grid; the bare object in the picking test has none.
  auto* data = new harroengine::CPolyData("floor", nullptr, nullptr, harroengine::MakeHeightGrid);
  EXPECT_TRUE(data->Load(
      {pol, {reinterpret_cast<const uint8_t*>(opr.data()), opr.size()}, "floor\\floor.pol"}));
  return data;
}

TEST(CameraPicking, PickHeightGridHitsTheFloorUnderThePixel) {
  harroengine::CPolyData* floor = LoadFloor();
  ASSERT_TRUE(floor->HeightGridBuilt());
  CCamera camera;
  camera.position = {0.0f, 10.0f, 0.0f};
  camera.pitch = 270.0f;  // straight down, up axis toward +z
  CProjection p;
  p.Set(800, 600, 1.0f, 100.0f, 45.0f);
  const CViewportRect viewport{0, 0, 800, 600};
  // Half way to the right edge: x = 0.5 * tan(22.5 degrees) * height.
  const float expectedX = 0.5f * std::tan(22.5f * 3.14159265f / 180.0f) * 10.0f;
  Vec3 hit{-1, -1, -1};
  // Pixel 600 of 800 lies half way from the centre to the right edge, so the hit is at x = 0.5 *
  // 0.4142 * 10 = 2.07. Row 300 is the middle, which gives z = 0.
  ASSERT_TRUE(harroengine::PickHeightGrid(camera, p, viewport, floor, 600, 300, hit));
  EXPECT_NEAR(hit.x, expectedX, 1e-3f);
  EXPECT_NEAR(hit.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hit.z, 0.0f, 1e-3f);

  struct Miss {
    const char* what;
    const harroengine::CPolyData* data;
    int x, y;
  };
  const Miss misses[] = {{"x at the width", floor, 800, 300},
                         {"no poly data", nullptr, 400, 300},
                         {"off the floor", floor, 0, 0}};
  // From 30 up the view reaches 30 * 0.4142 = 12.4 units to each side, so pixel (0, 0) looks past
  // the floor's edge at 10. From 10 up it reached only 4.1, and that pixel would have hit.
  camera.position.y = 30.0f;  // the floor now fills the middle only
  for (const Miss& m : misses) {
    Vec3 untouched{-1, -1, -1};
    EXPECT_FALSE(harroengine::PickHeightGrid(camera, p, viewport, m.data, m.x, m.y, untouched))
        << m.what;
    EXPECT_EQ(untouched.x, -1.0f) << m.what;
  }
  // Made without a grid maker and never loaded, so there is no grid to ask and the pick has to
  // answer false.
  harroengine::CPolyData* bare = new harroengine::CPolyData("bare", nullptr, nullptr);
  EXPECT_FALSE(harroengine::PickHeightGrid(camera, p, viewport, bare, 400, 300, hit));
  bare->Release();
  floor->Release();
}

TEST(CameraPicking, PickPathFinderHitsTheWalkableFaces) {
  // Two faces of a 20 x 20 square at height 2, under a camera looking straight down.
  harroengine::CPathFinder finder;
  // Ids 1 and 2 appear in both faces and join them along the diagonal x + z = 0.
  finder.AddNode({-10, 2, -10}, {-10, 2, 10}, {10, 2, -10}, {0, 1, 2});
  finder.AddNode({10, 2, -10}, {-10, 2, 10}, {10, 2, 10}, {2, 1, 3});
  finder.LinkNeighbours();
  // Picking needs the cells but neither the adjusted centres nor the built mark, so both are left
  // out here.
  ASSERT_TRUE(finder.BuildCells());
  ASSERT_EQ(finder.Nodes().size(), 2u);
  CCamera camera;
  camera.position = {1.0f, 12.0f, -1.0f};
  camera.pitch = 270.0f;
  CProjection p;
  p.Set(800, 600, 1.0f, 100.0f, 45.0f);
  const CViewportRect viewport{0, 0, 800, 600};
  Vec3 hit{-1, -1, -1};
  // The ray falls from (1, 12, -1) onto (1, 2, -1), where x + z = 0. That is right on the
  // diagonal, so this also checks that the seam between the faces has no gap.
  ASSERT_TRUE(harroengine::PickPathFinder(camera, p, viewport, &finder, 400, 300, hit));
  EXPECT_NEAR(hit.x, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.y, 2.0f, 1e-4f);
  EXPECT_NEAR(hit.z, -1.0f, 1e-3f);
  Vec3 untouched{-1, -1, -1};
  // Row 600 equals the viewport's height and is the first one outside.
  EXPECT_FALSE(harroengine::PickPathFinder(camera, p, viewport, &finder, 400, 600, untouched));
  EXPECT_FALSE(harroengine::PickPathFinder(camera, p, viewport, nullptr, 400, 300, untouched));
  EXPECT_EQ(untouched.x, -1.0f);
}

// Projections without a sensible view still finish under the sanitizers; whatever
// they answer, a false answer writes nothing.
TEST(CameraPicking, DegenerateProjectionsFinish) {
  harroengine::CPolyData* floor = LoadFloor();
  struct Case {
    int w, h;
    float n, f, fov;
  };
  // In order: no depth range, a zero angle, the orthographic form, a half turn with its huge
  // tangent, zero width, zero height, an angle that is not a number, and extreme values in every
  // argument.
  const Case cases[] = {{800, 600, 5.0f, 5.0f, 45.0f},   {800, 600, 1.0f, 50.0f, 0.0f},
                        {800, 600, 1.0f, 50.0f, -10.0f}, {800, 600, 1.0f, 50.0f, 180.0f},
                        {0, 600, 1.0f, 50.0f, 45.0f},    {800, 0, 1.0f, 50.0f, 45.0f},
                        {800, 600, 1.0f, 50.0f, kNaN},   {INT32_MIN, INT32_MIN, kNaN, kInf, 1e30f}};
  CCamera camera;
  camera.position = {0.0f, 10.0f, 0.0f};
  camera.pitch = 300.0f;
  const CViewportRect viewport{0, 0, 640, 480};
  for (const Case& c : cases) {
    CProjection p;
    p.Set(c.w, c.h, c.n, c.f, c.fov);
    for (int32_t x : {0, 320, 639}) {
      CPickRay ray;
      // The answer depends on the pixel lying inside the viewport and not on the projection, so it
      // stays true even when the ray itself is of no use.
      EXPECT_TRUE(harroengine::ScreenToRay(camera, p, viewport, x, 240, ray));
      Vec3 hit{-1, -1, -1};
      // A hit is allowed and its place is not checked. Only a miss has a rule, which is to leave
      // the output alone.
      if (!harroengine::PickHeightGrid(camera, p, viewport, floor, x, 240, hit)) {
        EXPECT_EQ(hit.x, -1.0f) << c.fov;
      }
      int32_t px = -7, py = -7;
      const Vec3 point{static_cast<float>(x) / 64.0f, 0.0f, 5.0f};
      const bool ok = harroengine::WorldToViewport(camera, p, viewport, point, px, py);
      if (!ok) {
        EXPECT_EQ(px, -7);
      }
      int32_t mx = -7, my = -7;
      // The mapper has to agree with the one-point form even here, both in its answer and in what
      // it leaves in the outputs.
      EXPECT_EQ(harroengine::CViewportMapper(camera, p, viewport).Map(point, mx, my), ok);
      EXPECT_EQ(mx, px);
      EXPECT_EQ(my, py);
    }
  }
  floor->Release();
}

}  // namespace
