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
#include "platform/ui/message_box.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tests/engine3d/scene/view_models.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/view3d_options.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace view3d_tool_test {
namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;
using namespace viewmodels;

// Draw passes this size as the literal "160,120" and ExpectCovers asserts it on the decoded
// picture, so the two constants and that literal have to change together.
constexpr int kToolWidth = 160;
constexpr int kToolHeight = 120;

// Blue comes first, as in the decoded BGRA bytes, so brace initialisers read blue, green, red: {0,
// 0, 200} is a red.
struct Rgb {
  int b, g, r;
};

// Screen-space point of the view's camera: heading and pitch 0, so the view is the
// translation alone; the projection as a left-handed one with a horizontal field.
struct Camera {
  // Option hands the eye to the tool, but no drawing test passes --projection, so fov has to equal
  // the tool's default field of view, or the projected polygons miss the picture.
  glm::dvec3 eye{0, 0, -20};
  double nearClip = 10, farClip = 70, fov = 45;

  glm::dvec2 Project(glm::dvec3 world) const {
    const glm::dvec3 v = world - eye;
    // Half the view's width at depth 1, about 0.4142. The point (4, 0, 3) is 23 deep, so x is 4 /
    // 0.4142 / 23 = 0.42 and lands at (0.21 + 0.5) * 160 = 113.6 pixels. At z 0, 20 deep, one
    // world unit covers about 9.66 pixels.
    const double t = std::tan(glm::radians(fov) * 0.5);
    const double x = v.x / t / v.z;
    // The field of view is horizontal, so the vertical scale takes in the 160 / 120 ratio, which
    // keeps pixels square.
    const double y = v.y * kToolWidth / (kToolHeight * t) / v.z;
    // World y grows upwards and picture rows downwards, hence the minus on y.
    return {(x * 0.5 + 0.5) * kToolWidth, (0.5 - y * 0.5) * kToolHeight};
  }
  std::string Option() const {
    // The closing zeros are heading and pitch. Project has no rotation, so a turned camera would
    // need one there too.
    return std::to_string(eye.x) + "," + std::to_string(eye.y) + "," + std::to_string(eye.z) +
           ",0,0";
  }
};

using Polygon2 = std::vector<glm::dvec2>;

