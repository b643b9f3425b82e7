// zorna-tool view3d's screen passes on llvmpipe: a background picture behind a
// model, depth of field and ambient occlusion, each checked against the geometry
// worked out here and against the same view drawn without the pass; and the
// reproductions of what they once drew wrong (occlusion along the frame's edges and
// far from its occluders, depth of field blacking out what lies behind the view and
// the background layers), with bad parameters of both.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tools/tool.h"
#include "tools/view3d_options.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace view3d_screen_test {
namespace {

namespace fs = std::filesystem;

constexpr int kViewWidth = 160;
constexpr int kViewHeight = 120;
constexpr float kUnitsPerInch = 1.0f / 0.0254f;  // POL positions are inches
constexpr double kHalfFieldTan = 0.41421356;     // tan(45 / 2 degrees)

// A square's screen rectangle seen from the camera at (0, 0, -20) looking along +Z:
// centre (cx, cy, cz), half side h.
struct ScreenRect {
  double left, top, right, bottom;
  // Distance of a pixel centre outside the rectangle (negative inside).
  double Outside(int x, int y) const {
    const double px = x + 0.5, py = y + 0.5;
    return std::max({left - px, px - right, top - py, py - bottom});
  }
};

ScreenRect Project(double cx, double cy, double cz, double h) {
  const double depth = cz + 20.0;
  const double sx = kViewWidth / 2.0 / (kHalfFieldTan * depth);
  const double sy = kViewWidth / (kViewHeight * kHalfFieldTan * depth) * kViewHeight / 2.0;
  return {kViewWidth / 2.0 + (cx - h) * sx, kViewHeight / 2.0 - (cy + h) * sy,
          kViewWidth / 2.0 + (cx + h) * sx, kViewHeight / 2.0 - (cy - h) * sy};
}

struct Bgr {
  int b, g, r;
};

int Difference(Bgr a, Bgr b) {
  return std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r)});
}

// The scenes of the reproductions: "plane" an 8 x 8 ground at y 0, "cube" a cube of
// one unit, "ground" a ground 2000 units across, all drawn with both windings.
const std::vector<std::string> kIssueView = {
    "--size",       "320,240",   "--clear",  "FFFF00FF",
    "--projection", "0.5,50,60", "--camera", "-1.5,3.2,-4.2,-15,-33"};
constexpr int kIssueWidth = 320, kIssueHeight = 240;
// The cube floating 0.3 over the plane, as "cube@0,0.8,0" puts it.
const view3d_shadow_fixture::Box kFloatingCube{{-0.5f, 0.3f, -0.5f}, {0.5f, 1.3f, 0.5f}};

// How far a point of the ground (x, z) lies from a box.
float GroundDistance(const view3d_shadow_fixture::Point2& ground,
                     const view3d_shadow_fixture::Box& box) {
  const float dx = std::max({box.lo.x - ground.x, 0.0f, ground.x - box.hi.x});
  const float dz = std::max({box.lo.z - ground.y, 0.0f, ground.y - box.hi.z});
  const float dy = std::max(box.lo.y, 0.0f);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A pair of occlusion samples of radius r counts an occluder up to r across and 2r
// nearer: the farthest a change may lie from what causes it, for parameters `q`.
float OcclusionReach(const std::vector<float>& q) {
  return std::sqrt(5.0f) * std::max(std::fabs(q[5]), std::fabs(q[6]));
}

// A square of half side `half` in the z = 0 plane facing the camera (-Z), one
// texture of one colour.
std::vector<uint8_t> SquareModel(float half, const std::string& texture) {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"m", {{texture, 1}}, 0, {}}};
  tools::PolWriterMesh mesh;
  mesh.name = "square";
  mesh.material = 0;
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  const float corners[4][2] = {{-half, -half}, {-half, half}, {half, half}, {half, -half}};
  for (const auto& c : corners) {
    mesh.vertices.push_back({c[0] * kUnitsPerInch, c[1] * kUnitsPerInch, 0.0f, {}});
  }
  constexpr uint32_t kTriangles[2][3] = {{0, 2, 1}, {0, 3, 2}};
  for (const auto& t : kTriangles) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = t[k];
      p.uv[0][k] = t[k];
      p.normal[k][2] = -1.0f;
    }
    mesh.polygons.push_back(p);
  }
  model.meshes.push_back(mesh);
  return tools::WritePOL(model);
}

