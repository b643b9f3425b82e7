// zorna-tool view3d's screen passes on llvmpipe: a background picture behind a
// model, depth of field and ambient occlusion, each checked against the geometry
// worked out here and against the same view drawn without the pass.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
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
    const std::vector<uint8_t> archive =
        tools::WriteEQX({{"sq\\sq.pol", SquareModel(3.0f, "c.png")},
                         {"sq\\c.png", pngBytes},
                         {"wall\\wall.pol", SquareModel(12.0f, "c.png")},
                         {"wall\\c.png", pngBytes}});
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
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
// is blurred, so its edge mixes with what lies around it while its middle, farther
// from the edge than the blur reaches, keeps its colour. The view is drawn into the
// DOF target, cleared to 0, which then covers the host's target.
TEST_F(View3dScreenTest, DepthOfFieldKeepsTheFocusAndSpreadsAFarEdge) {
  const std::vector<std::string> scene = {"sq@-4,0,0", "sq@10,0,30"};
  const tooltest::DecodedPng plain = Draw(scene, "plain.png");
  std::vector<std::string> withDof = {"--dof", "20,1,100"};
  withDof.insert(withDof.end(), scene.begin(), scene.end());
  const tooltest::DecodedPng dof = Draw(withDof, "dof.png");
  ASSERT_EQ(plain.bgra.size(), dof.bgra.size());
  ASSERT_FALSE(dof.bgra.empty());
  const ScreenRect nearSquare = Project(-4, 0, 0, 3);
  const ScreenRect farSquare = Project(10, 0, 30, 3);
  int nearChanged = 0, edgeSpread = 0, middleChanged = 0, black = 0, notCleared = 0;
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      const Bgr c = Pixel(dof, x, y);
      const int d = Difference(Pixel(plain, x, y), c);
      const double near = nearSquare.Outside(x, y), far = farSquare.Outside(x, y);
      const bool isBlack = c.b == 0 && c.g == 0 && c.r == 0;
      if (near < -1.5 && d > 2) ++nearChanged;
      if (far < 0 && far > -1.5 && d > 12) ++edgeSpread;
      if (far < -10.5 && d > 4) ++middleChanged;
      // No NaN inside the squares; around them the target's clear, kept sharp.
      if ((near < -1.5 || far < -1.5) && isBlack) ++black;
      if (near > 1.5 && far > 1.5 && !isBlack) ++notCleared;
    }
  }
  EXPECT_EQ(nearChanged, 0);
  EXPECT_GT(edgeSpread, 20);
  EXPECT_EQ(middleChanged, 0);
  EXPECT_EQ(black, 0);
  EXPECT_EQ(notCleared, 0);
}

// A square 2 in front of a wall darkens the wall around its outline; wall farther
// from it than the samples (1 unit) and the blur reach keeps its colour.
TEST_F(View3dScreenTest, AmbientOcclusionDarkensAroundAnOccluderOnly) {
  const auto [plain, ssao] = WithoutAndWithSsao({"sq@0,0,0", "wall@0,0,2"});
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
        if (Difference(a, b) > 4) ++openChanged;
      }
    }
  }
  EXPECT_GT(rim, 100);
  EXPECT_GT(darkened, rim * 3 / 4);
  EXPECT_GT(open, 5000);
  EXPECT_EQ(openChanged, 0);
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

}  // namespace
}  // namespace view3d_screen_test