// Counter-clockwise convex hull (monotone chain).
Polygon2 Hull(Polygon2 p) {
  // Both passes below rely on this order: left to right, with ties in x from small y up. p must
  // not be empty, since p.size() - 1 would wrap.
  std::sort(p.begin(), p.end(),
            [](auto a, auto b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Positive when o, a, b turn left with y taken as growing upwards: (0,0), (1,0), (1,1) gives 1.
  // Points in a line and repeated points give 0, and the <= 0 tests drop those as well as right
  // turns.
  const auto cross = [](glm::dvec2 o, glm::dvec2 a, glm::dvec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // The first pass stores at most n points and the second at most n - 1, so 2n slots are enough
  // until the resize.
  Polygon2 h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The first chain ended on the last point, so the way back starts one before it. t keeps the
  // popping out of the finished chain: with k at 4, t is 5 and the first point on the way back is
  // stored without a test.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The way back ends on the starting point, which then stands in h twice. The last copy goes, as
  // Outside closes the polygon itself by its modulo.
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
    // d is positive to the left of the edge, the inner side for Hull's order. In a 10 by 10 square
    // the centre gives -5 and a point 3 past one side gives 3. A point 3 past two sides at a
    // corner also gives 3, not 4.24, because the distance is to edge lines. Hull leaves no
    // repeated corners, so the length is not 0.
    const double d = (edge.x * (q.y - a.y) - edge.y * (q.x - a.x)) / glm::length(edge);
    worst = std::max(worst, -d);
  }
  return worst;
}

// Gives each test its own game folder with the engine's shaders in it. A test builds its models in
// memory, Pack stores them as the game's archive, Draw runs the tool on that folder and decodes
// the picture, and the pixel helpers compare it with polygons from Camera and Hull. The clear
// colour is what tells an undrawn pixel from a drawn one.
class View3dToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    // The recursive copy creates Data/Shader but not its parent, so Data has to exist first.
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
  }
  void TearDown() override {
    // Both switches go back on whatever the test did, so the quiet setting does not carry over to
    // tests that run later in the same process.
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
  }

  // A single colour over 8 x 8 texels makes the expected texel the same wherever the picture
  // samples it. The PNG goes through a scratch file because the writer takes a path, while Pack
  // wants bytes.
  static std::vector<uint8_t> Texture(Rgb c, int alpha) {
    const testsupport::TempFolder scratch;
    std::vector<uint8_t> rows;
    for (int i = 0; i < 8 * 8; ++i) {
      rows.insert(rows.end(), {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g),
                               static_cast<uint8_t>(c.r), static_cast<uint8_t>(alpha)});
    }
    const std::string path = (scratch.path() / "t.png").string();
    // An EXPECT, as gtest's ASSERT macros return without a value and do not compile in a function
    // that returns one. Draw has the same limit and returns an empty picture by hand.
    EXPECT_TRUE(tools::WritePngFile(path, 8, 8, rows.data(), true));
    const std::string bytes = scratch.Read("t.png");
    return {bytes.begin(), bytes.end()};
  }

  // The archive path is fixed, so a test hands over all its files in one call.
  void Pack(std::vector<tools::EqxWriterEntry> entries) {
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  // Callers assert `decoded` before they read pixels, since a failed run gives back an empty
  // picture. A second picture in the same test takes its own file name, so that it does not
  // overwrite the first.
  tooltest::DecodedPng Draw(std::vector<std::string> options, const std::string& file = "out.png") {
    const std::string out = (game_.path() / file).string();
    std::vector<std::string> args = {"view3d",  "--game",  game_.path().string(),
                                     "-o",      out,       "--size",
                                     "160,120", "--clear", "FF203040"};
    // The test's own options and NAMEs follow the fixed ones, so each test lists just what it
    // varies.
    args.insert(args.end(), options.begin(), options.end());
    const tooltest::Outcome run = RunTool(tools::View3d, args);
    EXPECT_EQ(run.rc, 0) << run.err;
    // A run that exits with 0 but prints a message fails too.
    EXPECT_EQ(run.err, "");
    if (run.rc != 0) return {};
    return tooltest::ReadPng(out);
  }

  static Rgb Pixel(const tooltest::DecodedPng& png, int x, int y) {
    // Four bytes a pixel in rows from the top, with no bounds check: x and y must lie inside the
    // picture. Alpha is left out.
    const uint8_t* p = &png.bgra[(static_cast<size_t>(y) * png.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The bytes of the --clear value FF203040 in Draw, red 20 to blue 40. The match is exact, so a
  // model colour equal to it would count as not drawn; the test textures keep away from it.
  static bool IsClear(Rgb c) { return c.b == 0x40 && c.g == 0x30 && c.r == 0x20; }

  // How far the pixel's centre lies outside the nearest polygon (negative inside).
  static double Nearest(const std::vector<Polygon2>& hulls, int x, int y) {
    double nearest = 1e30;
    // The smallest value over the polygons treats them as one union: being inside one is enough to
    // be negative. The 0.5 moves from the pixel's corner to its centre.
    for (const Polygon2& h : hulls) nearest = std::min(nearest, Outside(h, {x + 0.5, y + 0.5}));
    return nearest;
  }

  // Every pixel centre more than 1.5 px inside one of the polygons is drawn, every
  // one more than 1.5 px outside all of them is the clear colour.
  static void ExpectCovers(const tooltest::DecodedPng& png, const std::vector<Polygon2>& hulls) {
    // A failed ASSERT leaves this function but not the test that called it. It comes first because
    // the loops below index by the expected size.
    ASSERT_EQ(png.width, kToolWidth);
    ASSERT_EQ(png.height, kToolHeight);
    int wrong = 0, inside = 0;
    for (int y = 0; y < kToolHeight; ++y) {
      for (int x = 0; x < kToolWidth; ++x) {
        const double nearest = Nearest(hulls, x, y);
        // Pixels this close to an outline may go either way through rounding in the rasteriser, so
        // they are not judged.
        if (std::abs(nearest) <= 1.5) continue;
        const bool drawn = !IsClear(Pixel(png, x, y));
        if (nearest < 0) ++inside;
        // The count goes up for each mismatch, while just the first five are printed, so a wholly
        // wrong picture does not flood the log.
        if (drawn != (nearest < 0) && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << (drawn ? " drawn" : " not drawn");
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Without this, polygons that lie off the picture would pass against an empty one.
    EXPECT_GT(inside, 100);
  }

  testsupport::TempFolder game_;
};

// Blue 140, green 60, red 100: three different values, so swapped channels show up in the shading
// check.
const Rgb kSkin{140, 60, 100};

TEST_F(View3dToolTest, ALitBoxCoversItsProjectedHullAndShadesItsTexelByTheLightingFormula) {
  const std::vector<uint8_t> pol = tools::WritePOL(Cube());
  Pack({{"box\\box.pol", pol}, {"box\\skin.png", Texture(kSkin, 255)}});
  const Camera camera;
  const tooltest::DecodedPng png = Draw({"--camera", camera.Option(), "--angle", "30,20,0", "box"});
  ASSERT_TRUE(png.decoded);

  // The same angles as --angle in the Draw call, with scale 1 and no offset. The two have to be
  // changed together.
  const scenetest::Placement at{30, 20, 0, {1, 1, 1}, {0, 0, 0}};
  Polygon2 corners;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the signs of x, y and z: i = 5 gives (1, -1, 1).
    const glm::dvec3 local(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    corners.push_back(camera.Project(scenetest::ChainReference(0, 0, local, at)));
  }
  // A box is convex, so its outline on the screen is the hull of its eight projected corners,
  // whichever faces are turned to the camera.
  ExpectCovers(png, {Hull(corners)});

  // The centre ray meets the face turned from -Z: its world normal against the
  // default light (towards the light is minus the light direction).
  const glm::dvec3 normal = scenetest::ChainReference(0, 0, {0, 0, -1}, at) -
                            scenetest::ChainReference(0, 0, {0, 0, 0}, at);
  // The list as constructed holds the default light, which the picture is drawn with because no
  // option changes it.
  const harroengine::CLightParamList lights;
  const std::vector<float>& v = lights.values;
  const glm::dvec3 toLight = -glm::normalize(glm::dvec3(v[8], v[9], v[10]));
  const double d = glm::dot(glm::normalize(normal), toLight);
  const auto lit = [&](int texel, int c) {
    // Values from 14 on are added whatever the angle, those from 11 count when the face looks
    // towards the light and those from 17 when it looks away; one of the two max terms is always
    // 0. c is 0 for red, unlike the order in Rgb. A texel of 100 under a light of 0.8 gives 80,
    // and the sum is capped at 255.
    const double light = v[14 + c] + v[11 + c] * std::max(d, 0.0) + v[17 + c] * std::max(-d, 0.0);
    return std::min(255.0, texel * light);
  };
  // The box is centred on the origin, which projects to (80, 60), so this pixel lies well within
  // the face.
  const Rgb centre = Pixel(png, kToolWidth / 2, kToolHeight / 2);
  EXPECT_NEAR(centre.r, lit(kSkin.r, 0), 3.0);
  EXPECT_NEAR(centre.g, lit(kSkin.g, 1), 3.0);
  EXPECT_NEAR(centre.b, lit(kSkin.b, 2), 3.0);
}

// The game folder named through ".." draws the same model: before, the engine was
// told the folder with its ".." and found no model in it.
TEST_F(View3dToolTest, TheGameFolderIsFoundThroughDotDot) {
  Pack({{"box\\box.pol", tools::WritePOL(Cube())}, {"box\\skin.png", Texture(kSkin, 255)}});
  const tooltest::DecodedPng plain = Draw({"--camera", Camera().Option(), "box"});
  ASSERT_TRUE(plain.decoded);
  const std::string out = (game_.path() / "dotdot.png").string();
  // Run directly, as Draw names the folder without "..". The path join does not fold "Data/..", so
  // the tool gets it as written; the other options match Draw's.
  const tooltest::Outcome run =
      RunTool(tools::View3d,
              {"view3d", "--game", (game_.path() / "Data" / "..").string(), "-o", out, "--size",
               "160,120", "--clear", "FF203040", "--camera", Camera().Option(), "box"});
  ASSERT_EQ(run.rc, 0) << run.err;
  const tooltest::DecodedPng dotdot = tooltest::ReadPng(out);
  ASSERT_TRUE(dotdot.decoded);
  // Byte for byte with no tolerance, since both runs draw the same scene with the same options.
  EXPECT_EQ(dotdot.bgra, plain.bgra);
}

TEST_F(View3dToolTest, HalfAlphaMeshesBlendOverAnOpaqueOneAndWriteNoDepth) {
  // The front plate's far tail puts its centre behind the back plate, so the back
  // to front pass draws it first: had it written depth, the back plate would be
  // hidden where the two overlap.
  tools::PolWriterModel model;
  // The order matters: the number given to PlainMesh below is the index into this list.
  model.materials = {Textured("wall", "wall.png"), Textured("front", "front.png"),
                     Textured("back", "back.png")};
  tools::PolWriterMesh wall = PlainMesh("wall(nolighting)", 0);
  AddFacingQuad(wall, {-6, -6}, {6, 6}, 3);
  tools::PolWriterMesh front = PlainMesh("front(alpha)(nolighting)", 1);
  // The camera looks along +z from -20, so a smaller z is nearer: this plate at -1 is in front of
  // the back plate at 1 and the wall at 3.
  AddFacingQuad(front, {-4, -2}, {0, 2}, -1);
  // With this quad the mesh spans z -1 to 30, which puts its middle at 14.5, beyond the back
  // plate. The quad itself projects above the top edge of the picture, so it does not disturb the
  // pixels read below.
  AddFacingQuad(front, {20, 20}, {21, 21}, 30);
  tools::PolWriterMesh back = PlainMesh("back(alpha)(nolighting)", 2);
  AddFacingQuad(back, {-2, -2}, {2, 2}, 1);
  model.meshes = {wall, front, back};
  const Rgb red{0, 0, 200}, green{0, 200, 0}, blue{200, 0, 0};
  Pack({{"glass\\glass.pol", tools::WritePOL(model)},
        {"glass\\wall.png", Texture(red, 255)},
        {"glass\\front.png", Texture(green, 128)},
        {"glass\\back.png", Texture(blue, 128)}});
  const Camera camera;
  const tooltest::DecodedPng png = Draw({"--camera", camera.Option(), "glass"});
  ASSERT_TRUE(png.decoded);

  const double a = 128.0 / 255.0;
  // Green over red gives 200 * 0.502 = 100 in green and 100 in red. Blue over that gives blue 100,
  // green 50, red 50. In the other order green would be 100 and blue 50, so the overlap shows
  // which plate was drawn last.
  const auto over = [a](Rgb top, Rgb under) {
    return Rgb{static_cast<int>(std::lround(top.b * a + under.b * (1 - a))),
               static_cast<int>(std::lround(top.g * a + under.g * (1 - a))),
               static_cast<int>(std::lround(top.r * a + under.r * (1 - a)))};
  };
  // Each point lies on one of the plates at that plate's own depth, so that Project finds the
  // right pixel. Between them they show the wall alone, each glass plate alone over it, and both
  // together.
  const struct {
    glm::dvec3 at;
    Rgb want;
  } cases[] = {
      {{4, 0, 3}, red},
      {{-3, 0, -1}, over(green, red)},
      {{1, 0, 1}, over(blue, red)},
      {{-1, 0, -1}, over(blue, over(green, red))},  // the back plate drawn over the front one
  };
  for (const auto& c : cases) {
    const glm::dvec2 p = camera.Project(c.at);
    // Truncation picks the pixel that contains the point: 113.6 falls in column 113.
    const Rgb got = Pixel(png, static_cast<int>(p.x), static_cast<int>(p.y));
    SCOPED_TRACE(testing::Message() << "at x " << c.at.x);
    EXPECT_NEAR(got.r, c.want.r, 3);
    EXPECT_NEAR(got.g, c.want.g, 3);
    EXPECT_NEAR(got.b, c.want.b, 3);
  }
}

TEST_F(View3dToolTest,
       ASkinnedStripLooksTheSameInEveryVertexBlendModeAndSitsWhereWeightedSumsPutIt) {
  // A strip along the chain: its first half on the root, its second on the middle
  // bone, which the motion turns about Z.
  tools::PolWriterModel model = scenetest::ChainModel();
  model.materials = {Textured("skin", "skin.png")};
  tools::PolWriterMesh strip = PlainMesh("strip", 0);
  // Both quads have the same coordinates, measured from their bone. The indices start at 1 here:
  // {1, 1, 1, 1} is checked below against model.bones[0] and {2, 2, 2, 2} against model.bones[1].
  AddFacingQuad(strip, {0, -0.25f}, {1, 0.25f}, 0, {1, 1, 1, 1});
  AddFacingQuad(strip, {0, -0.25f}, {1, 0.25f}, 0, {2, 2, 2, 2});
  model.meshes = {strip};
  Pack({{harroengine::MakePolFileName("chara\\chain"), tools::WritePOL(model)},
        {"chara\\chain\\skin.png", Texture(kSkin, 255)},
        {harroengine::MakeMotionFileName("chara\\chain", "turn"),
         tools::WriteMot(scenetest::ChainMotion(5))}});

  // Each corner by the weighted sum over its one bone: the bone's bind pose (the
  // model's bone position, translate first) then its pose at the frame.
  const double frame = 1.5;
  // Repeats --scale 3 and the @-3,0,0 of the Draw call.
  const scenetest::Placement at{0, 0, 0, {3, 3, 3}, {-3, 0, 0}};
  const Camera camera;
  std::vector<Polygon2> quads;
  for (int bone = 0; bone < 2; ++bone) {
    const tools::PolWriterBone& b = model.bones[static_cast<size_t>(bone)];
    // Brings the bone's position from the model file's units to those of the quad corners.
    const glm::dvec3 bind = glm::dvec3(b.x, b.y, b.z) / double{kInch};
    Polygon2 corners;
    for (const glm::dvec2 c : {glm::dvec2(0, -0.25), {1, -0.25}, {1, 0.25}, {0, 0.25}}) {
      const glm::dvec3 posed = scenetest::ChainReference(bone, frame, glm::dvec3(c, 0) + bind, at);
      corners.push_back(camera.Project(posed));
    }
    // Projecting flips y, which turns the listed corner order round. Hull puts it back to the
    // order Outside needs.
    quads.push_back(Hull(corners));
  }

  std::vector<tooltest::DecodedPng> pictures;
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(mode);
    pictures.push_back(
        Draw({"--camera", camera.Option(), "--type", "2", "--motion", "turn", "--frame", "1.5",
              "--scale", "3", "--vertex-blend", mode, "chara/chain@-3,0,0"},
             std::string("blend") + mode + ".png"));
    ASSERT_TRUE(pictures.back().decoded);
    ExpectCovers(pictures.back(), quads);
  }
  // Modes 1 and 2 are each held against mode 0. Together with the polygon check this catches a
  // wrong colour inside the strip as well as a wrong place.
  for (size_t m = 1; m < pictures.size(); ++m) {
    int differing = 0;
    for (int y = 0; y < kToolHeight; ++y) {
      for (int x = 0; x < kToolWidth; ++x) {
        if (std::abs(Nearest(quads, x, y)) <= 1.5) continue;
        const Rgb p = Pixel(pictures[0], x, y), q = Pixel(pictures[m], x, y);
        // Each pixel adds 1 at most, when a channel is more than 8 levels apart.
        differing += std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8;
      }
    }
    EXPECT_EQ(differing, 0) << "vertex blend " << m << " against 0";
  }
}

TEST_F(View3dToolTest, ALineListDrawsEachSegmentWhereItProjects) {
  const Camera camera;
  const tooltest::DecodedPng png =
      Draw({"--camera", camera.Option(), "--type", "9", "--line", "-4,1,0,4,1,0,FFFFFF00", "--line",
            "-2,-3,0,-2,-1,0,FF00FFFF"});
  ASSERT_TRUE(png.decoded);
  // The same end points as the two --line options above. The side step of 4 pixels is well short
  // of the other segment, which is at least 2 units, about 19 pixels, away.
  const struct {
    glm::dvec3 from, to;
    glm::dvec2 side;  // a step across the segment on the screen
  } segments[] = {{{-4, 1, 0}, {4, 1, 0}, {0, 4}}, {{-2, -3, 0}, {-2, -1, 0}, {4, 0}}};
  for (const auto& s : segments) {
    // Inner points alone, as the end pixels of a line may or may not be drawn.
    for (const double f : {0.25, 0.5, 0.75}) {
      const glm::dvec2 p = camera.Project(s.from + (s.to - s.from) * f);
      SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
      bool drawn = false;  // a one-pixel line may fall on either side of its centre
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          drawn |= !IsClear(Pixel(png, static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy));
        }
      }
      EXPECT_TRUE(drawn);
      for (const glm::dvec2 q : {p + s.side, p - s.side}) {
        EXPECT_TRUE(IsClear(Pixel(png, static_cast<int>(q.x), static_cast<int>(q.y))));
      }
    }
  }
}

// Parsing needs neither a game folder nor a device, so this is a plain TEST without the fixture.
TEST(View3dOptionsTest, EveryOptionLandsInTheRecord) {
  std::vector<std::string> args = {"view3d",
                                   "-o",
                                   "a.png",
                                   "--size",
                                   "64,48",
                                   "--camera",
                                   "1,-2,3.5,90,-10",
                                   "--projection",
                                   "1,100,-2",
                                   "--clear",
                                   "80ff0001",
                                   "--type",
                                   "2",
                                   "--motion",
                                   "walk",
                                   "--frame",
                                   "7.5",
                                   "--render-mode",
                                   "3",
                                   "--vertex-blend",
                                   "1",
                                   "--angle",
                                   "-1,2,3",
                                   "--scale",
                                   "0.5",
                                   "--shadow-mode",
                                   "3",
                                   "--shadow-map-type",
                                   "1",
                                   "--shadow-light-dir",
                                   "0,-1,0.5",
                                   "--shadow-bias",
                                   "-0.01",
                                   "--cast",
                                   "1",
                                   "--cast",
                                   "0",
                                   "--dof",
                                   "1,2,3",
                                   "--ssao",
                                   "--back-cg",
                                   "sky",
                                   "--debug-mode",
                                   "2",
                                   "--debug-mode",
                                   "0",
                                   "--instance-type",
                                   "1,8",
                                   "--shader-model",
                                   "2",
                                   "--no-float-targets",
                                   "--shadow-map-level",
                                   "3",
                                   "one",
                                   "two@1,-2,3"};
  std::vector<char*> argv;
  // argv points into the strings in args, so args must stay alive and unchanged until the parse is
  // done.
  for (std::string& a : args) argv.push_back(a.data());
  tools::View3dOptions o;
  ASSERT_EQ(tools::ParseView3dOptions(static_cast<int>(argv.size()), argv.data(), o), 0);
  EXPECT_EQ(o.game, ".");
  EXPECT_EQ(o.output, "a.png");
  EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(64, 48));
  EXPECT_EQ(std::vector<float>({o.cameraPosition.x, o.cameraPosition.y, o.cameraPosition.z,
                                o.cameraHeading, o.cameraPitch}),
            std::vector<float>({1, -2, 3.5f, 90, -10}));
  EXPECT_EQ(std::vector<float>({o.nearClip, o.farClip, o.fieldOfView}),
            std::vector<float>({1, 100, -2}));
  EXPECT_EQ(o.clearColor, 0x80FF0001u);
  EXPECT_EQ(o.type, 2);
  EXPECT_EQ(o.motion, "walk");
  EXPECT_TRUE(o.hasFrame);
  EXPECT_EQ(o.frame, 7.5f);
  EXPECT_EQ(o.renderMode, 3);
  EXPECT_EQ(o.vertexBlendMode, 1);
  // One --scale number fills all three axes.
  EXPECT_EQ(std::vector<float>({o.heading, o.pitch, o.bank, o.scale.x, o.scale.y, o.scale.z}),
            std::vector<float>({-1, 2, 3, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(o.shadowMode, 3);
  EXPECT_EQ(o.shadowMapType, 1);
  EXPECT_TRUE(o.hasShadowLightDirection);
  EXPECT_EQ(o.shadowLightDirection.z, 0.5f);
  EXPECT_TRUE(o.hasShadowBias);
  EXPECT_EQ(o.shadowBias, -0.01f);
  // A repeated option adds to its list in the order given; --debug-mode below does the same.
  EXPECT_EQ(o.casters, std::vector<int32_t>({1, 0}));
  EXPECT_TRUE(o.dof);
  EXPECT_EQ(std::vector<float>({o.dofL, o.dofF, o.dofSmallF}), std::vector<float>({1, 2, 3}));
  EXPECT_TRUE(o.ssao);
  EXPECT_EQ(o.backCG, "sky");
  EXPECT_EQ(o.debugModes, std::vector<int32_t>({2, 0}));
  ASSERT_EQ(o.instances.size(), 2u);
  EXPECT_EQ(o.instances[0].name, "one");
  EXPECT_EQ(o.instances[0].position.x, 0.0f);
  EXPECT_EQ(o.instances[1].name, "two");
  EXPECT_EQ(std::vector<float>(
                {o.instances[1].position.x, o.instances[1].position.y, o.instances[1].position.z}),
            std::vector<float>({1, -2, 3}));
  // --instance-type 1,8 changes instance 1 alone, and instance 0 keeps the 2 of --type.
  EXPECT_EQ(std::make_pair(o.TypeOf(0), o.TypeOf(1)), std::make_pair(2, 8));
  EXPECT_EQ(o.deviceLimits.shaderModel, 2);
  EXPECT_FALSE(o.deviceLimits.floatTargets);
  EXPECT_EQ(o.shadowMapLevel, 3);

  std::vector<std::string> lines = {"view3d",
                                    "-o",
                                    "l.png",
                                    "--type",
                                    "9",
                                    "--line",
                                    "0,0,0,1,-1,2,FF00FF80",
                                    "--line",
                                    "1,1,1,2,2,2,00000000"};
  argv.clear();
  for (std::string& a : lines) argv.push_back(a.data());
  tools::View3dOptions l;
  ASSERT_EQ(tools::ParseView3dOptions(static_cast<int>(argv.size()), argv.data(), l), 0);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.lines[0].to.z, 2.0f);
  EXPECT_EQ(l.lines[0].color, 0xFF00FF80u);
  // A colour of all zeros, alpha included, is accepted as given.
  EXPECT_EQ(l.lines[1].color, 0u);
}

TEST_F(View3dToolTest, UsageErrorsExitTwoAndFailuresOneWithTheEnginesMessagesFirst) {
  const std::string out = (game_.path() / "x.png").string();
  // Puts a valid -o in front, so the fault in `extra` is the one reported. The rows without this
  // helper are the one that leaves out -o and the one that expects the failure code.
  const auto usage = [&](std::vector<std::string> extra, const std::string& problem) {
    std::vector<std::string> args = {"view3d", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return tooltest::ExpectedOutcome{args, tools::kUsageExitCode, "zorna-tool view3d: " + problem};
  };
  tooltest::ExpectOutcomes(
      tools::View3d,
      {
          {{"view3d", "box"}, tools::kUsageExitCode, "zorna-tool view3d: no output file"},
          usage({}, "no NAME to draw"),
          usage({"--size", "0,10", "box"}, "--size wants W,H"),
          usage({"--size", "10", "box"}, "--size wants W,H"),
          usage({"--camera", "1,2,3,4", "box"}, "--camera wants X,Y,Z,HEADING,PITCH"),
          usage({"--scale", "nan", "box"}, "--scale wants a number"),
          usage({"--clear", "FFF", "box"}, "--clear wants AARRGGBB"),
          usage({"--type", "5", "box"}, "--type wants 1, 2, 3, 8 or 9"),
          usage({"--render-mode", "4", "box"}, "--render-mode wants 0 to 3"),
          usage({"--vertex-blend", "3", "box"}, "--vertex-blend wants 0, 1 or 2"),
          usage({"--shadow-mode", "5", "box"}, "--shadow-mode wants 0 to 4"),
          usage({"--shadow-light-dir", "0,0,0", "box"},
                "--shadow-light-dir wants X,Y,Z, not all 0"),
          usage({"--debug-mode", "4", "box"}, "--debug-mode wants 0 to 3"),
          usage({"--line", "0,0,0,1,1,1,FF", "--type", "9"}, "--line wants"),
          usage({"--motion", "walk", "box"}, "--motion needs a type 2 instance"),
          usage({"--motion", "walk", "--instance-type", "0,3", "--type", "2", "box"},
                "--motion needs a type 2 instance"),
          usage({"--frame", "3", "box"}, "--frame needs --motion or a type 8 instance"),
          usage({"--type", "9", "box"}, "--type 9 takes no NAME"),
          usage({"--type", "9"}, "--type 9 needs at least one --line"),
          usage({"--cast", "1", "box"}, "--cast 1: there are only 1 instances"),
          // The line list of --line follows the NAMEs.
          usage({"--line", "0,0,0,1,1,1,FFFFFFFF", "--cast", "2", "box"},
                "--cast 2: there are only 2 instances"),
          usage({"--instance-type", "1,2", "box"}, "--instance-type 1: there are only 1 NAMEs"),
          usage({"--instance-type", "0,9", "box"}, "--instance-type wants K,T (T 1, 2, 3 or 8)"),
          usage({"--instance-type", "0", "box"}, "--instance-type wants K,T"),
          usage({"--shader-model", "0", "box"}, "--shader-model wants 1, 2 or 3"),
          usage({"--shadow-map-level", "13", "box"}, "--shadow-map-level wants 0 to 12"),
          usage({"box@1,2"}, "'box@1,2' is not NAME or NAME@X,Y,Z"),
          usage({"--bogus", "box"}, "unknown option '--bogus'"),
          usage({"box", "--size"}, "option '--size' needs a value"),
          {{"view3d", "-o", out, "--game", (game_.path() / "none").string(), "box"},
           tools::kFailureExitCode,
           "zorna-tool view3d: " + (game_.path() / "none").string() + ": no such folder"},
      });

  // A model that is not there: the engine's message, then the tool's line.
  const tooltest::Outcome missing =
      RunTool(tools::View3d, {"view3d", "--game", game_.path().string(), "-o", out, "chara/none"});
  EXPECT_EQ(missing.rc, tools::kFailureExitCode);
  const std::string line = "zorna-tool view3d: chara/none: it does not load\n";
  // Proves that something was printed before the tool's line, and keeps the start position of
  // substr from wrapping below 0.
  ASSERT_GT(missing.err.size(), line.size());
  EXPECT_EQ(missing.err.substr(missing.err.size() - line.size()), line);
  // The rows above that pass -o name this same file, so it also shows that none of them left a
  // picture behind.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace view3d_tool_test
