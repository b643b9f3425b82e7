// The casters and views the scene matrix leaves out: alpha-tested ("(sprite)") cards,
// mirrored instances (a negative scale, mixed signs, and 0), models without bones drawn
// as skinned instances, and views 1 to 3 pixels across; under every shadow mode and map
// type, render modes 2 and 3, every skinning path and lesser devices. Each frame is held
// against a twin that must draw the same picture another way, worked out here:
// - an alpha-tested card casts and receives shadows like a card of its opaque part;
// - a mirrored closed model draws like its mirror image drawn unmirrored (only its
//   outward faces are written, so a wrong cull mode shows its inside);
// - a model without bones draws in its bind pose on every skinning path (CPU, pool,
//   card), as the static model does where the shadows are the meshes' own;
// - a model scaled to 0 draws nothing and casts nothing;
// - a thin view draws, and its shadows only darken what it shows, to about half;
// - no frame fails, reports an engine message or leaves an OpenGL error.
// The issue's reproductions come first, as view3d's command lines.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/camera.h"
#include "tests/support/test_support.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tests/tools/view3d_test_support.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/pol_writer.h"

namespace view3d_matrix_casters {
namespace {

namespace fs = std::filesystem;
using common::Vec3;
using namespace view3d_shadow_fixture;
using namespace view3d_test_support;

// ---- The game folder ---------------------------------------------------------------

const Vec3 kLight{0.5f, -1.0f, -0.7f};
constexpr float kPlaneHalf = 4.0f;
// The card stands square to z, its left half opaque, the right half cut out.
constexpr float kCardLeft = -1.2f, kCardCut = 0.0f, kCardRight = 1.2f;
constexpr float kCardBottom = 0.3f, kCardTop = 1.5f;
const Vec3 kCardAt{0.0f, 0.0f, -1.8f};
// What the casters and the mirrored model stand on: a unit above the plane.
const Vec3 kCasterAt{0.0f, 0.8f, 0.0f};

// A quad written with one winding only: the one the engine draws facing `outward`.
// (The file lists corners the other way round from the engine's front faces.)
void AddOneSidedQuad(tools::PolWriterMesh& mesh, const Vec3 c[4], const Vec3& outward,
                     int32_t bone) {
  const Vec3 turn =
      common::CrossProduct3(common::Subtract3(c[1], c[0]), common::Subtract3(c[2], c[0]));
  const uint32_t forward[2][3] = {{0, 1, 2}, {0, 2, 3}};
  const uint32_t backward[2][3] = {{0, 2, 1}, {0, 3, 2}};
  AddQuadTriangles(mesh, c, outward, bone,
                   common::DotProduct3(turn, outward) > 0.0f ? backward : forward);
}

// The closed box [lo, hi], outward faces only, every corner taken through `mirror`
// (a sign per axis): the mirror image keeps its faces outward and each corner its
// texture coordinates.
void AddClosedBox(tools::PolWriterMesh& mesh, const Vec3& lo, const Vec3& hi, const Vec3& mirror,
                  int32_t bone) {
  const float l = lo.x, r = hi.x, b = lo.y, t = hi.y, n = lo.z, f = hi.z;
  const Vec3 faces[6][4] = {
      {{l, t, n}, {r, t, n}, {r, t, f}, {l, t, f}}, {{l, b, n}, {r, b, n}, {r, b, f}, {l, b, f}},
      {{l, b, n}, {r, b, n}, {r, t, n}, {l, t, n}}, {{l, b, f}, {r, b, f}, {r, t, f}, {l, t, f}},
      {{l, b, n}, {l, b, f}, {l, t, f}, {l, t, n}}, {{r, b, n}, {r, b, f}, {r, t, f}, {r, t, n}}};
  const Vec3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
  const auto flip = [&mirror](const Vec3& p) {
    return Vec3{p.x * mirror.x, p.y * mirror.y, p.z * mirror.z};
  };
  for (int k = 0; k < 6; ++k) {
    Vec3 c[4];
    for (int i = 0; i < 4; ++i) c[i] = flip(faces[k][i]);
    AddOneSidedQuad(mesh, c, flip(normals[k]), bone);
  }
}

// A closed model with no symmetry: a cube with a bar out of its +x side, off centre.
void AddLShape(tools::PolWriterMesh& mesh, const Vec3& mirror, int32_t bone) {
  AddClosedBox(mesh, {-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}, mirror, bone);
  AddClosedBox(mesh, {0.3f, 0.05f, -0.35f}, {0.9f, 0.3f, -0.1f}, mirror, bone);
}

// A card square to z over [left, right] x [bottom, top], both windings; its texture
// runs over u 0 to `uRight`.
void AddCard(tools::PolWriterModel& model, float left, float right, float uRight, int32_t bone) {
  tools::PolWriterMesh& mesh = OnlyMesh(model);
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {uRight, 0.0f}, {uRight, 1.0f}, {0.0f, 1.0f}};
  const Vec3 c[4] = {
      {left, kCardTop, 0}, {right, kCardTop, 0}, {right, kCardBottom, 0}, {left, kCardBottom, 0}};
  AddQuad(mesh, c, {0, 0, -1}, bone);
}

// A triangle of no area along the card's right edge: it draws and casts nothing, but
// gives the card of the opaque half the whole card's bounds, so that a shadow map
// fitted round the casters is fitted alike for both.
void AddSliver(tools::PolWriterModel& model, float x, int32_t bone) {
  tools::PolWriterMesh& mesh = OnlyMesh(model);
  const Vec3 c[4] = {{x, kCardTop, 0}, {x, kCardTop, 0}, {x, kCardBottom, 0}, {x, kCardBottom, 0}};
  AddQuad(mesh, c, {0, 0, -1}, bone);
}

void WriteGame(const testsupport::TempFolder& game) {
  const fs::path root = game.path();
  CopyShaders(game);
  WriteTexture(root / "plane/grey.png", 4, 4, Solid(200, 200, 200));
  WriteTexture(root / "cube/blue.png", 4, 4, Solid(230, 100, 60));
  WriteTexture(root / "ocube/blue.png", 4, 4, Solid(230, 100, 60));
  // Four quadrants of four colours: a face seen from inside shows other quadrants.
  const auto quadrants = [](int32_t x, int32_t y) {
    static const std::array<uint8_t, 4> colours[4] = {
        {60, 60, 230, 255}, {60, 200, 60, 255}, {230, 120, 60, 255}, {230, 230, 230, 255}};
    return colours[(x < 8 ? 0 : 1) + (y < 8 ? 0 : 2)];
  };
  // The card's texture: opaque on its left half, cut out on its right (the same
  // green, so filtering across the cut changes only alpha).
  const auto leaf = [](int32_t x, int32_t) {
    return std::array<uint8_t, 4>{40, 220, 70, static_cast<uint8_t>(x < 8 ? 255 : 0)};
  };
  for (const char* folder : {"lshape", "lshape_x", "lshape_m", "lshape_b", "lshape_bx"}) {
    WriteTexture(root / folder / "quads.png", 16, 16, quadrants);
  }
  for (const char* folder : {"card", "half", "scard", "shalf"}) {
    WriteTexture(root / folder / "leaf.png", 16, 16, leaf);
  }

  tools::PolWriterModel plane = ModelOf("plane", "grey", "grey.png");
  AddGround(OnlyMesh(plane), kPlaneHalf, -1);
  WriteModel(game, "plane", plane);
  tools::PolWriterModel cube = ModelOf("cube", "blue", "blue.png");
  AddBox(OnlyMesh(cube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
  WriteModel(game, "cube", cube);
  tools::PolWriterModel ocube = ModelOf("ocube", "blue", "blue.png");
  AddClosedBox(OnlyMesh(ocube), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, -1);
  WriteModel(game, "ocube", ocube);

  // The closed model, its mirror images through the origin and in x, and the same
  // on one bone at the origin.
  const struct {
    const char* name;
    Vec3 mirror;
    int32_t bone;
  } shapes[] = {{"lshape", {1, 1, 1}, -1},
                {"lshape_x", {-1, -1, -1}, -1},
                {"lshape_m", {-1, 1, 1}, -1},
                {"lshape_b", {1, 1, 1}, 1},
                {"lshape_bx", {-1, -1, -1}, 1}};
  for (const auto& shape : shapes) {
    tools::PolWriterModel model = ModelOf("shape", "quads", "quads.png");
    AddLShape(OnlyMesh(model), shape.mirror, shape.bone);
    if (shape.bone >= 0) model.bones = {{"root", 1, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f}};
    WriteModel(game, shape.name, model);
  }

  // The card and the card of its opaque part, static and without bones.
  tools::PolWriterModel card = ModelOf("card", "leaf(sprite)", "leaf.png");
  AddCard(card, kCardLeft, kCardRight, 1.0f, -1);
  WriteModel(game, "card", card);
  WriteModel(game, "scard", card);
  tools::PolWriterModel half = ModelOf("half", "leaf", "leaf.png");
  AddCard(half, kCardLeft, kCardCut, 0.5f, -1);
  AddSliver(half, kCardRight, -1);
  WriteModel(game, "half", half);
  WriteModel(game, "shalf", half);
}

// ---- Drawing ----------------------------------------------------------------------

// view3d's options from its command line (without --game and -o).
tools::View3dOptions Parse(const std::string& game, std::vector<std::string> args) {
  args.insert(args.begin(), {"view3d", "--game", game, "-o", "unused.png"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  tools::View3dOptions o;
  EXPECT_EQ(tools::ParseView3dOptions(static_cast<int>(argv.size()), argv.data(), o), 0);
  return o;
}

// The issue's view: --size 320,240 --clear FFFF00FF --projection 0.5,50,60
// --camera -1.5,3.2,-4.2,-15,-33, with the light of the scene matrix.
std::vector<std::string> IssueView(int32_t width = 320, int32_t height = 240) {
  return {"--size",
          std::to_string(width) + "," + std::to_string(height),
          "--clear",
          "FFFF00FF",
          "--projection",
          "0.5,50,60",
          "--camera",
          "-1.5,3.2,-4.2,-15,-33",
          "--shadow-light-dir",
          "0.5,-1,-0.7",
          "--shadow-map-level",
          "3",
          "--shadow-bias",
          "0.004"};
}

harroengine::CCamera IssueCamera() {
  harroengine::CCamera camera;
  camera.position = {-1.5f, 3.2f, -4.2f};
  camera.heading = harroengine::WrapAngle360(-15.0f);
  camera.pitch = harroengine::WrapAngle360(-33.0f);
  return camera;
}

std::string At(const Vec3& p) {
  return "@" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
}

// A silhouette drawn through a mirror rounds its edge pixels by the other winding's
// fill rule: one frame in a thousand pixels may differ there.
int StrayPixels(const Frame& f) {
  return std::max(4, f.width * f.height / 1000);
}

// The clear colour FFFF00FF, blue first.
const std::array<int, 3> kClearBgr{255, 0, 255};

class View3dCastersTest : public View3dSceneTest {
 protected:
  void SetUp() override {
    View3dSceneTest::SetUp();
    WriteGame(game_);
  }

  std::string Game() const { return game_.path().string(); }

  // Draws one frame of `o` (on a scene made anew when the device differs); the exit
  // code, the frame and no engine message or GL error.
  int Draw(const tools::View3dOptions& o, Frame& frame) {
    const bool sameDevice = scene_ != nullptr &&
                            limits_.shaderModel == o.deviceLimits.shaderModel &&
                            limits_.floatTargets == o.deviceLimits.floatTargets;
    if (!sameDevice) limits_ = o.deviceLimits;
    return DrawScene(o, !sameDevice, frame);
  }

  Frame DrawOk(const tools::View3dOptions& o) {
    Frame frame;
    EXPECT_EQ(Draw(o, frame), 0);
    return frame;
  }

  tools::View3dDeviceLimits limits_;
};

// ---- Where a card's edges and shadow lie on screen ----------------------------------

float DistanceToSegment(const Point2& p, const Point2& a, const Point2& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length2 = dx * dx + dy * dy;
  float t = length2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Pixels near the card's outline and cut, and near their shadows on the plane: where
// an alpha-tested edge and a geometric one may round apart by a pixel, and the
// shadow frame's blur spreads that.
class CardEdges {
 public:
  CardEdges(const ViewRays& rays, float band) : band_(band) {
    const float z = kCardAt.z;
    const Vec3 corners[] = {{kCardLeft, kCardTop, z},   {kCardCut, kCardTop, z},
                            {kCardRight, kCardTop, z},  {kCardRight, kCardBottom, z},
                            {kCardCut, kCardBottom, z}, {kCardLeft, kCardBottom, z}};
    const int edges[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 4}};
    for (const auto& e : edges) {
      const Vec3 a = corners[e[0]], b = corners[e[1]];
      segments_.push_back({rays.Screen(a), rays.Screen(b)});
      const Point2 ga = OnGround(a, kLight), gb = OnGround(b, kLight);
      segments_.push_back({rays.Screen({ga.x, 0.0f, ga.y}), rays.Screen({gb.x, 0.0f, gb.y})});
    }
  }
  bool Near(int32_t x, int32_t y) const {
    const Point2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
    for (const auto& [a, b] : segments_) {
      if (DistanceToSegment(p, a, b) < band_) return true;
    }
    return false;
  }

 private:
  float band_;
  std::vector<std::pair<Point2, Point2>> segments_;
};

// ---- The issue's reproductions --------------------------------------------------------

// A card of leaf(sprite), opaque on its left half, over the plane beside a casting
// cube, casting too: it shadows, and lets the cube's shadow show through its cut-out
// half, like the card of its opaque half.
TEST_F(View3dCastersTest, AlphaTestedCardShadowsLikeItsOpaquePart) {
  const ViewRays rays(IssueCamera(), 320, 240, 0.5f, 50.0f, 60.0f);
  for (const char* mode : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("shadow mode ") + mode);
    // Mode 1's shadow frame is half the view's size: its blur reaches further.
    const CardEdges edges(rays, mode[0] == '1' ? 6.0f : 4.0f);
    std::vector<std::string> args = IssueView();
    args.insert(args.end(), {"--shadow-mode", mode, "--cast", "1", "--cast", "2", "plane",
                             "cube" + At(kCasterAt)});
    std::vector<std::string> sprite = args, twin = args;
    sprite.push_back("card" + At(kCardAt));
    twin.push_back("half" + At(kCardAt));
    const Frame a = DrawOk(Parse(Game(), sprite));
    const Frame b = DrawOk(Parse(Game(), twin));
    const Apart apart = Compare(a, b, 6, [&](int32_t x, int32_t y) { return !edges.Near(x, y); });
    EXPECT_LE(apart.pixels, StrayPixels(a)) << apart.first;
  }
}

// A closed cube of outward faces only draws like the cube of both windings, at scale 1
// and mirrored.
TEST_F(View3dCastersTest, MirroredOneSidedCubeDrawsLikeTheTwoSidedOne) {
  for (const char* scale : {"1", "-1", "-1,1,1", "1,-1,1", "1,1,-1", "-1,-1,1"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    std::vector<std::string> args = IssueView();
    args.insert(args.end(), {"--scale", scale});
    std::vector<std::string> one = args, both = args;
    one.push_back("ocube");
    both.push_back("cube");
    const Frame a = DrawOk(Parse(Game(), one));
    const Frame b = DrawOk(Parse(Game(), both));
    EXPECT_GT(Drawn(a, kClearBgr), 1000);
    const Apart apart = Compare(a, b, 8);
    EXPECT_LE(apart.pixels, StrayPixels(a)) << apart.first;
  }
}

// Shadow mode 1 halves the view for its shadow frame: a view 1 pixel high still draws.
TEST_F(View3dCastersTest, HalfSizeShadowFrameOfAThinViewHasATexel) {
  for (const char* size : {"2,1", "1,2", "1,1", "3,1"}) {
    SCOPED_TRACE(size);
    std::vector<std::string> args = IssueView();
    args[1] = size;
    args.insert(args.end(), {"--shadow-mode", "1", "--cast", "1", "plane", "cube" + At(kCasterAt)});
    Frame frame;
    EXPECT_EQ(Draw(Parse(Game(), args), frame), 0);
  }
}

// A model without bones as a skinned instance: in its bind pose on every skinning
// path, where the static model is; and, casting, fitted like the static model.
TEST_F(View3dCastersTest, BonelessSkinnedModelDrawsOnEverySkinningPath) {
  std::vector<std::string> args = IssueView();
  args.insert(args.end(), {"--shadow-mode", "3", "--shadow-map-type", "0", "--cast", "1", "plane",
                           "lshape" + At(kCasterAt)});
  const Frame still = DrawOk(Parse(Game(), args));
  ASSERT_GT(Drawn(still, kClearBgr), 10000);
  for (const char* blend : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("vertex blend ") + blend);
    std::vector<std::string> skinned = args;
    skinned.insert(skinned.end(), {"--instance-type", "1,2", "--vertex-blend", blend});
    const Frame frame = DrawOk(Parse(Game(), skinned));
    std::string where;
    EXPECT_LE(MostApart(frame, still, &where), 3) << where;
  }
}

// ---- The matrix ----------------------------------------------------------------------

// What stands over the plane in a case, and its twin:
// - card: a casting cube and the alpha-tested card, casting; twin: the card of its
//   opaque part (skinned card: both skinned, without bones);
// - mirror: the closed model at scale -1, casting; twin: its mirror image at scale 1
//   (mirror x: scale (-1, 1, 1); skinned mirror: on one bone; boneless mirror: skinned
//   without bones, (-1, 1, 1));
// - boneless: the closed model skinned without bones; twin: the static model where
//   shadows are meshes (shadow modes 0 and 3), else the same on another skinning path;
// - flat: the closed model at scale 0, casting; twin: the plane alone;
// - thin: the casting cube in a view 1 to 3 pixels across; twin: the same without
//   shadows.
enum Kind {
  kCard,
  kSkinnedCard,
  kMirror,
  kMirrorX,
  kSkinnedMirror,
  kBonelessMirror,
  kBoneless,
  kFlat,
  kThin,
  kKinds
};
const char* const kKindNames[kKinds] = {"card",     "skinned card",   "mirror",
                                        "mirror x", "skinned mirror", "boneless mirror",
                                        "boneless", "flat",           "thin"};
enum Device { kFull, kModel2, kModel1, kNoFloat, kDevices };
const char* const kDeviceNames[kDevices] = {"full", "shader model 2", "no shader model",
                                            "no float targets"};

bool Skinned(Kind k) {
  return k == kSkinnedCard || k == kSkinnedMirror || k == kBonelessMirror || k == kBoneless;
}

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

struct Case {
  Kind kind;
  int32_t shadowMode;
  int32_t mapType;
  int32_t renderMode;
  int32_t blend;
  Device device = kFull;
  int32_t width = kWidth;
  int32_t height = kHeight;
  bool dof = false;
  bool ssao = false;

  auto Tie() const {
    return std::tie(kind, shadowMode, mapType, renderMode, blend, device, width, height, dof, ssao);
  }
  bool operator<(const Case& o) const { return Tie() < o.Tie(); }
  bool operator==(const Case& o) const { return Tie() == o.Tie(); }
};

std::string Describe(const Case& c) {
  return std::string(kKindNames[c.kind]) + ", shadow mode " + std::to_string(c.shadowMode) +
         ", map type " + std::to_string(c.mapType) + ", render mode " +
         std::to_string(c.renderMode) + ", vertex blend " + std::to_string(c.blend) + ", " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + (c.dof ? ", DOF" : "") +
         (c.ssao ? ", SSAO" : "") + ", " + kDeviceNames[c.device];
}

// Every shadow mode with every map type it has, and none.
constexpr int32_t kShadowSettings[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};

// Views 1 to 3 pixels across, and one pixel by 4096.
constexpr int32_t kThinSizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2},    {3, 1},
                                     {1, 3}, {3, 2}, {3, 3}, {4096, 1}, {1, 4096}};

// Every kind with every shadow setting; render modes 2 and 3 and the vertex blend
// modes spread so that every pair of kind, setting, render mode and blend mode meets;
// lesser devices on a few of each kind; thin views of every size with every shadow
// mode, and with depth of field and occlusion.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int k = 0; k < kThin; ++k) {
    const auto kind = static_cast<Kind>(k);
    for (int i = 0; i < static_cast<int>(std::size(kShadowSettings)); ++i) {
      const int32_t blend = Skinned(kind) ? (k + i) % 3 : 0;
      cases.push_back({kind, kShadowSettings[i][0], kShadowSettings[i][1], 2 + (k + i) % 2, blend});
    }
    cases.push_back({kind, 3, 1, 3, k % 3, kModel2});
    cases.push_back({kind, 2, 0, 2, (k + 1) % 3, kNoFloat});
    cases.push_back({kind, 1, 0, 2, (k + 2) % 3, kModel1});
  }
  // The view's size reaches the shadow frame (half of it in mode 1), not the maps:
  // each size takes every mode, the map types in turn.
  int n = 0;
  for (const auto& size : kThinSizes) {
    for (int32_t mode = 0; mode <= 3; ++mode, ++n) {
      cases.push_back({kThin, mode, mode == 0 ? 0 : n % 2, 2 + n % 2, 0, kFull, size[0], size[1]});
    }
    cases.push_back({kThin, 1, 0, 2, 0, kFull, size[0], size[1], true, false});
    cases.push_back({kThin, 2, 1, 3, 0, kFull, size[0], size[1], false, true});
  }
  cases.push_back({kThin, 1, 0, 3, 0, kModel2, 2, 1, true, true});
  cases.push_back({kThin, 3, 1, 2, 0, kNoFloat, 1, 2, true, true});
  return cases;
}

