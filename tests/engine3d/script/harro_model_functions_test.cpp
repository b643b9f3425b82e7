// The "HarroEngine" functions that read a loaded model: its statistics and info
// texts, heights, movement and picks on its ground against the plain all-faces
// model, paths searched through what the camera sees and copied into script arrays,
// and the per-instance values, light parameters and effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "engine3d/scene/line_list.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/script/harro_arm_fixture.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tools/writers/collision_reference.h"
#include "tools/writers/pol_writer.h"

namespace harrotest {
namespace harro_model_functions_test {
namespace {

namespace msg = messages::engine3d;
namespace ref = collision_reference;
using common::Vec3;

// Model coordinates in these tests are in metres, while the vertices written to a .pol are scaled
// by this factor: 0.3 m becomes about 11.8.
constexpr float kInchesPerMetre = 1.0f / 0.0254f;

// A mesh of the faces (metres), one POL vertex per face id.
tools::PolWriterMesh FacesMesh(const std::string& name, const std::vector<ref::Face>& faces) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  // The highest id decides the vertex count: ids 0, 1 and 2 give three vertices. Starting from 0
  // means that an empty face list still yields one vertex.
  int32_t last = 0;
  for (const ref::Face& f : faces) last = std::max({last, f.ids[0], f.ids[1], f.ids[2]});
  mesh.vertices.resize(static_cast<size_t>(last) + 1);
  // One texture coordinate serves the whole mesh, since the polygons below set nothing but their
  // vertex indices.
  mesh.uv_blocks[0] = {{0.5f, -0.5f}};
  for (const ref::Face& f : faces) {
    tools::PolWriterPolygon polygon;
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = f.p[c];
      // Faces that share an id write the same slot, so they must agree on its position; otherwise
      // the last face would move the corner of the earlier ones. Unused ids keep a default vertex.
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
  // The glass triangle brings three vertices and one polygon of its own. Together with the box's 8
  // vertices and 12 polygons that makes the 11 and 13 which the count test expects. Its material
  // index 1 refers to the "glass" entry appended here, so "plain" must stay the model's only
  // earlier material.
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
  // The fixed seed repeats the same terrain on each run. Both meshes draw from this one generator,
  // so swapping the two calls or adding a draw between them changes both shapes.
  std::mt19937 rng(58);
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  model.meshes.push_back(FacesMesh("collision", ref::RandomTerrain(rng, 8, {0.3f, 0, 0.6f}, 1.0f)));
  model.meshes.push_back(FacesMesh("floor", ref::RandomTerrain(rng, 6, {-2, 5, -1}, 1.5f)));
  return model;
}

// The loaded model's faces of the selected meshes, as the plain model takes them.
std::vector<ref::Face> LoadedFaces(const harroengine::CPolyData& data, bool collision) {
  std::vector<ref::Face> faces;
  for (const auto& mesh : data.Meshes()) {
    // Slots of the mesh list can be null and are passed over. The choice is made by the flags the
    // loader set, not by mesh name.
    if (mesh == nullptr || !(collision ? mesh->collision : mesh->height_detection)) continue;
    for (const harroengine::CPolyTriangle& t : mesh->triangles) {
      ref::Face f;
      for (int c = 0; c < 3; ++c) {
        // The loaded position index becomes the face's id, so triangles that share a position in
        // the model also share an id in the reference model.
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
  // The address points into the vector and goes stale with the next Alloc or Free; an index out of
  // range throws.
  void* GetAt(int32_t i) override { return &values.at(static_cast<size_t>(i)); }
  bool SetAt(int32_t i, const void* value) override {
    // A refused write changes nothing, so a test can tell the elements written before the refusal
    // from those after it.
    if (i == refuseAt || i < 0 || static_cast<size_t>(i) >= values.size()) return false;
    values[static_cast<size_t>(i)] = *static_cast<const float*>(value);
    return true;
  }
  // Takes one dimension only. The fill value -1 marks elements that were allocated but never
  // written, which the partial copy test relies on.
  bool Alloc(const int32_t* sizes, int32_t count) override {
    if (refuseAlloc || count != 1) return false;
    values.assign(static_cast<size_t>(sizes[0]), -1.0f);
    rank = 1;
    return true;
  }
  bool Realloc(const int32_t*, int32_t) override { return false; }
  // Succeeds even on an empty array; the counter lets a test tell a real Free from an array that
  // merely holds no values.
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

// Gives each test a fresh archive with the box, ground, effect and arm, and one view in p_ through
// which the helpers below make their script calls.
class HarroModelFunctionsTest : public InstanceWorld {
 protected:
  void SetUp() override {
    InstanceWorld::SetUp();
    // The archive is written before any instance can ask for a model. Ground.opr switches on
    // height detection for the mesh "floor", which is how LoadedFaces finds it later.
    WriteArchiveOf({{"Model\\Box\\Box.pol", tools::WritePOL(BoxAndGlass())},
                    {"Model\\Ground\\Ground.pol", tools::WritePOL(Ground())},
                    {"Model\\Ground\\Ground.opr", Bytes("Mesh = \"floor\" HeightDetection = true")},
                    {"Effect\\Fire\\Fire.3de", Bytes("// no emitters\n")},
                    {std::string(kArmModel) + "\\Arm.pol", ArmModel()},
                    {std::string(kArmModel) + "\\wave.mot", ArmMotion()}});
    p_ = NewView();
  }

  // The camera behind the ground looking along +z, seeing all of it.
  void LookAtTheGround(float heading = 0.0f) {
    // At x = 4 the camera stands near the middle of the 0 to 8.5 range from which the path test
    // draws its points. A heading of 180 turns its back on them.
    EXPECT_EQ(Call("SetCameraPos", {W(p_), F(4), F(3), F(-15)}), 1u);
    EXPECT_EQ(Call("SetCameraAngle", {W(p_), F(heading)}), 1u);
    EXPECT_EQ(Call("SetProjection", {W(p_), F(800), F(600), F(1), F(100), F(60)}), 1u);
  }
  // Looks the scene up from the view's handle at each call and dereferences it unchecked, so the
  // view must exist.
  const harroengine::CScene& Scene() { return *harroengine::script::SceneOf(p_); }

  // The arm bent by its motion.
  int32_t NewArm() {
    // A frame is run after the motion is loaded, so that the pose is in place before a test
    // measures bones through BonePoint.
    const int32_t arm = NewInstance(2, kArmModel);
    EXPECT_EQ(Call("LoadInstanceMotion", On(p_, arm, {S("wave")})), 1u);
    EXPECT_TRUE(Frame());
    return arm;
  }
  // A bone-local point in the world, as the script asks for it.
  Vec3 BonePoint(int32_t i, int32_t bone, Vec3 local) {
    // After places the addresses of the three results behind the bone index and the local point,
    // the order in which the script function takes them.
    Vec3Out out;
    EXPECT_EQ(Call("TransInstanceLocalPosToWorldPosByBone",
                   On(p_, i, out.After({W(bone), F(local.x), F(local.y), F(local.z)}))),
              1u);
    return {out.v[0], out.v[1], out.v[2]};
  }
  // Hands out the live list: a reference kept by a test shows what later script calls do to it.
  const std::vector<harroengine::CLine>& Lines(int32_t i) { return Instance(i)->lines; }

  // The path into three new arrays.
  uintptr_t PathLine(int32_t i, FloatArray (&xyz)[3]) {
    // The addresses travel as plain integers, so each array is converted to its interface first;
    // the receiver has no type from which to do it.
    return Call("GetInstancePathLine",
                On(p_, i,
                   {P(static_cast<IVMArray*>(&xyz[0])), P(static_cast<IVMArray*>(&xyz[1])),
                    P(static_cast<IVMArray*>(&xyz[2]))}));
  }
};

TEST_F(HarroModelFunctionsTest, CountsNamesAndInfoTextsOfAModel) {
  // The model is BoxAndGlass: mesh 0 is the box, mesh 1 the blending triangle.
  const int32_t i = NewInstance(1, "Model\\Box");
  // For a mesh index outside the list, the material queries answer -1, because 0 is a valid answer
  // there, while the count and the blending flag answer 0. Both sides are tried: -1 and 2, with
  // two meshes present.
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
    // A new string for each mesh, so that text left from the mesh before cannot pass as an answer.
    const uintptr_t name = S("");
    EXPECT_EQ(Call("GetInstanceMeshName", On(p_, i, {W(m), name})), 1u);
    EXPECT_EQ(Text(name), kNames[m]);
  }
  // A failing call must leave the caller's string as it was.
  const uintptr_t kept = S("keep");
  EXPECT_EQ(Call("GetInstanceMeshName", On(p_, i, {W(2), kept})), 0u);
  EXPECT_EQ(Text(kept), "keep");

  const uintptr_t info = S("keep"), materials = S("keep");
  // These two functions give no result value, so the result slot still holds kUntouched; what they
  // did shows only in the strings.
  EXPECT_EQ(Call("GetInstanceInfoText", On(p_, i, {info})), kUntouched);
  EXPECT_EQ(Call("GetInstanceMaterialInfoText", On(p_, i, {materials})), kUntouched);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the counts: 11 vertices, 15 normals and 2 meshes among them.
  EXPECT_EQ(Text(info).rfind(common::FormatString(msg::kPolyInfoCounts, 11, 15, 0, 2), 0), 0u)
      << Text(info);
  EXPECT_NE(Text(info).find("\"glass(alpha)\""), std::string::npos) << Text(info);
  EXPECT_NE(Text(materials).find("glass"), std::string::npos) << Text(materials);
  EXPECT_NE(Text(materials).find("plain"), std::string::npos) << Text(materials);

  // An instance without a model.
  const int32_t bare = NewInstance(1);
  // A marker value: height detection fails without a model and must not write here.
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
  // Both strings still hold the box's texts, so finding them empty afterwards shows that the calls
  // clear them rather than leave them alone.
  Call("GetInstanceInfoText", On(p_, bare, {info}));
  Call("GetInstanceMaterialInfoText", On(p_, bare, {materials}));
  EXPECT_EQ(Text(info), "");
  EXPECT_EQ(Text(materials), "");
  EXPECT_EQ(height, -7.0f);
}

// Heights, a circle's movement and eye-ray picks against the walk over all faces.
TEST_F(HarroModelFunctionsTest, GroundQueriesAgreeWithTheAllFacesWalk) {
  const int32_t i = NewInstance(1, "Model\\Ground");
  // Refers into the instance, so its model must stay loaded for the rest of the test.
  const harroengine::CPolyData& data = *Instance(i)->polyData;
  // The reference is built from the loaded positions, not from those given to the writer. Both
  // sides then start from the same floats after unit conversion, which is what allows the heights
  // below to be compared for exact equality.
  const ref::Walkable ground(LoadedFaces(data, true));
  const ref::Walkable floor(LoadedFaces(data, false));
  // Most faces of each terrain point up, as written.
  ASSERT_GT(ground.up.size() * 4, ground.all.size() * 3);
  // Whole-number form of "more than three quarters": of 72 faces at least 55 must point up. With
  // the winding reversed the upward lists would be nearly empty and the height comparisons would
  // prove little.
  ASSERT_GT(floor.up.size() * 4, floor.all.size() * 3);

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coordinate(-3.0f, 10.0f);
  std::uniform_real_distribution<float> radius(0.05f, 0.4f);
  int heights = 0;
  for (int k = 0; k < 200; ++k) {
    const float x = coordinate(rng), z = coordinate(rng);
    SCOPED_TRACE(testing::Message() << x << "," << z);
    // This function has no way to report a miss: off the ground it answers 0, which cannot be told
    // from a ground height of 0.
    EXPECT_EQ(AsFloat(Call("CalcInstance2DDetectionHeight", On(p_, i, {F(x), F(z)}))),
              ref::Height(ground.up, x, z).value_or(0.0f));
    // Unlike the call above, this one reports a miss by returning 0 and must then leave y at its
    // marker.
    float y = -99.0f;
    const std::optional<float> floorHeight = ref::Height(floor.up, x, z);
    EXPECT_EQ(Call("CalcInstanceHeightDetection", On(p_, i, {F(x), F(z), P(&y)})),
              floorHeight ? 1u : 0u);
    EXPECT_EQ(y, floorHeight.value_or(-99.0f));
    heights += floorHeight.has_value();

    // Braced initialisers are evaluated from left to right, so the x of the target is always drawn
    // before its z. As arguments of a function call the two draws would have no fixed order.
    const Vec3 from{x, 0, z}, to{coordinate(rng), 0, coordinate(rng)};
    const float r = radius(rng);
    Vec3Out out;
    // The result is 1 however far the circle gets; where it ends up is told only by the three
    // outputs.
    EXPECT_EQ(Call("CalcInstance2DDetection",
                   On(p_, i,
                      {F(from.x), F(from.y), F(from.z), F(to.x), F(to.y), F(to.z), P(&out.v[0]),
                       P(&out.v[1]), P(&out.v[2]), F(r)})),
              1u);
    const Vec3 want = ref::Move(ground, from, to, r);
    ExpectNear3(out, want.x, want.y, want.z);
  }
  // At least 21 of the 200 points must lie over the floor, or the loop would have tested little
  // but misses.
  EXPECT_GT(heights, 20);

  // Picks: the eye ray through each pixel, on the walkable faces.
  LookAtTheGround();
  const harroengine::CScene& scene = Scene();
  const common::Matrix4 view = harroengine::BuildCameraViewMatrix(scene.camera);
  int hits = 0;
  // Uneven steps sample the picture without visiting each pixel. A viewport of 800 by 600 would
  // give 22 columns and 15 rows, 330 picks.
  for (int32_t px = 0; px < scene.viewport.width; px += 37) {
    for (int32_t py = 0; py < scene.viewport.height; py += 41) {
      SCOPED_TRACE(testing::Message() << px << "," << py);
      harroengine::CPickRay ray;
      // The reference gets its ray from the engine's own ScreenToRay, so the comparison covers the
      // choice of face and the hit point, not the making of the ray.
      ASSERT_TRUE(
          harroengine::ScreenToRay(scene.camera, scene.projection, scene.viewport, px, py, ray));
      const std::optional<Vec3> want = ref::Pick(ground, ray.nearPoint, ray.farPoint, view);
      Vec3Out out;
      EXPECT_EQ(Call("CalcPathFinderIntersectEyeVec", On(p_, i, out.After({W(px), W(py)}))),
                want ? 1u : 0u);
      if (want) {
        ExpectNear3(out, want->x, want->y, want->z);
      } else {
        // The outputs start at -7, and a ray that meets nothing must leave them there.
        ExpectNear3(out, -7, -7, -7);
      }
      hits += want.has_value();
    }
  }
  EXPECT_GT(hits, 10);
  // One pixel beyond each edge of the viewport: valid columns run from 0 to width - 1, valid rows
  // from 0 to height - 1. The first entry spells out std::pair because the list's element type is
  // deduced from it alone.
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
  // Each array starts with one value, so an empty one afterwards was really emptied by the call.
  FloatArray before[3];
  EXPECT_EQ(PathLine(i, before), 1u) << "no path yet: the arrays are freed";
  for (const FloatArray& a : before) {
    EXPECT_EQ(a.frees, 1);
    EXPECT_TRUE(a.values.empty());
  }

  LookAtTheGround();
  // A reference to the live finder: it shows the nodes and path left by the latest script call.
  const harroengine::CPathFinder& finder = Instance(i)->pathFinder;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coordinate(0.0f, 8.5f);
  int found = 0;
  for (int k = 0; k < 40; ++k) {
    // The two ends get heights of 0.5 and -0.5, which tells apart points copied as given from
    // points moved onto the ground. The node lookup below uses x and z alone.
    const Vec3 start{coordinate(rng), 0.5f, coordinate(rng)};
    const Vec3 goal{coordinate(rng), -0.5f, coordinate(rng)};
    SCOPED_TRACE(testing::Message()
                 << start.x << "," << start.z << " to " << goal.x << "," << goal.z);
    const uintptr_t result =
        Call("FindInstancePath",
             On(p_, i, {F(start.x), F(start.y), F(start.z), F(goal.x), F(goal.y), F(goal.z)}));
    // Asked after the script's search, so that the reference works on the nodes as that search
    // left them. A negative index means that no node lies under the point.
    const int32_t s = finder.FindNode(start.x, start.z), g = finder.FindNode(goal.x, goal.z);
    std::vector<Vec3> want;
    if (s >= 0 && g >= 0) {
      // The expected path is the start, the centre of each node in the chain, then the goal: a
      // chain of three nodes gives five points.
      const std::vector<int32_t> chain = ref::ListSearch(finder.Nodes(), s, g);
      if (!chain.empty()) {
        want.push_back(start);
        for (int32_t n : chain) want.push_back(finder.Nodes()[static_cast<size_t>(n)].centre);
        want.push_back(goal);
      }
    }
    EXPECT_EQ(result, want.empty() ? 0u : 1u);
    FloatArray xyz[3];
    // Copying succeeds after a failed search too and yields empty arrays, which shows that the
    // previous round's path was not kept.
    ASSERT_EQ(PathLine(i, xyz), 1u);
    ASSERT_EQ(xyz[0].values.size(), want.size());
    for (size_t n = 0; n < want.size(); ++n) {
      EXPECT_EQ(xyz[0].values[n], want[n].x) << n;
      EXPECT_EQ(xyz[1].values[n], want[n].y) << n;
      EXPECT_EQ(xyz[2].values[n], want[n].z) << n;
    }
    found += !want.empty();
  }
  // Guards against a run in which nearly all searches fail and the point comparisons hardly
  // execute.
  EXPECT_GT(found, 10);

  // A long path, straightened: the same ends through fewer of the same points.
  ASSERT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            1u);
  // A copy is needed here, since straightening replaces the finder's own path; the reference taken
  // after the call sees the new one.
  const std::vector<Vec3> walked = finder.Path();
  EXPECT_EQ(Call("OptimizeInstancePathLine", On(p_, i)), 1u);
  const std::vector<Vec3>& straight = finder.Path();
  ASSERT_GE(straight.size(), 2u);
  EXPECT_LE(straight.size(), walked.size());
  auto at = walked.begin();
  for (const Vec3& p : straight) {
    // Each search resumes at the last match, so the points must keep the walk's order: taking its
    // fifth point and then its second would fail. Points are compared exactly, because
    // straightening may drop points but not move them.
    at = std::find_if(at, walked.end(),
                      [&](const Vec3& w) { return w.x == p.x && w.y == p.y && w.z == p.z; });
    ASSERT_NE(at, walked.end()) << "a point the walk did not pass";
  }
  EXPECT_EQ(straight.front().x, walked.front().x);
  EXPECT_EQ(straight.back().z, walked.back().z);

  // Refusals by the arrays: the first failing Alloc, then a failing element with
  // the earlier ones written.
  FloatArray refused[3];
  // The arrays are allocated in the order x, y, z. With y refusing, x already has its new size and
  // z keeps its initial 9.
  refused[1].refuseAlloc = true;
  EXPECT_EQ(PathLine(i, refused), 0u);
  EXPECT_EQ(refused[0].values.size(), straight.size());
  EXPECT_EQ(refused[2].values, std::vector<float>{9.0f}) << "not reached";
  FloatArray partial[3];
  // The copy runs point by point, not array by array. Point 0 is written whole; at point 1 the x
  // goes in, y refuses, and z keeps the -1 that Alloc gave it.
  partial[1].refuseAt = 1;
  EXPECT_EQ(PathLine(i, partial), 0u);
  EXPECT_EQ(partial[0].values[1], straight[1].x);
  EXPECT_EQ(partial[1].values[0], straight[0].y);
  EXPECT_EQ(partial[2].values[1], -1.0f) << "stopped before z of point 1";

  // Turned away, the camera sees no node: no path, and the arrays are freed.
  LookAtTheGround(180.0f);
  // The same two ends had a path a moment ago, so only the camera's heading can account for the
  // failure.
  EXPECT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            0u);
  FloatArray after[3];
  EXPECT_EQ(PathLine(i, after), 1u);
  EXPECT_TRUE(after[0].values.empty());
  EXPECT_EQ(after[2].frees, 1);

  // A model unloaded after a search: the next search fails and leaves no path.
  LookAtTheGround();
  // A successful search comes first, so that there is a path for the failed one to discard.
  ASSERT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            1u);
  ASSERT_EQ(Call("SetInstanceType", On(p_, i, {W(2)})), 1u);
  EXPECT_EQ(Call("FindInstancePath", On(p_, i, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
            0u);
  FloatArray unloaded[3];
  EXPECT_EQ(PathLine(i, unloaded), 1u);
  EXPECT_TRUE(unloaded[1].values.empty());
}

TEST_F(HarroModelFunctionsTest, InstanceValuesComeBack) {
  const int32_t i = NewInstance();
  // The rows depend on their order, as the later reads check the earlier writes. The negative
  // radius comes back unchanged, while the flag is reduced to 0 or 1: -1 goes in and 1 comes out.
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
  // Copied, so that the checks after loading and storing compare with the earlier values and not
  // with the scene's list itself.
  const std::vector<float> scene = Scene().lightParams->values;
  ASSERT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 1u);
  ASSERT_NE(Instance(i)->lightParams, nullptr);
  EXPECT_EQ(Instance(i)->lightParams->values, scene);
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Scene().lightParams->values, scene);

  // Slot 5 shows the direction of each copy: 42 is set in the instance and stored, so the scene
  // reads 42; the instance is then set to 7, and loading brings back the scene's 42.
  Instance(i)->lightParams->values[5] = 42.0f;
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(5)}), F(42.0f));
  Instance(i)->lightParams->values[5] = 7.0f;
  ASSERT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 1u);
  EXPECT_EQ(Instance(i)->lightParams->values[5], 42.0f);

  std::vector<float>& shorter = Instance(i)->lightParams->values;
  // One entry short of the scene's list. Both directions must refuse and leave both lists whole,
  // with no copy of the part that would fit.
  shorter.assign(harroengine::kLightParamCount - 1, 1.0f);
  EXPECT_EQ(Call("LoadInstanceLightParam", On(p_, i)), 0u);
  EXPECT_EQ(Call("StoreInstanceLightParam", On(p_, i)), 0u);
  EXPECT_EQ(shorter, std::vector<float>(harroengine::kLightParamCount - 1, 1.0f));
  EXPECT_EQ(Scene().lightParams->values.size(), static_cast<size_t>(harroengine::kLightParamCount));
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(5)}), F(42.0f));
}

