// Shadow-map fitting checked against glm's own look-at, perspective and inverse, and
// by where the fitted matrices put what they must hold.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine3d/core/shadow_map.h"

namespace harroengine {
namespace {

using common::Matrix4;
using common::Vec3;

// glm keeps column vectors column by column: the same floats as our row-vector
// matrices row by row.
Matrix4 FromGlm(const glm::mat4& m) {
  Matrix4 out;
  std::memcpy(out.m, glm::value_ptr(m), sizeof out.m);
  return out;
}

glm::mat4 ToGlm(const Matrix4& m) {
  return glm::make_mat4(m.m);
}

// p through m with the divide by w, in glm.
glm::vec3 Project(const glm::mat4& m, const glm::vec3& p) {
  const glm::vec4 h = m * glm::vec4(p, 1.0f);
  return glm::vec3(h) / h.w;
}

bool AllFinite(const Matrix4& m) {
  for (float v : m.m) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

void ExpectNear(const Matrix4& got, const glm::mat4& want, float tolerance) {
  const float* w = glm::value_ptr(want);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], w[i], tolerance) << "element " << i;
}

ShadowCamera CameraAt(const glm::vec3& eye, const glm::vec3& target) {
  const glm::mat4 view = glm::lookAtLH(eye, target, glm::vec3(0, 1, 0));
  ShadowCamera camera;
  camera.position = {eye.x, eye.y, eye.z};
  const glm::vec3 f = glm::normalize(target - eye);
  camera.forward = {f.x, f.y, f.z};
  camera.view = FromGlm(view);
  camera.projection =
      FromGlm(glm::perspectiveLH_ZO(glm::radians(60.0f), 4.0f / 3.0f, 1.0f, 100.0f));
  return camera;
}

TEST(ShadowFitTest, EveryCornerOfEachCameraSliceLandsInsideTheMap) {
  const ShadowCamera cameras[] = {CameraAt({0, 5, -10}, {0, 0, 0}),
                                  CameraAt({3, 20, 4}, {-2, 0, 30}),
                                  // Looking straight along the light.
                                  CameraAt({0, 30, 0.001f}, {0, 0, 0})};
  const Vec3 lights[] = {{0, -1, 0}, {1, -1, 0.5f}, {0.3f, -0.6f, -1}};
  const float slices[][2] = {{0.0f, 0.965f}, {0.965f, 0.975f}, {0.975f, 1.0f}};
  // Target distances of 0 and below fit as the slice's own distance.
  const float distances[] = {0.0f, -3.0f, 0.5f, 5.0f};
  const Matrix4 bias = ShadowTextureBias(1024, 1024);
  int checked = 0;
  for (const ShadowCamera& camera : cameras) {
    const glm::mat4 toWorld = glm::inverse(ToGlm(camera.projection) * ToGlm(camera.view));
    for (const Vec3& light : lights) {
      for (const auto& slice : slices) {
        for (float k : distances) {
          SCOPED_TRACE(::testing::Message()
                       << "camera " << camera.position.x << " light " << light.x << "," << light.z
                       << " slice " << slice[0] << " k " << k);
          const ShadowFit fit = FitShadowToSlice(camera, light, k, slice[0], slice[1], bias);
          ASSERT_TRUE(AllFinite(fit.lightViewProjection));
          ASSERT_TRUE(AllFinite(fit.texture));
          const glm::mat4 lightClip = ToGlm(fit.lightViewProjection);
          for (float z : {slice[0], slice[1]}) {
            for (float y : {-1.0f, 1.0f}) {
              for (float x : {-1.0f, 1.0f}) {
                const glm::vec3 world = Project(toWorld, {x, y, z});
                const glm::vec3 p = Project(lightClip, world);
                // Float rounding of corners up to 100 units away, which the warp
                // magnifies by about 1 / K near the slice's near edge.
                const float kSlack = k >= 0.5f ? 2e-3f : 0.05f;
                EXPECT_LE(std::fabs(p.x), 1.0f + kSlack);
                EXPECT_LE(std::fabs(p.y), 1.0f + kSlack);
                EXPECT_GE(p.z, -kSlack);
                EXPECT_LE(p.z, 1.0f + kSlack);
                ++checked;
              }
            }
          }
          if (k > 0.0f) continue;
          const float own = SliceTargetDistance(camera, light, slice[0], slice[1]);
          EXPECT_GT(own, 0.0f);
          const ShadowFit given = FitShadowToSlice(camera, light, own, slice[0], slice[1], bias);
          EXPECT_EQ(std::memcmp(&fit.texture, &given.texture, sizeof(Matrix4)), 0);
        }
      }
    }
  }
  EXPECT_EQ(checked, 3 * 3 * 3 * 4 * 8);
}

// Without a target distance a slice's warp centre sits at zNear + sqrt(zNear zFar)
// before it (the slice's view depths), farther as the light turns towards the view.
TEST(ShadowFitTest, SliceTargetDistanceSpreadsTheSliceEvenly) {
  const ShadowCamera camera = CameraAt({0, 0, 0}, {0, 0, 1});  // near 1, far 100
  // Clip depth z lies at view depth 100 / (100 - 99 z).
  const auto depth = [](float z) { return 100.0f / (100.0f - 99.0f * z); };
  struct Case {
    Vec3 light;
    float zn, zf;
    float sine;  // of the light's angle to the view
  };
  const Case cases[] = {{{0, -1, 0}, 0.0f, 0.965f, 1.0f},
                        {{1, 0, 0}, 0.965f, 0.975f, 1.0f},
                        {{0, -1, 1}, 0.0f, 0.965f, 0.70710678f},
                        // Along the view: the floor on the angle keeps it finite.
                        {{0, 0, 1}, 0.0f, 0.965f, 0.01f}};
  for (const Case& c : cases) {
    const float zNear = depth(c.zn), zFar = depth(c.zf);
    EXPECT_NEAR(SliceTargetDistance(camera, c.light, c.zn, c.zf),
                (zNear + std::sqrt(zNear * zFar)) / c.sine,
                1e-3f * (zNear + std::sqrt(zNear * zFar)) / c.sine)
        << c.zn << " light " << c.light.x << "," << c.light.y << "," << c.light.z;
  }
  // A projection without depth (identity) leaves the smallest distance.
  ShadowCamera flat = camera;
  flat.projection = common::MatrixIdentity();
  EXPECT_EQ(SliceTargetDistance(flat, {0, -1, 0}, 0.0f, 0.965f), kMinShadowTargetDistance);
}

// The nearest slice of a scene's default settings (target distance 0) gives a small
// object in front of the camera many texels across: a warp centre just before the
// slice would squeeze it into less than one.
TEST(ShadowFitTest, NearSliceWithoutTargetDistanceResolvesAnObjectAhead) {
  struct Case {
    glm::vec3 eye, target;
    float nearClip, farClip;
    Vec3 light;
  };
  const Case cases[] = {{{-1.5f, 3.2f, -4.2f}, {0, 0.8f, 0}, 0.5f, 50.0f, {0.5f, -1, -0.7f}},
                        {{0, 10, -20}, {0, 2, 0}, 10.0f, 70.0f, {0.3f, -1, -0.5f}},
                        {{0, 10, -20}, {0, 2, 0}, 10.0f, 70.0f, {0, -1, 0.01f}}};
  for (const Case& c : cases) {
    ShadowCamera camera = CameraAt(c.eye, c.target);
    camera.projection =
        FromGlm(glm::perspectiveLH_ZO(glm::radians(45.0f), 4.0f / 3.0f, c.nearClip, c.farClip));
    Vec3 light = c.light;
    common::NormalizeVector3(light);
    const ShadowFit fit =
        FitShadowToSlice(camera, light, 0.0f, 0.0f, 0.965f, ShadowTextureBias(1024, 1024));
    // A cube of 0.8 a side at the target.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int i = 0; i < 8; ++i) {
      const Vec3 corner{c.target.x + (i & 1 ? 0.4f : -0.4f), c.target.y + (i & 2 ? 0.4f : -0.4f),
                        c.target.z + (i & 4 ? 0.4f : -0.4f)};
      const Vec3 t = common::TransformCoord(fit.texture, corner);
      lo[0] = std::min(lo[0], t.x), hi[0] = std::max(hi[0], t.x);
      lo[1] = std::min(lo[1], t.y), hi[1] = std::max(hi[1], t.y);
    }
    SCOPED_TRACE(testing::Message() << "eye " << c.eye.y << " light " << c.light.z);
    EXPECT_GT((hi[0] - lo[0]) * 1024, 16.0f);
    EXPECT_GT((hi[1] - lo[1]) * 1024, 16.0f);
    EXPECT_GE(lo[0], 0.0f);
    EXPECT_LE(hi[0], 1.0f);
    EXPECT_GE(lo[1], 0.0f);
    EXPECT_LE(hi[1], 1.0f);
  }
}