// What the renderer makes of a case on the full device: a mode the device cannot
// draw falls back, and what needs it goes.
Case FullDeviceCase(const Case& c) {
  const bool model2 = c.device != kModel1, model3 = c.device == kFull || c.device == kNoFloat;
  const bool floats = c.device != kNoFloat;
  Case f = c;
  f.device = kFull;
  if (c.renderMode == 3) f.renderMode = model3 ? 3 : model2 ? 2 : 1;
  if (c.renderMode == 2) f.renderMode = model2 ? 2 : 1;
  if (f.renderMode < 2 || !floats) f.shadowMode = f.mapType = 0;
  f.dof = c.dof && f.renderMode > 1 && floats;
  f.ssao = c.ssao && f.renderMode > 1 && model3 && floats;
  return f;
}

// The view3d command line of a case, or of its twin.
std::vector<std::string> CaseArgs(const Case& c, bool twin) {
  std::vector<std::string> a = IssueView(c.width, c.height);
  Case s = c;
  if (twin && c.kind == kThin) s.shadowMode = s.mapType = 0;
  // Where a skinned model's shadow is a blob, another skinning path is the twin of a
  // boneless one and of a mirrored one: the blob sits a unit up in the model's own
  // space, which the mirror turns over with the model.
  const bool blob = (s.shadowMode == 1 || s.shadowMode == 2) &&
                    (c.kind == kBoneless || c.kind == kSkinnedMirror || c.kind == kBonelessMirror);
  if (twin && blob) s.blend = c.blend == 2 ? 0 : 2;
  twin = twin && (c.kind == kBoneless || !blob);
  a.insert(a.end(), {"--shadow-mode", std::to_string(s.shadowMode), "--shadow-map-type",
                     std::to_string(s.mapType), "--render-mode", std::to_string(s.renderMode),
                     "--vertex-blend", std::to_string(s.blend)});
  if (c.device == kModel2) a.insert(a.end(), {"--shader-model", "2"});
  if (c.device == kModel1) a.insert(a.end(), {"--shader-model", "1"});
  if (c.device == kNoFloat) a.push_back("--no-float-targets");
  if (c.dof) a.insert(a.end(), {"--dof", "6,2.8,35"});
  if (c.ssao) a.push_back("--ssao");
  a.push_back("plane");
  const std::string caster = At(kCasterAt);
  const std::string card = At(kCardAt);
  switch (c.kind) {
    case kCard:
    case kSkinnedCard: {
      const bool skinned = c.kind == kSkinnedCard;
      a.insert(a.end(), {"cube" + caster, "--cast", "1", "--cast", "2"});
      a.push_back((twin ? (skinned ? "shalf" : "half") : (skinned ? "scard" : "card")) + card);
      if (skinned) a.insert(a.end(), {"--instance-type", "2,2"});
      break;
    }
    case kMirror:
      a.insert(a.end(), {twin ? "lshape_x" + caster : "lshape" + caster, "--cast", "1"});
      if (!twin) a.insert(a.end(), {"--instance-scale", "1,-1"});
      break;
    case kMirrorX:
      a.insert(a.end(), {twin ? "lshape_m" + caster : "lshape" + caster, "--cast", "1"});
      if (!twin) a.insert(a.end(), {"--instance-scale", "1,-1,1,1"});
      break;
    case kSkinnedMirror:
      a.insert(a.end(), {twin ? "lshape_bx" + caster : "lshape_b" + caster, "--cast", "1",
                         "--instance-type", "1,2"});
      if (!twin) a.insert(a.end(), {"--instance-scale", "1,-1"});
      break;
    case kBonelessMirror:
      a.insert(a.end(), {twin ? "lshape_m" + caster : "lshape" + caster, "--cast", "1",
                         "--instance-type", "1,2"});
      if (!twin) a.insert(a.end(), {"--instance-scale", "1,-1,1,1"});
      break;
    case kBoneless:
      a.insert(a.end(), {"lshape" + caster, "--cast", "1"});
      if (!twin || blob) a.insert(a.end(), {"--instance-type", "1,2"});
      break;
    case kFlat:
      if (!twin) a.insert(a.end(), {"lshape" + caster, "--cast", "1", "--instance-scale", "1,0"});
      break;
    case kThin:
      a.insert(a.end(), {"cube" + caster, "--cast", "1"});
      break;
    default:
      break;
  }
  return a;
}