TEST_F(HarroModelFunctionsTest, AnEffectIsSavedAndMeasured) {
  const int32_t none = NewInstance(8);
  // Markers that a call on an instance without an effect must not overwrite.
  int32_t range[2] = {-7, -7};
  EXPECT_EQ(Call("SaveEffect", On(p_, none)), 0u);
  EXPECT_EQ(Call("GetEffectFrameRange", On(p_, none, {P(&range[0]), P(&range[1])})), 0u);
  EXPECT_EQ(range[0], -7);
  EXPECT_EQ(range[1], -7);

  // The effect itself is read from the archive; this makes the folder on disk where the saved file
  // is looked for at the end.
  std::filesystem::create_directories(game_.path() / "Effect" / "Fire");
  const int32_t fire = NewInstance(8, "Effect\\Fire");
  ASSERT_NE(Instance(fire)->effect, nullptr);
  EXPECT_EQ(Call("GetEffectFrameRange", On(p_, fire, {P(&range[0]), P(&range[1])})), 1u);
  EXPECT_EQ(range[0], 0) << "no emitters";
  EXPECT_EQ(range[1], 0);
  EXPECT_EQ(Call("SaveEffect", On(p_, fire)), 1u);
  EXPECT_TRUE(std::filesystem::exists(game_.path() / "Effect" / "Fire" / "Fire.3de"));
}

