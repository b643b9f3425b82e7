// Every instance type (1, 2, 3, 8, 9, alone and mixed) under every draw setting
// (shadow modes 0-3 with map types 0 and 1, render modes 1-3, vertex blend modes
// 0-2, depth of field and ambient occlusion on and off, a background CG layer or
// none, the casters in the middle of the frame or at its edge) on llvmpipe and on
// devices that answer like lesser cards, one process, one table of cases. The table
// covers every pair of settings, and every instance kind with every shadow mode and
// map type while shadows are drawn; the test checks that first. Each frame is held
// against what the settings say, worked out here:
// - the renderer falls back as the device demands (render mode, shadows, Z map,
//   depth of field, occlusion), and a lesser device draws the very picture the full
//   one draws with the settings it fell back to;
// - casters darken the ground inside their footprint (the light through the caster's
//   corners, or a skinned caster's blob disc in shadow modes 1 and 2) to about
//   (1 - 0.498) of the same frame without shadows, and nothing outside it; what
//   receives nothing stays as it was;
// - each kind shows where it stands (the skinned arm posed by its motion, not where
//   its bind pose has it, whatever the skinning); below render mode 2 nothing draws
//   but the background layer;
// - ambient occlusion changes nothing farther from the models than its samples
//   reach (bare ground anywhere, the frame's edges included, what is not ground) and
//   darkens the ground under the box floating 0.3 over it;
// - depth of field that spreads nothing (g = 0) draws the frame without it, pixel
//   for pixel, over the background layer and over what lies behind the view;
// - no frame fails, reports an engine message or leaves an OpenGL error.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/camera.h"
#include "engine3d/core/renderer.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tests/tools/view3d_test_support.h"
#include "tools/view3d_scene.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace view3d_matrix_test {
namespace {

namespace fs = std::filesystem;
using common::Vec3;
using namespace view3d_shadow_fixture;
using namespace view3d_test_support;

// ---- The scenes ------------------------------------------------------------------

// What stands in a case's scene. Static and skinned: a ground and a caster of that
// type; the mixes: every type, the ground static and the caster skinned or the
// other way round.
enum Kind { kStatic, kSkinned, kBillboard, kEffect, kLines, kMixStatic, kMixSkinned, kKinds };
const char* const kKindNames[kKinds] = {
    "static", "skinned", "billboard", "effect", "lines", "static ground mix", "skinned ground mix"};
// The device as the engine sees it.
enum Device { kFull, kModel2, kModel1, kNoFloat, kDevices };
const char* const kDeviceNames[kDevices] = {"full", "shader model 2", "no shader model",
                                            "no float targets"};

bool HasGround(Kind k) {
  return k == kStatic || k == kSkinned || k == kMixStatic || k == kMixSkinned;
}
bool SkinnedGround(Kind k) {
  return k == kSkinned || k == kMixSkinned;
}
bool SkinnedCaster(Kind k) {
  return k == kSkinned || k == kMixStatic;
}
bool IsMix(Kind k) {
  return k == kMixStatic || k == kMixSkinned;
}
bool HasBillboard(Kind k) {
  return k == kBillboard || IsMix(k);
}
bool HasEffect(Kind k) {
  return k == kEffect || IsMix(k);
}
bool HasLines(Kind k) {
  return k == kLines || IsMix(k);
}

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr float kGroundHalf = 3.0f;
const Vec3 kLight{0.5f, -1.0f, -0.7f};
// The host's target before the view draws: neither black nor any kind's colour.
constexpr uint32_t kClear = 0xFF304050u;
// Two views of the scene: the casters in the middle of the frame, or turned to its
// left edge and half out of it, where occlusion's samples and the blurs run off (the
// billboard then stands at the top edge, the effect out of the frame).
struct ViewPose {
  Vec3 at;
  float heading, pitch;
};
const ViewPose kViews[2] = {{{-1.5f, 3.2f, -4.2f}, -15.0f, -33.0f},
                            {{-1.5f, 3.2f, -4.2f}, -56.0f, -33.0f}};
constexpr float kNear = 0.5f, kFar = 50.0f, kFieldOfView = 60.0f;
// The background layer "sky": a picture over the top of the view, where the ground
// is not.
constexpr int32_t kSkyHeight = 48;

// The static caster: a box of 0.8 a side floating 0.3 over the ground at (0, 0.7, 0).
const Vec3 kBoxAt{0.0f, 0.7f, 0.0f};
const Box kBox{{-0.4f, 0.3f, -0.4f}, {0.4f, 1.1f, 0.4f}};
// The skinned caster at the origin: a base on bone "base" and an arm on bone "arm",
// which the motion turns half a turn about y round its joint (0, 1, 0), so the arm
// that the bind pose puts along +x points along -x.
const Box kBase{{-0.3f, 0.5f, -0.3f}, {0.3f, 1.1f, 0.3f}};
const Box kBindArm{{0.3f, 0.85f, -0.15f}, {1.1f, 1.15f, 0.15f}};
const Box kPosedArm{{-1.1f, 0.85f, -0.15f}, {-0.3f, 1.15f, 0.15f}};
// Bones: base, arm, and two more that only span the posed model, so that its bone
// sphere (the shadow map's fit for map type 0) holds all of it.
constexpr int32_t kBoneCount = 4;
const char* const kBoneNames[kBoneCount] = {"base", "arm", "span0", "span1"};
const Vec3 kJoints[kBoneCount] = {
    {0, 0.8f, 0}, {0, 1.0f, 0}, {-1.1f, 0.5f, -0.3f}, {0.3f, 1.1f, 0.3f}};
// Behind the ground's far edge, above it: the billboard (a 2 x 2 quad) and the
// effect's particle; a line across the ground behind the casters.
const Vec3 kLeafAt{1.6f, 1.2f, 3.4f};
const Vec3 kSparkAt{-1.6f, 1.2f, 3.4f};
const Vec3 kLineFrom{-2.5f, 0.02f, 2.7f}, kLineTo{2.5f, 0.02f, 2.7f};
constexpr float kEffectFrame = 30.0f;

// ---- The table ---------------------------------------------------------------------

struct Case {
  Kind kind;
  int32_t shadowMode;
  int32_t mapType;
  int32_t renderMode;
  int32_t blend;  // vertex blend mode
  bool dof;
  bool ssao;
  Device device;
  bool backCG;        // the layer "sky" behind the view
  bool edge;          // the view with the casters at the frame's edge
  bool flat = false;  // with dof: L = F = f = 0, so g = 0 (not in the table)