// Whether the ray of pixel (x, y) of a w x h view meets the plane well inside its
// edge. Direct3D 9 puts pixel (x, y) at the view's (x, y), not at its middle: a view one
// pixel wide looks along its frustum's left edge.
bool SeesPlane(int32_t w, int32_t h, int32_t x, int32_t y) {
  harroengine::CProjection projection;
  projection.Set(w, h, 0.5f, 50.0f, 60.0f);
  common::Matrix4 viewProjection = harroengine::BuildCameraViewMatrix(IssueCamera());
  common::MultiplyMatrix4x4InPlace(viewProjection, projection.matrix);
  const common::Matrix4 toWorld = common::MatrixInverse(viewProjection);
  const float cx = -1.0f + 2.0f * static_cast<float>(x) / static_cast<float>(w);
  const float cy = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(h);
  const Vec3 from = common::TransformCoord(toWorld, {cx, cy, 0.0f});
  const Vec3 to = common::TransformCoord(toWorld, {cx, cy, 1.0f});
  const Vec3 d = common::Subtract3(to, from);
  if (d.y >= 0.0f) return false;
  const float t = -from.y / d.y;
  if (t > 1.0f) return false;  // past the far clip
  constexpr float kInside = kPlaneHalf - 0.1f;
  return std::fabs(from.x + t * d.x) < kInside && std::fabs(from.z + t * d.z) < kInside;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

// Only darker, and by no more than a full shadow: each channel of `shaded` between
// about (1 - 0.498) of `plain`'s and `plain`'s.
Apart ShadeOnly(const Frame& shaded, const Frame& plain) {
  Apart apart;
  if (shaded.bgr.size() != plain.bgr.size()) return {1 << 30, 256, "sizes differ"};
  for (int32_t y = 0; y < plain.height; ++y) {
    for (int32_t x = 0; x < plain.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int before = plain.At(x, y, c), after = shaded.At(x, y, c);
        if (after <= before + 3 && after >= before * 0.45 - 3) continue;
        if (apart.pixels++ == 0) {
          apart.first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        std::to_string(before) + " became " + std::to_string(after);
        }
        break;
      }
    }
  }
  return apart;
}

