// Instance views of model instances on the recording device: the renderer makes
// poly and motion objects from the instances' models and draws their meshes.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/interface.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/renderer.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/line_list.h"
#include "engine3d/scene/mesh.h"
#include "engine3d/scene/sphere_mesh.h"
#include "engine3d/scene/view_objects.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/device_fixture.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tests/support/waiting.h"

namespace {

using harroengine::CInstance;

tools::PolWriterModel TriangleModel(int triangles) {
  tools::PolWriterModel model;
  model.materials.push_back({"m0", {}, 0, {}});
  tools::PolWriterMesh mesh;
  mesh.name = "mesh";
  mesh.material = 0;
  mesh.uv_blocks[0] = {{0.5f, -0.5f}};
  for (int t = 0; t < triangles; ++t) {
    const auto first = static_cast<uint32_t>(mesh.vertices.size());
    for (int k = 0; k < 3; ++k) {
      tools::PolWriterVertex v;
      v.x = static_cast<float>(k + t);
      v.y = static_cast<float>(k == 1);
      mesh.vertices.push_back(v);
    }
    tools::PolWriterPolygon p;
    for (uint32_t k = 0; k < 3; ++k) {
      p.vertex[k] = first + k;
      p.normal[k][2] = -1.0f;
    }
    mesh.polygons.push_back(p);
  }
  model.meshes.push_back(mesh);
  return model;
}

class ModelViewsTest : public testsupport::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    scene_.Reset();
    scene_.viewport = {0, 0, 64, 32};
    scene_.renderMode = 1;
    renderer_.SetThreadLoadingMode(false);
    renderer_.SetResourceManager(&manager_);
    ASSERT_TRUE(renderer_.Init(engine_, &scene_));
    resources_.files[harroengine::MakePolFileName("box")] = tools::WritePOL(TriangleModel(1));
    resources_.files[harroengine::MakePolFileName("pair")] = tools::WritePOL(TriangleModel(2));
  }
  void TearDown() override {
    renderer_.ReleaseDeviceObjects();
    scene_.ReleaseInstances();
    EngineDeviceTest::TearDown();
  }
  CInstance& Make(int32_t type, const char* model) {
    const int32_t n = harroengine::AddNewInstance(scene_.instances, &resources_, false);
    CInstance& instance = *scene_.instances[n];
    instance.SetType(type);
    loaded_ = instance.Load(model);
    return instance;
  }
  harroengine::CMesh* MeshOf(size_t slot) {
    std::vector<harroengine::CDrawInstance*> list;
    renderer_.ViewList().View(slot)->Object()->CollectDrawInstances(list);
    return list.size() == 1 ? dynamic_cast<harroengine::CMesh*>(list[0]) : nullptr;
  }
  size_t DrawablesOf(size_t slot) {
    std::vector<harroengine::CDrawInstance*> list;
    harroengine::CViewObject* object = renderer_.ViewList().View(slot)->Object();
    if (object != nullptr) object->CollectDrawInstances(list);
    return list.size();
  }

  bool loaded_ = false;
  surfacefactory::CSurfaceFactory factory_{true};
  harroengine::CResourceManager manager_{nullptr, nullptr, &factory_, nullptr};
  scenetest::FakeResources resources_;
  harroengine::CScene scene_;
  harroengine::CRenderer renderer_{&harroengine::ModelViewObjectMaker()};
};

TEST_F(ModelViewsTest, ModelsGetTheirDeviceObjectsAndAreReplacedWithTheirModel) {
  CInstance& still = Make(harroengine::kInstanceStaticModel, "box");
  ASSERT_TRUE(loaded_);
  Make(harroengine::kInstanceSkinnedModel, "box");
  ASSERT_TRUE(loaded_);
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_EQ(DrawablesOf(0), 1u);  // the poly object's mesh
  EXPECT_EQ(DrawablesOf(1), 1u);  // the motion object itself
  EXPECT_GE(Log().Count("CreateVertexBuffer"), 2u);
  EXPECT_TRUE(renderer_.ViewListMatches());
  // Below render mode 2 the shader draws draw nothing and the view stays on.
  EXPECT_TRUE(renderer_.Draw());
  EXPECT_TRUE(renderer_.Draw());

  // Another model: stale until the next sync replaces the object.
  ASSERT_TRUE(still.Load("pair"));
  EXPECT_FALSE(renderer_.ViewListMatches());
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_TRUE(renderer_.ViewListMatches());

  // Another vertex blend mode remakes the motion object. The new object may take
  // the freed one's address, so what shows the remake is that the list fits again.
  scene_.vertexBlendMode = 1;
  EXPECT_FALSE(renderer_.ViewListMatches());
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_TRUE(renderer_.ViewListMatches());
  EXPECT_EQ(DrawablesOf(1), 1u);
  EXPECT_TRUE(renderer_.Draw());
}

