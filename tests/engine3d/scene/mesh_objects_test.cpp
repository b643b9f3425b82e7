// Poly and motion objects drawing their meshes on the recording device: the render
// states of each pass, the index width, buffers refilled after a lost device, the
// material animation reaching the meshes, and the shadow-map casters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine3d/motion/mpr_tracks.h"
#include "engine3d/resource/texture_cache.h"
#include "tests/engine3d/scene/mesh_fixture.h"

namespace meshobjtest {
namespace {

using harroengine::CPolyMesh;

constexpr uint32_t kKeep = 0xFFFFFFFFu;  // any value

TEST_F(MeshObjectTest, MeshStatesFollowThePassTable) {
  struct Case {
    const char* what;
    std::function<void(CPolyMesh&)> model;
    bool drawShadow;
    float alpha;
    int32_t pass;
    bool drawn;
    // At the draw, in the order of kNoted: blending, destination blend, alpha test,
    // its reference, Z write, colour write, fill mode, texture factor.
    std::array<uint32_t, 8> states;
  };
  const auto plain = [](CPolyMesh&) {};
  const Case cases[] = {
      {"opaque, pass 1", plain, false, 1.0f, 1, true, {0, kKeep, 0, kKeep, 1, 15, 3, kKeep}},
      {"opaque, pass 0 without shadow", plain, false, 1.0f, 0, false, {}},
      {"receives, pass 0", plain, true, 1.0f, 0, true, {0, kKeep, 0, kKeep, 1, 15, 3, kKeep}},
      {"receives, pass 1", plain, true, 1.0f, 1, false, {}},
      {"half alpha, pass 6", plain, false, 0.5f, 6, true, {1, 6, 0, kKeep, 0, 15, 3, 0x7F000000u}},
      {"half alpha, pass 1", plain, false, 0.5f, 1, false, {}},
      {"additive, pass 6",
       [](CPolyMesh& m) { m.blend_mode = 1; },
       false,
       0.5f,
       6,
       true,
       {1, 2, 0, kKeep, 0, 15, 3, 0x7F000000u}},
      {"blend mode 3, pass 7",
       [](CPolyMesh& m) { m.blend_mode = 3; },
       false,
       0.5f,
       7,
       true,
       {1, 6, 0, kKeep, 0, 15, 3, kKeep}},
      {"(alpha), pass 6",
       [](CPolyMesh& m) { m.alpha = true; },
       false,
       1.0f,
       6,
       true,
       {1, 6, 0, kKeep, 0, 15, 3, kKeep}},
      {"sprite, pass 1",
       [](CPolyMesh& m) { m.sprite = true; },
       false,
       1.0f,
       1,
       true,
       {0, kKeep, 1, 192, 1, 15, 3, kKeep}},
      // The Z map's shader cuts the sprite itself: no test takes its output alpha.
      {"sprite, pass 4",
       [](CPolyMesh& m) { m.sprite = true; },
       false,
       1.0f,
       4,
       true,
       {0, kKeep, 0, kKeep, 1, 15, 3, kKeep}},
      {"no Z write",
       [](CPolyMesh& m) { m.z_write = false; },
       false,
       1.0f,
       3,
       true,
       {0, kKeep, 0, kKeep, 0, 15, 3, kKeep}},
      {"collision outside debug mode",
       [](CPolyMesh& m) { m.collision = true; },
       false,
       1.0f,
       1,
       false,
       {}},
  };
  for (const Case& c : cases) {
    harroengine::CPolyData& data = Box();
    c.model(*data.Meshes()[0]);
    harroengine::CPolyObject& object = Poly(data, c.drawShadow, c.alpha);
    ASSERT_TRUE(DrawNoting(object, c.pass)) << c.what;
    EXPECT_EQ(drew_, c.drawn) << c.what;
    if (!c.drawn) continue;
    for (size_t i = 0; i < c.states.size(); ++i) {
      if (c.states[i] != kKeep) {
        EXPECT_EQ(atDraw_[kNoted[i]], c.states[i]) << c.what << ", state " << kNoted[i];
      }
    }
    // Blending, the alpha test and the texture factor are put back afterwards.
    EXPECT_EQ(DeviceState(rs::kAlphaBlendEnable), 0u) << c.what;
    EXPECT_EQ(DeviceState(rs::kAlphaTestEnable), 0u) << c.what;
    EXPECT_EQ(DeviceState(rs::kTextureFactor), 0xFFFFFFFFu) << c.what;
  }
}

// The depth passes light nothing and fog nothing, as a game's shader is given them:
// the Z map's and the shadow projection's variants keep no lighting, fog, specular or
// bump field whatever the frame's modes, and no fog reaches the shadow projection's
// registers; an alpha-tested mesh's cut reaches the Z map's shader as c10.x.
TEST_F(MeshObjectTest, TheDepthPassesLightNothingAndTellTheSamplesShadersTheRest) {
  constexpr uint32_t kLitFogSpecularBump = 1u << 7 | 3u << 13 | 3u << 30 | 7u << 17;
  for (const bool sprite : {false, true}) {
    for (const int32_t pass : {4, 5}) {
      SCOPED_TRACE(std::string(sprite ? "sprite" : "plain") + ", pass " + std::to_string(pass));
      harroengine::CPolyData& data = Box();
      data.Meshes()[0]->sprite = sprite;
      data.Meshes()[0]->specular_power = 8.0f;
      harroengine::CPolyObject& object = Poly(data, true);
      context_.fog = 1;
      context_.drawOption1 = 1;
      context_.specularMode = 1;
      context_.splitCount = 1;
      ASSERT_TRUE(DrawNoting(object, pass));
      ASSERT_TRUE(drew_);
      const uint32_t key = config_.shaderSet->CurrentPixelKey();
      EXPECT_EQ(key & kLitFogSpecularBump, 0u) << std::hex << key;
      const materialtest::Registers ps = PixelRegisters();
      if (pass == 4) {
        ASSERT_EQ(ps.count(10), 1u);
        EXPECT_FLOAT_EQ(ps.at(10)[0], sprite ? harroengine::kSpriteAlphaCut : 0.0f);
      } else {
        // No fog reaches the shadow projection: the engine lays it over the frame.
        EXPECT_EQ(ps.count(8), 0u);
      }
      ASSERT_TRUE(config_.shaderSet->EndShaders());
    }
  }
}

// A mesh's draw record draws passes 0 and 1 with the device calls of the mesh's own
// draw, with and without the state cache (a second draw finds its states held);
// sprites and collision meshes, which set states of their own, have no record.
TEST_F(MeshObjectTest, DrawRecordsSendWhatTheirMeshesDrawsSend) {
  struct Case {
    const char* what;
    std::function<void(CPolyMesh&)> model;
    bool drawShadow;
    int32_t pass;
    bool recorded;
  };
  const auto plain = [](CPolyMesh&) {};
  const Case cases[] = {
      {"opaque, pass 1", plain, false, 1, true},
      {"receives, pass 0", plain, true, 0, true},
      {"no Z write", [](CPolyMesh& m) { m.z_write = false; }, false, 1, true},
      {"unlit, specular", [](CPolyMesh& m) { m.lighting = false, m.specular_power = 4.0f; }, false,
       1, true},
      {"sprite", [](CPolyMesh& m) { m.sprite = true; }, false, 1, false},
      {"collision", [](CPolyMesh& m) { m.collision = true; }, false, 1, false},
  };
  for (const bool cached : {false, true}) {
    context_.stateCache = cached ? &engine_->GetStateCache() : nullptr;
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (cached ? ", cached" : "");
      harroengine::CPolyData& data = Box();
      c.model(*data.Meshes()[0]);
      harroengine::CMesh& mesh = *Poly(data, c.drawShadow).Meshes()[0];
      harroengine::DrawRecord record;
      ASSERT_EQ(mesh.MakeDrawRecord(record), c.recorded) << what;
      if (!c.recorded) continue;
      // Two draws from the states a first pair left, forgotten.
      const auto twice = [&](const std::function<bool()>& draw) {
        engine_->ResetRenderStates();
        EXPECT_TRUE(config_.shaderSet->EndShaders());
        Log().Clear();
        EXPECT_TRUE(engine_->BeginScene());
        EXPECT_TRUE(draw() && draw()) << what;
        EXPECT_TRUE(engine_->EndScene());
        return Log().Lines();
      };
      const auto direct = [&] { return mesh.Draw(c.pass, &context_, engine_); };
      twice(direct);
      const std::vector<std::string> expected = twice(direct);
      EXPECT_EQ(twice([&] { return record.draw(record, c.pass, context_, engine_); }), expected)
          << what;
    }
  }
  context_.stateCache = nullptr;
}

// An object keeps its matrices only while its pose and the camera stay: each of
// them changed alone gives the matrices and depths a fresh build would.
TEST_F(MeshObjectTest, MatricesFollowEveryChangeOfPoseAndCamera) {
  harroengine::CPolyData& data = Box();
  harroengine::CPolyObject& kept = Poly(data);
  common::Matrix4 view = common::MatrixTranslation({0.0f, 0.0f, 5.0f});
  common::Matrix4 projection = common::MatrixIdentity();
  projection.at(2, 3) = 1.0f;
  const auto change = [&](int what) {
    switch (what) {
      case 0:
        kept.position.x += 1.0f;
        break;
      case 1:
        kept.scale.y = 2.0f;
        break;
      case 2:
        kept.rotation.at(0, 1) = 0.5f;
        break;
      case 3:
        view.at(3, 1) += 1.0f;
        break;
      case 4:
        projection.at(0, 0) = 2.0f;
        break;
      default:
        break;  // nothing: the kept matrices serve
    }
  };
  ASSERT_TRUE(kept.Update(view, projection, 0.0f));
  for (int what = 0; what <= 5; ++what) {
    SCOPED_TRACE(what);
    change(what);
    ASSERT_TRUE(kept.Update(view, projection, 0.0f));
    harroengine::CPolyObject& fresh = Poly(data);
    fresh.position = kept.position;
    fresh.scale = kept.scale;
    fresh.rotation = kept.rotation;
    ASSERT_TRUE(fresh.Update(view, projection, 0.0f));
    EXPECT_EQ(std::memcmp(&kept.World(), &fresh.World(), sizeof(common::Matrix4)), 0);
    EXPECT_EQ(std::memcmp(&kept.Camera(), &fresh.Camera(), sizeof(harroengine::CameraProducts)), 0);
    EXPECT_EQ(kept.viewDepth, fresh.viewDepth);
    EXPECT_EQ(kept.Meshes()[0]->depth, fresh.Meshes()[0]->depth);
  }
}

TEST_F(MeshObjectTest, PassTwoWritesNoColourAndCollisionDrawsAsWireframeInDebugMode) {
  harroengine::CPolyData& data = Box();
  harroengine::CMotionObject& motion = Motion(data);
  motion.drawShadow = false;
  ASSERT_TRUE(motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  harroengine::MeshListMpr mpr(motion.Meshes());
  harroengine::ApplyMeshAlpha(mpr, nullptr, 0.0f, 0.5f);
  motion.PrepareDraw(0, 0, 0);
  ASSERT_TRUE(DrawNoting(motion, 2));
  EXPECT_TRUE(drew_);
  EXPECT_EQ(atDraw_[rs::kColorWriteEnable], 0u);
  EXPECT_EQ(DeviceState(rs::kColorWriteEnable), 15u);

  harroengine::CPolyData& wall = Box();
  wall.Meshes()[0]->collision = true;
  harroengine::CPolyObject& object = Poly(wall);
  debugModes_[1] = 1;
  ASSERT_TRUE(DrawNoting(object, 1));
  EXPECT_TRUE(drew_);
  EXPECT_EQ(atDraw_[rs::kFillMode], platform::gpu::fill::kWireframe);
  EXPECT_EQ(DeviceState(rs::kFillMode), platform::gpu::fill::kSolid);
}

TEST_F(MeshObjectTest, RenderModeBelowTwoDrawsNothingAndSucceeds) {
  harroengine::CPolyObject& object = Poly(Box());
  config_.renderMode = 1;
  EXPECT_TRUE(DrawNoting(object, 1));
  EXPECT_FALSE(drew_);
  config_.renderMode = 2;
  EXPECT_TRUE(DrawNoting(object, 1));
  EXPECT_TRUE(drew_);
}

TEST_F(MeshObjectTest, MeshWithoutATextureYetDrawsOnlyInTheShadowProjection) {
  harroengine::CPolyObject& untextured = Poly(Box(0), true);
  for (int32_t pass : {0, 3, 4}) {
    EXPECT_TRUE(DrawNoting(untextured, pass)) << pass;
    EXPECT_FALSE(drew_) << pass;
  }
  EXPECT_TRUE(DrawNoting(untextured, 5));
  EXPECT_TRUE(drew_);
}

// A model of `vertices` distinct corners on one material, three per triangle (the
// last triangle repeats its final corner).
harroengine::CPolyData& WideModel(std::vector<harroengine::CPolyData*>& models, int vertices) {
  auto* data = new harroengine::CPolyData("wide", nullptr, nullptr);
  models.push_back(data);
  data->Materials()[0] = std::make_unique<harroengine::CPolyMaterial>();
  data->Positions().push_back({});
  data->VertexKeys().push_back({});
  auto mesh = std::make_unique<CPolyMesh>(0, 0, false, false, false);
  for (int t = 0; 3 * t < vertices; ++t) {
    harroengine::CPolyTriangle triangle;
    for (int k = 0; k < 3; ++k) {
      triangle.corners[k].position_index = 0;
      triangle.corners[k].vertex_key_index = 0;
      triangle.corners[k].uv[0].u = static_cast<float>(std::min(3 * t + k, vertices - 1));
    }
    mesh->triangles.push_back(triangle);
  }
  data->Meshes().push_back(std::move(mesh));
  return *data;
}

TEST_F(MeshObjectTest, IndicesWidenPast65535Vertices) {
  for (int vertices : {65535, 65536}) {
    harroengine::CPolyData& data = WideModel(models_, vertices);
    harroengine::CPolyObject& poly = Poly(data);
    harroengine::CMotionObject& motion = Motion(data);
    ASSERT_EQ(poly.VertexTable().Keys().size(), static_cast<size_t>(vertices));
    for (IIndexBuffer* buffer : {poly.IndexBuffer(), motion.IndexBuffer()}) {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->Is16Bit(), vertices == 65535) << vertices;
      const auto* indices = static_cast<const uint8_t*>(buffer->Lock());
      ASSERT_NE(indices, nullptr);
      uint32_t last = 0;
      const int width = buffer->Is16Bit() ? 2 : 4;
      std::memcpy(&last, indices + (buffer->GetCount() - 1) * width, width);
      EXPECT_EQ(last, static_cast<uint32_t>(vertices - 1)) << vertices;
      EXPECT_TRUE(buffer->Unlock());
    }
  }
}

// A lost device gives both buffers back filled: the objects draw before their next
// update (a frame presented again without a build), which writes nothing anew.
TEST_F(MeshObjectTest, ALostDeviceGivesBothBuffersBackFilled) {
  harroengine::CPolyObject& poly = Poly(Box());
  harroengine::CMotionObject& motion = Motion(Box(), harroengine::kSkinOnCard);
  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  poly.PrepareDraw(0, 0, false, 0);
  ASSERT_TRUE(LoseAndRestoreDevice());
  for (IVertexBuffer* buffer : {poly.VertexBuffer(), motion.VertexBuffer()})
    EXPECT_TRUE(buffer->IsFilled());
  for (IIndexBuffer* buffer : {poly.IndexBuffer(), motion.IndexBuffer()})
    EXPECT_TRUE(buffer->IsFilled());
  EXPECT_TRUE(DrawNoting(poly, 1));
  EXPECT_TRUE(drew_);
  Log().Clear();
  ASSERT_TRUE(poly.Update(common::MatrixIdentity(), common::MatrixIdentity(), 0.0f));
  ASSERT_TRUE(motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  EXPECT_EQ(Log().Count("LockVertexBuffer"), 0u);
  EXPECT_EQ(Log().Count("LockIndexBuffer"), 0u);
  EXPECT_TRUE(DrawNoting(poly, 1));
  EXPECT_TRUE(drew_);
}

// Objects of one model in one layout draw from one buffer pair, made by the first;
// the pair lives while any of them does, whichever goes first, and after the
// registry too.
TEST_F(MeshObjectTest, ObjectsOfOneModelShareOneBufferPairWhileAnyLives) {
  auto shared = std::make_unique<harroengine::CModelBufferRegistry>();
  harroengine::CPolyData& box = Box();
  harroengine::CPolyData& other = Box();
  harroengine::CPolyObject& first = Poly(box, false, 1.0f, shared.get());
  Log().Clear();
  harroengine::CPolyObject& second = Poly(box, false, 1.0f, shared.get());
  for (const char* made : {"CreateVertexBuffer", "CreateIndexBuffer", "LockVertexBuffer"})
    EXPECT_EQ(Log().Count(made), 0u) << made;
  EXPECT_EQ(second.VertexBuffer(), first.VertexBuffer());
  EXPECT_EQ(second.IndexBuffer(), first.IndexBuffer());
  struct Case {
    const char* what;
    harroengine::CPolyObject& object;
  };
  const Case apart[] = {{"another model", Poly(other, false, 1.0f, shared.get())},
                        {"no registry", Poly(box)}};
  for (const Case& c : apart) {
    EXPECT_NE(c.object.VertexBuffer(), first.VertexBuffer()) << c.what;
    EXPECT_NE(c.object.IndexBuffer(), first.IndexBuffer()) << c.what;
  }
  EXPECT_EQ(shared->Size(), 2u);

  // The maker goes first: the other still draws from the pair.
  IVertexBuffer* vertices = first.VertexBuffer();
  vertices->AddRef();
  polyObjects_.erase(polyObjects_.begin());
  first.Release();
  EXPECT_TRUE(DrawNoting(second, 1));
  EXPECT_TRUE(drew_);
  EXPECT_EQ(shared->Size(), 2u);
  polyObjects_.erase(polyObjects_.begin());
  second.Release();
  EXPECT_EQ(shared->Size(), 1u);
  EXPECT_EQ(vertices->Release(), 1);  // only the engine's manager holds it now

  // The other model's record outlives the registry.
  shared.reset();
  EXPECT_TRUE(DrawNoting(apart[0].object, 1));
  EXPECT_TRUE(drew_);
}

// A shared pair comes back from a lost device filled once, by the device: neither
// object's update writes it again.
TEST_F(MeshObjectTest, ALostDeviceGivesASharedPairBackFilledOnce) {
  harroengine::CModelBufferRegistry shared;
  harroengine::CPolyData& box = Box();
  harroengine::CPolyObject& first = Poly(box, false, 1.0f, &shared);
  harroengine::CPolyObject& second = Poly(box, false, 1.0f, &shared);
  Log().Clear();
  ASSERT_TRUE(LoseAndRestoreDevice());
  EXPECT_EQ(Log().Count("LockVertexBuffer"), 1u);
  EXPECT_EQ(Log().Count("LockIndexBuffer"), 1u);
  Log().Clear();
  for (harroengine::CPolyObject* object : {&second, &first})
    ASSERT_TRUE(object->Update(common::MatrixIdentity(), common::MatrixIdentity(), 0.0f));
  EXPECT_EQ(Log().Count("LockVertexBuffer"), 0u);
  EXPECT_EQ(Log().Count("LockIndexBuffer"), 0u);
  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  for (harroengine::CPolyObject* object : {&first, &second}) {
    object->PrepareDraw(0, 0, false, 0);
    EXPECT_TRUE(DrawNoting(*object, 1));
    EXPECT_TRUE(drew_);
  }
}

TEST_F(MeshObjectTest, MaterialAnimationReachesMeshColourAlphaAndFrame) {
  harroengine::CPolyData& data = Box(2);
  harroengine::CMotionObject& motion = Motion(data);
  ASSERT_TRUE(motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  harroengine::MeshListMpr mpr(motion.Meshes());
  harroengine::ApplyMeshDiffuse(mpr, nullptr, 0.0f, {0.5f, 0.25f, 1.0f, 1.0f});
  harroengine::ApplyMeshAmbient(mpr, nullptr, 0.0f, {0.125f, 0.0f, 0.0f, 0.0f});
  harroengine::ApplyMeshAlpha(mpr, nullptr, 0.0f, 0.5f);
  motion.PrepareDraw(0, 0, 0);
  ASSERT_TRUE(DrawNoting(motion, 6));
  ASSERT_TRUE(drew_);
  EXPECT_EQ(atDraw_[rs::kTextureFactor], 0x7F000000u);
  const materialtest::Registers registers = VertexRegisters();
  const auto colours = registers.find(harroengine::kVertexColorRegister);
  ASSERT_NE(colours, registers.end());
  // The fourth carries the draw's alpha.
  EXPECT_EQ(colours->second, (std::array<float, 4>{0.5f, 0.25f, 1.0f, 0.5f}));
  EXPECT_EQ(registers.at(harroengine::kVertexColorRegister + 1)[0], 0.125f);
  // Frame 1 of the material's two frames; a frame past them falls back to the first.
  harroengine::ApplyMeshTextureFrame(mpr, nullptr, 0.0f);
  EXPECT_EQ(motion.Meshes()[0]->textureFrame, 0);
  mpr.SetMeshTextureFrame(0, 1);
  EXPECT_EQ(motion.Meshes()[0]->textureFrame, 1);
  ASSERT_TRUE(DrawNoting(motion, 6));
  EXPECT_TRUE(drew_);
}

class FakeSplit final : public harroengine::IShadowMapSplit {
 public:
  bool BeginInstance(const common::Matrix4&, bool skinned, const harroengine::CBonePose*,
                     const std::vector<int32_t>*,
                     const harroengine::ShadowCutout* cutout) override {
    trace += skinned ? 'S' : 'b';
    cutouts.push_back(cutout != nullptr ? std::optional(*cutout) : std::nullopt);
    return true;
  }
  bool DrawDisc(const common::Matrix4& world) override {
    trace += 'd';
    discWorld = world;
    return true;
  }
  std::string trace;
  common::Matrix4 discWorld{};
  std::vector<std::optional<harroengine::ShadowCutout>> cutouts;
};

// The stage a SetTexture line of the log binds, or -1.
int TextureStage(const std::string& line) {
  int stage = -1;
  return std::sscanf(line.c_str(), "SetTexture(%d,", &stage) == 1 ? stage : -1;
}

// An alpha-tested ("(sprite)") mesh is cut by its texture where the main pass cuts
// it: in the shadow projection it binds its texture for the alpha test (and without
// one yet draws nothing there), and into the shadow map it hands its texture, uv scale
// and scroll; other meshes neither.
TEST_F(MeshObjectTest, AlphaTestedMeshesAreCutInTheShadowProjectionAndTheShadowMap) {
  for (const bool sprite : {false, true}) {
    SCOPED_TRACE(sprite ? "sprite" : "plain");
    harroengine::CPolyData& data = Box();
    data.Meshes()[0]->sprite = sprite;
    harroengine::CPolyObject& object = Poly(data, true);
    object.Meshes()[0]->uvOffset[0] = 0.25f;
    object.Meshes()[0]->material1->textureScale[0] = 2.0f;
    ASSERT_TRUE(DrawNoting(object, 5));
    EXPECT_TRUE(drew_);
    bool stage0 = false;
    for (const std::string& line : Log().Lines("SetTexture")) stage0 |= TextureStage(line) == 0;
    EXPECT_EQ(stage0, sprite);
    EXPECT_EQ(atDraw_[rs::kAlphaTestEnable], sprite ? 1u : 0u);
    EXPECT_EQ(DeviceState(rs::kAlphaTestEnable), 0u);

    object.drawMakeShadow = true;
    FakeSplit split;
    ASSERT_TRUE(engine_->BeginScene());
    ASSERT_TRUE(object.DrawShadowMap(engine_, split));
    ASSERT_TRUE(engine_->EndScene());
    ASSERT_EQ(split.cutouts.size(), 1u);
    EXPECT_EQ(split.cutouts[0].has_value(), sprite);
    if (sprite) {
      EXPECT_NE(split.cutouts[0]->texture, nullptr);
      EXPECT_EQ(split.cutouts[0]->uvScale[0], 2.0f);
      EXPECT_EQ(split.cutouts[0]->uvOffset[0], 0.25f);
    }
  }
  // Without its texture yet a cut mesh is nowhere: neither receives nor casts.
  harroengine::CPolyData& bare = Box(0);
  bare.Meshes()[0]->sprite = true;
  harroengine::CPolyObject& untextured = Poly(bare, true);
  ASSERT_TRUE(DrawNoting(untextured, 5));
  EXPECT_FALSE(drew_);
  untextured.drawMakeShadow = true;
  FakeSplit split;
  ASSERT_TRUE(untextured.DrawShadowMap(engine_, split));
  EXPECT_EQ(split.trace, "");
}

// A world matrix that mirrors turns every triangle's winding: the object's draws
// cull the other turn, in every pass, from a draw record or not, static or skinned
// on every path, and the usual cull is back after each.
TEST_F(MeshObjectTest, MirroredObjectsCullTheOtherTurnInEveryPass) {
  constexpr uint32_t kCw = 2, kCcw = 3;
  for (const common::Vec3 scale :
       {common::Vec3{1, 1, 1}, common::Vec3{-1, 1, 1}, common::Vec3{-1, -1, -1},
        common::Vec3{-1, -1, 1}, common::Vec3{0, 1, 1}}) {
    const bool mirrored = scale.x * scale.y * scale.z < 0.0f;
    const uint32_t wanted = mirrored ? kCw : kCcw;
    SCOPED_TRACE(::testing::Message() << scale.x << "," << scale.y << "," << scale.z);
    for (const bool shadow : {false, true}) {
      harroengine::CPolyObject& object = Poly(Box(), shadow);
      object.scale = scale;
      ASSERT_TRUE(object.Update(common::MatrixIdentity(), common::MatrixIdentity(), 0.0f));
      object.PrepareDraw(0, 0, false, 0);
      for (const int32_t pass :
           shadow ? std::vector<int32_t>{0, 3, 4, 5} : std::vector<int32_t>{1, 3, 4}) {
        ASSERT_TRUE(DrawNoting(object, pass)) << pass;
        EXPECT_TRUE(drew_) << pass;
        EXPECT_EQ(atDraw_[rs::kCullMode], wanted) << pass;
        EXPECT_EQ(DeviceState(rs::kCullMode), kCcw) << pass;
      }
      harroengine::DrawRecord record;
      ASSERT_TRUE(object.Meshes()[0]->MakeDrawRecord(record));
      Log().Clear();
      ASSERT_TRUE(engine_->BeginScene());
      ASSERT_TRUE(record.draw(record, shadow ? 0 : 1, context_, engine_));
      ASSERT_TRUE(engine_->EndScene());
      uint32_t atDraw = DeviceState(rs::kCullMode);
      for (const platform::gpu::RecordedCall& call : Log().calls) {
        unsigned state = 0, value = 0;
        if (call.name == "DrawIndexedPrimitive") break;
        if (call.name == "SetRenderState" &&
            std::sscanf(call.args.c_str(), "%u, %u", &state, &value) == 2 && state == rs::kCullMode)
          atDraw = value;
      }
      EXPECT_EQ(atDraw, wanted) << "record";
      EXPECT_EQ(DeviceState(rs::kCullMode), kCcw) << "record";
    }
    for (const int32_t mode : {0, harroengine::kSkinOnPool, harroengine::kSkinOnCard}) {
      harroengine::CMotionObject& motion = Motion(Box(), mode);
      motion.scale = scale;
      ASSERT_TRUE(
          motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
      harroengine::MeshListMpr mpr(motion.Meshes());
      harroengine::ApplyMeshAlpha(mpr, nullptr, 0.0f, 1.0f);
      motion.PrepareDraw(0, 0, 0);
      ASSERT_TRUE(DrawNoting(motion, 1)) << mode;
      EXPECT_TRUE(drew_) << mode;
      EXPECT_EQ(atDraw_[rs::kCullMode], wanted) << mode;
      EXPECT_EQ(DeviceState(rs::kCullMode), kCcw) << mode;
    }
  }
}

// Meshes sample by the scene's texture filter, whatever the draw before left; the
// shadow projection sets it on stage 0 only, where its shadow maps keep theirs.
TEST_F(MeshObjectTest, MeshesSampleByTheScenesFilterWhateverWasSetBefore) {
  constexpr uint32_t kPoint = 1, kLinear = 2, kMagFilter = 5;
  // The filter the log sets on `stage` before the first draw, or 0.
  const auto filterAtDraw = [&](int stage) {
    uint32_t value = 0;
    for (const platform::gpu::RecordedCall& call : Log().calls) {
      if (call.name == "DrawIndexedPrimitive") break;
      unsigned s = 0, type = 0, v = 0;
      if (call.name == "SetSamplerState" &&
          std::sscanf(call.args.c_str(), "%u, %u, %u", &s, &type, &v) == 3 &&
          static_cast<int>(s) == stage && type == kMagFilter)
        value = v;
    }
    return value;
  };
  harroengine::CPolyObject& object = Poly(Box(), false);
  harroengine::CPolyObject& receiver = Poly(Box(), true);
  for (const int32_t mode : {1, 0}) {
    context_.textureFilterMode = mode;
    const uint32_t wanted = mode == 1 ? kLinear : kPoint;
    for (int32_t stage = 0; stage <= 4; ++stage) {
      engine_->SetTextureFilter(stage, mode == 1 ? 0 : 1, false);  // the other one
    }
    ASSERT_TRUE(DrawNoting(object, 1));
    EXPECT_EQ(filterAtDraw(0), wanted) << mode;
    EXPECT_EQ(filterAtDraw(3), wanted) << mode;
    for (int32_t stage = 0; stage <= 4; ++stage) {
      engine_->SetTextureFilter(stage, mode == 1 ? 0 : 1, false);
    }
    ASSERT_TRUE(DrawNoting(receiver, 5));
    EXPECT_EQ(filterAtDraw(0), wanted) << mode;
    EXPECT_EQ(filterAtDraw(2), 0u) << mode;  // the first split's map: untouched
  }
  context_.textureFilterMode = 1;
}

// A model without bones stands in its bind pose on every skinning path: the CPU and
// the pool write its own positions, and the card's blend data names the identity
// bone past the model's own, which the object keeps.
TEST_F(MeshObjectTest, BonelessModelKeepsItsBindPoseOnEverySkinningPath) {
  harroengine::CPolyData& data = Box();
  ASSERT_TRUE(data.Bones().empty());
  for (const int32_t mode : {0, harroengine::kSkinOnPool}) {
    harroengine::CMotionObject& motion = Motion(data, mode);
    motion.VertexTable().SetWorkerCount(4);
    ASSERT_TRUE(motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
    const auto* out = static_cast<const uint8_t*>(motion.VertexBuffer()->Lock());
    ASSERT_NE(out, nullptr);
    const std::vector<harroengine::VertexKey>& keys = motion.VertexTable().Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
      float p[3];
      std::memcpy(p, out + i * harroengine::kSkinnedVertexSize, sizeof p);
      const common::Vec3& bind =
          data.Positions()[static_cast<size_t>(keys[i].position_index)].position;
      EXPECT_EQ(p[0], bind.x) << mode << " key " << i;
      EXPECT_EQ(p[1], bind.y) << mode << " key " << i;
      EXPECT_EQ(p[2], bind.z) << mode << " key " << i;
    }
    EXPECT_TRUE(motion.VertexBuffer()->Unlock());
  }
  harroengine::CMotionObject& card = Motion(data, harroengine::kSkinOnCard);
  ASSERT_TRUE(card.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  const common::Matrix4 identity = common::MatrixIdentity();
  ASSERT_EQ(card.SkinMatrices().size(), 1u);
  EXPECT_EQ(std::memcmp(&card.SkinMatrices()[0], &identity, sizeof identity), 0);
  EXPECT_EQ(card.Meshes()[0]->geometry.palette, std::vector<int32_t>{0});
  for (const harroengine::VertexKey& key : card.VertexTable().Keys()) {
    EXPECT_EQ(key.bones, std::vector<int>{0});
    EXPECT_EQ(key.weights, std::vector<float>{1.0f});
  }
}

TEST_F(MeshObjectTest, MotionShadowsDrawTheBlobOrTheMeshesAndABonelessModelHasItsBound) {
  harroengine::CMotionObject& motion = Motion(Box());
  motion.drawMakeShadow = true;
  motion.position = {1.0f, 2.0f, 3.0f};
  harroengine::MeshListMpr mpr(motion.Meshes());
  harroengine::ApplyMeshAlpha(mpr, nullptr, 0.0f, 1.0f);  // opaque: a caster
  ASSERT_TRUE(motion.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 5.0f));
  // Without bones it stands in its bind pose: the sphere round its box where it
  // stands, not the bone radius (5) about nothing.
  common::Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const harroengine::CPolyPosition& p : motion.Data()->Positions()) {
    lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z)};
    hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z)};
  }
  const common::Vec3 half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  EXPECT_GT(half.x, 0.0f);
  EXPECT_FLOAT_EQ(motion.Sphere().radius, std::sqrt(common::DotProduct3(half, half)));
  EXPECT_FLOAT_EQ(motion.Sphere().centre.x, 1.0f + lo.x + half.x);
  EXPECT_FLOAT_EQ(motion.Sphere().centre.y, 2.0f + lo.y + half.y);
  EXPECT_FLOAT_EQ(motion.Sphere().centre.z, 3.0f + lo.z + half.z);
  for (int32_t type : {1, 2, 3}) {
    FakeSplit split;
    ASSERT_TRUE(engine_->BeginScene());
    ASSERT_TRUE(motion.DrawShadowMap(engine_, split, type));
    ASSERT_TRUE(engine_->EndScene());
    EXPECT_EQ(split.trace, type < 3 ? "d" : "b") << type;
    if (type < 3) {
      // Half size, one up, then the world: the disc's centre sits at y = 3.
      EXPECT_FLOAT_EQ(split.discWorld.at(0, 0), 0.5f);
      EXPECT_FLOAT_EQ(split.discWorld.at(3, 1), 3.0f);
    }
  }
  harroengine::CPolyData& see = Box();
  see.Meshes()[0]->alpha = true;
  harroengine::CPolyObject& glass = Poly(see);
  glass.drawMakeShadow = true;
  FakeSplit split;
  ASSERT_TRUE(glass.DrawShadowMap(engine_, split));
  EXPECT_EQ(split.trace, "");
}

