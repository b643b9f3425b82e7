// What the view3d shadow tests share: boxes and planes written as POL models, the
// footprint a caster throws along the light onto the ground (y = 0), and each
// pixel's place against it: inside, outside, or too near an edge or a caster to say.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/core/camera.h"
#include "tools/writers/pol_writer.h"

namespace view3d_shadow_fixture {

using common::Vec3;

inline constexpr float kInch = 0.0254f;  // the model file's unit in world units

// Quad a, b, c, d (in order round it) as the triangles listed (corner numbers), its
// corners on `bone` (none: a static model's).
template <size_t N>
void AddQuadTriangles(tools::PolWriterMesh& mesh, const Vec3 corners[4], const Vec3& normal,
                      int32_t bone, const uint32_t (&triangles)[N][3]) {
  const auto first = static_cast<uint32_t>(mesh.vertices.size());
  for (int k = 0; k < 4; ++k) {
    tools::PolWriterVertex v{corners[k].x / kInch, corners[k].y / kInch, corners[k].z / kInch, {}};
    if (bone >= 0) v.links = {{bone, 1.0f}};
    mesh.vertices.push_back(v);
  }
  for (const auto& t : triangles) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = first + t[k];
      p.uv[0][k] = t[k];
      p.normal[k][0] = normal.x;
      p.normal[k][1] = normal.y;
      p.normal[k][2] = normal.z;
    }
    mesh.polygons.push_back(p);
  }
}

// Both windings of each quad, so culling never hides it.
inline void AddQuad(tools::PolWriterMesh& mesh, const Vec3 corners[4], const Vec3& normal,
                    int32_t bone) {
  const uint32_t triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
  AddQuadTriangles(mesh, corners, normal, bone, triangles);
}

// The six faces of the box [lo, hi].
inline void AddBox(tools::PolWriterMesh& mesh, const Vec3& lo, const Vec3& hi, int32_t bone) {
  const float l = lo.x, r = hi.x, b = lo.y, t = hi.y, n = lo.z, f = hi.z;
  const Vec3 faces[6][4] = {
      {{l, t, n}, {r, t, n}, {r, t, f}, {l, t, f}}, {{l, b, n}, {r, b, n}, {r, b, f}, {l, b, f}},
      {{l, b, n}, {r, b, n}, {r, t, n}, {l, t, n}}, {{l, b, f}, {r, b, f}, {r, t, f}, {l, t, f}},
      {{l, b, n}, {l, b, f}, {l, t, f}, {l, t, n}}, {{r, b, n}, {r, b, f}, {r, t, f}, {r, t, n}}};
  const Vec3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
  for (int k = 0; k < 6; ++k) AddQuad(mesh, faces[k], normals[k], bone);
}

// One mesh of one textured material ("grey.png" beside the model), opaque.
inline tools::PolWriterModel OneMeshModel(const char* meshName) {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"grey", {{"grey.png", 1}}, 0, {}}};
  tools::PolWriterMesh mesh;
  mesh.name = meshName;
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  model.meshes.push_back(mesh);
  return model;
}

inline tools::PolWriterMesh& OnlyMesh(tools::PolWriterModel& model) {
  return *model.meshes.front();
}