class View3dScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
    // "sq": half side 3, "wall": half side 12, both in one flat colour.
    std::vector<uint8_t> texel;
    for (int i = 0; i < 8 * 8; ++i) texel.insert(texel.end(), {150, 110, 70, 255});
    const testsupport::TempFolder scratch;
    EXPECT_TRUE(tools::WritePngFile((scratch.path() / "t.png").string(), 8, 8, texel.data(), true));
    const std::string png = scratch.Read("t.png");
    const std::vector<uint8_t> pngBytes(png.begin(), png.end());
    // The wall in a colour of its own, so a blur across the two shows.
    std::vector<uint8_t> wallTexel;
    for (int i = 0; i < 8 * 8; ++i) wallTexel.insert(wallTexel.end(), {60, 170, 90, 255});
    EXPECT_TRUE(
        tools::WritePngFile((scratch.path() / "w.png").string(), 8, 8, wallTexel.data(), true));
    const std::string wallPng = scratch.Read("w.png");
    const std::vector<uint8_t> archive =
        tools::WriteEQX({{"sq\\sq.pol", SquareModel(3.0f, "c.png")},
                         {"sq\\c.png", pngBytes},
                         {"wall\\wall.pol", SquareModel(12.0f, "c.png")},
                         {"wall\\c.png", std::vector<uint8_t>(wallPng.begin(), wallPng.end())}});
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
    WriteIssueModels();
  }

  // The reproductions' models as loose files, each beside its texture "grey.png".
  void WriteIssueModels() {
    using namespace view3d_shadow_fixture;
    const auto model = [&](const char* name, const tools::PolWriterModel& pol, uint8_t b, uint8_t g,
                           uint8_t r) {
      fs::create_directories(game_.path() / name);
      std::vector<uint8_t> texel;
      for (int i = 0; i < 16; ++i) texel.insert(texel.end(), {b, g, r, 255});
      EXPECT_TRUE(tools::WritePngFile((game_.path() / name / "grey.png").string(), 4, 4,
                                      texel.data(), true));
      const std::vector<uint8_t> bytes = tools::WritePOL(pol);
      game_.Write(std::string(name) + "/" + name + ".pol", std::string(bytes.begin(), bytes.end()));
    };
    tools::PolWriterModel plane = OneMeshModel("plane");
    AddGround(OnlyMesh(plane), 4.0f, -1);
    model("plane", plane, 200, 200, 200);
    tools::PolWriterModel ground = OneMeshModel("ground");
    AddGround(OnlyMesh(ground), 1000.0f, -1);
    model("ground", ground, 200, 200, 200);
    tools::PolWriterModel cube = OneMeshModel("cube");
    AddBox(OnlyMesh(cube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
    model("cube", cube, 230, 100, 60);
    // "sky": the background layer over the top half of the reproductions' view.
    tools::ImagePixels sky{kIssueWidth, kIssueHeight / 2, {}};
    for (int y = 0; y < sky.height; ++y) {
      for (int x = 0; x < sky.width; ++x) {
        sky.bgra.insert(sky.bgra.end(), {230, static_cast<uint8_t>(100 + y), 40, 255});
      }
    }
    const std::vector<uint8_t> bmp = tools::WriteBMP(sky);
    game_.Write("sky.bmp", std::string(bmp.begin(), bmp.end()));
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
  }

  tooltest::DecodedPng Draw(std::vector<std::string> options, const std::string& file) {
    const std::string out = (game_.path() / file).string();
    std::vector<std::string> args = {
        "view3d",   "--game",   game_.path().string(), "-o", out, "--size", "160,120", "--clear",
        "FF203040", "--camera", "0,0,-20,0,0"};
    args.insert(args.end(), options.begin(), options.end());
    const tooltest::Outcome run = tooltest::RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (run.rc != 0) return {};
    tooltest::DecodedPng png = tooltest::ReadPng(out);
    EXPECT_EQ(png.width, kViewWidth);
    EXPECT_EQ(png.height, kViewHeight);
    return png;
  }

  // A reproduction's frame: the issue's view, `options`, then the NAMEs.
  tooltest::DecodedPng DrawIssue(const std::vector<std::string>& options,
                                 const std::vector<std::string>& names, const std::string& file) {
    const std::string out = (game_.path() / file).string();
    std::vector<std::string> args = {"view3d", "--game", game_.path().string(), "-o", out};
    args.insert(args.end(), kIssueView.begin(), kIssueView.end());
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    const tooltest::Outcome run = tooltest::RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (run.rc != 0) return {};
    return tooltest::ReadPng(out);
  }

  // The scene drawn without ambient occlusion, then with it.
  std::pair<tooltest::DecodedPng, tooltest::DecodedPng> WithoutAndWithSsao(
      const std::vector<std::string>& scene) {
    std::vector<std::string> withSsao = {"--ssao"};
    withSsao.insert(withSsao.end(), scene.begin(), scene.end());
    tooltest::DecodedPng plain = Draw(scene, "plain.png");
    return {std::move(plain), Draw(withSsao, "ssao.png")};
  }

  static Bgr Pixel(const tooltest::DecodedPng& png, int x, int y) {
    const uint8_t* p = &png.bgra[(static_cast<size_t>(y) * png.width + x) * 4];
    return {p[0], p[1], p[2]};
  }

  // Black never comes from these scenes: it is what a NaN leaves behind.
  static void ExpectNoBlack(const tooltest::DecodedPng& png) {
    int black = 0;
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kViewWidth; ++x) {
        const Bgr c = Pixel(png, x, y);
        if (c.b == 0 && c.g == 0 && c.r == 0) ++black;
      }
    }
    EXPECT_EQ(black, 0);
  }

  testsupport::TempFolder game_;
};

