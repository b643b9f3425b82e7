// zorna-tool view3d on llvmpipe: pictures checked against geometry worked out in
// the test (corners projected by our own camera formula, a lit texel by the
// lighting formula, skinned vertices by a plain weighted sum), and its options.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/debug_output.h"
#include "platform/message_box.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr float kInch = 1.0f / 0.0254f;  // POL positions are inches
constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Rgb {
  int b, g, r;
};

// Screen-space point of the view's camera: heading and pitch 0, so the view is the
// translation alone; the projection as a left-handed one with a horizontal field.
struct Camera {
  glm::dvec3 eye{0, 0, -20};
  double nearClip = 10, farClip = 70, fov = 45;

  glm::dvec2 Project(glm::dvec3 world) const {
    const glm::dvec3 v = world - eye;
    const double t = std::tan(glm::radians(fov) * 0.5);
    const double x = v.x / t / v.z;
    const double y = v.y * kWidth / (kHeight * t) / v.z;
    return {(x * 0.5 + 0.5) * kWidth, (0.5 - y * 0.5) * kHeight};
  }
  std::string Option() const {
    return std::to_string(eye.x) + "," + std::to_string(eye.y) + "," + std::to_string(eye.z) +
           ",0,0";
  }
};

using Polygon2 = std::vector<glm::dvec2>;