  auto Tie() const {
    return std::tie(kind, shadowMode, mapType, renderMode, blend, dof, ssao, device, backCG, edge,
                    flat);
  }
  bool operator<(const Case& o) const { return Tie() < o.Tie(); }
  bool operator==(const Case& o) const { return Tie() == o.Tie(); }
};

std::string Describe(const Case& c) {
  return std::string(kKindNames[c.kind]) + ", shadow mode " + std::to_string(c.shadowMode) +
         ", map type " + std::to_string(c.mapType) + ", render mode " +
         std::to_string(c.renderMode) + ", vertex blend " + std::to_string(c.blend) +
         (c.dof ? c.flat ? ", DOF g = 0" : ", DOF" : "") + (c.ssao ? ", SSAO" : "") + ", " +
         kDeviceNames[c.device] + (c.backCG ? ", background" : "") +
         (c.edge ? ", at the edge" : "");
}

// A covering design: every pair of settings meets in some row, and every kind meets
// every shadow mode and both map types in rows whose shadows are drawn (checked by
// CoversEveryPair below).
const Case kCases[] = {
    {kStatic, 2, 1, 2, 1, true, true, kFull, false, true},
    {kSkinned, 3, 1, 2, 1, true, true, kFull, true, false},
    {kBillboard, 0, 0, 1, 1, true, false, kFull, true, true},
    {kBillboard, 3, 0, 3, 2, true, false, kFull, false, true},
    {kEffect, 1, 0, 3, 2, false, false, kFull, true, true},
    {kEffect, 2, 1, 2, 2, true, true, kFull, false, false},
    {kLines, 2, 0, 2, 1, false, false, kFull, true, true},
    {kLines, 3, 1, 3, 2, true, true, kFull, false, false},
    {kMixStatic, 1, 0, 2, 1, true, true, kFull, true, true},
    {kMixStatic, 2, 0, 3, 0, false, false, kFull, false, false},
    {kMixSkinned, 2, 0, 2, 0, true, false, kFull, false, true},
    {kStatic, 0, 1, 1, 2, true, true, kModel2, true, false},
    {kStatic, 1, 0, 2, 2, true, false, kModel2, false, true},
    {kStatic, 3, 0, 3, 0, false, true, kModel2, false, true},
    {kSkinned, 1, 0, 3, 0, false, true, kModel2, false, false},
    {kSkinned, 2, 0, 3, 1, true, true, kModel2, false, false},
    {kBillboard, 1, 1, 2, 1, false, true, kModel2, true, false},
    {kBillboard, 2, 1, 2, 2, false, true, kModel2, false, true},
    {kEffect, 3, 1, 2, 0, true, true, kModel2, true, true},
    {kLines, 1, 0, 2, 1, true, true, kModel2, true, false},
    {kMixStatic, 3, 1, 2, 1, false, false, kModel2, false, false},
    {kMixSkinned, 1, 1, 2, 2, false, false, kModel2, true, false},
    {kMixSkinned, 3, 0, 3, 1, true, true, kModel2, true, true},
    {kStatic, 3, 0, 2, 2, false, false, kModel1, false, false},
    {kSkinned, 2, 1, 1, 1, true, true, kModel1, true, true},
    {kBillboard, 1, 1, 1, 0, true, true, kModel1, false, true},
    {kEffect, 0, 1, 1, 1, false, true, kModel1, true, false},
    {kLines, 0, 1, 1, 0, false, false, kModel1, false, true},
    {kMixStatic, 0, 1, 2, 2, true, true, kModel1, true, false},
    {kMixSkinned, 0, 0, 3, 1, true, true, kModel1, false, true},
    {kStatic, 1, 1, 3, 0, true, true, kNoFloat, true, false},
    {kSkinned, 0, 1, 2, 2, true, false, kNoFloat, false, false},
    {kBillboard, 1, 1, 1, 1, true, true, kNoFloat, false, true},
    {kEffect, 2, 0, 1, 1, false, false, kNoFloat, true, true},
    {kLines, 3, 0, 2, 2, false, true, kNoFloat, true, false},
    {kMixStatic, 3, 1, 1, 2, true, true, kNoFloat, true, false},
    {kMixSkinned, 3, 0, 1, 0, false, true, kNoFloat, true, false},
};

// ---- What the settings say -------------------------------------------------------

struct DeviceCaps {
  bool model2, model3, float16, float32;
};

DeviceCaps CapsOf(Device d) {
  switch (d) {
    case kModel2:
      return {true, false, true, true};
    case kModel1:
      return {false, false, true, true};
    case kNoFloat:
      return {true, true, false, false};
    default:
      return {true, true, true, true};
  }
}

// What the renderer makes of a case: a mode the device cannot draw falls back, and
// what needs it goes.
struct Expected {
  int32_t renderMode;
  bool shadows, zMap, dofTarget, dofDrawn, ssao;
};

Expected Expect(const Case& c) {
  const DeviceCaps caps = CapsOf(c.device);
  Expected e{};
  e.renderMode = c.renderMode;
  if (c.renderMode == 3) e.renderMode = caps.model3 ? 3 : caps.model2 ? 2 : 1;
  if (c.renderMode == 2) e.renderMode = caps.model2 ? 2 : 1;
  e.shadows = e.renderMode > 1 && c.shadowMode != 0 && caps.float32;
  e.zMap = (c.dof || (c.ssao && caps.model3)) && e.renderMode > 1 && caps.float16;
  e.dofTarget = c.dof && e.renderMode > 1;
  e.dofDrawn = e.dofTarget && e.zMap;
  e.ssao = c.ssao && e.renderMode >= 2 && caps.model3 && e.zMap;
  return e;
}

// The case the full device draws to the same picture.
Case FullDeviceCase(const Case& c) {
  const Expected e = Expect(c);
  Case f = c;
  f.device = kFull;
  f.renderMode = e.renderMode;
  if (!e.shadows) f.shadowMode = f.mapType = 0;
  f.dof = e.dofDrawn;
  f.ssao = e.ssao;
  return f;
}

Case WithoutShadows(Case c) {
  c.shadowMode = c.mapType = 0;
  return c;
}

// Every pair of settings in some case; every kind with every shadow mode and map
// type in cases whose shadows are drawn.
TEST(View3dMatrixTableTest, CoversEveryPair) {
  const auto settings = [](const Case& c) {
    return std::vector<int32_t>{c.kind, c.shadowMode, c.mapType, c.renderMode, c.blend,
                                c.dof,  c.ssao,       c.device,  c.backCG,     c.edge};
  };
  const std::vector<int32_t> levels = {kKinds, 4, 2, 4, 3, 2, 2, kDevices, 2, 2};
  std::set<std::tuple<int, int, int, int>> pairs;
  std::set<std::tuple<int, int, int>> drawn;
  for (const Case& c : kCases) {
    const std::vector<int32_t> v = settings(c);
    for (size_t a = 0; a < v.size(); ++a) {
      for (size_t b = a + 1; b < v.size(); ++b) {
        pairs.insert({static_cast<int>(a), v[a], static_cast<int>(b), v[b]});
      }
    }
    if (Expect(c).shadows) {
      drawn.insert({c.kind, c.shadowMode, -1});
      drawn.insert({c.kind, -1, c.mapType});
    }
  }
  size_t wanted = 0;
  for (size_t a = 0; a < levels.size(); ++a) {
    for (size_t b = a + 1; b < levels.size(); ++b) {
      // Render modes run 1 to 3.
      const int32_t na = a == 3 ? 3 : levels[a], nb = b == 3 ? 3 : levels[b];
      wanted += static_cast<size_t>(na * nb);
    }
  }
  EXPECT_EQ(pairs.size(), wanted);
  for (int k = 0; k < kKinds; ++k) {
    for (int s = 1; s <= 3; ++s) EXPECT_TRUE(drawn.count({k, s, -1})) << kKindNames[k] << " " << s;
    for (int m = 0; m <= 1; ++m) EXPECT_TRUE(drawn.count({k, -1, m})) << kKindNames[k] << " " << m;
  }
}

// ---- The game folder -------------------------------------------------------------

void AddBoxOf(tools::PolWriterModel& model, const Box& box, int32_t bone) {
  AddBox(OnlyMesh(model), box.lo, box.hi, bone);
}

// A bone's place in the file is its joint taken back to the origin; a motion key
// holds the joint itself.
tools::PolWriterBone FileBone(const char* name, uint32_t id, const Vec3& joint) {
  return {name, id, 0xFFFFFFFFu, -joint.x / kInch, -joint.y / kInch, -joint.z / kInch};
}

tools::MotWriterKey Key(const Vec3& joint) {
  return {joint.x / kInch, joint.y / kInch, joint.z / kInch};
}

void WriteGame(const testsupport::TempFolder& game) {
  const fs::path root = game.path();
  CopyShaders(game);
  const auto write = [&](std::string engineName, const std::vector<uint8_t>& bytes) {
    std::replace(engineName.begin(), engineName.end(), '\\', '/');
    fs::create_directories((root / engineName).parent_path());
    game.Write(engineName, std::string(bytes.begin(), bytes.end()));
  };
  WriteTexture(root / "ground/grey.png", 4, 4, Solid(200, 200, 200));
  WriteTexture(root / "sground/grey.png", 4, 4, Solid(200, 200, 200));
  WriteTexture(root / "box/blue.png", 4, 4, Solid(230, 100, 60));
  WriteTexture(root / "arm/red.png", 4, 4, Solid(60, 60, 230));
  WriteTexture(root / "leaf/leaf.png", 4, 4, Solid(0, 255, 0));
  WriteTexture(root / "fx/spark.png", 4, 4, Solid(255, 0, 255));

  tools::PolWriterModel ground = ModelOf("ground", "grey", "grey.png");
  AddGround(OnlyMesh(ground), kGroundHalf, -1);
  WriteModel(game, "ground", ground);
  tools::PolWriterModel sground = ModelOf("ground", "grey", "grey.png");
  AddGround(OnlyMesh(sground), kGroundHalf, 1);
  sground.bones = {FileBone("root", 1, {0, 0, 0})};
  WriteModel(game, "sground", sground);
  tools::MotWriterImage still;
  still.bones = {{"root", 1, -1, {Key({0, 0, 0})}}};
  write(harroengine::MakeMotionFileName("sground", "pose"), tools::WriteMot(still));

  // The box about its own origin: the scene places it.
  tools::PolWriterModel box = ModelOf("box", "grey", "blue.png");
  AddBox(OnlyMesh(box), {-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}, -1);
  WriteModel(game, "box", box);

  tools::PolWriterModel arm = ModelOf("arm", "grey", "red.png");
  AddBoxOf(arm, kBase, 1);
  AddBoxOf(arm, kBindArm, 2);
  tools::MotWriterImage pose;
  for (uint32_t b = 0; b < kBoneCount; ++b) {
    arm.bones.push_back(FileBone(kBoneNames[b], b + 1, kJoints[b]));
    tools::MotWriterKey key = Key(kJoints[b]);
    if (b == 1) key.qy = 1.0f, key.qw = 0.0f;  // half a turn about y
    pose.bones.push_back({kBoneNames[b], static_cast<int32_t>(b + 1), -1, {key}});
  }
  WriteModel(game, "arm", arm);
  write(harroengine::MakeMotionFileName("arm", "pose"), tools::WriteMot(pose));

  // The background layer: blue, greener down its rows.
  tools::ImagePixels sky{kWidth, kSkyHeight, {}};
  for (int32_t y = 0; y < kSkyHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      sky.bgra.insert(sky.bgra.end(), {220, static_cast<uint8_t>(90 + 2 * y), 40, 255});
    }
  }
  write("sky.bmp", tools::WriteBMP(sky));