// A view-sized picture fills the view texel for pixel (its texture is padded to
// 256 x 128) and stays behind the model.
TEST_F(View3dScreenTest, BackgroundPictureFillsTheViewBehindTheModel) {
  tools::ImagePixels picture{kViewWidth, kViewHeight, {}};
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      picture.bgra.insert(picture.bgra.end(),
                          {static_cast<uint8_t>(x), static_cast<uint8_t>(2 * y), 77, 255});
    }
  }
  const std::vector<uint8_t> bmp = tools::WriteBMP(picture);
  game_.Write("back.bmp", std::string(bmp.begin(), bmp.end()));
  const tooltest::DecodedPng png = Draw({"--back-cg", "back", "sq"}, "back.png");
  ASSERT_EQ(png.bgra.size(), static_cast<size_t>(kViewWidth * kViewHeight * 4));
  const ScreenRect square = Project(0, 0, 0, 3);
  int wrong = 0, behind = 0;
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      const double outside = square.Outside(x, y);
      if (std::abs(outside) <= 1.5) continue;
      const Bgr c = Pixel(png, x, y);
      const bool isPicture = Difference(c, {x, 2 * y, 77}) <= 1;
      if (outside > 0) ++behind;
      if (isPicture != (outside > 0) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << c.b << " " << c.g << " " << c.r;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(behind, 10000);
}