// Static instances of one model draw from one buffer pair, whether their objects
// were built on workers or not; it goes when the last of them takes another model.
TEST_F(ModelViewsTest, StaticInstancesOfOneModelShareItsBuffers) {
  harroengine::CTextureCache cache;  // the workers need one
  renderer_.SetTextureCache(&cache);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    renderer_.SetThreadLoadingMode(threaded);
    std::vector<CInstance*> boxes;
    for (int i = 0; i < 3; ++i) {
      boxes.push_back(&Make(harroengine::kInstanceStaticModel, "box"));
      ASSERT_TRUE(loaded_);
      common::ReplaceRef(boxes.back()->polyData, boxes[0]->polyData);
    }
    Log().Clear();
    auto build = [&]() {
      for (const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
           std::chrono::steady_clock::now() < until;) {
        if (!renderer_.Build(16)) return false;
        if (!renderer_.IsThreadLoading()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
    };
    ASSERT_TRUE(build());
    EXPECT_EQ(Log().Count("CreateVertexBuffer"), 1u);
    EXPECT_EQ(Log().Count("CreateIndexBuffer"), 1u);
    ASSERT_TRUE(renderer_.Draw());  // the meshes take their buffers as they draw
    IVertexBuffer* shared = MeshOf(0)->vertexBuffer;
    ASSERT_NE(shared, nullptr);
    shared->AddRef();
    for (size_t slot = 1; slot < boxes.size(); ++slot) {
      EXPECT_EQ(MeshOf(slot)->vertexBuffer, shared);
      EXPECT_EQ(MeshOf(slot)->indexBuffer, MeshOf(0)->indexBuffer);
    }

    // Each takes a model of its own; the rest keep drawing from the pair.
    for (size_t i = 0; i < boxes.size(); ++i) {
      ASSERT_TRUE(boxes[i]->Load("pair"));
      ASSERT_TRUE(build());
      ASSERT_TRUE(renderer_.Draw());
      EXPECT_NE(MeshOf(i)->vertexBuffer, shared);
      for (size_t slot = i + 1; slot < boxes.size(); ++slot)
        EXPECT_EQ(MeshOf(slot)->vertexBuffer, shared);
    }
    EXPECT_EQ(shared->Release(), 1);  // only the engine's manager holds it now
    scene_.ReleaseInstances();
    ASSERT_TRUE(renderer_.Build(16));
  }
  renderer_.SetTextureCache(nullptr);
}

TEST_F(ModelViewsTest, AnInstanceWithoutModelHoldsNoObject) {
  Make(harroengine::kInstanceStaticModel, "missing");
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(TakeMessages().size(), 1u);
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_EQ(renderer_.ViewList().View(0)->Object(), nullptr);
  EXPECT_TRUE(renderer_.ViewListMatches());
  EXPECT_TRUE(renderer_.Draw());
}

TEST_F(ModelViewsTest, LineListViewFollowsTheInstancesLines) {
  CInstance& lines = Make(harroengine::kInstanceLineList, "");
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_EQ(DrawablesOf(0), 0u);

  auto lineView = [&]() -> harroengine::CLineListView* {
    std::vector<harroengine::CDrawInstance*> list;
    renderer_.ViewList().View(0)->Object()->CollectDrawInstances(list);
    return list.empty() ? nullptr : dynamic_cast<harroengine::CLineListView*>(list[0]);
  };
  harroengine::AddLine(lines, {0, 0, 0}, 0xFFFFFFFF, {1, 0, 0}, 0xFFFFFFFF);
  lines.drawParams = {0, 1};
  ASSERT_TRUE(renderer_.Build(16));
  ASSERT_NE(lineView(), nullptr);
  EXPECT_EQ(lineView()->VertexBuffer()->GetVertexCount(), 2);
  EXPECT_FALSE(lineView()->DepthTest());
  EXPECT_TRUE(lineView()->DepthWrite());
  harroengine::AddLine(lines, {0, 0, 0}, 0xFFFFFFFF, {0, 1, 0}, 0xFFFFFFFF);
  lines.drawParams.clear();  // no entries: both on
  ASSERT_TRUE(renderer_.Build(16));
  ASSERT_NE(lineView(), nullptr);
  EXPECT_EQ(lineView()->VertexBuffer()->GetVertexCount(), 4);
  EXPECT_TRUE(lineView()->DepthTest());
  EXPECT_TRUE(renderer_.Draw());

  // A hidden instance contributes nothing; an emptied list drops the view.
  lines.draw = false;
  ASSERT_TRUE(renderer_.Build(16));
  std::vector<harroengine::CDrawInstance*> all;
  renderer_.ViewList().CollectDrawInstances(all);
  EXPECT_TRUE(all.empty());
  lines.draw = true;
  lines.lines.clear();
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_EQ(lineView(), nullptr);
  EXPECT_TRUE(renderer_.ViewListMatches());
}

// A static model that casts gives the shadow map the sphere about its casting
// meshes' box, scaled and placed as the instance is; one that casts nothing, or is
// see-through, gives none.
TEST_F(ModelViewsTest, StaticCastersGiveTheSphereAboutTheirMeshes) {
  constexpr float kInch = 0.0254f;
  // "pair": corners x 0 to 3, y 0 to 1, z 0 inches.
  const common::Vec3 centre{1.5f * kInch, 0.5f * kInch, 0.0f};
  const float halfDiagonal = std::sqrt(1.5f * 1.5f + 0.5f * 0.5f) * kInch;
  struct Case {
    bool casts;
    float alpha;
    common::Vec3 scale, position;
    bool bound;
  };
  const Case cases[] = {{false, 1.0f, {1, 1, 1}, {0, 0, 0}, false},
                        {true, 1.0f, {1, 1, 1}, {0, 0, 0}, true},
                        {true, 1.0f, {2, 1, 0.5f}, {1, 2, 3}, true},
                        {true, 0.5f, {1, 1, 1}, {0, 0, 0}, false}};
  CInstance& still = Make(harroengine::kInstanceStaticModel, "pair");
  ASSERT_TRUE(loaded_);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "casts " << c.casts << " alpha " << c.alpha << " scale " << c.scale.x);
    still.drawMakeShadow = c.casts;
    still.alpha = c.alpha;
    still.scale = c.scale;
    still.position = c.position;
    ASSERT_TRUE(renderer_.Build(16));
    std::vector<harroengine::ShadowBound> bounds;
    renderer_.ViewList().CollectShadowBounds(bounds);
    ASSERT_EQ(bounds.size(), c.bound ? 1u : 0u);
    if (!c.bound) continue;
    EXPECT_NEAR(bounds[0].centre.x, centre.x * c.scale.x + c.position.x, 1e-5f);
    EXPECT_NEAR(bounds[0].centre.y, centre.y * c.scale.y + c.position.y, 1e-5f);
    EXPECT_NEAR(bounds[0].centre.z, c.position.z, 1e-5f);
    EXPECT_NEAR(bounds[0].radius, halfDiagonal * c.scale.x, 1e-5f);
  }
}