TEST(ShadowFitTest, SliceFitMatchesAReferenceBuiltFromGlm) {
  const ShadowCamera camera = CameraAt({2, 8, -12}, {0, 0, 4});
  const glm::vec3 d = glm::normalize(glm::vec3(1, -2, 0.5f));
  const float k = 2.0f;
  const float zn = 0.0f, zf = 0.965f;
  const Matrix4 bias = ShadowTextureBias(512, 512);
  const ShadowFit fit = FitShadowToSlice(camera, {d.x, d.y, d.z}, k, zn, zf, bias);

  const glm::vec3 f(camera.forward.x, camera.forward.y, camera.forward.z);
  const glm::vec3 up = glm::normalize(glm::cross(d, glm::normalize(glm::cross(f, d))));
  const glm::vec3 pc(camera.position.x, camera.position.y, camera.position.z);
  const glm::mat4 l1 = glm::lookAtLH(pc, pc + d, up);
  const glm::mat4 toWorld = glm::inverse(ToGlm(camera.projection) * ToGlm(camera.view));
  glm::vec3 lo(1e30f), hi(-1e30f);
  std::vector<glm::vec3> world;
  for (float z : {zn, zf}) {
    for (float y : {-1.0f, 1.0f}) {
      for (float x : {-1.0f, 1.0f}) world.push_back(Project(toWorld, {x, y, z}));
    }
  }
  for (const glm::vec3& w : world) {
    const glm::vec3 p = Project(l1, w);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  const glm::vec3 eye = Project(glm::inverse(l1), {(lo.x + hi.x) / 2, lo.y - k, (lo.z + hi.z) / 2});
  const glm::mat4 l2 = glm::lookAtLH(eye, eye + d, up);
  float ax = 0, az = 0;
  for (const glm::vec3& w : world) {
    const glm::vec3 p = Project(l2, w);
    ax = std::max(ax, std::fabs(p.x / p.y));
    az = std::max(az, std::fabs(p.z / p.y));
  }
  const float far = hi.y - lo.y + k;
  // The warp as a column-vector matrix: w takes light-space y, so depth along the
  // view direction divides x and z.
  glm::mat4 warp(0.0f);
  warp[0][0] = 1 / ax;
  warp[1][1] = far / (far - k);
  warp[3][1] = -far * k / (far - k);
  warp[1][3] = 1;
  warp[2][2] = 1 / az;
  glm::mat4 remap(1.0f);
  remap[1][1] = 2;
  remap[2][2] = 0.5f;
  remap[3][1] = -1;
  remap[3][2] = 0.5f;
  glm::mat4 toTexture(1.0f);
  toTexture[0][0] = 0.5f;
  toTexture[1][1] = -0.5f;
  toTexture[3][0] = 0.5f / 512 + 0.5f;
  toTexture[3][1] = 0.5f / 512 + 0.5f;

  ExpectNear(fit.lightView, l2, 1e-3f);
  ExpectNear(fit.lightViewProjection, remap * warp * l2, 1e-3f);
  ExpectNear(fit.texture, toTexture * remap * warp * l2, 1e-3f);
}

TEST(ShadowFitTest, ObjectFitHoldsEveryCasterSphere) {
  struct Case {
    std::vector<ShadowBound> casters;
    Vec3 light;
    Vec3 centre;
    float radius;
  };
  const Case cases[] = {
      {{{{0, 0, 0}, 1}}, {0, -1, 0}, {0, 0, 0}, 1},
      {{{{-2, 0, 0}, 1}, {{4, 2, 0}, 0.5f}}, {1, -1, 0.5f}, {1, 1, 0}, 1.0f + std::sqrt(10.0f)},
      {{{{1, 1, 1}, 0}}, {0, -1, 1}, {1, 1, 1}, 0.1f},  // a point: radius 0.1
      {{}, {0.2f, -1, 0}, {0, 0, 0}, 0.1f},             // no casters
  };
  const Vec3 forward{0, -0.4f, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.casters.size());
    const ShadowBound sphere = BoundingSphereOfSpheres(c.casters);
    if (!c.casters.empty() && c.radius > 0.1f) {
      EXPECT_NEAR(sphere.radius, c.radius, 1e-5f);
    }
    glm::vec3 l(c.light.x, c.light.y, c.light.z);
    l = glm::normalize(l);
    const ShadowFit fit =
        FitShadowToObjects(c.casters, {l.x, l.y, l.z}, forward, ShadowTextureBias(1024, 1024));
    ASSERT_TRUE(AllFinite(fit.texture));
    const Matrix4 identity = common::MatrixIdentity();
    EXPECT_EQ(std::memcmp(&fit.lightProjection, &identity, sizeof(Matrix4)), 0);

    // The reference: glm's look-at from r before the centre, scaled to the sphere.
    const glm::vec3 f = glm::normalize(glm::vec3(forward.x, forward.y, forward.z));
    const glm::vec3 right = glm::normalize(glm::cross(f, l));
    const glm::vec3 up = glm::normalize(glm::cross(l, right));
    const glm::vec3 centre(c.centre.x, c.centre.y, c.centre.z);
    const glm::mat4 view = glm::lookAtLH(centre - c.radius * l, centre, up);
    const glm::mat4 scale =
        glm::scale(glm::mat4(1.0f), glm::vec3(1 / c.radius, 1 / c.radius, 1 / (2 * c.radius)));
    ExpectNear(fit.lightViewProjection, scale * view, 1e-4f);

    // Every sphere's extreme points along the light's axes stay in the map.
    const glm::mat4 m = ToGlm(fit.lightViewProjection);
    for (const ShadowBound& s : c.casters) {
      const glm::vec3 p(s.centre.x, s.centre.y, s.centre.z);
      for (const glm::vec3& axis : {right, up, l}) {
        for (float sign : {-1.0f, 1.0f}) {
          const glm::vec3 q = Project(m, p + sign * s.radius * axis);
          EXPECT_LE(std::fabs(q.x), 1.0f + 1e-4f);
          EXPECT_LE(std::fabs(q.y), 1.0f + 1e-4f);
          EXPECT_GE(q.z, -1e-4f);
          EXPECT_LE(q.z, 1.0f + 1e-4f);
        }
      }
    }
  }
}