// Focus on the near square (20 ahead): it stays sharp; the far square (50 ahead)
// is blurred with the wall behind it (60 ahead, another colour), so its edge mixes
// with the wall while its middle, farther from the edge than the blur reaches, keeps
// its colour. Where the view draws nothing, what lies behind it (the clear colour)
// stays as it is.
TEST_F(View3dScreenTest, DepthOfFieldKeepsTheFocusAndSpreadsAFarEdge) {
  const std::vector<std::string> scene = {"sq@-4,0,0", "sq@4,0,30", "wall@0,0,40"};
  const tooltest::DecodedPng plain = Draw(scene, "plain.png");
  std::vector<std::string> withDof = {"--dof", "20,1,100"};
  withDof.insert(withDof.end(), scene.begin(), scene.end());
  const tooltest::DecodedPng dof = Draw(withDof, "dof.png");
  ASSERT_EQ(plain.bgra.size(), dof.bgra.size());
  ASSERT_FALSE(dof.bgra.empty());
  const ScreenRect nearSquare = Project(-4, 0, 0, 3);
  const ScreenRect farSquare = Project(4, 0, 30, 3);
  const ScreenRect wall = Project(0, 0, 40, 12);
  int nearChanged = 0, edgeSpread = 0, middleChanged = 0, black = 0, behind = 0, behindChanged = 0;
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      const Bgr c = Pixel(dof, x, y);
      const int d = Difference(Pixel(plain, x, y), c);
      const double near = nearSquare.Outside(x, y), far = farSquare.Outside(x, y);
      const bool isBlack = c.b == 0 && c.g == 0 && c.r == 0;
      if (near < -1.5 && d > 2) ++nearChanged;
      if (far < 0 && far > -1.5 && d > 12) ++edgeSpread;
      if (far < -10.5 && d > 4) ++middleChanged;
      // No NaN anywhere; nothing of the view beside the wall.
      if (isBlack) ++black;
      if (near > 0.5 && wall.Outside(x, y) > 0.5) {
        ++behind;
        if (d != 0) ++behindChanged;
      }
    }
  }
  EXPECT_EQ(nearChanged, 0);
  EXPECT_GT(edgeSpread, 20);
  EXPECT_EQ(middleChanged, 0);
  EXPECT_EQ(black, 0);
  EXPECT_GT(behind, 3000);
  EXPECT_EQ(behindChanged, 0);
}

// A square in front of a wall darkens the wall round its outline when it lies
// within the samples' reach of it (0.3 in front) and not at all from 3 in front;
// wall farther from the square than the samples and the blur reach keeps its colour.
TEST_F(View3dScreenTest, AmbientOcclusionDarkensAroundAnOccluderOnly) {
  const struct {
    const char* wall;
    bool darkens;
  } cases[] = {{"wall@0,0,0.3", true}, {"wall@0,0,3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wall);
    const auto [plain, ssao] = WithoutAndWithSsao({"sq@0,0,0", c.wall});
    ASSERT_EQ(plain.bgra.size(), ssao.bgra.size());
    ASSERT_FALSE(ssao.bgra.empty());
    ExpectNoBlack(ssao);
    const ScreenRect square = Project(0, 0, 0, 3);
    int darkened = 0, rim = 0, open = 0, openChanged = 0;
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kViewWidth; ++x) {
        const Bgr a = Pixel(plain, x, y), b = Pixel(ssao, x, y);
        const double fromSquare = square.Outside(x, y);
        if (fromSquare > 0.5 && fromSquare < 2.5) {
          ++rim;
          if (b.g + 8 < a.g) ++darkened;
        }
        if (fromSquare > 14.0) {
          ++open;
          if (Difference(a, b) != 0) ++openChanged;
        }
      }
    }
    EXPECT_GT(rim, 100);
    if (c.darkens) {
      EXPECT_GT(darkened, rim * 3 / 4);
    } else {
      // Nothing anywhere: the wall lies beyond every sample's reach of the square.
      EXPECT_TRUE(plain.bgra == ssao.bgra);
    }
    EXPECT_GT(open, 5000);
    EXPECT_EQ(openChanged, 0);
  }
}

