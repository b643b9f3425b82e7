// zorna-tool view3d drawing billboards (--type 3) and line lists (--type 9) on the
// offscreen device: the pixels where the quad and the lines must land, and the
// clear colour around them.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace view3d_draw_kinds_test {
namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class View3dDrawKindsTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }
  // A frame of one colour (blue, green, red, alpha), 4 x 4.
  void WriteFrame(const std::string& relative, const uint8_t bgra[4]) {
    std::vector<uint8_t> rows;
    for (int i = 0; i < 16; ++i) rows.insert(rows.end(), bgra, bgra + 4);
    const fs::path path = game_.path() / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(tools::WritePngFile(path.string(), 4, 4, rows.data(), true));
  }
  tooltest::DecodedPng Draw(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "view3d",  "--game",   game_.path().string(), "-o",      Out(),     "--size",
        "160,120", "--camera", "0,0,-20,0,0",         "--clear", "FF000000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    if (run.rc != 0) return {};
    return tooltest::ReadPng(Out());
  }
  std::string Out() const { return (game_.path() / "out.png").string(); }
};

// Blue, green, red of one pixel.
std::vector<int> Pixel(const tooltest::DecodedPng& png, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * png.width + x) * 4;
  return {png.bgra[at], png.bgra[at + 1], png.bgra[at + 2]};
}

TEST_F(View3dDrawKindsTest, BillboardQuadFacesTheCameraAroundItsPosition) {
  const uint8_t green[4] = {0x00, 0xFF, 0x00, 0xFF};
  WriteFrame("leaf/leaf.png", green);
  const auto png = Draw({"--type", "3", "--scale", "4", "leaf"});
  ASSERT_TRUE(png.decoded);
  ASSERT_EQ(png.width, kWidth);
  ASSERT_EQ(png.height, kHeight);
  // The field of view spans the width: the half extent on screen is
  // 4 / (20 tan 22.5) of half the width.
  const int half = static_cast<int>(4.0 / (20.0 * 0.41421356) * kWidth / 2);
  const int cx = kWidth / 2, cy = kHeight / 2;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {cx, cy}, {cx - half + 3, cy}, {cx + half - 3, cy}, {cx, cy - half + 3}}) {
    EXPECT_EQ(Pixel(png, x, y), (std::vector<int>{0, 255, 0})) << x << "," << y;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {cx - half - 3, cy}, {cx + half + 3, cy}, {cx, cy + half + 3}, {2, 2}}) {
    EXPECT_EQ(Pixel(png, x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;
  }
}

TEST_F(View3dDrawKindsTest, EffectBillboardShowsAtItsEmitterAtTheGivenFrame) {
  const uint8_t green[4] = {0x00, 0xFF, 0x00, 0xFF};
  WriteFrame("fx/spark.png", green);
  game_.Write("fx/fx.3de",
              platform::Utf8ToSjisLossy("オブジェクト s = { テクスチャ = spark 子フレーム = 1000"
                                        " サイズリスト = { 0, 4 } }"));
  const auto png = Draw({"--type", "8", "--frame", "30", "fx"});
  ASSERT_TRUE(png.decoded);
  const int cx = kWidth / 2, cy = kHeight / 2;
  EXPECT_EQ(Pixel(png, cx, cy), (std::vector<int>{0, 255, 0}));
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {kWidth - 3, kHeight - 3}}) {
    EXPECT_EQ(Pixel(png, x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;
  }
}

// An effect whose view cannot be made (its texture is missing) draws nothing in the
// engine and is reported once; here the frame fails with the engine's messages, the
// texture's name escaped as the data gave it, and the reason.
TEST_F(View3dDrawKindsTest, AnEffectWhoseViewCannotBeMadeFailsTheFrame) {
  game_.Write("fx/fx.3de",
              platform::Utf8ToSjisLossy(
                  "オブジェクト s = { テクスチャ = \"gone\x1B]0;x\x07\" 子フレーム = 1000 }"));
  const std::vector<std::string> args = {
      "view3d", "--game", game_.path().string(), "-o", Out(), "--size", "160,120", "--type",
      "8",      "fx"};
  const auto run = RunTool(tools::View3d, args);
  EXPECT_EQ(run.rc, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("gone\\x1B]0;x\\x07"), std::string::npos) << run.err;
  const std::string last = "zorna-tool view3d: fx: the effect's view cannot be made\n";
  ASSERT_GE(run.err.size(), last.size());
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(View3dDrawKindsTest, LineListDrawsItsSegmentsInTheirColours) {
  const auto png =
      Draw({"--type", "9", "--line", "-5,0,0,5,0,0,FFFF0000", "--line", "0,-5,0,0,5,0,FF0000FF"});
  ASSERT_TRUE(png.decoded);
  const int cx = kWidth / 2, cy = kHeight / 2;
  int redOnRow = 0;
  int blueOnColumn = 0;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = cy - 1; y <= cy; ++y) {
      if (Pixel(png, x, y) == std::vector<int>{0, 0, 255}) ++redOnRow;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = cx - 1; x <= cx; ++x) {
      if (Pixel(png, x, y) == std::vector<int>{255, 0, 0}) ++blueOnColumn;
    }
  }
  // 10 units at distance 20: 10 / (20 tan 22.5) of half the width, about 97 pixels.
  EXPECT_GT(redOnRow, 60);
  EXPECT_LT(redOnRow, 2 * 80);
  EXPECT_GT(blueOnColumn, 60);
  EXPECT_EQ(Pixel(png, 5, 5), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Pixel(png, cx + 20, cy + 20), (std::vector<int>{0, 0, 0}));
}

