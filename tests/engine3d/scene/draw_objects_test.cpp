// Spheres, line lists and billboards on the recording device: their buffers read
// back, the states in force at their draw, and the passes they draw in.
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/particles/particle_effect_view.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/billboard.h"
#include "engine3d/scene/instance.h"
#include "engine3d/scene/instance_view.h"
#include "engine3d/scene/line_list.h"
#include "engine3d/scene/sphere_mesh.h"
#include "engine3d/scene/view_objects.h"
#include "formats/cg/decode_cg.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/path_resolver.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/particles/effect_fixture.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/scene/mesh_fixture.h"
#include "tests/support/waiting.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

namespace rs = platform::gpu::rs;
using harroengine::CInstance;
using harroengine::CLine;
using harroengine::CSphere;
using harroengine::SphereVertex;

template <typename T>
std::vector<T> ReadBuffer(IVertexBuffer* buffer, int32_t count) {
  std::vector<T> out(static_cast<size_t>(count));
  const void* bytes = buffer->Lock();
  EXPECT_NE(bytes, nullptr);
  if (bytes != nullptr) std::memcpy(out.data(), bytes, out.size() * sizeof(T));
  buffer->Unlock();
  return out;
}

struct LineVertex {
  common::Vec3 position;
  uint32_t color;
};

struct QuadVertex {
  common::Vec3 position;
  common::Vec3 normal;
  uint32_t color;
  float u, v;
};

