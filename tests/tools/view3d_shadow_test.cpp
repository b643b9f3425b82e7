// zorna-tool view3d with shadows on llvmpipe: a skinned cube floating over a skinned
// plane, the cube casting (skinned, so its bounding sphere fits the map of type 0).
// Shadow mode 1 draws a motion object's blob, a disc of half a unit a unit above its
// origin; mode 3 draws its meshes. Inside the footprint (the blob's rim or the cube's
// corners taken along the light onto the plane, then to the screen) the plane darkens
// to about (1 - 0.498 s) of its colour without shadows; away from the footprint and
// the cube nothing changes, also where the plane lies beyond the map's depth range.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/vecmath.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/host_files.h"
#include "platform/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace {
// Named apart from the other view3d tests, which share a unity batch.
namespace shadow_picture {

namespace fs = std::filesystem;
using common::Vec3;

constexpr float kInch = 0.0254f;  // the model file's unit in world units
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
const Vec3 kLight{0.3f, -1.0f, -0.5f};  // towards the camera: the shadows lie in view
// The cube: 100 inches a side about its origin, placed with its centre at y = 2. The
// plane: y = 0, +-8.
constexpr float kHalf = 50.0f * kInch;
constexpr float kCubeCentre = 2.0f;
constexpr float kCubeLow = kCubeCentre - kHalf;
constexpr float kCubeHigh = kCubeCentre + kHalf;
constexpr float kPlaneHalf = 8.0f;

// Both windings of each quad (a, b, c, d in order round it), so culling never hides it.
void AddQuad(tools::PolWriterMesh& mesh, const Vec3 corners[4], const Vec3& normal) {
  const auto first = static_cast<uint32_t>(mesh.vertices.size());
  for (int k = 0; k < 4; ++k) {
    mesh.vertices.push_back(
        {corners[k].x / kInch, corners[k].y / kInch, corners[k].z / kInch, {{1, 1.0f}}});
  }
  const uint32_t triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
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

std::vector<uint8_t> Model(bool cube) {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"grey", {{"grey.png", 1}}, 0, {}}};
  tools::PolWriterMesh mesh;
  mesh.name = cube ? "cube" : "plane";
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  if (!cube) {
    const float h = kPlaneHalf;
    const Vec3 q[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    AddQuad(mesh, q, {0, 1, 0});
  } else {
    const float l = -kHalf, r = kHalf, b = -kHalf, t = kHalf;
    const Vec3 faces[6][4] = {
        {{l, t, l}, {r, t, l}, {r, t, r}, {l, t, r}}, {{l, b, l}, {r, b, l}, {r, b, r}, {l, b, r}},
        {{l, b, l}, {r, b, l}, {r, t, l}, {l, t, l}}, {{l, b, r}, {r, b, r}, {r, t, r}, {l, t, r}},
        {{l, b, l}, {l, b, r}, {l, t, r}, {l, t, l}}, {{r, b, l}, {r, b, r}, {r, t, r}, {r, t, l}}};
    const Vec3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) AddQuad(mesh, faces[f], normals[f]);
  }
  model.meshes.push_back(mesh);
  // The cube's two bones at opposite corners span it, so its bounding sphere does. A
  // bone's place in the file is its joint taken back to the origin: the negated joint.
  model.bones = {{"low", 1, 0xFFFFFFFFu, kHalf / kInch, kHalf / kInch, kHalf / kInch}};
  if (cube) {
    model.bones.push_back({"high", 2, 0xFFFFFFFFu, -kHalf / kInch, -kHalf / kInch, -kHalf / kInch});
  }
  return tools::WritePOL(model);
}

// One key holding every bone at its bind place.
std::vector<uint8_t> StillMotion(bool cube) {
  tools::MotWriterImage image;
  const float c = kHalf / kInch;
  image.bones.push_back({"low", 1, -1, {{-c, -c, -c}}});
  if (cube) image.bones.push_back({"high", 2, -1, {{c, c, c}}});
  return tools::WriteMot(image);
}