// A square tilted away from the camera, nothing in front of it: its depth runs
// across the view, but no point of it is hidden by the square itself, so occlusion
// leaves it as it is (a tilted ground must not turn dark all over).
TEST_F(View3dScreenTest, AmbientOcclusionLeavesATiltedOpenSurfaceAlone) {
  const auto [plain, ssao] = WithoutAndWithSsao({"--angle", "0,60,0", "sq@0,0,0"});
  ASSERT_EQ(plain.bgra.size(), ssao.bgra.size());
  ASSERT_FALSE(ssao.bgra.empty());
  int covered = 0, changed = 0;
  const Bgr clear{0x40, 0x30, 0x20};
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      const Bgr a = Pixel(plain, x, y);
      if (Difference(a, clear) == 0) continue;
      ++covered;
      if (Difference(a, Pixel(ssao, x, y)) > 4) ++changed;
    }
  }
  EXPECT_GT(covered, 1000);
  // Only the rim, where the samples run off the square, may differ.
  EXPECT_LT(changed, covered / 20);
}

// ---- Reproductions ---------------------------------------------------------------

// Bare ground is no crease: occlusion leaves every pixel of it as it was, along the
// frame's edges too, where pairs of samples run off the frame (the clamped edge
// texel is not what lies there). Looking down on a ground 2000 units across at
// several pitches, in a frame twice as high, and from above.
TEST_F(View3dScreenTest, AmbientOcclusionLeavesBareGroundAloneToTheFrameEdges) {
  const struct {
    const char* size;
    const char* camera;
  } cases[] = {{"320,240", "0,2,0,0,-60"},
               {"320,240", "0,2,0,0,-40"},
               {"320,480", "0,2,0,0,-60"},
               {"320,240", "0,6,0,30,-85"},
               {"240,320", "5,1,-3,70,-20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " from " + c.camera);
    const std::vector<std::string> view = {"--size", c.size, "--camera", c.camera};
    std::vector<std::string> withSsao = view;
    withSsao.push_back("--ssao");
    const tooltest::DecodedPng plain = DrawIssue(view, {"ground"}, "plain.png");
    const tooltest::DecodedPng ssao = DrawIssue(withSsao, {"ground"}, "ssao.png");
    ASSERT_FALSE(plain.bgra.empty());
    int changed = 0;
    for (size_t i = 0; i < plain.bgra.size() && i < ssao.bgra.size(); i += 4) {
      if (plain.bgra[i] != ssao.bgra[i] || plain.bgra[i + 1] != ssao.bgra[i + 1] ||
          plain.bgra[i + 2] != ssao.bgra[i + 2]) {
        ++changed;
      }
    }
    EXPECT_EQ(plain.bgra.size(), ssao.bgra.size());
    EXPECT_EQ(changed, 0) << "of " << plain.bgra.size() / 4;
  }
}

// A cube floating 0.3 over the plane: occlusion darkens the ground in the gap under
// it, fades out within the samples' reach (a pair of radius r counts an occluder up
// to r across and 2r nearer, the blur adds two pixels) and leaves the rest of the
// ground as it was; the darkening falls off smoothly, without the stepped copies of
// the outline one sample each would draw.
TEST_F(View3dScreenTest, AmbientOcclusionShadesAContactOnlyWithinReach) {
  const tooltest::DecodedPng plain = DrawIssue({}, {"plane", "cube@0,0.8,0"}, "plain.png");
  const tooltest::DecodedPng ssao = DrawIssue({"--ssao"}, {"plane", "cube@0,0.8,0"}, "ssao.png");
  ASSERT_EQ(plain.bgra.size(), static_cast<size_t>(kIssueWidth * kIssueHeight * 4));
  ASSERT_EQ(ssao.bgra.size(), plain.bgra.size());
  using namespace view3d_shadow_fixture;
  harroengine::CCamera camera;
  camera.position = {-1.5f, 3.2f, -4.2f};
  camera.heading = harroengine::WrapAngle360(-15.0f);
  camera.pitch = harroengine::WrapAngle360(-33.0f);
  const ViewRays rays(camera, kIssueWidth, kIssueHeight, 0.5f, 50.0f, 60.0f);
  const std::vector<Point2> outline = ScreenHull(rays, kFloatingCube.lo, kFloatingCube.hi);
  const float reach = OcclusionReach(tools::kView3dSsaoParams);
  const auto darkening = [&](int x, int y) { return Pixel(plain, x, y).g - Pixel(ssao, x, y).g; };
  int far = 0, farChanged = 0, gap = 0, gapDark = 0, halo = 0, steps = 0;
  for (int y = 0; y < kIssueHeight; ++y) {
    for (int x = 0; x < kIssueWidth; ++x) {
      const Point2 ground = rays.At(x, y, 0.0f);
      const float fromOutline = -InsideBy(outline, {x + 0.5f, y + 0.5f});
      if (std::fabs(ground.x) > 3.9f || std::fabs(ground.y) > 3.9f || fromOutline < 3.0f) {
        continue;
      }
      const float away = GroundDistance(ground, kFloatingCube);
      if (away > reach + 0.3f) {
        ++far;
        if (Difference(Pixel(plain, x, y), Pixel(ssao, x, y)) != 0) ++farChanged;
      } else if (away <= 0.3f) {
        ++gap;
        if (darkening(x, y) >= 12) ++gapDark;
      } else if (x + 1 < kIssueWidth && y + 1 < kIssueHeight) {
        // A step between neighbours in the fading halo.
        ++halo;
        if (std::abs(darkening(x + 1, y) - darkening(x, y)) > 12 ||
            std::abs(darkening(x, y + 1) - darkening(x, y)) > 12) {
          ++steps;
        }
      }
    }
  }
  EXPECT_GT(far, 20000);
  EXPECT_EQ(farChanged, 0);
  EXPECT_GT(gap, 300);
  EXPECT_GT(gapDark, gap * 3 / 4);
  EXPECT_GT(halo, 2000);
  EXPECT_EQ(steps, 0) << "of " << halo;
}

// Depth of field that spreads nothing (g = 0: --dof 0,0,0) draws the frame without
// it pixel for pixel: the view over what lies behind it (the clear colour), over the
// background layer, with occlusion and every shadow mode, in render mode 3 and on a
// card without shader model 3.
TEST_F(View3dScreenTest, DepthOfFieldThatSpreadsNothingChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--back-cg", "sky"},
      {"--back-cg", "sky", "--ssao"},
      {"--back-cg", "sky", "--shadow-mode", "3", "--cast", "1"},
      {"--shadow-mode", "1", "--cast", "1"},
      {"--shadow-mode", "2", "--shadow-map-type", "1", "--cast", "1", "--ssao"},
      {"--ssao", "--render-mode", "3"},
      {"--shader-model", "2", "--back-cg", "sky"}};
  for (const std::vector<std::string>& extra : cases) {
    std::string name;
    for (const std::string& option : extra) name += option + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> withDof = extra;
    withDof.insert(withDof.end(), {"--dof", "0,0,0"});
    const tooltest::DecodedPng plain = DrawIssue(extra, {"plane", "cube@0,0.8,0"}, "plain.png");
    const tooltest::DecodedPng dof = DrawIssue(withDof, {"plane", "cube@0,0.8,0"}, "dof.png");
    ASSERT_FALSE(plain.bgra.empty());
    int changed = 0;
    for (int y = 0; y < kIssueHeight; ++y) {
      for (int x = 0; x < kIssueWidth; ++x) {
        if (Difference(Pixel(plain, x, y), Pixel(dof, x, y)) != 0) ++changed;
      }
    }
    EXPECT_EQ(changed, 0);
  }
}