float Distance(const common::Vec3& a, const common::Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// An instance of its own, released at the end of the test.
struct OwnedInstance {
  OwnedInstance() : instance(new CInstance()) {}
  ~OwnedInstance() { instance->Release(); }
  OwnedInstance(const OwnedInstance&) = delete;
  OwnedInstance& operator=(const OwnedInstance&) = delete;
  CInstance* operator->() const { return instance; }
  CInstance& operator*() const { return *instance; }
  CInstance* instance;
};

class DrawObjectsTest : public meshobjtest::MeshObjectTest {
 protected:
  // Draws in a scene; notes the render states set up to the first draw call and
  // the draw calls made.
  bool DrawLogging(harroengine::CDrawInstance& drawer, int32_t pass) {
    for (uint32_t state : kStates) atDraw_[state] = DeviceState(state);
    Log().Clear();
    EXPECT_TRUE(engine_->BeginScene());
    const bool answer = drawer.Draw(pass, &context_, engine_);
    EXPECT_TRUE(engine_->EndScene());
    draws_.clear();
    for (const platform::gpu::RecordedCall& call : Log().calls) {
      if (call.name == "DrawPrimitive" || call.name == "DrawIndexedPrimitive") {
        draws_.push_back(call.name + "(" + call.args + ")");
        continue;
      }
      unsigned state = 0, value = 0;
      if (draws_.empty() && call.name == "SetRenderState" &&
          std::sscanf(call.args.c_str(), "%u, %u", &state, &value) == 2)
        atDraw_[state] = value;
    }
    return answer;
  }

  static constexpr uint32_t kStates[] = {rs::kAlphaBlendEnable, rs::kZEnable, rs::kZWriteEnable,
                                         rs::kLighting};
  std::vector<std::string> draws_;
};

// ---- Spheres ------------------------------------------------------------------------

TEST_F(DrawObjectsTest, SphereMeshHasItsRingsPolesAndOutwardTriangles) {
  CSphere sphere;
  ASSERT_TRUE(sphere.Create(engine_));
  ASSERT_EQ(sphere.VertexCount(), 226);
  ASSERT_EQ(sphere.IndexCount(), 448 * 3);
  ASSERT_EQ(sphere.IndexBuffer()->GetCount(), 1344);
  EXPECT_TRUE(sphere.IndexBuffer()->Is16Bit());
  const auto vertices = ReadBuffer<SphereVertex>(sphere.VertexBuffer(), 226);
  EXPECT_EQ(vertices[0].position.y, 1.0f);
  EXPECT_EQ(vertices[225].position.y, -1.0f);
  const float pi = 3.14159265f;
  // The first ring 12 degrees below the top pole, the last 12 above the bottom.
  EXPECT_NEAR(vertices[1].position.y, std::cos(12.0f * pi / 180.0f), 1e-6f);
  EXPECT_NEAR(vertices[209].position.y, std::cos(168.0f * pi / 180.0f), 1e-6f);
  for (const SphereVertex& v : vertices) {
    EXPECT_NEAR(Distance(v.position, {0, 0, 0}), 1.0f, 1e-5f);
    EXPECT_NEAR(Distance(v.position, v.normal), 0.0f, 1e-5f);
    EXPECT_EQ(v.color, harroengine::kSphereColor);
  }

  std::vector<uint16_t> indices(1344);
  std::memcpy(indices.data(), sphere.IndexBuffer()->Lock(), indices.size() * 2);
  sphere.IndexBuffer()->Unlock();
  EXPECT_EQ((std::vector<uint16_t>(indices.begin(), indices.begin() + 6)),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ((std::vector<uint16_t>(indices.end() - 3, indices.end())),
            (std::vector<uint16_t>{209, 224, 225}));
  // Every triangle turns the same way as seen from outside, none degenerate, and
  // each edge is shared by exactly two triangles: a closed surface.
  std::vector<int> edgeUses(226 * 226, 0);
  for (size_t t = 0; t < indices.size(); t += 3) {
    const common::Vec3& a = vertices[indices[t]].position;
    const common::Vec3& b = vertices[indices[t + 1]].position;
    const common::Vec3& c = vertices[indices[t + 2]].position;
    const common::Vec3 n = common::CrossProduct3(common::Subtract3(b, a), common::Subtract3(c, a));
    const common::Vec3 m{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    EXPECT_GT(n.x * m.x + n.y * m.y + n.z * m.z, 0.0f) << "triangle " << t / 3;
    for (int k = 0; k < 3; ++k) {
      const int from = indices[t + k], to = indices[t + (k + 1) % 3];
      ++edgeUses[std::min(from, to) * 226 + std::max(from, to)];
    }
  }
  for (size_t e = 0; e < edgeUses.size(); ++e) {
    if (edgeUses[e] != 0) {
      EXPECT_EQ(edgeUses[e], 2) << "edge " << e / 226 << "-" << e % 226;
    }
  }
}

TEST_F(DrawObjectsTest, SpherePlacementScalesThenMovesAndDrawsOnlyInPassSix) {
  harroengine::CMotionObjectShadowSphere shadow;
  CSphere& sphere = shadow.Sphere();
  // Before Create nothing draws.
  EXPECT_TRUE(DrawLogging(shadow, 6));
  EXPECT_TRUE(draws_.empty());
  ASSERT_TRUE(shadow.Create(engine_));
  ASSERT_TRUE(sphere.Place({{1.0f, 2.0f, 3.0f}, 2.0f}));
  const common::Vec3 top = common::TransformCoord(sphere.Placement(), {0.0f, 1.0f, 0.0f});
  EXPECT_EQ(top.x, 1.0f);
  EXPECT_EQ(top.y, 4.0f);
  EXPECT_EQ(top.z, 3.0f);
  EXPECT_EQ(shadow.GetDepth(), -FLT_MAX);
  EXPECT_EQ(sphere.GetDepth(), 0.0f);

  for (int32_t pass : {0, 1, 2, 3, 4, 5, 7}) {
    EXPECT_TRUE(DrawLogging(shadow, pass)) << pass;
    EXPECT_TRUE(draws_.empty()) << pass;
  }
  ASSERT_TRUE(DrawLogging(shadow, 6));
  ASSERT_EQ(draws_.size(), 1u);
  // A triangle list from vertex 0 over 226 vertices, 448 triangles.
  EXPECT_EQ(draws_[0], "DrawIndexedPrimitive(4, 0, 0, 226, 0, 448)");
  EXPECT_EQ(atDraw_[rs::kAlphaBlendEnable], 1u);
  EXPECT_EQ(atDraw_[rs::kZEnable], 1u);
  EXPECT_EQ(atDraw_[rs::kZWriteEnable], 0u);

  // A lost device gives the buffers back filled: the sphere draws as before, before
  // its next placement.
  ASSERT_TRUE(LoseAndRestoreDevice());
  EXPECT_TRUE(sphere.VertexBuffer()->IsFilled());
  EXPECT_TRUE(sphere.IndexBuffer()->IsFilled());
  ASSERT_TRUE(DrawLogging(shadow, 6));
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "DrawIndexedPrimitive(4, 0, 0, 226, 0, 448)");
  ASSERT_TRUE(sphere.Place({{0.0f, 0.0f, 0.0f}, 1.0f}));
  EXPECT_TRUE(sphere.VertexBuffer()->IsFilled());
  EXPECT_TRUE(sphere.IndexBuffer()->IsFilled());

  shadow.Free();
  EXPECT_TRUE(DrawLogging(shadow, 6));
  EXPECT_TRUE(draws_.empty());
}

// ---- View lists ----------------------------------------------------------------------

// The build walk reads ahead of itself across the slots: with empty slots, hidden
// instances and lists shorter or longer than how far it reads, it gives the
// drawables and records that the build and the draw preparation give apart.
TEST_F(DrawObjectsTest, ViewListBuildAndPrepareGivesWhatItsTwoWalksGiveApart) {
  harroengine::CPolyData& box = Box();
  const harroengine::ViewSettings settings;
  harroengine::ViewFrame frame;
  frame.view = common::MatrixTranslation({0.0f, 0.0f, 3.0f});
  const harroengine::DrawModes modes;
  for (const size_t count : {0u, 1u, 2u, 5u, 6u, 7u, 13u}) {
    SCOPED_TRACE(count);
    std::vector<std::unique_ptr<OwnedInstance>> owned;
    std::vector<CInstance*> instances;
    size_t shown = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i % 4 == 1) {
        instances.push_back(nullptr);
        continue;
      }
      const auto& instance = owned.emplace_back(std::make_unique<OwnedInstance>());
      (*instance)->type = harroengine::kInstanceStaticModel;
      box.AddRef();
      (*instance)->polyData = &box;
      (*instance)->draw = i % 3 != 2;
      (*instance)->position = {static_cast<float>(i), 0.0f, static_cast<float>(i % 5)};
      shown += (*instance)->draw ? 1 : 0;
      instances.push_back(instance->instance);
    }
    harroengine::CInstanceViewList views(&harroengine::ModelViewObjectMaker());
    ASSERT_TRUE(views.Sync(instances, settings, registry_.get(), engine_));
    harroengine::FrameDrawables together, apart;
    ASSERT_TRUE(views.BuildAndPrepare(instances, frame, engine_, modes, together));
    ASSERT_TRUE(views.Build(instances, frame, engine_));
    ASSERT_TRUE(views.PrepareDraw(modes, apart));
    EXPECT_EQ(together.list.size(), shown * box.Meshes().size());
    ASSERT_EQ(together.list.size(), apart.list.size());
    for (size_t i = 0; i < apart.list.size(); ++i) {
      EXPECT_EQ(together.list[i].instance, apart.list[i].instance);
      EXPECT_EQ(together.list[i].depth, apart.list[i].depth);
      EXPECT_EQ(together.list[i].passes, apart.list[i].passes);
      EXPECT_EQ(together.list[i].record, apart.list[i].record);
    }
    EXPECT_EQ(together.records.size(), apart.records.size());
  }
}

