// zorna-tool view3d with shadows on llvmpipe: a cube floating over a plane, the cube
// casting. Skinned (the cube's bounding sphere fits the map of type 0): shadow mode 1
// draws a motion object's blob, a disc of half a unit a unit above its origin; mode
// 3 draws its meshes. Static: every mode draws the cube's meshes, and both map types
// fit it. Inside the footprint (the blob's rim or the cube's corners taken along the
// light onto the plane, then to the screen) the plane darkens to about (1 - 0.498 s)
// of its colour without shadows; away from the footprint and the cube nothing
// changes, also where the plane lies beyond the map's depth range.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/vecmath.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/files/host_files.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tests/tools/view3d_shadow_fixture.h"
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
using namespace view3d_shadow_fixture;

// The skinned scene: a cube 100 inches a side about its origin, placed with its
// centre at y = 2, over the plane y = 0, +-8.
constexpr float kHalf = 50.0f * kInch;
constexpr float kCubeCentre = 2.0f;
constexpr float kPlaneHalf = 8.0f;
// The static scene: a cube of 0.8 a side at (0, 0.8, 0) over the plane y = 0, +-3.
constexpr float kStaticHalf = 0.4f;
constexpr float kStaticCentre = 0.8f;
constexpr float kStaticPlaneHalf = 3.0f;

std::vector<uint8_t> SkinnedModel(bool cube) {
  tools::PolWriterModel model = OneMeshModel(cube ? "cube" : "plane");
  if (cube) {
    AddBox(OnlyMesh(model), {-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}, 1);
  } else {
    AddGround(OnlyMesh(model), kPlaneHalf, 1);
  }
  // The cube's two bones at opposite corners span it, so its bounding sphere does. A
  // bone's place in the file is its joint taken back to the origin: the negated joint.
  model.bones = {{"low", 1, 0xFFFFFFFFu, kHalf / kInch, kHalf / kInch, kHalf / kInch}};
  if (cube) {
    model.bones.push_back({"high", 2, 0xFFFFFFFFu, -kHalf / kInch, -kHalf / kInch, -kHalf / kInch});
  }
  return tools::WritePOL(model);
}