// A game's own "ps_dof.fx" written to its contract alone (stage 0 the scene, stage 1
// its blur, stage 2 the Z map, c0 = (far clip, L, g, 0), its result the picture) in
// the sample's set: with g = 0 the view is the one without depth of field, pixel for
// pixel; out of focus it blurs, and nothing turns white or black. (Drawn twice, once
// into the scene's copy as a cover, the engine turned the whole view white.)
TEST_F(View3dScreenTest, AGamesOwnDepthOfFieldShaderDrawsTheViewItsContractSays) {
  fs::copy_file(fs::path(ZORNA_SOURCE_DIR) / "tests/tools/contract_shaders/Shader/Filter/ps_dof.fx",
                game_.path() / "Data/Shader/Filter/ps_dof.fx",
                fs::copy_options::overwrite_existing);
  const std::vector<std::string> scene = {"plane", "cube@0,0.8,0"};
  const tooltest::DecodedPng plain = DrawIssue({}, scene, "plain.png");
  const tooltest::DecodedPng still = DrawIssue({"--dof", "0,0,0"}, scene, "still.png");
  const tooltest::DecodedPng blurred = DrawIssue({"--dof", "20,1,100"}, scene, "blurred.png");
  ASSERT_FALSE(plain.bgra.empty() || still.bgra.empty() || blurred.bgra.empty());
  int changed = 0, blurredPixels = 0, extreme = 0;
  for (int y = 0; y < kIssueHeight; ++y) {
    for (int x = 0; x < kIssueWidth; ++x) {
      const Bgr was = Pixel(plain, x, y);
      changed += Difference(was, Pixel(still, x, y)) != 0 ? 1 : 0;
      const Bgr now = Pixel(blurred, x, y);
      blurredPixels += Difference(was, now) > 2 ? 1 : 0;
      const auto white = [](Bgr c) { return c.b >= 248 && c.g >= 248 && c.r >= 248; };
      const auto black = [](Bgr c) { return c.b <= 7 && c.g <= 7 && c.r <= 7; };
      extreme += (white(now) && !white(was)) || (black(now) && !black(was)) ? 1 : 0;
    }
  }
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(extreme, 0);
  EXPECT_GT(blurredPixels, 500) << "the cube out of focus blurs";
}