// ---- Line lists ---------------------------------------------------------------------

TEST(LineColours, ModulateEachChannelWithIntegerDivision) {
  struct Case {
    uint32_t a, b, expected;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0x12345678, 0xFFFFFFFF, 0x12345678},
      {0xFF804020, 0x7FFFFFFF, 0x7F804020}, {0x80FFFFFF, 0x7FFFFFFF, 0x3FFFFFFF},
      {0xFFFFFFFF, 0x00000000, 0x00000000}, {0x80808080, 0x80808080, 0x40404040},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harroengine::ColorModulate(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
  }
}

TEST_F(DrawObjectsTest, LineListTintsItsEndsAndRemakesTheBufferOnlyForANewCount) {
  harroengine::CLineListView view;
  const float halfAlpha[4] = {1.0f, 1.0f, 1.0f, 0.5f};
  std::vector<CLine> lines;
  EXPECT_TRUE(view.Build(engine_, common::MatrixIdentity(), lines, halfAlpha, true, true));
  EXPECT_EQ(view.VertexBuffer(), nullptr);
  lines.emplace_back(harroengine::CPoint(1, 2, 3, 0xFF102030),
                     harroengine::CPoint(4, 5, 6, 0x80FFFFFF));
  ASSERT_TRUE(view.Build(engine_, common::MatrixIdentity(), lines, halfAlpha, false, true));
  ASSERT_EQ(view.VertexBuffer()->GetVertexCount(), 2);
  auto vertices = ReadBuffer<LineVertex>(view.VertexBuffer(), 2);
  EXPECT_EQ(vertices[0].color, 0x7F102030u);
  EXPECT_EQ(vertices[1].color, 0x3FFFFFFFu);
  EXPECT_EQ(vertices[1].position.z, 6.0f);

  Log().Clear();
  ASSERT_TRUE(view.Build(engine_, common::MatrixIdentity(), lines, halfAlpha, false, true));
  EXPECT_EQ(Log().Count("CreateVertexBuffer"), 0u);
  lines.emplace_back(harroengine::CPoint(7, 8, 9, 0xFFFFFFFF), harroengine::CPoint());
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_TRUE(view.Build(engine_, common::MatrixIdentity(), lines, white, false, true));
  ASSERT_EQ(view.VertexBuffer()->GetVertexCount(), 4);
  vertices = ReadBuffer<LineVertex>(view.VertexBuffer(), 4);
  EXPECT_EQ(vertices[0].color, 0xFF102030u);
  EXPECT_EQ(vertices[2].position.x, 7.0f);

  // Draw parameters (0, 1): no depth test, depth write on; pass 1 only.
  for (int32_t pass : {0, 2, 3, 4, 5, 6, 7}) {
    EXPECT_TRUE(DrawLogging(view, pass)) << pass;
    EXPECT_TRUE(draws_.empty()) << pass;
  }
  ASSERT_TRUE(DrawLogging(view, 1));
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "DrawPrimitive(2, 0, 2)");  // a line list of two lines
  EXPECT_EQ(atDraw_[rs::kZEnable], 0u);
  EXPECT_EQ(atDraw_[rs::kZWriteEnable], 1u);
  EXPECT_EQ(view.GetDepth(), FLT_MAX);
}