// A tolerance of 0 demands equal values, which the tests use where points should be copied and not
// computed.
void ExpectNearV(const Vec3& got, const Vec3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}
Vec3 PointOf(const harroengine::CPoint& p) {
  return {p.x, p.y, p.z};
}
float Distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

TEST_F(HarroModelFunctionsTest, LinesAreAddedClearedAndMadeFromAPath) {
  const int32_t list = NewInstance(9);
  // A line is added first so that clearing has something to remove.
  EXPECT_EQ(Call("AddLineList", On(p_, list, {F(9), F(9), F(9), W(1), F(8), F(8), F(8), W(2)})),
            1u);
  EXPECT_EQ(Call("ClearLineList", On(p_, list)), 1u);
  EXPECT_TRUE(Lines(list).empty());
  // Colours pass through the script as signed 32-bit values. 0x80FF0000 does not fit the positive
  // range, hence the cast, and -1 must come back as 0xFFFFFFFF.
  const struct {
    Vec3 from;
    int32_t fromColour;
    Vec3 to;
    int32_t toColour;
  } kLines[] = {{{1, 2, 3}, static_cast<int32_t>(0x80FF0000u), {4, 5, 6}, 0x000000FF},
                {{-1, 0, 1e6f}, -1, {0, 0, 0}, 0}};
  for (const auto& l : kLines) {
    EXPECT_EQ(Call("AddLineList", On(p_, list,
                                     {F(l.from.x), F(l.from.y), F(l.from.z), W(l.fromColour),
                                      F(l.to.x), F(l.to.y), F(l.to.z), W(l.toColour)})),
              1u);
  }
  ASSERT_EQ(Lines(list).size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const harroengine::CLine& line = Lines(list)[k];
    ExpectNearV(PointOf(line.start), kLines[k].from, 0.0f);
    ExpectNearV(PointOf(line.end), kLines[k].to, 0.0f);
    EXPECT_EQ(line.start.color, static_cast<uint32_t>(kLines[k].fromColour));
    EXPECT_EQ(line.end.color, static_cast<uint32_t>(kLines[k].toColour));
  }

  // A found path: one white line between every two neighbouring points.
  const int32_t ground = NewInstance(1, "Model\\Ground");
  LookAtTheGround();
  ASSERT_EQ(
      Call("FindInstancePath", On(p_, ground, {F(0.8f), F(0), F(1.1f), F(8.1f), F(0), F(8.4f)})),
      1u);
  // The search above is asserted, so the path is not empty; size() - 1 below would wrap round if
  // it were.
  const std::vector<Vec3>& path = Instance(ground)->pathFinder.Path();
  EXPECT_EQ(Call("CreateInstancePathLineList", On(p_, list, {W(ground)})), 1u);
  ASSERT_EQ(Lines(list).size(), path.size() - 1);
  for (size_t k = 0; k + 1 < path.size(); ++k) {
    ExpectNearV(PointOf(Lines(list)[k].start), path[k], 0.0f);
    ExpectNearV(PointOf(Lines(list)[k].end), path[k + 1], 0.0f);
    EXPECT_EQ(Lines(list)[k].start.color, 0xFFFFFFFFu);
    EXPECT_EQ(Lines(list)[k].end.color, 0xFFFFFFFFu);
  }
  // A path instance that is not there changes nothing; one without a path empties.
  EXPECT_EQ(Call("CreateInstancePathLineList", On(p_, list, {W(99)})), 0u);
  EXPECT_EQ(Call("CreateInstancePathLineList", On(p_, list, {W(-1)})), 0u);
  // Neither refused call may touch the list, although a successful one replaces its content.
  EXPECT_EQ(Lines(list).size(), path.size() - 1);
  // The line list serves as its own source: it exists but has no path, so the call succeeds and
  // leaves no lines.
  EXPECT_EQ(Call("CreateInstancePathLineList", On(p_, list, {W(list)})), 1u);
  EXPECT_TRUE(Lines(list).empty());
}