  game.Write("fx/fx.3de",
             platform::Utf8ToSjisLossy("オブジェクト s = { テクスチャ = spark 子フレーム = 1000"
                                       " サイズリスト = { 0, 0.5 } }"));
}

// The view3d options of a case.
tools::View3dOptions OptionsOf(const Case& c, const std::string& game) {
  tools::View3dOptions o;
  o.game = game;
  o.width = kWidth;
  o.height = kHeight;
  const ViewPose& view = kViews[c.edge ? 1 : 0];
  o.cameraPosition = view.at;
  o.cameraHeading = view.heading;
  o.cameraPitch = view.pitch;
  o.nearClip = kNear;
  o.farClip = kFar;
  o.fieldOfView = kFieldOfView;
  o.clearColor = kClear;
  o.renderMode = c.renderMode;
  o.vertexBlendMode = c.blend;
  o.shadowMode = c.shadowMode;
  o.shadowMapType = c.mapType;
  o.shadowMapLevel = 3;  // 512 texels a side: plenty for a view of 160 x 120
  o.hasShadowLightDirection = true;
  o.shadowLightDirection = kLight;
  // Focus 6 ahead, g about 0.1: the ground 3 ahead (the caster in the edge view) a
  // tenth blurred, so its shade stays inside what the shade checks allow.
  if (c.dof) {
    o.dof = true;
    o.dofL = c.flat ? 0.0f : 6.0f;
    o.dofF = c.flat ? 0.0f : 2.8f;
    o.dofSmallF = c.flat ? 0.0f : 20.0f;
  }
  o.ssao = c.ssao;
  if (c.backCG) o.backCG = "sky";
  o.deviceLimits.shaderModel = c.device == kModel2 ? 2 : c.device == kModel1 ? 1 : 3;
  o.deviceLimits.floatTargets = c.device != kNoFloat;
  const Kind k = c.kind;
  if (HasGround(k)) {
    const bool skinnedGround = SkinnedGround(k);
    o.instances.push_back({skinnedGround ? "sground" : "ground", {}, skinnedGround ? 2 : 1});
    const bool skinnedCaster = SkinnedCaster(k);
    o.instances.push_back(
        {skinnedCaster ? "arm" : "box", skinnedCaster ? Vec3{} : kBoxAt, skinnedCaster ? 2 : 1});
    o.casters = {1};
  }
  if (HasBillboard(k)) o.instances.push_back({"leaf", kLeafAt, 3});
  if (HasEffect(k)) o.instances.push_back({"fx", kSparkAt, 8});
  if (HasLines(k)) o.lines = {{kLineFrom, kLineTo, 0xFFFFFF00u}};
  o.type = o.instances.empty() ? 9 : o.instances.front().type;
  if (SkinnedGround(k) || SkinnedCaster(k)) o.motion = "pose";
  o.hasFrame = true;
  o.frame = kEffectFrame;
  return o;
}