// The ground square y = 0 of half side `half`.
inline void AddGround(tools::PolWriterMesh& mesh, float half, int32_t bone) {
  const float h = half;
  const Vec3 q[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
  AddQuad(mesh, q, {0, 1, 0}, bone);
}

struct Point2 {
  float x, y;
};

inline float Cross2(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise hull.
inline std::vector<Point2> Hull(std::vector<Point2> points) {
  std::sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::vector<Point2> hull(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross2(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross2(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Signed distance into the hull (positive inside).
inline float InsideBy(const std::vector<Point2>& hull, const Point2& p) {
  float least = 1e30f;
  for (size_t i = 0; i < hull.size(); ++i) {
    const Point2& a = hull[i];
    const Point2& b = hull[(i + 1) % hull.size()];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    least = std::min(least, Cross2(a, b, p) / length);
  }
  return least;
}

// A point taken along the light onto the ground.
inline Point2 OnGround(const Vec3& p, const Vec3& light) {
  const float t = p.y / -light.y;
  return {p.x + t * light.x, p.z + t * light.z};
}

// The footprint of the box [lo, hi] (world units) along the light.
inline std::vector<Point2> BoxFootprint(const Vec3& lo, const Vec3& hi, const Vec3& light) {
  std::vector<Point2> corners;
  for (int i = 0; i < 8; ++i) {
    corners.push_back(
        OnGround({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}, light));
  }
  return Hull(corners);
}

// The footprint of the flat disc of `radius` about `centre`, square to y.
inline std::vector<Point2> DiscFootprint(const Vec3& centre, float radius, const Vec3& light) {
  std::vector<Point2> rim;
  for (int i = 0; i < 32; ++i) {
    const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 32.0f;
    rim.push_back(OnGround(
        {centre.x + radius * std::sin(a), centre.y, centre.z + radius * std::cos(a)}, light));
  }
  return Hull(rim);
}

// The pixel rays of a view: where each pixel's ray crosses a level y.
class ViewRays {
 public:
  ViewRays(const harroengine::CCamera& camera, int32_t width, int32_t height, float nearClip,
           float farClip, float fieldOfView)
      : width_(width), height_(height) {
    harroengine::CProjection projection;
    projection.Set(width, height, nearClip, farClip, fieldOfView);
    common::Matrix4 viewProjection = harroengine::BuildCameraViewMatrix(camera);
    common::MultiplyMatrix4x4InPlace(viewProjection, projection.matrix);
    toClip_ = viewProjection;
    toWorld_ = common::MatrixInverse(viewProjection);
  }
  // The pixel position (x right, y down, pixel centres at +0.5) a world point lands on.
  Point2 Screen(const Vec3& p) const {
    const Vec3 clip = common::TransformCoord(toClip_, p);
    return {(clip.x + 1) * 0.5f * static_cast<float>(width_),
            (1 - clip.y) * 0.5f * static_cast<float>(height_)};
  }
  // Where the ray of pixel (x, y) meets the level.
  Point2 At(int32_t x, int32_t y, float level) const {
    const float cx = (static_cast<float>(x) + 0.5f) / static_cast<float>(width_) * 2 - 1;
    const float cy = 1 - (static_cast<float>(y) + 0.5f) / static_cast<float>(height_) * 2;
    const Vec3 nearPoint = common::TransformCoord(toWorld_, {cx, cy, 0});
    const Vec3 farPoint = common::TransformCoord(toWorld_, {cx, cy, 1});
    const Vec3 d = common::Subtract3(farPoint, nearPoint);
    const float t = (level - nearPoint.y) / d.y;
    return {nearPoint.x + t * d.x, nearPoint.z + t * d.z};
  }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  int32_t width_, height_;
  common::Matrix4 toClip_;
  common::Matrix4 toWorld_;
};

// A box in the world: what lies behind its outline on screen is left out.
struct Box {
  Vec3 lo, hi;
};

// A caster as the pixel places see it: the box it fills and the footprint it throws.
struct Caster {
  Vec3 lo, hi;
  std::vector<Point2> footprint;
};

// The screen outline of the box [lo, hi]: the hull of its corners.
inline std::vector<Point2> ScreenHull(const ViewRays& rays, const Vec3& lo, const Vec3& hi) {
  std::vector<Point2> corners;
  for (int i = 0; i < 8; ++i) {
    corners.push_back(rays.Screen({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
  }
  return Hull(corners);
}

enum class Place : uint8_t { kNeither, kInside, kOutside };

// Each pixel's place on the ground square of half side `groundHalf`: inside a
// footprint or outside every one, by more than `margin` either way, and not near a
// caster's or an occluder's box anywhere between its levels.
inline std::vector<Place> GroundPlaces(const ViewRays& rays, float groundHalf,
                                       const std::vector<Caster>& casters, float margin,
                                       const std::vector<Box>& occluders = {}) {
  std::vector<Box> boxes = occluders;
  for (const Caster& c : casters) boxes.push_back({c.lo, c.hi});
  std::vector<Place> places(static_cast<size_t>(rays.Width() * rays.Height()), Place::kNeither);
  for (int32_t y = 0; y < rays.Height(); ++y) {
    for (int32_t x = 0; x < rays.Width(); ++x) {
      const Point2 ground = rays.At(x, y, 0);
      if (std::fabs(ground.x) > groundHalf - margin || std::fabs(ground.y) > groundHalf - margin) {
        continue;
      }
      bool nearBox = false;
      for (const Box& b : boxes) {
        const std::vector<Point2> top =
            Hull({{b.lo.x, b.lo.z}, {b.hi.x, b.lo.z}, {b.hi.x, b.hi.z}, {b.lo.x, b.hi.z}});
        for (float level = b.lo.y; level <= b.hi.y + 1e-3f && !nearBox; level += 0.0625f) {
          if (InsideBy(top, rays.At(x, y, level)) > -margin) nearBox = true;
        }
      }
      if (nearBox) continue;
      float deepest = -1e30f;
      for (const Caster& c : casters) deepest = std::max(deepest, InsideBy(c.footprint, ground));
      Place& place = places[static_cast<size_t>(y * rays.Width() + x)];
      if (deepest > margin) place = Place::kInside;
      if (deepest < -margin) place = Place::kOutside;
    }
  }
  return places;
}

// How a shaded frame compares with the same frame unshaded, channel by channel.
struct ShadeCount {
  int inside = 0;
  int outside = 0;
  int wrong = 0;
  int unlit = 0;                        // counted pixels too dark unshaded to tell shade from light
  std::vector<std::string> firstWrong;  // a few, for the failure message
};

// Inside a footprint each channel darkens to about (1 - 0.498) of its colour (the
// map's bias and filter may leave a little light); outside it stays. The shadow
// frame is blurred, so an outside pixel counts only with nothing but outside pixels
// within `reach`. Frames are blue, green, red(, alpha) rows of `stride` bytes a pixel.
inline ShadeCount CompareShade(const std::vector<Place>& places, int32_t width, int32_t height,
                               const uint8_t* plain, const uint8_t* shaded, int stride,
                               int32_t reach) {
  const auto outsideAround = [&](int32_t x, int32_t y) {
    for (int32_t v = std::max(0, y - reach); v <= std::min(height - 1, y + reach); ++v) {
      for (int32_t u = std::max(0, x - reach); u <= std::min(width - 1, x + reach); ++u) {
        if (places[static_cast<size_t>(v * width + u)] != Place::kOutside) return false;
      }
    }
    return true;
  };
  ShadeCount count;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Place place = places[static_cast<size_t>(y * width + x)];
      if (place == Place::kNeither || (place == Place::kOutside && !outsideAround(x, y))) continue;
      const size_t i = (static_cast<size_t>(y) * width + x) * stride;
      for (int c = 0; c < 3; ++c) {
        const int before = plain[i + c];
        const int after = shaded[i + c];
        if (before <= 40) {
          ++count.unlit;
          continue;
        }
        const bool inside = place == Place::kInside;
        const bool right = inside ? std::abs(after - before * (1 - 0.498)) <= before * 0.08 + 2
                                  : std::abs(after - before) <= 2;
        ++(inside ? count.inside : count.outside);
        if (!right && ++count.wrong <= 5) {
          count.firstWrong.push_back(std::string(inside ? "inside" : "outside") + " at " +
                                     std::to_string(x) + "," + std::to_string(y) + ": " +
                                     std::to_string(before) + " became " + std::to_string(after));
        }
      }
    }
  }
  return count;
}

}  // namespace view3d_shadow_fixture