// Twelve lines a bone of the chain: a double pyramid from the bone's origin to its
// tip (towards its child, or 0.1 along x for the last bone), widest a quarter of
// the way, 0.01 from its axis.
TEST_F(HarroModelFunctionsTest, TheBoneListDrawsEachBoneAsAPyramid) {
  const int32_t arm = NewArm();
  const int32_t list = NewInstance(9);
  constexpr uint32_t kGrey = 0x00C0C0C0, kBlue = 0x000000C0, kRed = 0x00FF0000;
  // The bone numbered a is drawn blue and the one numbered b red, the rest grey. When both name
  // the same bone blue wins, as in the first case; numbers that match no bone, such as -1 and 5,
  // colour nothing.
  const struct {
    int32_t a, b;
    uint32_t colours[3];
  } kCases[] = {
      {1, 1, {kGrey, kBlue, kGrey}}, {0, 2, {kBlue, kGrey, kRed}}, {-1, 5, {kGrey, kGrey, kGrey}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
    ASSERT_EQ(Call("CreateInstanceDebugBoneList", On(p_, list, {W(arm), W(c.a), W(c.b)})), 1u);
    ASSERT_EQ(Lines(list).size(), 36u) << "the list is emptied first";
    for (size_t k = 0; k < 36; ++k) {
      EXPECT_EQ(Lines(list)[k].start.color, c.colours[k / 12]) << k;
      EXPECT_EQ(Lines(list)[k].end.color, c.colours[k / 12]) << k;
    }
  }
  for (int32_t bone = 0; bone < 3; ++bone) {
    SCOPED_TRACE(bone);
    const harroengine::CLine* l = &Lines(list)[static_cast<size_t>(bone) * 12];
    const Vec3 base = BonePoint(arm, bone, {0, 0, 0});
    // The distance is laid along the bone's local x axis to find the tip, which therefore meets
    // the child's origin only if the child lies on that axis.
    const float length = bone < 2 ? Distance(base, BonePoint(arm, bone + 1, {0, 0, 0})) : 0.1f;
    const Vec3 tip = BonePoint(arm, bone, {length, 0, 0});
    const Vec3 middle{base.x + 0.25f * (tip.x - base.x), base.y + 0.25f * (tip.y - base.y),
                      base.z + 0.25f * (tip.z - base.z)};
    const Vec3 p1 = PointOf(l[0].start), p2 = PointOf(l[2].start), p3 = PointOf(l[0].end),
               p4 = PointOf(l[1].end);
    ExpectNearV(PointOf(l[4].start), base);
    ExpectNearV(PointOf(l[8].start), tip);
    for (int k = 0; k < 4; ++k) {
      ExpectNearV(PointOf(l[4 + k].start), base);
      ExpectNearV(PointOf(l[8 + k].start), tip);
    }
    ExpectNearV(PointOf(l[4].end), p1);
    ExpectNearV(PointOf(l[7].end), p4);
    // If the midpoint of each opposite pair is the ring's centre, the ring is centred on the
    // bone's axis.
    ExpectNearV({(p1.x + p2.x) / 2, (p1.y + p2.y) / 2, (p1.z + p2.z) / 2}, middle);
    ExpectNearV({(p3.x + p4.x) / 2, (p3.y + p4.y) / 2, (p3.z + p4.z) / 2}, middle);
    EXPECT_NEAR(Distance(p1, middle), 0.01f, 1e-5f);
    EXPECT_NEAR(Distance(p3, middle), 0.01f, 1e-5f);
    // The dot product of two half diagonals is zero when they meet at a right angle; with equal
    // lengths this makes the ring a square. The tolerance is small because the lengths are only
    // 0.01, so even parallel ones would give just 0.0001.
    EXPECT_NEAR((p1.x - middle.x) * (p3.x - middle.x) + (p1.y - middle.y) * (p3.y - middle.y) +
                    (p1.z - middle.z) * (p3.z - middle.z),
                0.0f, 1e-8f);
  }
  EXPECT_GT(Distance(PointOf(Lines(list)[4].start), PointOf(Lines(list)[8].start)), 0.2f)
      << "the root reaches its child";

  // The model must have its poly data: swapped, the line list has none.
  EXPECT_EQ(Call("CreateInstanceDebugBoneList", On(p_, arm, {W(list), W(0), W(0)})), 0u);
  EXPECT_EQ(Call("CreateInstanceDebugBoneList", On(p_, list, {W(99), W(0), W(0)})), 0u);
  EXPECT_EQ(Lines(list).size(), 36u);
}

// Three circles of 20 segments round each shape, closing exactly; a sphere takes
// the line list's x scale, a two-point shape its own radius and four joining lines.
TEST_F(HarroModelFunctionsTest, BoneCollisionCirclesCloseExactly) {
  const int32_t arm = NewArm();
  const int32_t list = NewInstance(9);
  // The scale is set on the line list, not on the arm. It doubles the sphere's radius from 0.5 to
  // 1 and must leave the two-point shape's 0.25 alone.
  ASSERT_EQ(Call("SetInstanceScaleX", On(p_, list, {F(2)})), 1u);
  const struct {
    int32_t type, bone;
    float radius;
    Vec3 point, point2;
  } kShapes[] = {
      {0, 1, 0.5f, {0.1f, 0, 0}, {}},
      {1, 2, 0.25f, {0, 0, 0}, {0.2f, 0, 0}},
      {0, 7, 1.0f, {}, {}},  // a bone the skeleton lacks: skipped
      {5, 0, 1.0f, {}, {}},  // a kind without outline
  };
  for (int32_t k = 0; k < 4; ++k) {
    const auto& s = kShapes[k];
    // Shapes are numbered in the order they are added, so the one added in round k is addressed as
    // k by the setters that follow.
    ASSERT_EQ(Call("AddBoneCollisionShape", On(p_, arm)), 1u);
    Call("SetBoneCollisionShapeType", On(p_, arm, {W(k), W(s.type)}));
    Call("SetBoneCollisionShapeLinkedBoneIndex", On(p_, arm, {W(k), W(s.bone)}));
    Call("SetBoneCollisionShapeRadius", On(p_, arm, {W(k), F(s.radius)}));
    Call("SetBoneCollisionShapePoint",
         On(p_, arm, {W(k), F(s.point.x), F(s.point.y), F(s.point.z)}));
    Call("SetBoneCollisionShapePoint2",
         On(p_, arm, {W(k), F(s.point2.x), F(s.point2.y), F(s.point2.z)}));
  }
  ASSERT_EQ(Call("CreateInstanceDebugBoneCollision", On(p_, list, {W(arm), W(0), W(1)})), 1u);
  const std::vector<harroengine::CLine>& lines = Lines(list);
  // The sphere gives 3 circles of 20 lines, the two-point shape 3 circles at each end and 4
  // joining lines: 184 in all. The other two shapes add nothing.
  ASSERT_EQ(lines.size(), 60u + 120u + 4u);
  for (size_t k = 0; k < lines.size(); ++k) {
    const uint32_t colour = k < 60 ? 0x0040FFFFu : 0x00FFFF40u;
    EXPECT_EQ(lines[k].start.color, colour) << k;
    EXPECT_EQ(lines[k].end.color, colour) << k;
  }
  for (size_t circle = 0; circle < 9; ++circle) {
    SCOPED_TRACE(circle);
    for (size_t k = 0; k < 19; ++k) {
      const harroengine::CLine& a = lines[circle * 20 + k];
      const harroengine::CLine& b = lines[circle * 20 + k + 1];
      // Compared exactly, not within a tolerance: neighbouring segments must share the same
      // floats, and the last must end on the very point where the first began. Working that point
      // out again from a full turn could differ by rounding.
      EXPECT_TRUE(a.end.x == b.start.x && a.end.y == b.start.y && a.end.z == b.start.z) << k;
    }
    const harroengine::CLine& last = lines[circle * 20 + 19];
    const harroengine::CLine& first = lines[circle * 20];
    EXPECT_EQ(last.end.x, first.start.x);
    EXPECT_EQ(last.end.y, first.start.y);
    EXPECT_EQ(last.end.z, first.start.z);
  }
  // Radii: the sphere's doubled by the list's scale, the two-point shape's as set.
  const Vec3 sphere = BonePoint(arm, 1, kShapes[0].point);
  const Vec3 end1 = BonePoint(arm, 2, kShapes[1].point),
             end2 = BonePoint(arm, 2, kShapes[1].point2);
  // Checking the starts is enough, since each segment's end has just been shown to equal the start
  // of the next.
  for (size_t k = 0; k < 60; ++k)
    EXPECT_NEAR(Distance(PointOf(lines[k].start), sphere), 1.0f, 1e-5f);
  for (size_t k = 60; k < 120; ++k)
    EXPECT_NEAR(Distance(PointOf(lines[k].start), end1), 0.25f, 1e-5f);
  for (size_t k = 120; k < 180; ++k)
    EXPECT_NEAR(Distance(PointOf(lines[k].start), end2), 0.25f, 1e-5f);
  // The expected first point is offset along the world's x axis, not through BonePoint as for the
  // joining lines below.
  ExpectNearV(PointOf(lines[0].start), {sphere.x + 1.0f, sphere.y, sphere.z});
  // The two points lie 0.2 apart along the bone's x axis, so the joining lines run beside it at
  // one radius to either side in y and z. The first goes from (0, -0.25, 0) to (0.2, -0.25, 0) in
  // the bone's space.
  const Vec3 kOffsets[] = {{0, -0.25f, 0}, {0, 0.25f, 0}, {0, 0, 0.25f}, {0, 0, -0.25f}};
  for (size_t k = 0; k < 4; ++k) {
    const Vec3& d = kOffsets[k];
    ExpectNearV(PointOf(lines[180 + k].start), BonePoint(arm, 2, {d.x, d.y, d.z}));
    ExpectNearV(PointOf(lines[180 + k].end), BonePoint(arm, 2, {0.2f + d.x, d.y, d.z}));
  }

  EXPECT_EQ(Call("CreateInstanceDebugBoneCollision", On(p_, list, {W(-1), W(0), W(1)})), 0u);
  // The reference still shows the live list, so an arm that is not found must have left all lines
  // in place.
  EXPECT_EQ(lines.size(), 184u);
}

}  // namespace
}  // namespace harro_model_functions_test
}  // namespace harrotest