class View3dCastersMatrixTest : public View3dCastersTest {
 protected:
  const Frame* FrameOf(const std::vector<std::string>& args) {
    const std::string key = Joined(args);
    auto found = frames_.find(key);
    if (found != frames_.end()) return &found->second;
    Frame frame;
    if (Draw(Parse(Game(), args), frame) != 0) {
      ADD_FAILURE() << "no frame of " << key;
      return nullptr;
    }
    return &frames_.emplace(key, std::move(frame)).first->second;
  }

  // The case against its twin, on the full device.
  void CheckTwin(const Case& c, const Frame& frame) {
    SCOPED_TRACE(Describe(c));
    if (c.renderMode < 2) {
      // No instance shaders: nothing draws, whatever the scene holds.
      EXPECT_EQ(Drawn(frame, kClearBgr), 0);
      return;
    }
    const Frame* twin = FrameOf(CaseArgs(c, true));
    if (twin == nullptr) return;
    Apart apart;
    int allowed = StrayPixels(frame);
    switch (c.kind) {
      case kCard:
      case kSkinnedCard: {
        const ViewRays rays(IssueCamera(), c.width, c.height, 0.5f, 50.0f, 60.0f);
        const CardEdges edges(rays, c.shadowMode == 1 || c.dof ? 4.0f : 3.0f);
        apart = Compare(frame, *twin, 6, [&](int32_t x, int32_t y) { return !edges.Near(x, y); });
        break;
      }
      case kFlat:
        allowed = 0;
        apart = Compare(frame, *twin, 2);
        break;
      case kThin: {
        allowed = 0;
        apart = ShadeOnly(frame, *twin);
        // Where a pixel's ray meets the plane, something is drawn.
        int plane = 0, clear = 0;
        for (int32_t y = 0; y < c.height; ++y) {
          for (int32_t x = 0; x < c.width; ++x) {
            if (!SeesPlane(c.width, c.height, x, y)) continue;
            ++plane;
            clear += IsColour(frame, x, y, kClearBgr, 0) ? 1 : 0;
          }
        }
        EXPECT_EQ(clear, 0) << "of " << plane << " pixels over the plane";
        break;
      }
      default:
        apart = Compare(frame, *twin, 8);
        break;
    }
    EXPECT_LE(apart.pixels, allowed) << apart.first;
    if (c.kind != kThin && c.kind != kFlat) {
      EXPECT_GT(Drawn(frame, kClearBgr), c.width * c.height / 3);
    }
  }