TEST(DebugCircles, ThreeClosedCirclesAboutTheAxes) {
  OwnedInstance target;
  const common::Vec3 c{1.0f, 2.0f, 3.0f};
  harroengine::DrawDebugCircles(c, *target, 0.5f, 0x00FF40FF);
  ASSERT_EQ(target->lines.size(), 60u);
  const common::Vec3 starts[] = {{1.5f, 2.0f, 3.0f}, {1.0f, 2.5f, 3.0f}, {1.5f, 2.0f, 3.0f}};
  for (size_t circle = 0; circle < 3; ++circle) {
    const CLine& first = target->lines[circle * 20];
    const CLine& last = target->lines[circle * 20 + 19];
    EXPECT_EQ(first.start.x, starts[circle].x) << circle;
    EXPECT_EQ(first.start.y, starts[circle].y) << circle;
    EXPECT_EQ(first.start.z, starts[circle].z) << circle;
    EXPECT_EQ(last.end.x, first.start.x) << circle;
    EXPECT_EQ(last.end.y, first.start.y) << circle;
    EXPECT_EQ(last.end.z, first.start.z) << circle;
    for (size_t i = circle * 20; i < circle * 20 + 20; ++i) {
      const CLine& line = target->lines[i];
      const common::Vec3 p{line.end.x, line.end.y, line.end.z};
      EXPECT_NEAR(Distance(p, c), 0.5f, 1e-6f) << i;
      EXPECT_EQ(line.start.color, 0x00FF40FFu);
      EXPECT_EQ(line.end.color, 0x00FF40FFu);
      if (i + 1 < circle * 20 + 20) {
        EXPECT_EQ(line.end.x, target->lines[i + 1].start.x) << i;
      }
    }
  }
  // The first circle turns about Y: its points keep y.
  EXPECT_EQ(target->lines[5].end.y, 2.0f);
}

TEST(DebugCircles, BoneCollisionShapesByKindWithTheirColours) {
  OwnedInstance source;
  OwnedInstance target;
  target->scale = {2.0f, 1.0f, 1.0f};
  source->skeleton.bone_list.bones.emplace_back(0, -1);
  auto& shapes = source->skeleton.collision_shapes;
  auto add = [&](int kind, int bone, const common::Vec3& p, const common::Vec3& p2) {
    harroengine::CBoneCollisionShape& shape = shapes.Add();
    shape.kind = kind;
    shape.linked_bone = bone;
    shape.point = p;
    shape.point2 = p2;
    shape.radius = 0.25f;
  };
  add(harroengine::CBoneCollisionShape::kSphere, 0, {0, 0, 0}, {});
  add(harroengine::CBoneCollisionShape::kSphere, 1, {0, 0, 0}, {});  // no such bone
  add(harroengine::CBoneCollisionShape::kTwoPoint, 0, {0, 0, 0}, {0, 1, 0});
  add(7, 0, {0, 0, 0}, {});  // draws nothing
  add(harroengine::CBoneCollisionShape::kSphere, 0, {0, 5, 0}, {});
  target->lines.resize(3);  // replaced
  ASSERT_TRUE(harroengine::BuildBoneCollisionDebugLines(*target, *source, 2, 4));
  ASSERT_EQ(target->lines.size(), 60u + 124u + 60u);
  // The sphere's radius grows with the target's scale x; the two-point shape's not.
  EXPECT_EQ(target->lines[0].start.x, 0.5f);
  EXPECT_EQ(target->lines[60].start.x, 0.25f);
  EXPECT_EQ(target->lines[0].start.color, harroengine::kCollisionLineOther);
  EXPECT_EQ(target->lines[60].start.color, harroengine::kCollisionLineSelectedA);
  EXPECT_EQ(target->lines[184].start.color, harroengine::kCollisionLineSelectedB);
  // The four joining lines after the two shapes' circles, offsets -y, +y, +z, -z.
  const CLine& joinUp = target->lines[60 + 120 + 1];
  EXPECT_EQ(joinUp.start.y, 0.25f);
  EXPECT_EQ(joinUp.end.y, 1.25f);
  const CLine& joinBack = target->lines[60 + 120 + 3];
  EXPECT_EQ(joinBack.start.z, -0.25f);
}

// ---- Billboards ---------------------------------------------------------------------

TEST(BillboardFrames, FileNamesTakeTheLastNameElement) {
  struct Case {
    const char* name;
    int32_t frame;
    const char* file;
  };
  const Case cases[] = {{"leaf", 0, "leaf\\leaf.png"},
                        {"fx\\leaf", 0, "fx\\leaf\\leaf.png"},
                        {"fx\\leaf", 2, "fx\\leaf\\leaf[2].png"},
                        {"fx\\", 1, "fx\\[1].png"}};
  for (const Case& c : cases) {
    EXPECT_EQ(harroengine::MakeBillboardFrameName(c.name, c.frame), c.file) << c.name;
  }
}