// ---- Reading the frames ----------------------------------------------------------

struct Bgr {
  int b, g, r;
};

Bgr PixelOf(const Frame& frame, int32_t x, int32_t y) {
  return {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)};
}

// A colour that one channel (or two, for magenta and yellow) clearly leads.
bool Reddish(Bgr p) {
  return p.r > p.g + 50 && p.r > p.b + 50;
}
bool Greenish(Bgr p) {
  return p.g > p.r + 100 && p.g > p.b + 100;
}
bool Bluish(Bgr p) {
  return p.b > p.r + 40 && p.b > p.g + 20;
}
bool Magentaish(Bgr p) {
  return p.r > p.g + 100 && p.b > p.g + 100;
}
bool Yellowish(Bgr p) {
  return p.r > p.b + 80 && p.g > p.b + 80;
}

// The frame of a view that draws nothing: the host's clear colour, the background
// layer over it.
Frame BackgroundOnly(bool backCG) {
  Frame frame{kWidth, kHeight, {}};
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool sky = backCG && y < kSkyHeight;
      frame.bgr.insert(frame.bgr.end(),
                       {static_cast<uint8_t>(sky ? 220 : kClear & 0xFF),
                        static_cast<uint8_t>(sky ? 90 + 2 * y : kClear >> 8 & 0xFF),
                        static_cast<uint8_t>(sky ? 40 : kClear >> 16 & 0xFF)});
    }
  }
  return frame;
}