TEST_F(ModelViewsTest, DebugModeTwoShowsTheSkinnedModelsBoundingSphere) {
  Make(harroengine::kInstanceSkinnedModel, "box");
  ASSERT_TRUE(loaded_);
  scene_.debugModes[2] = 1;
  ASSERT_TRUE(renderer_.Build(16));
  std::vector<harroengine::CDrawInstance*> list;
  renderer_.ViewList().View(0)->Object()->CollectDrawInstances(list);
  ASSERT_EQ(list.size(), 2u);  // the motion object, then its sphere
  auto* sphere = dynamic_cast<harroengine::CMotionObjectShadowSphere*>(list[1]);
  ASSERT_NE(sphere, nullptr);
  EXPECT_TRUE(sphere->Sphere().Built());
  EXPECT_TRUE(renderer_.Draw());

  scene_.debugModes[2] = 0;
  ASSERT_TRUE(renderer_.Build(16));
  EXPECT_EQ(DrawablesOf(0), 1u);
}

// A skinned model whose vertices cannot reach the device fails its build saying so,
// and the view list's build with it; once the device takes them the model builds.
TEST_F(ModelViewsTest, ASkinnedModelThatCannotFillItsBufferFailsItsBuildSayingSo) {
  Make(harroengine::kInstanceSkinnedModel, "box");
  ASSERT_TRUE(loaded_);
  ASSERT_TRUE(renderer_.Build(16));
  Log().failing.insert("LockVertexBuffer");
  EXPECT_FALSE(renderer_.Build(16));
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{messages::engine3d::kMotionObjectBuildFailed,
                                                      messages::engine3d::kViewListBuildFailed}));
  Log().failing.clear();
  EXPECT_TRUE(renderer_.Build(16));
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