struct Point2 {
  float x, y;
};

float Cross2(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise hull.
std::vector<Point2> Hull(std::vector<Point2> points) {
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
float InsideBy(const std::vector<Point2>& hull, const Point2& p) {
  float least = 1e30f;
  for (size_t i = 0; i < hull.size(); ++i) {
    const Point2& a = hull[i];
    const Point2& b = hull[(i + 1) % hull.size()];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    least = std::min(least, Cross2(a, b, p) / length);
  }
  return least;
}

class View3dShadowTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
    // An even grey texture; the models in the game's 3D archive.
    const std::vector<uint8_t> grey(8 * 8 * 4, 200);
    const std::string png = (game_.path() / "grey.png").string();
    ASSERT_TRUE(tools::WritePngFile(png, 8, 8, grey.data(), true));
    std::vector<uint8_t> texture;
    ASSERT_TRUE(platform::ReadHostFile(png, texture));
    const std::vector<uint8_t> archive =
        tools::WriteEQX({{harroengine::MakePolFileName("cube"), Model(true)},
                         {harroengine::MakeMotionFileName("cube", "still"), StillMotion(true)},
                         {"cube\\grey.png", texture},
                         {harroengine::MakePolFileName("plane"), Model(false)},
                         {harroengine::MakeMotionFileName("plane", "still"), StillMotion(false)},
                         {"plane\\grey.png", texture}});
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }
  void TearDown() override {
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

  // The frame of `shadowMode` (0: none), or an empty picture after a failed run.
  tooltest::DecodedPng Frame(int32_t shadowMode) {
    const std::string out =
        (game_.path() / ("shadow" + std::to_string(shadowMode) + ".png")).string();
    const std::vector<std::string> args = {"view3d",
                                           "--game",
                                           game_.path().string(),
                                           "--size",
                                           "160,120",
                                           "--camera",
                                           "0,10,-20,0,-26.57",
                                           "--projection",
                                           "10,70,20",
                                           "--clear",
                                           "FF000000",
                                           "--type",
                                           "2",
                                           "--motion",
                                           "still",
                                           "--frame",
                                           "0",
                                           "--shadow-mode",
                                           std::to_string(shadowMode),
                                           "--shadow-map-type",
                                           "0",
                                           "--shadow-light-dir",
                                           "0.3,-1,-0.5",
                                           "--cast",
                                           "1",
                                           "-o",
                                           out,
                                           "plane",
                                           "cube@0,2,0"};
    const auto run = tooltest::RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    if (run.rc != 0) return {};
    return tooltest::ReadPng(out);
  }
};

// A point taken along the light onto the plane y = 0.
Point2 OnPlane(const Vec3& p) {
  const float t = p.y / -kLight.y;
  return {p.x + t * kLight.x, p.z + t * kLight.z};
}

TEST_F(View3dShadowTest, PlaneDarkensInsideTheFootprintOnly) {
  // Where the plane is seen: the same camera and projection as the tool's.
  harroengine::CCamera camera;
  camera.position = {0, 10, -20};
  camera.pitch = -26.57f;
  harroengine::CProjection projection;
  projection.Set(kWidth, kHeight, 10, 70, 20);
  common::Matrix4 viewProjection = harroengine::BuildCameraViewMatrix(camera);
  common::MultiplyMatrix4x4InPlace(viewProjection, projection.matrix);
  const common::Matrix4 toWorld = common::MatrixInverse(viewProjection);

  std::vector<Point2> blob, cube;
  for (int i = 0; i < 32; ++i) {
    const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 32.0f;
    blob.push_back(OnPlane({0.5f * std::sin(a), kCubeCentre + 1.0f, 0.5f * std::cos(a)}));
  }
  for (int i = 0; i < 8; ++i) {
    cube.push_back(
        OnPlane({i & 1 ? kHalf : -kHalf, i & 2 ? kCubeHigh : kCubeLow, i & 4 ? kHalf : -kHalf}));
  }
  const std::vector<Point2> cubeTop =
      Hull({{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}});

  const tooltest::DecodedPng plain = Frame(0);
  ASSERT_TRUE(plain.decoded);
  for (const int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<Point2> footprint = Hull(mode == 1 ? blob : cube);
    const tooltest::DecodedPng shaded = Frame(mode);
    ASSERT_TRUE(shaded.decoded);
    ASSERT_EQ(shaded.width, kWidth);
    // Each pixel's place: inside the footprint, outside it, or neither (off the
    // plane, near the footprint's edge or the cube's outline anywhere between its
    // two levels).
    enum Place { kNeither, kInside, kOutside };
    std::vector<Place> places(static_cast<size_t>(kWidth * kHeight), kNeither);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // The pixel's ray through the plane y = 0, and through the cube's levels.
        const float cx = (static_cast<float>(x) + 0.5f) / kWidth * 2 - 1;
        const float cy = 1 - (static_cast<float>(y) + 0.5f) / kHeight * 2;
        const Vec3 nearPoint = common::TransformCoord(toWorld, {cx, cy, 0});
        const Vec3 farPoint = common::TransformCoord(toWorld, {cx, cy, 1});
        const Vec3 d = common::Subtract3(farPoint, nearPoint);
        const auto at = [&](float level) {
          const float t = (level - nearPoint.y) / d.y;
          return Point2{nearPoint.x + t * d.x, nearPoint.z + t * d.z};
        };
        const Point2 ground = at(0);
        if (std::fabs(ground.x) > kPlaneHalf - 0.3f || std::fabs(ground.y) > kPlaneHalf - 0.3f) {
          continue;
        }
        bool nearCube = false;
        for (float level = kCubeLow; level <= kCubeHigh + 1e-3f; level += 0.125f) {
          if (InsideBy(cubeTop, at(level)) > -0.3f) nearCube = true;
        }
        const float depth = InsideBy(footprint, ground);
        Place& place = places[static_cast<size_t>(y * kWidth + x)];
        if (!nearCube && depth > 0.3f) place = kInside;
        if (!nearCube && depth < -0.3f) place = kOutside;
      }
    }
    // The shadow frame is blurred: light or shade reaches a few pixels past where it
    // falls (also off the cube's shaded faces), so an outside pixel counts only with
    // none but outside pixels around it.
    constexpr int32_t kBlurReach = 3;
    const auto outsideAround = [&](int32_t x, int32_t y) {
      for (int32_t v = std::max(0, y - kBlurReach); v <= std::min(kHeight - 1, y + kBlurReach);
           ++v) {
        for (int32_t u = std::max(0, x - kBlurReach); u <= std::min(kWidth - 1, x + kBlurReach);
             ++u) {
          if (places[static_cast<size_t>(v * kWidth + u)] != kOutside) return false;
        }
      }
      return true;
    };
    int inside = 0, outside = 0, wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const Place place = places[static_cast<size_t>(y * kWidth + x)];
        if (place == kNeither || (place == kOutside && !outsideAround(x, y))) continue;
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        for (int c = 0; c < 3; ++c) {
          const int before = plain.bgra[i + c];
          const int after = shaded.bgra[i + c];
          ASSERT_GT(before, 40) << x << "," << y;  // the plane is lit
          // Fully shadowed: 1 - 0.498 of the colour; the map's bias and filter may
          // leave a little light. Outside: the colour unchanged.
          const bool right = place == kInside
                                 ? std::abs(after - before * (1 - 0.498)) <= before * 0.08 + 2
                                 : std::abs(after - before) <= 2;
          ++(place == kInside ? inside : outside);
          if (!right && ++wrong <= 5) {
            ADD_FAILURE() << (place == kInside ? "inside" : "outside") << " at " << x << "," << y
                          << ": " << before << " became " << after;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // The blob is a disc of half a unit; the cube's shadow is long.
    EXPECT_GT(inside, 3 * (mode == 1 ? 10 : 300));
    EXPECT_GT(outside, 3 * 1000);
  }
}

}  // namespace shadow_picture
}  // namespace