std::vector<uint8_t> StaticModel(bool cube) {
  tools::PolWriterModel model = OneMeshModel(cube ? "box" : "ground");
  if (cube) {
    AddBox(OnlyMesh(model), {-kStaticHalf, -kStaticHalf, -kStaticHalf},
           {kStaticHalf, kStaticHalf, kStaticHalf}, -1);
  } else {
    AddGround(OnlyMesh(model), kStaticPlaneHalf, -1);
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
    std::vector<tools::EqxWriterEntry> entries;
    for (const char* name : {"cube", "plane", "box", "ground"}) {
      const bool skinned = name[0] == 'c' || name[0] == 'p';
      const bool cube = name[0] == 'c' || name[0] == 'b';
      entries.push_back(
          {harroengine::MakePolFileName(name), skinned ? SkinnedModel(cube) : StaticModel(cube)});
      if (skinned) {
        entries.push_back({harroengine::MakeMotionFileName(name, "still"), StillMotion(cube)});
      }
      entries.push_back({std::string(name) + "\\grey.png", texture});
    }
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }
  void TearDown() override {
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

  // The frame with these options, or an empty picture after a failed run.
  tooltest::DecodedPng Frame(const std::vector<std::string>& options) {
    const std::string out =
        (game_.path() / ("shadow" + std::to_string(frames_++) + ".png")).string();
    std::vector<std::string> args = {
        "view3d", "--game", game_.path().string(), "--clear", "FF000000", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    const auto run = tooltest::RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    if (run.rc != 0) return {};
    return tooltest::ReadPng(out);
  }

  // The shaded frame against the unshaded one, pixel place by place; the blurred
  // shadow frame may reach `reach` pixels past its edge.
  static void ExpectShade(const std::vector<Place>& places, const tooltest::DecodedPng& plain,
                          const tooltest::DecodedPng& shaded, int32_t width, int32_t height,
                          int minInside) {
    ASSERT_TRUE(shaded.decoded);
    ASSERT_EQ(shaded.width, width);
    constexpr int32_t kBlurReach = 3;
    const ShadeCount count =
        CompareShade(places, width, height, plain.bgra.data(), shaded.bgra.data(), 4, kBlurReach);
    for (const std::string& wrong : count.firstWrong) ADD_FAILURE() << wrong;
    EXPECT_EQ(count.wrong, 0);
    EXPECT_EQ(count.unlit, 0);  // the plane is lit
    EXPECT_GT(count.inside, 3 * minInside);
    EXPECT_GT(count.outside, 3 * 1000);
  }

  int frames_ = 0;
};

TEST_F(View3dShadowTest, PlaneDarkensInsideTheFootprintOnly) {
  constexpr int32_t kWidth = 160, kHeight = 120;
  const Vec3 light{0.3f, -1.0f, -0.5f};  // towards the camera: the shadows lie in view
  harroengine::CCamera camera;
  camera.position = {0, 10, -20};
  camera.pitch = harroengine::WrapAngle360(-26.57f);
  const ViewRays rays(camera, kWidth, kHeight, 10, 70, 20);
  const auto frame = [&](int32_t shadowMode) {
    return Frame({"--size",
                  "160,120",
                  "--camera",
                  "0,10,-20,0,-26.57",
                  "--projection",
                  "10,70,20",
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
                  "plane",
                  "cube@0,2,0"});
  };
  const Vec3 lo{-kHalf, kCubeCentre - kHalf, -kHalf}, hi{kHalf, kCubeCentre + kHalf, kHalf};
  const Caster blob{lo, hi, DiscFootprint({0, kCubeCentre + 1.0f, 0}, 0.5f, light)};
  const Caster cube{lo, hi, BoxFootprint(lo, hi, light)};

  const tooltest::DecodedPng plain = frame(0);
  ASSERT_TRUE(plain.decoded);
  for (const int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<Place> places =
        GroundPlaces(rays, kPlaneHalf, {mode == 1 ? blob : cube}, 0.3f);
    // The blob is a disc of half a unit; the cube's shadow is long.
    ExpectShade(places, plain, frame(mode), kWidth, kHeight, mode == 1 ? 10 : 300);
  }
}

// Static models cast as they receive, in every shadow mode and with both map types:
// the cube's meshes are drawn into the map whatever the mode.
TEST_F(View3dShadowTest, StaticCubeShadesTheStaticPlaneInsideItsFootprintOnly) {
  constexpr int32_t kWidth = 320, kHeight = 240;
  const Vec3 light{0.5f, -1.0f, -0.7f};
  harroengine::CCamera camera;
  camera.position = {-1.5f, 3.2f, -4.2f};
  camera.heading = harroengine::WrapAngle360(-15.0f);
  camera.pitch = harroengine::WrapAngle360(-33.0f);
  const ViewRays rays(camera, kWidth, kHeight, 0.5f, 50, 60);
  const Vec3 lo{-kStaticHalf, kStaticCentre - kStaticHalf, -kStaticHalf};
  const Vec3 hi{kStaticHalf, kStaticCentre + kStaticHalf, kStaticHalf};
  const std::vector<Place> places =
      GroundPlaces(rays, kStaticPlaneHalf, {{lo, hi, BoxFootprint(lo, hi, light)}}, 0.12f);
  const auto frame = [&](int32_t shadowMode, int32_t mapType) {
    return Frame({"--size", "320,240", "--camera", "-1.5,3.2,-4.2,-15,-33", "--projection",
                  "0.5,50,60", "--type", "1", "--shadow-mode", std::to_string(shadowMode),
                  "--shadow-map-type", std::to_string(mapType), "--shadow-light-dir", "0.5,-1,-0.7",
                  "--cast", "1", "ground", "box@0,0.8,0"});
  };
  const tooltest::DecodedPng plain = frame(0, 0);
  ASSERT_TRUE(plain.decoded);
  for (const int32_t mode : {1, 3}) {
    for (const int32_t mapType : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "shadow mode " << mode << ", map type " << mapType);
      ExpectShade(places, plain, frame(mode, mapType), kWidth, kHeight, 1000);
    }
  }
}

}  // namespace shadow_picture
}  // namespace