TEST(ShadowFitTest, LightAlongTheCameraStillGivesFiniteMatrices) {
  const ShadowFit fit =
      FitShadowToObjects({{{0, 0, 0}, 2}}, {0, 0, 1}, {0, 0, 1}, ShadowTextureBias(64, 64));
  EXPECT_TRUE(AllFinite(fit.texture));
}

TEST(ShadowMapSizeTest, SizeByLevel) {
  const int32_t cases[][2] = {{0, 4096}, {1, 2048}, {2, 1024}, {12, 1}, {13, 1}, {40, 1}};
  for (const auto& c : cases) EXPECT_EQ(ShadowMapSize(c[0]), c[1]) << c[0];
}

TEST(ShadowMapSizeTest, TextureBiasShiftsHalfATexel) {
  const Matrix4 bias = ShadowTextureBias(1024, 512);
  const Vec3 corner = common::TransformCoord(bias, {-1, 1, 0.25f});
  EXPECT_FLOAT_EQ(corner.x, 0.5f / 1024);
  EXPECT_FLOAT_EQ(corner.y, 0.5f / 512);
  EXPECT_FLOAT_EQ(corner.z, 0.25f);
}

TEST(ShadowDiscTest, FanOfThirtyTwoSegmentsClosesOnTheFirstPoint) {
  std::vector<Vec3> vertices;
  std::vector<uint16_t> indices;
  ShadowDiscGeometry(kShadowDiscSegments, vertices, indices);
  ASSERT_EQ(vertices.size(), 33u);
  ASSERT_EQ(indices.size(), 96u);
  EXPECT_EQ(indices[31 * 3], 31);
  EXPECT_EQ(indices[31 * 3 + 1], 0);
  EXPECT_EQ(indices[31 * 3 + 2], 32);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 1);
  EXPECT_EQ(indices[2], 32);
  for (int i = 0; i < 32; ++i) {
    const Vec3& v = vertices[static_cast<size_t>(i)];
    EXPECT_NEAR(v.x * v.x + v.z * v.z, 1.0f, 1e-5f) << i;
    EXPECT_EQ(v.y, 0.0f) << i;
    const double angle = i * 2 * M_PI / 32;
    EXPECT_NEAR(v.x, std::sin(angle), 1e-5) << i;
    EXPECT_NEAR(v.z, std::cos(angle), 1e-5) << i;
  }
  EXPECT_EQ(vertices[32].x, 0.0f);
  EXPECT_EQ(vertices[32].z, 0.0f);
}

}  // namespace
}  // namespace harroengine