// Occlusion parameters a script may store: none of them crashes, draws a NaN or
// reaches farther than its samples do; those that ask for nothing (no strength, no
// radius, a range of no width, samples all off the frame) change nothing at all.
// Numbers that are not numbers are refused as view3d refuses other bad values.
TEST_F(View3dScreenTest, AmbientOcclusionTakesAnyParameters) {
  const tooltest::DecodedPng plain = DrawIssue({}, {"plane", "cube@0,0.8,0"}, "plain.png");
  ASSERT_FALSE(plain.bgra.empty());
  using namespace view3d_shadow_fixture;
  harroengine::CCamera camera;
  camera.position = {-1.5f, 3.2f, -4.2f};
  camera.heading = harroengine::WrapAngle360(-15.0f);
  camera.pitch = harroengine::WrapAngle360(-33.0f);
  const ViewRays rays(camera, kIssueWidth, kIssueHeight, 0.5f, 50.0f, 60.0f);
  const std::vector<Point2> outline = ScreenHull(rays, kFloatingCube.lo, kFloatingCube.hi);
  const struct {
    const char* name;
    std::vector<float> params;
    bool nothing;
  } cases[] = {
      {"all 0", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"strength below 0", {0, 0, 0, -2, 1, 0.05f, 0.6f, 0, 2}, true},
      {"huge strength", {0, 0, 0, 1e30f, 1, 0.05f, 0.6f, 0, 2}, false},
      {"radii below 0", {0, 0, 0, 1.5f, 1, -0.05f, -0.6f, 0, 2}, false},
      {"huge radii", {0, 0, 0, 1.5f, 1, 1e30f, 1e30f, 0, 2}, true},
      {"huge turns", {0, 0, 0, 1.5f, 3e38f, 0.05f, 0.6f, 0, 2}, false},
      {"range turned round", {0, 0, 0, 1.5f, 1, 0.05f, 0.6f, 2, 0}, false},
      {"range of no width", {0, 0, 0, 1.5f, 1, 0.05f, 0.6f, 1, 1}, true},
      {"huge range", {0, 0, 0, 1.5f, 1, 0.05f, 0.6f, -1e30f, 1e30f}, false},
      {"colour below 0 and above 1", {-1, 2, 1e30f, 1.5f, 1, 0.05f, 0.6f, 0, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    for (const float q : c.params) list += (list.empty() ? "" : ",") + std::to_string(q);
    // std::to_string keeps six decimals: 1e30 and 3e38 come out whole.
    const tooltest::DecodedPng ssao =
        DrawIssue({"--ssao-params", list}, {"plane", "cube@0,0.8,0"}, "ssao.png");
    ASSERT_EQ(ssao.bgra.size(), plain.bgra.size());
    const float reach = OcclusionReach(c.params);
    int changed = 0, farChanged = 0;
    for (int y = 0; y < kIssueHeight; ++y) {
      for (int x = 0; x < kIssueWidth; ++x) {
        if (Difference(Pixel(plain, x, y), Pixel(ssao, x, y)) == 0) continue;
        ++changed;
        const Point2 ground = rays.At(x, y, 0.0f);
        const bool onPlane = std::fabs(ground.x) <= 4.0f && std::fabs(ground.y) <= 4.0f;
        const bool nearCube = InsideBy(outline, {x + 0.5f, y + 0.5f}) > -3.0f;
        if (!nearCube && (!onPlane || GroundDistance(ground, kFloatingCube) > reach + 0.3f)) {
          ++farChanged;
        }
      }
    }
    if (c.nothing) {
      EXPECT_EQ(changed, 0);
    }
    EXPECT_EQ(farChanged, 0);
  }
  for (const char* bad : {"nan,0,0,1.5,1,0.05,0.6,0,2", "0,0,0,inf,1,0.05,0.6,0,2",
                          "0,0,0,1.5,1,0.05,0.6,0", "0,0,0,1.5,1,0.05,0.6,0,2,3"}) {
    SCOPED_TRACE(bad);
    const tooltest::Outcome run = tooltest::RunTool(
        tools::View3d, {"view3d", "--game", game_.path().string(), "-o",
                        (game_.path() / "bad.png").string(), "--ssao-params", bad, "plane"});
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("--ssao-params wants"), std::string::npos) << run.err;
  }
}

// Depth-of-field values of 0, below 0 or huge: no crash and no NaN; what lies behind
// the view stays, and the view is the sharp one or a blur of it. Numbers that are
// not numbers are refused.
TEST_F(View3dScreenTest, DepthOfFieldTakesAnyParameters) {
  const std::vector<std::string> names = {"plane", "cube@0,0.8,0"};
  const tooltest::DecodedPng plain = DrawIssue({}, names, "plain.png");
  ASSERT_FALSE(plain.bgra.empty());
  for (const char* values :
       {"0,0,0", "-6,2.8,35", "6,-2.8,35", "6,2.8,-35", "-6,-2.8,35", "0,2.8,35", "6,0,35",
        "1e30,1e30,1e30", "6,2.8,1e30", "1e-30,1e-30,35", "1e-30,2.8,1e30"}) {
    SCOPED_TRACE(values);
    const tooltest::DecodedPng dof = DrawIssue({"--dof", values}, names, "dof.png");
    ASSERT_EQ(dof.bgra.size(), plain.bgra.size());
    int behindChanged = 0, black = 0;
    for (int y = 0; y < kIssueHeight; ++y) {
      for (int x = 0; x < kIssueWidth; ++x) {
        const Bgr a = Pixel(plain, x, y), b = Pixel(dof, x, y);
        if (a.b == 0xFF && a.g == 0 && a.r == 0xFF && Difference(a, b) != 0) ++behindChanged;
        if (b.b == 0 && b.g == 0 && b.r == 0) ++black;
      }
    }
    EXPECT_EQ(behindChanged, 0);
    EXPECT_EQ(black, 0);
  }
  for (const char* bad : {"nan,2.8,35", "6,inf,35", "6,2.8"}) {
    SCOPED_TRACE(bad);
    const tooltest::Outcome run = tooltest::RunTool(
        tools::View3d, {"view3d", "--game", game_.path().string(), "-o",
                        (game_.path() / "bad.png").string(), "--dof", bad, "plane"});
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("--dof wants"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace view3d_screen_test