TEST_F(MeshObjectTest, BoneSphereBoundsTheBonePositionsPlusTheRadius) {
  harroengine::CMotionObject& motion = Motion(Box());
  motion.drawMakeShadow = true;
  // The box has no bones, so any count other than 0 is wrong: the vertices stay.
  std::vector<common::Matrix4> bones{common::MatrixTranslation({0.0f, 0.0f, 0.0f}),
                                     common::MatrixTranslation({2.0f, 0.0f, 0.0f})};
  ASSERT_TRUE(motion.Update(bones, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(motion.Sphere().centre.x, 1.0f);
  EXPECT_FLOAT_EQ(motion.Sphere().radius, 2.0f);
  const common::Matrix4 identity = common::MatrixIdentity();
  for (const common::Matrix4& m : motion.SkinMatrices())
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
}

}  // namespace
}  // namespace meshobjtest

namespace meshobjtest {
namespace {

// `vertices` corners on two bones, every position linked to both.
harroengine::CPolyData& SkinnedModel(std::vector<harroengine::CPolyData*>& models, int vertices) {
  auto* data = new harroengine::CPolyData("skin", nullptr, nullptr);
  models.push_back(data);
  data->Materials()[0] = std::make_unique<harroengine::CPolyMaterial>();
  data->Bones().resize(2);
  auto mesh = std::make_unique<CPolyMesh>(0, 0, false, false, false);
  mesh->bones = {0, 1};
  for (int i = 0; i < vertices; ++i) {
    const auto f = static_cast<float>(i);
    data->Positions().push_back({{f, std::sin(f), 0.5f * f}, {0, 1}, {0.25f, 0.75f}});
    harroengine::CPolyVertexKey key;
    key.normal = {0.0f, 1.0f, std::cos(f)};
    key.position_index = i;
    data->VertexKeys().push_back(key);
  }
  for (int t = 0; 3 * t < vertices; ++t) {
    harroengine::CPolyTriangle triangle;
    for (int k = 0; k < 3; ++k) {
      const int i = std::min(3 * t + k, vertices - 1);
      triangle.corners[k].position_index = i;
      triangle.corners[k].vertex_key_index = i;
    }
    mesh->triangles.push_back(triangle);
  }
  data->Meshes().push_back(std::move(mesh));
  return *data;
}

TEST_F(MeshObjectTest, PoolSkinningWritesTheBytesOfTheCallingThread) {
  common::Matrix4 turned = common::MatrixRotationY(30.0f);
  common::MultiplyMatrix4x4InPlace(turned, common::MatrixTranslation({1.0f, 2.0f, 3.0f}));
  const std::vector<common::Matrix4> bones{common::MatrixRotationX(45.0f), turned};
  // Fewer vertices than workers, one per worker, and uneven remainders.
  for (int vertices : {2, 4, 7, 301}) {
    harroengine::CPolyData& data = SkinnedModel(models_, vertices);
    std::vector<uint8_t> bytes[2];
    for (int32_t mode : {0, harroengine::kSkinOnPool}) {
      harroengine::CMotionObject& motion = Motion(data, mode);
      motion.VertexTable().SetWorkerCount(4);
      motion.bindMatrices.assign(2, common::MatrixIdentity());
      ASSERT_TRUE(
          motion.Update(bones, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
      const auto* out = static_cast<const uint8_t*>(motion.VertexBuffer()->Lock());
      ASSERT_NE(out, nullptr);
      bytes[mode].assign(out, out + vertices * harroengine::kSkinnedVertexSize);
      EXPECT_TRUE(motion.VertexBuffer()->Unlock());
    }
    EXPECT_EQ(bytes[0], bytes[1]) << vertices << " vertices";
    float first[3];
    std::memcpy(first, bytes[0].data() + (vertices - 1) * harroengine::kSkinnedVertexSize,
                sizeof first);
    EXPECT_NE(first[0], static_cast<float>(vertices - 1)) << "skinned, not the bind pose";
  }
}

// With debug normals the skinned model shows each vertex's normal: a line from the
// skinned position (red) 0.015 along the skinned normal (green), drawn after the
// meshes in pass 1 only. Bones of the wrong count leave the lines unbuilt.
TEST_F(MeshObjectTest, DebugNormalsFollowTheSkinnedVerticesAndDrawInPassOne) {
  common::Matrix4 turned = common::MatrixRotationZ(60.0f);
  common::MultiplyMatrix4x4InPlace(turned, common::MatrixTranslation({1.0f, -2.0f, 0.5f}));
  const std::vector<common::Matrix4> bones{common::MatrixRotationX(45.0f), turned};
  constexpr int kVertices = 7;
  harroengine::CPolyData& data = SkinnedModel(models_, kVertices);
  harroengine::CMotionObject& plain = Motion(data);
  harroengine::CMotionObject& shown = Motion(data, 0, true);
  EXPECT_EQ(plain.NormalLines().VertexBuffer(), nullptr);
  ASSERT_NE(shown.NormalLines().VertexBuffer(), nullptr);

  shown.bindMatrices.assign(2, common::MatrixIdentity());
  ASSERT_TRUE(shown.Update({}, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  EXPECT_FALSE(shown.NormalLines().Ready()) << "no bones, no lines";
  ASSERT_TRUE(shown.Update(bones, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  ASSERT_TRUE(shown.NormalLines().Ready());
  const auto* skinned = static_cast<const uint8_t*>(shown.VertexBuffer()->Lock());
  ASSERT_NE(skinned, nullptr);
  std::vector<uint8_t> vertices(skinned, skinned + kVertices * harroengine::kSkinnedVertexSize);
  EXPECT_TRUE(shown.VertexBuffer()->Unlock());
  const auto* lines =
      static_cast<const harroengine::DebugLineVertex*>(shown.NormalLines().VertexBuffer()->Lock());
  ASSERT_NE(lines, nullptr);
  for (int i = 0; i < kVertices; ++i) {
    float p[6];  // the skinned position and normal
    std::memcpy(p, vertices.data() + i * harroengine::kSkinnedVertexSize, sizeof p);
    const harroengine::DebugLineVertex& base = lines[2 * i];
    const harroengine::DebugLineVertex& tip = lines[2 * i + 1];
    EXPECT_EQ(base.color, 0xFFFF0000u) << i;
    EXPECT_EQ(tip.color, 0xFF00FF00u) << i;
    const float got[6] = {base.position.x, base.position.y, base.position.z,
                          tip.position.x,  tip.position.y,  tip.position.z};
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(got[k], p[k]) << i;
      EXPECT_NEAR(got[3 + k], p[k] + 0.015f * p[3 + k], 1e-6f) << i;
    }
  }
  EXPECT_TRUE(shown.NormalLines().VertexBuffer()->Unlock());

  struct Case {
    harroengine::CMotionObject* object;
    int32_t pass;
    bool drawShadow;
    size_t lineDraws;
  };
  plain.bindMatrices.assign(2, common::MatrixIdentity());
  ASSERT_TRUE(plain.Update(bones, common::MatrixIdentity(), common::MatrixIdentity(), 0.0f, 0.0f));
  for (harroengine::CMotionObject* object : {&shown, &plain}) {
    harroengine::MeshListMpr mpr(object->Meshes());
    harroengine::ApplyMeshAlpha(mpr, nullptr, 0.0f, 1.0f);  // opaque
  }
  for (const Case& c : {Case{&shown, 1, false, 1}, Case{&shown, 3, false, 0},
                        Case{&shown, 1, true, 0}, Case{&plain, 1, false, 0}}) {
    c.object->drawShadow = c.drawShadow;
    c.object->PrepareDraw(0, 0, 0);
    EXPECT_TRUE(DrawNoting(*c.object, c.pass));
    size_t lineDraws = 0;
    for (const platform::gpu::RecordedCall& call : Log().calls)
      if (call.name == "DrawPrimitive" && call.args.rfind("2,", 0) == 0) ++lineDraws;
    EXPECT_EQ(lineDraws, c.lineDraws)
        << "pass " << c.pass << ", shadow " << c.drawShadow << ", normals " << (c.object == &shown);
  }
}

TEST_F(MeshObjectTest, LoaderResetReleasesAnUntakenObject) {
  harroengine::CPolyData& data = Box();
  harroengine::CTextureCache cache;
  auto resources =
      std::make_unique<harroengine::CResourceManager>(nullptr, nullptr, &factory_, nullptr);
  for (bool take : {false, true}) {
    harroengine::CPolyObjectLoader poly;
    harroengine::MotionObjectLoader motion;
    EXPECT_FALSE(poly.Start(&data, "box"));  // nothing to load with
    for (auto* loader : {&poly.textureCache, &motion.textureCache}) *loader = &cache;
    poly.resourceManager = motion.resourceManager = resources.get();
    poly.registry = motion.registry = registry_.get();
    ASSERT_TRUE(poly.Start(&data, "box"));
    ASSERT_TRUE(motion.Start(&data, "box", 0, false));
    while (poly.IsRunning() || motion.IsRunning()) std::this_thread::yield();
    if (take) {
      harroengine::CPolyObject* object = poly.TakeResult();
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->Meshes().size(), 1u);
      object->Release();
      harroengine::CMotionObject* skinned = motion.TakeResult();
      ASSERT_NE(skinned, nullptr);
      EXPECT_TRUE(skinned->Matches(0, false));
      skinned->Release();
    }
    poly.Reset();
    motion.Reset();
    EXPECT_EQ(poly.TakeResult(), nullptr);
    EXPECT_EQ(motion.TakeResult(), nullptr);
  }
  // Only the test's own reference is left on the model.
  data.AddRef();
  EXPECT_EQ(data.Release(), 1);
}

}  // namespace
}  // namespace meshobjtest
