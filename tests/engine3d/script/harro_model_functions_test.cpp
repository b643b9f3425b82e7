// The "HarroEngine" functions that read a loaded model: its statistics and info
// texts, heights, movement and picks on its ground against the plain all-faces
// model, paths searched through what the camera sees and copied into script arrays,
// and the per-instance values, light parameters and effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/messages.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/resource/light_param_list.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tools/writers/collision_reference.h"
#include "tools/writers/pol_writer.h"

namespace harrotest {
namespace {

namespace msg = messages::engine3d;
namespace ref = collision_reference;
using common::Vec3;

constexpr float kInchesPerMetre = 1.0f / 0.0254f;

// A mesh of the faces (metres), one POL vertex per face id.
tools::PolWriterMesh FacesMesh(const std::string& name, const std::vector<ref::Face>& faces) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  int32_t last = 0;
  for (const ref::Face& f : faces) last = std::max({last, f.ids[0], f.ids[1], f.ids[2]});
  mesh.vertices.resize(static_cast<size_t>(last) + 1);
  mesh.uv_blocks[0] = {{0.5f, -0.5f}};
  for (const ref::Face& f : faces) {
    tools::PolWriterPolygon polygon;
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = f.p[c];
      mesh.vertices[static_cast<size_t>(f.ids[c])] = {
          p.x * kInchesPerMetre, p.y * kInchesPerMetre, p.z * kInchesPerMetre, {}};
      polygon.vertex[2 - c] = static_cast<uint32_t>(f.ids[c]);  // the file lists corners reversed
    }
    mesh.polygons.push_back(polygon);
  }
  return mesh;
}