// Counter-clockwise convex hull (monotone chain).
Polygon2 Hull(Polygon2 p) {
  std::sort(p.begin(), p.end(),
            [](auto a, auto b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  const auto cross = [](glm::dvec2 o, glm::dvec2 a, glm::dvec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  Polygon2 h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// The largest distance of q past an edge line of a counter-clockwise convex
// polygon: negative inside (minus the distance to the nearest edge).
double Outside(const Polygon2& hull, glm::dvec2 q) {
  double worst = -1e30;
  for (size_t i = 0; i < hull.size(); ++i) {
    const glm::dvec2 a = hull[i], b = hull[(i + 1) % hull.size()];
    const glm::dvec2 edge = b - a;
    const double d = (edge.x * (q.y - a.y) - edge.y * (q.x - a.x)) / glm::length(edge);
    worst = std::max(worst, -d);
  }
  return worst;
}

class View3dToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
  }

  static std::vector<uint8_t> Texture(Rgb c, int alpha) {
    const testsupport::TempFolder scratch;
    std::vector<uint8_t> rows;
    for (int i = 0; i < 8 * 8; ++i) {
      rows.insert(rows.end(), {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g),
                               static_cast<uint8_t>(c.r), static_cast<uint8_t>(alpha)});
    }
    const std::string path = (scratch.path() / "t.png").string();
    EXPECT_TRUE(tools::WritePngFile(path, 8, 8, rows.data(), true));
    const std::string bytes = scratch.Read("t.png");
    return {bytes.begin(), bytes.end()};
  }

  void Pack(std::vector<tools::EqxWriterEntry> entries) {
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  tooltest::DecodedPng Draw(std::vector<std::string> options, const std::string& file = "out.png") {
    const std::string out = (game_.path() / file).string();
    std::vector<std::string> args = {"view3d",  "--game",  game_.path().string(),
                                     "-o",      out,       "--size",
                                     "160,120", "--clear", "FF203040"};
    args.insert(args.end(), options.begin(), options.end());
    const tooltest::Outcome run = RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (run.rc != 0) return {};
    return tooltest::ReadPng(out);
  }

  static Rgb Pixel(const tooltest::DecodedPng& png, int x, int y) {
    const uint8_t* p = &png.bgra[(static_cast<size_t>(y) * png.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static bool IsClear(Rgb c) { return c.b == 0x40 && c.g == 0x30 && c.r == 0x20; }

  // Every pixel centre more than 1.5 px inside one of the polygons is drawn, every
  // one more than 1.5 px outside all of them is the clear colour.
  static void ExpectCovers(const tooltest::DecodedPng& png, const std::vector<Polygon2>& hulls) {
    ASSERT_EQ(png.width, kWidth);
    ASSERT_EQ(png.height, kHeight);
    int wrong = 0, inside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        double nearest = 1e30;
        for (const Polygon2& h : hulls) nearest = std::min(nearest, Outside(h, {x + 0.5, y + 0.5}));
        if (std::abs(nearest) <= 1.5) continue;
        const bool drawn = !IsClear(Pixel(png, x, y));
        if (nearest < 0) ++inside;
        if (drawn != (nearest < 0) && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << (drawn ? " drawn" : " not drawn");
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 100);
  }

  testsupport::TempFolder game_;
};

// A quad of four corners (file units) with one normal, as two triangles.
void AddQuad(tools::PolWriterMesh& mesh, const std::array<glm::vec3, 4>& c, glm::vec3 normal,
             const std::array<int32_t, 4>& bones = {0, 0, 0, 0}) {
  const auto first = static_cast<uint32_t>(mesh.vertices.size());
  for (int k = 0; k < 4; ++k) {
    tools::PolWriterVertex v{c[k].x * kInch, c[k].y * kInch, c[k].z * kInch, {}};
    if (bones[k] != 0) v.links = {{bones[k], 1.0f}};
    mesh.vertices.push_back(v);
  }
  for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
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

tools::PolWriterMesh PlainMesh(const std::string& name, uint32_t material) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  mesh.material = material;
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  return mesh;
}

tools::PolWriterMaterial Textured(const std::string& name, const std::string& texture) {
  return tools::PolWriterMaterial{name, {{texture, 1}}, 0, {}};
}

// A cube of side 2 about the origin, each face its own outward normal.
tools::PolWriterModel Cube() {
  tools::PolWriterModel model;
  model.materials = {Textured("skin", "skin.png")};
  tools::PolWriterMesh mesh = PlainMesh("cube", 0);
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = side;
      const glm::vec3 u = axis == 0 ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
      const glm::vec3 v = glm::cross(u, n);  // clockwise seen from outside
      AddQuad(mesh, {n - u - v, n + u - v, n + u + v, n - u + v}, n);
    }
  }
  model.meshes.push_back(mesh);
  return model;
}

const Rgb kSkin{140, 60, 100};

TEST_F(View3dToolTest, ALitBoxCoversItsProjectedHullAndShadesItsTexelByTheLightingFormula) {
  const std::vector<uint8_t> pol = tools::WritePOL(Cube());
  Pack({{"box\\box.pol", pol}, {"box\\skin.png", Texture(kSkin, 255)}});
  const Camera camera;
  const tooltest::DecodedPng png = Draw({"--camera", camera.Option(), "--angle", "30,20,0", "box"});
  ASSERT_TRUE(png.decoded);

  const scenetest::Placement at{30, 20, 0, {1, 1, 1}, {0, 0, 0}};
  Polygon2 corners;
  for (int i = 0; i < 8; ++i) {
    const glm::dvec3 local(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    corners.push_back(camera.Project(scenetest::ChainReference(0, 0, local, at)));
  }
  ExpectCovers(png, {Hull(corners)});

  // The centre ray meets the face turned from -Z: its world normal against the
  // default light (towards the light is minus the light direction).
  const glm::dvec3 normal = scenetest::ChainReference(0, 0, {0, 0, -1}, at) -
                            scenetest::ChainReference(0, 0, {0, 0, 0}, at);
  const harroengine::CLightParamList lights;
  const std::vector<float>& v = lights.values;
  const glm::dvec3 toLight = -glm::normalize(glm::dvec3(v[8], v[9], v[10]));
  const double d = glm::dot(glm::normalize(normal), toLight);
  const auto lit = [&](int texel, int c) {
    const double light = v[14 + c] + v[11 + c] * std::max(d, 0.0) + v[17 + c] * std::max(-d, 0.0);
    return std::min(255.0, texel * light);
  };
  const Rgb centre = Pixel(png, kWidth / 2, kHeight / 2);
  EXPECT_NEAR(centre.r, lit(kSkin.r, 0), 3.0);
  EXPECT_NEAR(centre.g, lit(kSkin.g, 1), 3.0);
  EXPECT_NEAR(centre.b, lit(kSkin.b, 2), 3.0);
}

}  // namespace