// Frames written as PNG files into the game folder, read through a texture cache.
class BillboardTest : public DrawObjectsTest {
 protected:
  void SetUp() override {
    DrawObjectsTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), &factory_, &looseFiles_);
    ASSERT_TRUE(manager_->Init(platform::PathResolver::ToEngineForm(game_.path().string())));
    cache_.SetResourceManager(manager_.get());
    manager_->SetTextureCache(&cache_);
    WriteFrame("leaf/leaf.png", true);
    WriteFrame("leaf/leaf[1].png", false);
    WriteFrame("leaf/leaf[2].png", false);
  }
  void TearDown() override {
    for (harroengine::CBillboard* billboard : billboards_) billboard->Release();
    cache_.Purge();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    DrawObjectsTest::TearDown();
  }
  void WriteFrame(const std::string& relative, bool alpha) {
    const std::vector<uint8_t> rows(4 * 4 * (alpha ? 4 : 3), 0x80);
    std::filesystem::create_directories((game_.path() / relative).parent_path());
    ASSERT_TRUE(tools::WritePngFile((game_.path() / relative).string(), 4, 4, rows.data(), alpha));
  }
  harroengine::CBillboard& Make() {
    auto* billboard = new harroengine::CBillboard();
    billboards_.push_back(billboard);
    billboard->SetTextureCache(&cache_);
    return *billboard;
  }

  resourcetest::CFakeDebugMode looseFiles_{true};
  std::unique_ptr<harroengine::CResourceManager> manager_;
  harroengine::CTextureCache cache_;
  std::vector<harroengine::CBillboard*> billboards_;
};

TEST_F(BillboardTest, FramesLoadByNumberAndAMissingOneEndsTheLoad) {
  harroengine::CBillboard& billboard = Make();
  ASSERT_TRUE(billboard.LoadTextures(2, "leaf", 3));
  ASSERT_EQ(billboard.Frames().size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(billboard.Frames()[i]->Name(), harroengine::MakeBillboardFrameName("leaf", i));
  }
  EXPECT_TRUE(billboard.Frames()[0]->HasAlphaChannel());
  EXPECT_EQ(billboard.Tag(), 2);
  EXPECT_EQ(billboard.FrameCount(), 3);
  EXPECT_TRUE(TakeMessages().empty());

  ASSERT_TRUE(billboard.LoadTextures(1, "leaf", 0));
  EXPECT_TRUE(billboard.Frames().empty());
  EXPECT_EQ(billboard.Tag(), 1);

  // A fourth frame missing, then one that cannot be decoded: the load ends there
  // without a message of its own (the surface loaders report what they report),
  // the frames got so far stay.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) game_.Write("leaf/leaf[3].png", "not a picture");
    EXPECT_FALSE(billboard.LoadTextures(1, "leaf", 4)) << round;
    EXPECT_EQ(billboard.Frames().size(), 3u) << round;
    EXPECT_EQ(billboard.Tag(), -1) << round;
    EXPECT_TRUE(TakeMessages().empty()) << round;
  }

  harroengine::CBillboard& uncached = Make();
  uncached.SetTextureCache(nullptr);
  EXPECT_FALSE(uncached.LoadTextures(1, "leaf", 1));
}