// The box on "plain", and one triangle on "glass" that blends.
tools::PolWriterModel BoxAndGlass() {
  tools::PolWriterModel model = polydatatest::BoxModel();
  model.materials.push_back({"glass", {}, 0, {}});
  tools::PolWriterMesh glass =
      FacesMesh("glass(alpha)", {{{Vec3{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2}}});
  glass.material = 1;
  model.meshes.push_back(glass);
  return model;
}

// Walking ground ("collision") and a raised floor that answers height detection.
tools::PolWriterModel Ground() {
  std::mt19937 rng(58);
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  model.meshes.push_back(FacesMesh("collision", ref::RandomTerrain(rng, 8, {0.3f, 0, 0.6f}, 1.0f)));
  model.meshes.push_back(FacesMesh("floor", ref::RandomTerrain(rng, 6, {-2, 5, -1}, 1.5f)));
  return model;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The loaded model's faces of the selected meshes, as the plain model takes them.
std::vector<ref::Face> LoadedFaces(const harroengine::CPolyData& data, bool collision) {
  std::vector<ref::Face> faces;
  for (const auto& mesh : data.Meshes()) {
    if (mesh == nullptr || !(collision ? mesh->collision : mesh->height_detection)) continue;
    for (const harroengine::CPolyTriangle& t : mesh->triangles) {
      ref::Face f;
      for (int c = 0; c < 3; ++c) {
        f.ids[c] = t.corners[c].position_index;
        f.p[c] = data.Positions()[static_cast<size_t>(f.ids[c])].position;
      }
      faces.push_back(f);
    }
  }
  return faces;
}

// A script array of floats; refuses the element `refuseAt` (and any Alloc when
// `refuseAlloc`).
class FloatArray final : public IVMArray {
 public:
  int32_t GetType() override { return 11; }
  const char* GetStructName() override { return nullptr; }
  int32_t GetNumof() override { return static_cast<int32_t>(values.size()); }
  int32_t GetRank() override { return rank; }
  void* GetAt(int32_t i) override { return &values.at(static_cast<size_t>(i)); }
  bool SetAt(int32_t i, const void* value) override {
    if (i == refuseAt || i < 0 || static_cast<size_t>(i) >= values.size()) return false;
    values[static_cast<size_t>(i)] = *static_cast<const float*>(value);
    return true;
  }
  bool Alloc(const int32_t* sizes, int32_t count) override {
    if (refuseAlloc || count != 1) return false;
    values.assign(static_cast<size_t>(sizes[0]), -1.0f);
    rank = 1;
    return true;
  }
  bool Realloc(const int32_t*, int32_t) override { return false; }
  bool Free() override {
    values.clear();
    ++frees;
    return true;
  }
  std::vector<float> values{9.0f};  // something to free
  int32_t rank = 1;
  int32_t refuseAt = -1;
  bool refuseAlloc = false;
  int frees = 0;
};

class HarroModelFunctionsTest : public InstanceWorld {
 protected:
  void SetUp() override {
    InstanceWorld::SetUp();
    WriteArchiveOf({{"Model\\Box\\Box.pol", tools::WritePOL(BoxAndGlass())},
                    {"Model\\Ground\\Ground.pol", tools::WritePOL(Ground())},
                    {"Model\\Ground\\Ground.opr", Bytes("Mesh = \"floor\" HeightDetection = true")},
                    {"Effect\\Fire\\Fire.3de", Bytes("// no emitters\n")}});
    p_ = NewView();
  }

  // The camera behind the ground looking along +z, seeing all of it.
  void LookAtTheGround(float heading = 0.0f) {
    EXPECT_EQ(Call("SetCameraPos", {W(p_), F(4), F(3), F(-15)}), 1u);
    EXPECT_EQ(Call("SetCameraAngle", {W(p_), F(heading)}), 1u);
    EXPECT_EQ(Call("SetProjection", {W(p_), F(800), F(600), F(1), F(100), F(60)}), 1u);
  }
  const harroengine::CScene& Scene() { return *harroengine::script::SceneOf(p_); }

  // The path into three new arrays.
  uintptr_t PathLine(int32_t i, FloatArray (&xyz)[3]) {
    return Call("GetInstancePathLine",
                On(p_, i,
                   {P(static_cast<IVMArray*>(&xyz[0])), P(static_cast<IVMArray*>(&xyz[1])),
                    P(static_cast<IVMArray*>(&xyz[2]))}));
  }
};

TEST_F(HarroModelFunctionsTest, CountsNamesAndInfoTextsOfAModel) {
  const int32_t i = NewInstance(1, "Model\\Box");
  ExpectAnswers(p_, i,
                {
                    {"GetInstanceNumofPolygon", {}, 13},
                    {"GetInstanceNumofVertex", {}, 11},
                    {"GetInstanceNumofNormal", {}, 15},
                    {"GetInstanceNumofMesh", {}, 2},
                    {"GetInstanceTextureMemorySize", {}, 0},
                    {"GetInstanceMeshMaterialIndex", {W(0)}, 0},
                    {"GetInstanceMeshMaterialIndex", {W(1)}, 1},
                    {"GetInstanceMeshMaterialID", {W(1)}, 0},
                    {"GetInstanceMeshNumofPolygon", {W(0)}, 12},
                    {"GetInstanceMeshNumofPolygon", {W(1)}, 1},
                    {"IsInstanceMeshAlphaBlending", {W(0)}, 0},
                    {"IsInstanceMeshAlphaBlending", {W(1)}, 1},
                    // A mesh outside the list.
                    {"GetInstanceMeshMaterialIndex", {W(2)}, W(-1)},
                    {"GetInstanceMeshMaterialID", {W(-1)}, W(-1)},
                    {"GetInstanceMeshNumofPolygon", {W(2)}, 0},
                    {"IsInstanceMeshAlphaBlending", {W(-1)}, 0},
                });
  const char* kNames[] = {"box", "glass(alpha)"};
  for (int32_t m = 0; m < 2; ++m) {
    const uintptr_t name = S("");
    EXPECT_EQ(Call("GetInstanceMeshName", On(p_, i, {W(m), name})), 1u);
    EXPECT_EQ(Text(name), kNames[m]);
  }
  const uintptr_t kept = S("keep");
  EXPECT_EQ(Call("GetInstanceMeshName", On(p_, i, {W(2), kept})), 0u);
  EXPECT_EQ(Text(kept), "keep");

  const uintptr_t info = S("keep"), materials = S("keep");
  EXPECT_EQ(Call("GetInstanceInfoText", On(p_, i, {info})), kUntouched);
  EXPECT_EQ(Call("GetInstanceMaterialInfoText", On(p_, i, {materials})), kUntouched);
  EXPECT_EQ(Text(info).rfind(common::FormatString(msg::kPolyInfoCounts, 11, 15, 0, 2), 0), 0u)
      << Text(info);
  EXPECT_NE(Text(info).find("\"glass(alpha)\""), std::string::npos) << Text(info);
  EXPECT_NE(Text(materials).find("glass"), std::string::npos) << Text(materials);
  EXPECT_NE(Text(materials).find("plain"), std::string::npos) << Text(materials);

  // An instance without a model.
  const int32_t bare = NewInstance(1);
  float height = -7.0f;
  ExpectAnswers(p_, bare,
                {
                    {"GetInstanceNumofPolygon", {}, 0},
                    {"GetInstanceNumofMesh", {}, 0},
                    {"GetInstanceMeshMaterialIndex", {W(0)}, W(-1)},
                    {"CalcInstance2DDetectionHeight", {F(0.5f), F(0.5f)}, F(0.0f)},
                    {"CalcInstanceHeightDetection", {F(0.5f), F(0.5f), P(&height)}, 0},
                    {"FindInstancePath", {F(0), F(0), F(0), F(1), F(0), F(1)}, 0},
                });
  Call("GetInstanceInfoText", On(p_, bare, {info}));
  Call("GetInstanceMaterialInfoText", On(p_, bare, {materials}));
  EXPECT_EQ(Text(info), "");
  EXPECT_EQ(Text(materials), "");
  EXPECT_EQ(height, -7.0f);
}

// Heights, a circle's movement and eye-ray picks against the walk over all faces.
TEST_F(HarroModelFunctionsTest, GroundQueriesAgreeWithTheAllFacesWalk) {
  const int32_t i = NewInstance(1, "Model\\Ground");
  const harroengine::CPolyData& data = *Instance(i)->polyData;
  const ref::Walkable ground(LoadedFaces(data, true));
  const ref::Walkable floor(LoadedFaces(data, false));
  // Most faces of each terrain point up, as written.
  ASSERT_GT(ground.up.size() * 4, ground.all.size() * 3);
  ASSERT_GT(floor.up.size() * 4, floor.all.size() * 3);

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coordinate(-3.0f, 10.0f);
  std::uniform_real_distribution<float> radius(0.05f, 0.4f);
  int heights = 0;
  for (int k = 0; k < 200; ++k) {
    const float x = coordinate(rng), z = coordinate(rng);
    SCOPED_TRACE(testing::Message() << x << "," << z);
    EXPECT_EQ(AsFloat(Call("CalcInstance2DDetectionHeight", On(p_, i, {F(x), F(z)}))),
              ref::Height(ground.up, x, z).value_or(0.0f));
    float y = -99.0f;
    const std::optional<float> floorHeight = ref::Height(floor.up, x, z);
    EXPECT_EQ(Call("CalcInstanceHeightDetection", On(p_, i, {F(x), F(z), P(&y)})),
              floorHeight ? 1u : 0u);
    EXPECT_EQ(y, floorHeight.value_or(-99.0f));
    heights += floorHeight.has_value();

    const Vec3 from{x, 0, z}, to{coordinate(rng), 0, coordinate(rng)};
    const float r = radius(rng);
    Vec3Out out;
    EXPECT_EQ(Call("CalcInstance2DDetection",
                   On(p_, i,
                      {F(from.x), F(from.y), F(from.z), F(to.x), F(to.y), F(to.z), P(&out.v[0]),
                       P(&out.v[1]), P(&out.v[2]), F(r)})),
              1u);
    const Vec3 want = ref::Move(ground, from, to, r);
    ExpectNear3(out, want.x, want.y, want.z);
  }
  EXPECT_GT(heights, 20);

  // Picks: the eye ray through each pixel, on the walkable faces.
  LookAtTheGround();
  const harroengine::CScene& scene = Scene();
  const common::Matrix4 view = harroengine::BuildCameraViewMatrix(scene.camera);
  int hits = 0;
  for (int32_t px = 0; px < scene.viewport.width; px += 37) {
    for (int32_t py = 0; py < scene.viewport.height; py += 41) {
      SCOPED_TRACE(testing::Message() << px << "," << py);
      harroengine::CPickRay ray;
      ASSERT_TRUE(
          harroengine::ScreenToRay(scene.camera, scene.projection, scene.viewport, px, py, ray));
      const std::optional<Vec3> want = ref::Pick(ground, ray.nearPoint, ray.farPoint, view);
      Vec3Out out;
      EXPECT_EQ(Call("CalcPathFinderIntersectEyeVec", On(p_, i, out.After({W(px), W(py)}))),
                want ? 1u : 0u);
      if (want) {
        ExpectNear3(out, want->x, want->y, want->z);
      } else {
        ExpectNear3(out, -7, -7, -7);
      }
      hits += want.has_value();
    }
  }
  EXPECT_GT(hits, 10);
  for (const auto& [px, py] :
       {std::pair{-1, 0}, {0, -1}, {scene.viewport.width, 0}, {0, scene.viewport.height}}) {
    Vec3Out out;
    EXPECT_EQ(Call("CalcPathFinderIntersectEyeVec", On(p_, i, out.After({W(px), W(py)}))), 0u);
    ExpectNear3(out, -7, -7, -7);
  }
}

// Paths between random points against the plain list search over the nodes the
// camera sees; the path's points reach the script as three arrays.
TEST_F(HarroModelFunctionsTest, PathsFollowTheSearchOverWhatTheCameraSees) {
  const int32_t i = NewInstance(1, "Model\\Ground");
  FloatArray before[3];
  EXPECT_EQ(PathLine(i, before), 1u) << "no path yet: the arrays are freed";
  for (const FloatArray& a : before) {
    EXPECT_EQ(a.frees, 1);
    EXPECT_TRUE(a.values.empty());
  }

  LookAtTheGround();
  const harroengine::CPathFinder& finder = Instance(i)->pathFinder;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coordinate(0.0f, 8.5f);
  int found = 0;
  for (int k = 0; k < 40; ++k) {
    const Vec3 start{coordinate(rng), 0.5f, coordinate(rng)};
    const Vec3 goal{coordinate(rng), -0.5f, coordinate(rng)};
    SCOPED_TRACE(testing::Message()
                 << start.x << "," << start.z << " to " << goal.x << "," << goal.z);
    const uintptr_t result =
        Call("FindInstancePath",
             On(p_, i, {F(start.x), F(start.y), F(start.z), F(goal.x), F(goal.y), F(goal.z)}));
    const int32_t s = finder.FindNode(start.x, start.z), g = finder.FindNode(goal.x, goal.z);
    std::vector<Vec3> want;
    if (s >= 0 && g >= 0) {
      const std::vector<int32_t> chain = ref::ListSearch(finder.Nodes(), s, g);
      if (!chain.empty()) {
        want.push_back(start);
        for (int32_t n : chain) want.push_back(finder.Nodes()[static_cast<size_t>(n)].centre);
        want.push_back(goal);
      }
    }
    EXPECT_EQ(result, want.empty() ? 0u : 1u);
    FloatArray xyz[3];
    ASSERT_EQ(PathLine(i, xyz), 1u);
    ASSERT_EQ(xyz[0].values.size(), want.size());
    for (size_t n = 0; n < want.size(); ++n) {
      EXPECT_EQ(xyz[0].values[n], want[n].x) << n;
      EXPECT_EQ(xyz[1].values[n], want[n].y) << n;
      EXPECT_EQ(xyz[2].values[n], want[n].z) << n;
    }
    found += !want.empty();
  }
  EXPECT_GT(found, 10);

  // A long path, straightened: the same ends through fewer of the same points.
  ASSERT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            1u);
  const std::vector<Vec3> walked = finder.Path();
  EXPECT_EQ(Call("OptimizeInstancePathLine", On(p_, i)), 1u);
  const std::vector<Vec3>& straight = finder.Path();
  ASSERT_GE(straight.size(), 2u);
  EXPECT_LE(straight.size(), walked.size());
  auto at = walked.begin();
  for (const Vec3& p : straight) {
    at = std::find_if(at, walked.end(),
                      [&](const Vec3& w) { return w.x == p.x && w.y == p.y && w.z == p.z; });
    ASSERT_NE(at, walked.end()) << "a point the walk did not pass";
  }
  EXPECT_EQ(straight.front().x, walked.front().x);
  EXPECT_EQ(straight.back().z, walked.back().z);

  // Refusals by the arrays: the first failing Alloc, then a failing element with
  // the earlier ones written.
  FloatArray refused[3];
  refused[1].refuseAlloc = true;
  EXPECT_EQ(PathLine(i, refused), 0u);
  EXPECT_EQ(refused[0].values.size(), straight.size());
  EXPECT_EQ(refused[2].values, std::vector<float>{9.0f}) << "not reached";
  FloatArray partial[3];
  partial[1].refuseAt = 1;
  EXPECT_EQ(PathLine(i, partial), 0u);
  EXPECT_EQ(partial[0].values[1], straight[1].x);
  EXPECT_EQ(partial[1].values[0], straight[0].y);
  EXPECT_EQ(partial[2].values[1], -1.0f) << "stopped before z of point 1";

  // Turned away, the camera sees no node: no path, and the arrays are freed.
  LookAtTheGround(180.0f);
  EXPECT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            0u);
  FloatArray after[3];
  EXPECT_EQ(PathLine(i, after), 1u);
  EXPECT_TRUE(after[0].values.empty());
  EXPECT_EQ(after[2].frees, 1);
}