  std::map<std::string, Frame> frames_;
};

TEST_F(View3dCastersMatrixTest, EveryCaseDrawsLikeItsTwin) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Case> cases = Cases();
  // Full-device cases first, lesser devices by device: each device is one scene. The
  // shadow maps are made again whenever shadows come back or the split count changes,
  // so frames of one map type follow each other, and the twins (some shadowless) are
  // drawn first, in the same order.
  std::vector<Case> order = cases;
  std::stable_sort(order.begin(), order.end(), [](const Case& a, const Case& b) {
    return std::tuple(a.device, a.shadowMode != 0, a.mapType) <
           std::tuple(b.device, b.shadowMode != 0, b.mapType);
  });
  // The frames lesser devices are held against too: the device stays while they draw.
  for (const Case& c : order) {
    const Case f = FullDeviceCase(c);
    if (f.renderMode >= 2) FrameOf(CaseArgs(f, true));
    if (c.device != kFull) FrameOf(CaseArgs(f, false));
  }
  for (const Case& c : order) {
    SCOPED_TRACE(Describe(c));
    if (c.device == kFull) {
      const Frame* frame = FrameOf(CaseArgs(c, false));
      if (frame != nullptr) CheckTwin(c, *frame);
      continue;
    }
    // A lesser device draws the very picture of the case it falls back to.
    Frame frame;
    if (Draw(Parse(Game(), CaseArgs(c, false)), frame) != 0) {
      ADD_FAILURE() << "no frame";
      continue;
    }
    const Case fallen = FullDeviceCase(c);
    const Frame* full = FrameOf(CaseArgs(fallen, false));
    if (full != nullptr) {
      std::string where;
      EXPECT_EQ(MostApart(frame, *full, &where), 0) << where;
      CheckTwin(fallen, *full);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("cases", static_cast<int>(cases.size()));
  RecordProperty("frames", drawn_);
  std::printf("%zu cases, %d frames in %.1f s\n", cases.size(), drawn_, seconds);
}

// The scale's bad values: no axis, mixed signs, NaN-free but degenerate.
TEST_F(View3dCastersTest, DegenerateScalesDrawWithoutFailing) {
  for (const char* scale : {"0", "0,1,1", "1,0,1", "-1,1,1", "-1,-1,-1", "1e-20", "1e20"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    std::vector<std::string> args = IssueView(160, 120);
    args.insert(args.end(), {"--shadow-mode", "3", "--cast", "1", "--instance-scale",
                             std::string("1,") + scale, "plane", "lshape" + At(kCasterAt)});
    Frame frame;
    EXPECT_EQ(Draw(Parse(Game(), args), frame), 0);
  }
}

}  // namespace
}  // namespace view3d_matrix_casters