TEST_F(BillboardTest, QuadFacesTheCameraAndDrawsTheFrameInPassSixOnly) {
  harroengine::CBillboard& billboard = Make();
  ASSERT_TRUE(billboard.LoadTextures(1, "leaf", 3));
  ASSERT_TRUE(billboard.CreateDeviceTextures(engine_));
  ASSERT_TRUE(billboard.CreateVertexBuffer(engine_));
  ASSERT_EQ(billboard.DeviceTextures().size(), 3u);
  billboard.centre = {0.0f, 0.0f, 5.0f};
  billboard.SetCorners({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0});
  ASSERT_TRUE(billboard.Place(0, common::MatrixTranslation({0, 0, 2}), {1, 0, 0}, {0, 1, 0}));
  EXPECT_EQ(billboard.GetDepth(), 7.0f);
  const auto quad = ReadBuffer<QuadVertex>(billboard.VertexBuffer(), 4);
  const float expected[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(quad[k].position.x, expected[k][0]) << k;
    EXPECT_EQ(quad[k].position.y, expected[k][1]) << k;
    EXPECT_EQ(quad[k].position.z, 5.0f) << k;
    EXPECT_EQ(quad[k].u, expected[k][2]) << k;
    EXPECT_EQ(quad[k].v, expected[k][3]) << k;
    EXPECT_EQ(quad[k].normal.x, 0.0f) << k;
    EXPECT_EQ(quad[k].normal.y, 0.0f) << k;
    EXPECT_EQ(quad[k].normal.z, -1.0f) << k;
    EXPECT_EQ(quad[k].color, 0xFFFFFFFFu) << k;
  }

  for (int32_t pass : {0, 1, 2, 3, 4, 5, 7}) {
    EXPECT_TRUE(DrawLogging(billboard, pass)) << pass;
    EXPECT_TRUE(draws_.empty()) << pass;
  }
  struct Case {
    int32_t frame;
    bool draws;
    uint32_t blend;
  };
  // Frame 0 has alpha and blends; frame 1 has none; frames outside draw nothing.
  const Case cases[] = {{0, true, 1}, {1, true, 0}, {3, false, 0}, {-1, false, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(billboard.Place(c.frame, common::MatrixIdentity(), {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(DrawLogging(billboard, 6)) << c.frame;
    if (!c.draws) {
      EXPECT_TRUE(draws_.empty()) << c.frame;
      continue;
    }
    ASSERT_EQ(draws_.size(), 1u) << c.frame;
    EXPECT_EQ(draws_[0], "DrawPrimitive(5, 0, 2)") << c.frame;  // a strip of two triangles
    EXPECT_EQ(atDraw_[rs::kAlphaBlendEnable], c.blend) << c.frame;
    EXPECT_EQ(atDraw_[rs::kZWriteEnable], 1u) << c.frame;
    EXPECT_EQ(atDraw_[rs::kLighting], 0u) << c.frame;
  }
}

TEST_F(BillboardTest, LoaderBuildsTheBillboardOnAWorker) {
  struct Case {
    const char* name;
    bool cache;
    size_t frames;  // 0: no result
  };
  const Case cases[] = {{"leaf", true, 3}, {"gone", true, 0}, {"leaf", false, 0}};
  for (const Case& c : cases) {
    harroengine::CBillboardLoader loader;
    loader.textureCache = c.cache ? &cache_ : nullptr;
    ASSERT_TRUE(loader.Start(4, c.name, 3));
    EXPECT_EQ(loader.Tag(), 4);
    while (loader.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    harroengine::CBillboard* result = loader.TakeResult();
    loader.Finish();
    EXPECT_EQ(loader.Tag(), -1);
    if (c.frames == 0) {
      EXPECT_EQ(result, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(result, nullptr) << c.name;
    billboards_.push_back(result);
    EXPECT_EQ(result->Frames().size(), c.frames);
    EXPECT_EQ(result->Tag(), 4);
  }
  TakeMessages();
}

TEST_F(BillboardTest, BillboardViewLoadsAtOnceOrOnAWorkerAndRemakesOnAChange) {
  harroengine::CInstanceViewList views(&harroengine::ModelViewObjectMaker());
  views.SetSources(manager_.get(), &cache_);
  OwnedInstance leaf;
  leaf->type = harroengine::kInstanceBillboard;
  leaf->name = "leaf";
  leaf->billboardFrameCount = 3;
  leaf->position = {0.0f, 0.0f, 4.0f};
  leaf->vertexPositions = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  leaf->motionTimer.frame = 1.7f;
  const std::vector<CInstance*> instances = {leaf.instance};
  harroengine::ViewSettings settings;
  harroengine::ViewFrame frame;
  auto drawables = [&]() {
    std::vector<harroengine::CDrawInstance*> list;
    views.CollectDrawInstances(list);
    return list;
  };

  ASSERT_TRUE(views.Sync(instances, settings, registry_.get(), engine_));
  ASSERT_TRUE(views.Build(instances, frame, engine_));
  auto list = drawables();
  ASSERT_EQ(list.size(), 1u);
  auto* billboard = dynamic_cast<harroengine::CBillboard*>(list[0]);
  ASSERT_NE(billboard, nullptr);
  EXPECT_EQ(billboard->CurrentFrame(), 1);  // the motion frame, truncated
  EXPECT_EQ(billboard->GetDepth(), 4.0f);
  EXPECT_EQ(billboard->DeviceTextures().size(), 3u);
  EXPECT_TRUE(views.IsUpToDate(instances, settings));

  // Another render mode or frame count remakes it; on a worker when threaded.
  settings.renderMode = 2;
  EXPECT_FALSE(views.IsUpToDate(instances, settings));
  views.SetThreadLoading(true);
  leaf->billboardFrameCount = 2;
  ASSERT_TRUE(views.Sync(instances, settings, registry_.get(), engine_));
  for (const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
       views.IsLoading() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(views.Sync(instances, settings, registry_.get(), engine_));
  }
  ASSERT_FALSE(views.IsLoading());
  ASSERT_TRUE(views.Build(instances, frame, engine_));
  list = drawables();
  ASSERT_EQ(list.size(), 1u);
  billboard = dynamic_cast<harroengine::CBillboard*>(list[0]);
  ASSERT_NE(billboard, nullptr);
  EXPECT_EQ(billboard->FrameCount(), 2);
  EXPECT_EQ(billboard->Tag(), 2);
  EXPECT_TRUE(views.IsUpToDate(instances, settings));

  // A frame missing: no billboard, no crash, and the sync goes on.
  views.SetThreadLoading(false);
  leaf->billboardFrameCount = 5;
  EXPECT_TRUE(views.Sync(instances, settings, registry_.get(), engine_));
  ASSERT_TRUE(views.Build(instances, frame, engine_));
  EXPECT_TRUE(drawables().empty());
  views.Clear();
}

// ---- Effect views -----------------------------------------------------------------

TEST_F(BillboardTest, EffectViewLoadsAtOnceOrOnAWorkerDrawsInPassSixAndMovesTheCamera) {
  WriteFrame("fx/spark.png", true);
  testsupport::EffectRef effect("fx");
  ASSERT_TRUE(
      effect.ParseUtf8("オブジェクト s = { テクスチャ = spark 個数 = 2 子フレーム = 1000"
                       " 位置 = { 0, 0, 0, 4 }, { 2, 2, 0, 4 } }"
                       "オブジェクト c = { 種類 = カメラ 位置 = { 0, 1, 2, 3 } }"));
  harroengine::CInstanceViewList views(&harroengine::ModelViewObjectMaker());
  views.SetSources(manager_.get(), &cache_);
  OwnedInstance fx;
  fx->type = harroengine::kInstanceEffect;
  fx->name = "fx";
  fx->motionTimer.frame = 30.0f;
  const std::vector<CInstance*> instances = {fx.instance};
  const harroengine::ViewSettings settings;
  const harroengine::ViewFrame frame;
  auto effectView = [&]() -> harroengine::CParticleEffectView* {
    std::vector<harroengine::CDrawInstance*> list;
    views.CollectDrawInstances(list);
    if (list.size() != 1u) return nullptr;
    return dynamic_cast<harroengine::CParticleEffectView*>(list[0]);
  };
  auto sync = [&]() {
    for (const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
         std::chrono::steady_clock::now() < until;) {
      if (!views.Sync(instances, settings, registry_.get(), engine_)) return false;
      if (!views.IsLoading()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };

  // No effect yet: nothing made.
  ASSERT_TRUE(sync());
  EXPECT_EQ(effectView(), nullptr);

  effect->AddRef();
  fx->effect = effect.get();
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    views.SetThreadLoading(threaded);
    ++effect->revision;  // an edited effect is remade
    if (threaded) {
      EXPECT_FALSE(views.IsUpToDate(instances, settings));
    }
    ASSERT_TRUE(sync());
    EXPECT_TRUE(views.IsUpToDate(instances, settings));
    ASSERT_TRUE(views.Build(instances, frame, engine_));
    harroengine::CParticleEffectView* view = effectView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->BillboardCount(), 2u);
    // One run of two billboards, in the back-to-front pass only.
    EXPECT_TRUE(DrawLogging(*view, 2));
    EXPECT_TRUE(draws_.empty());
    EXPECT_TRUE(DrawLogging(*view, 6));
    EXPECT_EQ(draws_, std::vector<std::string>{"DrawPrimitive(4, 0, 4)"});

    harroengine::CSQT pose;
    ASSERT_TRUE(views.BuildCameras(instances, pose));
    EXPECT_NEAR(pose.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.translation.z, 3.0f, 1e-5f);
  }

  // The effect dropped: the view goes with it.
  fx->effect = nullptr;
  effect->Release();
  EXPECT_FALSE(views.IsUpToDate(instances, settings));
  ASSERT_TRUE(sync());
  EXPECT_EQ(effectView(), nullptr);
  harroengine::CSQT pose;
  EXPECT_TRUE(views.BuildCameras(instances, pose));
  views.Clear();
}

// An effect whose view cannot be made (a texture missing, at once or on a worker) or
// cannot be built (an emitter link type no build knows): its failure is reported in
// the first frame and then the effect shows nothing, frame after frame, without a
// box. A new revision of the effect is tried, and reported, once more.
TEST_F(BillboardTest, AnEffectWhoseViewFailsIsReportedOnceNotEveryFrame) {
  WriteFrame("fx/sub/spark.png", true);
  namespace msg = messages::engine3d;
  const std::string textureFailed =
      common::FormatString(msg::kFxBillboardTextureFailed, "fx/sub", "gone");
  const struct {
    const char* what;
    const char* text;
    bool threaded;
    std::string messages;  // every box of the frames, one after the other
  } cases[] = {
      {"texture missing, at once", "オブジェクト s = { テクスチャ = gone }", false,
       textureFailed + "\n" + msg::kFxViewStartFailed + "\n"},
      {"texture missing, on a worker", "オブジェクト s = { テクスチャ = gone }", true,
       textureFailed + "\n" + msg::kFxViewTakeFailed + "\n"},
      {"link type unknown", "オブジェクト s = { テクスチャ = spark エミッタ連動タイプ = 7 }", false,
       std::string(msg::kFxViewBuildFailed) + "\n"},
  };
  auto shown = [this] {
    std::string all;
    for (const std::string& box : TakeMessages()) all += box;
    return all;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::EffectRef effect("fx\\sub");
    ASSERT_TRUE(effect.ParseUtf8(c.text));
    harroengine::CInstanceViewList views(&harroengine::ModelViewObjectMaker());
    views.SetSources(manager_.get(), &cache_);
    views.SetThreadLoading(c.threaded);
    OwnedInstance fx;
    fx->type = harroengine::kInstanceEffect;
    fx->name = "fx\\sub";
    effect->AddRef();
    fx->effect = effect.get();
    const std::vector<CInstance*> instances = {fx.instance};
    // Frames as the engine core runs them, errors queued and shown in one box a
    // frame, until `count` of them found nothing loading.
    auto frames = [&](int count) {
      for (int i = 0, idle = 0; idle < count && i < 20000; ++i) {
        harroengine::SetEngineErrorsImmediate(false);
        views.Sync(instances, harroengine::ViewSettings(), registry_.get(), engine_);
        if (!views.IsLoading()) {
          views.Build(instances, harroengine::ViewFrame(), engine_);
          ++idle;
        }
        harroengine::SetEngineErrorsImmediate(true);
        harroengine::FlushEngineErrors();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    frames(40);
    EXPECT_FALSE(views.IsLoading());
    EXPECT_EQ(shown(), c.messages);
    std::vector<harroengine::CDrawInstance*> list;
    views.CollectDrawInstances(list);
    EXPECT_TRUE(list.empty());
    ++effect->revision;
    frames(20);
    EXPECT_EQ(shown(), c.messages);
    fx->effect = nullptr;
    effect->Release();
    views.Clear();
  }
}

// A polygon-object effect: its particles' models are the scene's poly objects, models
// inside the effect's folder, drawn by the effect view in the model's own pass.
TEST_F(BillboardTest, EffectViewDrawsItsPolygonParticlesModelsInTheirPass) {
  manager_->SetPolyDataMaker(harroengine::MakePolyData);
  tools::PolWriterModel model = polydatatest::BoxModel();
  model.materials[0].textures = {{"c.png", 1}};  // an untextured mesh draws no colour
  const std::vector<uint8_t> box = tools::WritePOL(model);
  game_.Write("fx/box/box.pol", std::string(box.begin(), box.end()));
  WriteFrame("fx/box/c.png", false);
  testsupport::EffectRef effect("fx");
  ASSERT_TRUE(
      effect.ParseUtf8("オブジェクト p = { 種類 = ポリゴンオブジェクト ポリゴン = box"
                       " 子フレーム = 1000 位置 = { 0, 1, 2, 3 } }"));
  harroengine::CInstanceViewList views(&harroengine::ModelViewObjectMaker());
  views.SetSources(manager_.get(), &cache_);
  views.SetThreadLoading(false);
  OwnedInstance fx;
  fx->type = harroengine::kInstanceEffect;
  fx->name = "fx";
  fx->motionTimer.frame = 30.0f;
  effect->AddRef();
  fx->effect = effect.get();
  const std::vector<CInstance*> instances = {fx.instance};
  ASSERT_TRUE(views.Sync(instances, harroengine::ViewSettings(), registry_.get(), engine_));
  ASSERT_TRUE(registry_->UpdateTextures(engine_));  // as the renderer does each frame
  ASSERT_TRUE(views.Build(instances, harroengine::ViewFrame(), engine_));
  std::vector<harroengine::CDrawInstance*> list;
  views.CollectDrawInstances(list);
  ASSERT_EQ(list.size(), 1u);
  auto* view = dynamic_cast<harroengine::CParticleEffectView*>(list[0]);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->PlacedModelCount(), 1u);
  EXPECT_EQ(view->BillboardCount(), 0u);
  // An opaque model that takes no shadow: the passes a scene's own one draws in (the
  // unshadowed colour pass and the two opaque ones), one indexed draw each.
  for (int32_t pass = 0; pass < 8; ++pass) {
    const bool drawn = pass == 1 || pass == 3 || pass == 4;
    EXPECT_TRUE(DrawLogging(*view, pass)) << pass;
    ASSERT_EQ(draws_.size(), drawn ? 1u : 0u) << pass;
    if (drawn) {
      EXPECT_EQ(draws_[0].rfind("DrawIndexedPrimitive", 0), 0u) << pass;
    }
  }
  fx->effect = nullptr;
  effect->Release();
  views.Clear();
}

}  // namespace