TEST_F(HarroModelFunctionsTest, InstanceValuesComeBack) {
  const int32_t i = NewInstance();
  ExpectAnswers(p_, i,
                {
                    {"GetInstanceSoftFogEdgeLength", {}, F(0.0f)},
                    {"GetInstanceShadowVolumeBoneRadius", {}, F(0.1f)},
                    {"GetInstanceDebugDrawShadowVolume", {}, 0},
                    {"SetInstanceSoftFogEdgeLength", {F(2.5f)}, 1},
                    {"SetInstanceShadowVolumeBoneRadius", {F(-0.25f)}, 1},
                    {"SetInstanceDebugDrawShadowVolume", {W(-1)}, 1},
                    {"GetInstanceSoftFogEdgeLength", {}, F(2.5f)},
                    {"GetInstanceShadowVolumeBoneRadius", {}, F(-0.25f)},
                    {"GetInstanceDebugDrawShadowVolume", {}, 1},
                    {"SetInstanceDebugDrawShadowVolume", {W(0)}, 1},
                    {"GetInstanceDebugDrawShadowVolume", {}, 0},
                });
}

// Loading fills the instance from the scene, storing fills the scene from the
// instance; lists of different lengths copy nothing.
TEST_F(HarroModelFunctionsTest, LightParametersMoveBetweenInstanceAndScene) {
  const int32_t i = NewInstance();
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 0u);
  EXPECT_EQ(Instance(i)->lightParams, nullptr) << "storing makes no list";
  ASSERT_EQ(Call("SetLightParam", {W(p_), W(3), F(0.75f)}), 1u);
  const std::vector<float> scene = Scene().lightParams->values;
  ASSERT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 1u);
  ASSERT_NE(Instance(i)->lightParams, nullptr);
  EXPECT_EQ(Instance(i)->lightParams->values, scene);
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Scene().lightParams->values, scene);

  Instance(i)->lightParams->values[5] = 42.0f;
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(5)}), F(42.0f));
  Instance(i)->lightParams->values[5] = 7.0f;
  ASSERT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Instance(i)->lightParams->values[5], 42.0f);

  std::vector<float>& shorter = Instance(i)->lightParams->values;
  shorter.assign(harroengine::kLightParamCount - 1, 1.0f);
  EXPECT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 0u);
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 0u);
  EXPECT_EQ(shorter, std::vector<float>(harroengine::kLightParamCount - 1, 1.0f));
  EXPECT_EQ(Scene().lightParams->values.size(), static_cast<size_t>(harroengine::kLightParamCount));
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(5)}), F(42.0f));
}

TEST_F(HarroModelFunctionsTest, AnEffectIsSavedAndMeasured) {
  const int32_t none = NewInstance(8);
  int32_t range[2] = {-7, -7};
  EXPECT_EQ(Call("SaveEffect", On(p_, none)), 0u);
  EXPECT_EQ(Call("GetEffectFrameRange", On(p_, none, {P(&range[0]), P(&range[1])})), 0u);
  EXPECT_EQ(range[0], -7);
  EXPECT_EQ(range[1], -7);

  std::filesystem::create_directories(game_.path() / "Effect" / "Fire");
  const int32_t fire = NewInstance(8, "Effect\\Fire");
  ASSERT_NE(Instance(fire)->effect, nullptr);
  EXPECT_EQ(Call("GetEffectFrameRange", On(p_, fire, {P(&range[0]), P(&range[1])})), 1u);
  EXPECT_EQ(range[0], 0) << "no emitters";
  EXPECT_EQ(range[1], 0);
  EXPECT_EQ(Call("SaveEffect", On(p_, fire)), 1u);
  EXPECT_TRUE(std::filesystem::exists(game_.path() / "Effect" / "Fire" / "Fire.3de"));
}

}  // namespace
}  // namespace harrotest