harroengine::CCamera CameraOf(bool edge) {
  const ViewPose& view = kViews[edge ? 1 : 0];
  harroengine::CCamera camera;
  camera.position = view.at;
  camera.heading = harroengine::WrapAngle360(view.heading);
  camera.pitch = harroengine::WrapAngle360(view.pitch);
  return camera;
}

const ViewRays& RaysOf(bool edge) {
  static const ViewRays rays[2] = {{CameraOf(false), kWidth, kHeight, kNear, kFar, kFieldOfView},
                                   {CameraOf(true), kWidth, kHeight, kNear, kFar, kFieldOfView}};
  return rays[edge ? 1 : 0];
}

Box Around(const Vec3& p, float half) {
  return {{p.x - half, p.y - half, p.z - half}, {p.x + half, p.y + half, p.z + half}};
}

// The screen outline of a box, and how far a pixel centre lies inside it (pixels).
struct Outline {
  std::vector<Point2> hull;
  Outline(const Box& box, bool edge) : hull(ScreenHull(RaysOf(edge), box.lo, box.hi)) {}
  float Inside(int32_t x, int32_t y) const {
    return InsideBy(hull, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
  }
};

// The billboard's quad, square to the camera about its position.
std::vector<Point2> LeafOutline(bool edge) {
  const common::Matrix4 turn = harroengine::BuildCameraRotationMatrix(CameraOf(edge));
  const Vec3 right{turn.at(0, 0), turn.at(0, 1), turn.at(0, 2)};
  const Vec3 up{turn.at(1, 0), turn.at(1, 1), turn.at(1, 2)};
  std::vector<Point2> corners;
  for (const float sx : {-1.0f, 1.0f}) {
    for (const float sy : {-1.0f, 1.0f}) {
      corners.push_back(RaysOf(edge).Screen({kLeafAt.x + sx * right.x + sy * up.x,
                                             kLeafAt.y + sx * right.y + sy * up.y,
                                             kLeafAt.z + sx * right.z + sy * up.z}));
    }
  }
  return Hull(corners);
}

// What shades the ground in case `c`: a skinned caster's blob disc in shadow modes 1
// and 2 (half a unit round, a unit up), else the casters' boxes.
std::vector<Caster> CastersOf(const Case& c) {
  if (!HasGround(c.kind)) return {};
  if (!SkinnedCaster(c.kind)) return {{kBox.lo, kBox.hi, BoxFootprint(kBox.lo, kBox.hi, kLight)}};
  if (c.shadowMode == 3) {
    return {{kBase.lo, kBase.hi, BoxFootprint(kBase.lo, kBase.hi, kLight)},
            {kPosedArm.lo, kPosedArm.hi, BoxFootprint(kPosedArm.lo, kPosedArm.hi, kLight)}};
  }
  return {{kBase.lo, kBase.hi, DiscFootprint({0, 1, 0}, 0.5f, kLight)}};
}

// Whatever stands over the ground and is no caster's shade.
std::vector<Box> OccludersOf(const Case& c) {
  std::vector<Box> boxes;
  if (SkinnedCaster(c.kind) && HasGround(c.kind)) boxes.push_back(kPosedArm);
  if (HasBillboard(c.kind)) boxes.push_back(Around(kLeafAt, 1.1f));
  if (HasEffect(c.kind)) boxes.push_back(Around(kSparkAt, 1.1f));
  if (HasLines(c.kind))
    boxes.push_back({{kLineFrom.x, 0, kLineFrom.z - 0.1f}, {kLineTo.x, 0.1f, kLineTo.z + 0.1f}});
  return boxes;
}

// What the Z map holds over the ground: the meshes that may occlude it.
std::vector<Box> MeshesOf(const Case& c) {
  if (!HasGround(c.kind)) return {};
  if (SkinnedCaster(c.kind)) return {kBase, kPosedArm};
  return {kBox};
}

// How far a point of the ground lies from a box.
float GroundDistance(const Point2& ground, const Box& box) {
  const float dx = std::max({box.lo.x - ground.x, 0.0f, ground.x - box.hi.x});
  const float dz = std::max({box.lo.z - ground.y, 0.0f, ground.y - box.hi.z});
  const float dy = std::max(box.lo.y, 0.0f);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- The test ----------------------------------------------------------------------

class View3dMatrixTest : public View3dSceneTest {
 protected:
  void SetUp() override {
    View3dSceneTest::SetUp();
    WriteGame(game_);
  }

  // Draws `c` on a scene of its device (made anew when the device changes) and checks
  // how the renderer fell back; false when the frame could not be drawn.
  bool Draw(const Case& c, Frame& frame) {
    SCOPED_TRACE(Describe(c));
    // One scene a device: a new one when the device changes.
    const bool fresh = device_ != c.device;
    device_ = c.device;
    const int rc = DrawScene(OptionsOf(c, game_.path().string()), fresh, frame);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return false;
    const harroengine::CRenderer* renderer = scene_->Engine().Renderer();
    if (renderer == nullptr) {
      ADD_FAILURE() << "no renderer";
      return false;
    }
    const Expected e = Expect(c);
    EXPECT_EQ(renderer->EffectiveMode(), e.renderMode);
    EXPECT_EQ(renderer->ShadowsActive(), e.shadows);
    EXPECT_EQ(renderer->ZMapTarget().created, e.zMap);
    EXPECT_EQ(renderer->DofTarget().created, e.dofTarget);
    EXPECT_EQ(renderer->Ssao() != nullptr, e.ssao);
    return true;
  }

  // The frame of a full-device case, drawn once.
  const Frame* FullFrame(const Case& c) {
    auto found = frames_.find(c);
    if (found != frames_.end()) return &found->second;
    Frame frame;
    if (!Draw(c, frame)) return nullptr;
    return &frames_.emplace(c, std::move(frame)).first->second;
  }

  // What the frame of a full-device case must show.
  void CheckContents(const Case& f, const Frame& frame) {
    SCOPED_TRACE(Describe(f));
    if (f.renderMode < 2) {
      // No instance shaders: nothing draws, whatever the scene holds, but the
      // background layer.
      EXPECT_LE(MostApart(frame, BackgroundOnly(f.backCG)), 1);
      return;
    }
    CheckObjects(f, frame);
    const Frame* plain = f.shadowMode != 0 ? FullFrame(WithoutShadows(f)) : nullptr;
    if (plain == nullptr) return;
    if (!HasGround(f.kind)) {
      // Nothing there receives a shadow.
      EXPECT_EQ(MostApart(frame, *plain), 0);
      return;
    }
    // Mode 1's shadow frame is half the view's size: its blur reaches further in, the
    // more so where the edge view sees the ground at a slant.
    const float margin = f.shadowMode == 1 ? (f.edge ? 0.3f : 0.2f) : 0.12f;
    const auto key = std::make_tuple(static_cast<int>(f.kind), f.shadowMode, f.edge);
    auto places = places_.find(key);
    if (places == places_.end()) {
      const std::vector<Place> made =
          GroundPlaces(RaysOf(f.edge), kGroundHalf, CastersOf(f), margin, OccludersOf(f));
      places = places_.emplace(key, made).first;
    }
    // The shadow frame is blurred (mode 1's at half size), depth of field blurs again.
    const int32_t reach = (f.shadowMode == 1 ? 4 : 3) + (f.dof ? 3 : 0);
    const ShadeCount count = CompareShade(places->second, kWidth, kHeight, plain->bgr.data(),
                                          frame.bgr.data(), 3, reach);
    for (const std::string& wrong : count.firstWrong) ADD_FAILURE() << wrong;
    EXPECT_EQ(count.wrong, 0);
    // Occlusion may darken the ground round the caster past telling.
    if (!f.ssao) {
      EXPECT_EQ(count.unlit, 0);
    }
    // A blob is a disc of half a unit; a box's shade is longer. At the frame's edge
    // part of it lies outside the frame.
    const bool blob = SkinnedCaster(f.kind) && f.shadowMode != 3;
    EXPECT_GT(count.inside, 3 * (blob ? 100 : 150) / (f.edge ? 3 : 1));
    EXPECT_GT(count.outside, 3 * 1500);
  }

  // Ambient occlusion against the same frame without it. A pair of samples of radius r
  // counts an occluder up to r across and 2r nearer: nothing farther than that (and
  // the blur's two pixels) from a mesh changes, whatever it is and wherever it lies
  // in the frame; the ground under the box floating 0.3 over it darkens.
  void CheckOcclusion(const Case& f, const Frame& frame) {
    Case without = f;
    without.ssao = false;
    const Frame* plain = FullFrame(without);
    if (plain == nullptr) return;
    SCOPED_TRACE(Describe(f));
    const std::vector<float>& q = tools::kView3dSsaoParams;
    const float reach = std::sqrt(5.0f) * std::max(std::fabs(q[5]), std::fabs(q[6])) + 0.05f;
    const ViewRays& rays = RaysOf(f.edge);
    const std::vector<Box> meshes = MeshesOf(f);
    std::vector<Outline> outlines;
    for (const Box& box : meshes) outlines.emplace_back(box, f.edge);
    const auto onGround = [&](int32_t x, int32_t y, Point2& g) {
      g = rays.At(x, y, 0);
      return HasGround(f.kind) && std::fabs(g.x) <= kGroundHalf && std::fabs(g.y) <= kGroundHalf;
    };
    std::vector<uint8_t> reached(static_cast<size_t>(kWidth * kHeight), 0);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        bool near = false;
        Point2 g{};
        const bool ground = onGround(x, y, g);
        for (size_t m = 0; m < meshes.size() && !near; ++m) {
          near =
              outlines[m].Inside(x, y) > -1.5f || (ground && GroundDistance(g, meshes[m]) <= reach);
        }
        reached[static_cast<size_t>(y * kWidth + x)] = near ? 1 : 0;
      }
    }
    constexpr int32_t kBlur = 3;
    const auto nearReached = [&](int32_t x, int32_t y) {
      for (int32_t v = std::max(0, y - kBlur); v <= std::min(kHeight - 1, y + kBlur); ++v) {
        for (int32_t u = std::max(0, x - kBlur); u <= std::min(kWidth - 1, x + kBlur); ++u) {
          if (reached[static_cast<size_t>(v * kWidth + u)] != 0) return true;
        }
      }
      return false;
    };
    int kept = 0, changed = 0, contact = 0, darkened = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const Bgr a = PixelOf(*plain, x, y), b = PixelOf(frame, x, y);
        const int apart = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r)});
        if (!nearReached(x, y)) {
          ++kept;
          if (apart != 0 && ++changed <= 5) {
            ADD_FAILURE() << "changed at " << x << "," << y << " by " << apart;
          }
          continue;
        }
        // The gap under the box, seen past its outline.
        Point2 g{};
        if (!SkinnedCaster(f.kind) && onGround(x, y, g) && outlines[0].Inside(x, y) < -2.0f &&
            GroundDistance(g, kBox) <= kBox.lo.y + 0.05f) {
          ++contact;
          if (b.g + 12 <= a.g) ++darkened;
        }
      }
    }
    EXPECT_EQ(changed, 0) << "of " << kept;
    EXPECT_GT(kept, kWidth * kHeight / 3);
    if (HasGround(f.kind) && !SkinnedCaster(f.kind)) {
      EXPECT_GT(contact, 10);
      EXPECT_GT(darkened, contact * 3 / 4);
    }
  }

  // Each kind where it stands, in its colour. Occlusion may darken a model past
  // telling its colour where it meets what is behind it.
  void CheckObjects(const Case& f, const Frame& frame) {
    const Kind k = f.kind;
    const auto occluded = [&](Bgr p) { return f.ssao && std::max({p.b, p.g, p.r}) < 100; };
    // At the frame's edge part of each object lies outside the frame, the casters'
    // bind pose and the billboard may be all outside.
    const int least = f.edge ? 30 : 100, leastAway = f.edge ? 0 : 30;
    constexpr float kEdge = 2.0f;  // pixels, past the outline either way
    if (HasGround(k) && SkinnedCaster(k)) {
      // Posed by the motion whatever the skinning: the arm where the pose turned it,
      // nothing of it where the bind pose has it.
      const Outline base(kBase, f.edge), posed(kPosedArm, f.edge), bind(kBindArm, f.edge);
      int model = 0, ghost = 0, wrong = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const float inModel = std::max(base.Inside(x, y), posed.Inside(x, y));
          const Bgr p = PixelOf(frame, x, y);
          const bool red = Reddish(p);
          if (inModel > kEdge) {
            ++model;
            if (!red && !occluded(p)) ++wrong;
          } else if (bind.Inside(x, y) > kEdge && inModel < -kEdge) {
            ++ghost;
            if (red) ++wrong;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "of " << model << " model and " << ghost << " bind-pose pixels";
      EXPECT_GT(model, least);
      EXPECT_GE(ghost, leastAway);
    }
    if (HasGround(k) && !SkinnedCaster(k)) {
      const Outline box(kBox, f.edge);
      int inside = 0, wrong = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          if (box.Inside(x, y) <= kEdge) continue;
          ++inside;
          const Bgr p = PixelOf(frame, x, y);
          if (!Bluish(p) && !occluded(p)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "of " << inside;
      EXPECT_GT(inside, least);
    }
    if (HasBillboard(k)) {
      const std::vector<Point2> leaf = LeafOutline(f.edge);
      int inside = 0, wrong = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const Point2 centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
          if (InsideBy(leaf, centre) <= kEdge) continue;
          ++inside;
          if (!Greenish(PixelOf(frame, x, y))) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "of " << inside;
      EXPECT_GE(inside, leastAway);
    }
    if (HasEffect(k)) {
      const Point2 at = RaysOf(f.edge).Screen(kSparkAt);
      const bool onFrame = at.x >= 2 && at.y >= 2 && at.x < kWidth - 2 && at.y < kHeight - 2;
      EXPECT_TRUE(onFrame || f.edge) << at.x << "," << at.y;
      bool seen = !onFrame;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int32_t x = static_cast<int32_t>(at.x) + dx, y = static_cast<int32_t>(at.y) + dy;
          if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) {
            seen = seen || Magentaish(PixelOf(frame, x, y));
          }
        }
      }
      EXPECT_TRUE(seen) << "no spark at " << at.x << "," << at.y;
    }
    if (HasLines(k)) {
      constexpr int kSamples = 24;
      int seen = 0, onFrame = 0;
      for (int i = 1; i <= kSamples; ++i) {
        const float t = static_cast<float>(i) / (kSamples + 1);
        const Point2 at = RaysOf(f.edge).Screen(
            {kLineFrom.x + t * (kLineTo.x - kLineFrom.x), kLineFrom.y, kLineFrom.z});
        if (at.x < 1 || at.y < 1 || at.x > kWidth - 1 || at.y > kHeight - 1) continue;
        ++onFrame;
        bool hit = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int32_t x = static_cast<int32_t>(at.x) + dx, y = static_cast<int32_t>(at.y) + dy;
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) {
              hit = hit || Yellowish(PixelOf(frame, x, y));
            }
          }
        }
        seen += hit ? 1 : 0;
      }
      EXPECT_GE(onFrame, f.edge ? 3 : kSamples);
      EXPECT_GE(seen, onFrame * 3 / 4);
    }
  }

  Device device_ = kFull;
  std::map<Case, Frame> frames_;
  std::map<std::tuple<int, int32_t, bool>, std::vector<Place>> places_;
};