// Kinds side by side: a billboard NAME, an effect NAME of its own type, and the
// --line segments as a line list after them, all in one view.
TEST_F(View3dDrawKindsTest, MixedKindsDrawTogetherInOneView) {
  const uint8_t green[4] = {0x00, 0xFF, 0x00, 0xFF};
  const uint8_t magenta[4] = {0xFF, 0x00, 0xFF, 0xFF};
  WriteFrame("leaf/leaf.png", green);
  WriteFrame("fx/spark.png", magenta);
  game_.Write("fx/fx.3de",
              platform::Utf8ToSjisLossy("オブジェクト s = { テクスチャ = spark 子フレーム = 1000"
                                        " サイズリスト = { 0, 4 } }"));
  const auto png = Draw({"--type", "3", "--instance-type", "1,8", "--frame", "30", "--line",
                         "-8,-5,0,8,-5,0,FFFF0000", "leaf@-4,0,0", "fx@4,0,0"});
  ASSERT_TRUE(png.decoded);
  // 4 units at distance 20: 4 / (20 tan 22.5) of half the width, about 39 pixels.
  const int offset = static_cast<int>(4.0 / (20.0 * 0.41421356) * kWidth / 2);
  const int cx = kWidth / 2, cy = kHeight / 2;
  EXPECT_EQ(Pixel(png, cx - offset, cy), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(Pixel(png, cx + offset, cy), (std::vector<int>{255, 0, 255}));
  const int lineY = cy + offset * 5 / 4;
  int red = 0;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = lineY - 1; y <= lineY + 1; ++y) {
      if (Pixel(png, x, y) == std::vector<int>{0, 0, 255}) ++red;
    }
  }
  EXPECT_GT(red, 60);
  EXPECT_EQ(Pixel(png, 2, 2), (std::vector<int>{0, 0, 0}));
}

// A cube 100 inches a side (2.54 units) about the origin, one material, no texture.
tools::PolWriterModel Cube() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  tools::PolWriterMesh cube;
  cube.name = "cube";
  for (int i = 0; i < 8; ++i) {
    cube.vertices.push_back({(i & 1) ? 50.0f : -50.0f,
                             (i >> 2) ? 50.0f : -50.0f,
                             ((i >> 1) & 1) ? 50.0f : -50.0f,
                             {{0, 1.0f}}});
  }
  cube.uv_blocks[0] = {{0.5f, -0.5f}};
  const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                 {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
  for (const auto& face : faces) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) p.vertex[k] = face[k];
    cube.polygons.push_back(p);
  }
  model.meshes.push_back(cube);
  // Two bones at opposite corners: the bone box, and so the bounding sphere, spans
  // the cube.
  model.bones = {{"low", 0, 0xFFFFFFFFu, -50.0f, -50.0f, -50.0f},
                 {"high", 1, 0xFFFFFFFFu, 50.0f, 50.0f, 50.0f}};
  return model;
}

TEST_F(View3dDrawKindsTest, DebugModeTwoShowsTheBoundingSphereHalfTransparentRed) {
  game_.Write("cube/cube.pol", [] {
    const std::vector<uint8_t> pol = tools::WritePOL(Cube());
    return std::string(pol.begin(), pol.end());
  }());
  const auto plain = Draw({"--type", "2", "--cast", "0", "cube"});
  const auto sphere = Draw({"--type", "2", "--cast", "0", "--debug-mode", "2", "cube"});
  ASSERT_TRUE(plain.decoded);
  ASSERT_TRUE(sphere.decoded);
  // The sphere of a shadow caster about the cube's centre, radius half the diagonal
  // plus the bone radius (2.3 units): about 22 pixels on screen. Red at its centre where the plain
  // view has none; nothing changes well outside it.
  const int cx = kWidth / 2, cy = kHeight / 2;
  const std::vector<int> centre = Pixel(sphere, cx, cy);
  EXPECT_GT(centre[2], centre[1] + 32) << "blue " << centre[0] << " green " << centre[1];
  EXPECT_GT(centre[2], Pixel(plain, cx, cy)[2]);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{cx + 30, cy}, {cx, cy - 30}}) {
    EXPECT_EQ(Pixel(sphere, x, y), Pixel(plain, x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace view3d_draw_kinds_test