namespace view3d_matrix_casters {
namespace {

// --scale and --instance-scale take one number or three; anything else, or a NAME
// that is not there, is a usage error.
TEST(View3dScaleOptionsTest, ScalesAreOneNumberOrThree) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    Vec3 first, second;  // the two NAMEs' scales
  };
  const Case cases[] = {
      {{"--scale", "2"}, true, {2, 2, 2}, {2, 2, 2}},
      {{"--scale", "-1,1,0.5"}, true, {-1, 1, 0.5f}, {-1, 1, 0.5f}},
      {{"--instance-scale", "1,-1"}, true, {1, 1, 1}, {-1, -1, -1}},
      {{"--scale", "3", "--instance-scale", "0,0,1,-2"}, true, {0, 1, -2}, {3, 3, 3}},
      {{"--scale", "1,2"}, false, {}, {}},
      {{"--scale", "1,2,3,4"}, false, {}, {}},
      {{"--scale", "nan,1,1"}, false, {}, {}},
      {{"--instance-scale", "2,1"}, false, {}, {}},
      {{"--instance-scale", "-1,1"}, false, {}, {}},
      {{"--instance-scale", "1"}, false, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"view3d", "-o", "x.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"a", "b"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    tools::View3dOptions o;
    testing::internal::CaptureStderr();
    const int rc = tools::ParseView3dOptions(static_cast<int>(argv.size()), argv.data(), o);
    const std::string said = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(rc == 0, c.accepted) << said;
    if (rc != 0 || !c.accepted) continue;
    for (size_t k = 0; k < 2; ++k) {
      const Vec3& got = o.ScaleOf(k);
      const Vec3& want = k == 0 ? c.first : c.second;
      EXPECT_EQ(std::vector<float>({got.x, got.y, got.z}),
                std::vector<float>({want.x, want.y, want.z}))
          << k;
    }
  }
}

}  // namespace
}  // namespace view3d_matrix_casters