TEST_F(View3dMatrixTest, EveryCaseDrawsWhatItsSettingsSay) {
  const auto start = std::chrono::steady_clock::now();
  // The full device first: its cases, the cases lesser devices fall back to, and
  // the same frames without shadows.
  std::set<Case> full;
  for (const Case& c : kCases) full.insert(FullDeviceCase(c));
  for (const Case& f : full) {
    const Frame* frame = FullFrame(f);
    if (frame != nullptr) CheckContents(f, *frame);
    if (frame != nullptr && f.ssao && f.renderMode >= 2) CheckOcclusion(f, *frame);
    // Depth of field that spreads nothing changes nothing, wherever the view draws
    // and wherever it does not.
    if (f.dof && f.renderMode >= 2) {
      Case flat = f, off = f;
      flat.flat = true;
      off.dof = false;
      const Frame* unspread = FullFrame(flat);
      const Frame* without = FullFrame(off);
      SCOPED_TRACE(Describe(flat));
      if (unspread != nullptr && without != nullptr) {
        EXPECT_EQ(MostApart(*unspread, *without), 0);
      }
    }
  }
  // A table case on the full device draws as its full-device case says: with a
  // render mode of 1 its shadows go too.
  for (const Case& c : kCases) {
    if (c.device != kFull || FullDeviceCase(c) == c) continue;
    SCOPED_TRACE(Describe(c));
    const Frame* frame = FullFrame(c);
    const Frame* fallen = FullFrame(FullDeviceCase(c));
    if (frame != nullptr && fallen != nullptr) {
      EXPECT_EQ(MostApart(*frame, *fallen), 0);
    }
  }
  // The same model under CPU, pool and card skinning: rigid weights, one outline.
  std::vector<const Frame*> skinnings;
  for (int32_t blend = 0; blend <= 2; ++blend) {
    const Case c{kSkinned, 0, 0, 2, blend, false, false, kFull, false, false};
    skinnings.push_back(FullFrame(c));
    if (skinnings.back() != nullptr) CheckContents(c, *skinnings.back());
  }
  if (skinnings[0] != nullptr && skinnings[1] != nullptr && skinnings[2] != nullptr) {
    int apart = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool cpu = Reddish(PixelOf(*skinnings[0], x, y));
        if (cpu != Reddish(PixelOf(*skinnings[1], x, y))) ++apart;
        if (cpu != Reddish(PixelOf(*skinnings[2], x, y))) ++apart;
      }
    }
    EXPECT_EQ(apart, 0);
  }
  // Lesser devices, one scene each: the very picture of the case they fall back to.
  for (const Device device : {kModel2, kModel1, kNoFloat}) {
    for (const Case& c : kCases) {
      if (c.device != device) continue;
      Frame frame;
      if (!Draw(c, frame)) continue;
      const Frame* fallen = FullFrame(FullDeviceCase(c));
      SCOPED_TRACE(Describe(c));
      if (fallen != nullptr) {
        EXPECT_EQ(MostApart(frame, *fallen), 0);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("cases", static_cast<int>(std::size(kCases)));
  RecordProperty("frames", drawn_);
  std::printf("%zu cases, %d frames in %.1f s\n", std::size(kCases), drawn_, seconds);
}

}  // namespace
}  // namespace view3d_matrix_test
