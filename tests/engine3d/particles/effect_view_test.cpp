// The effect view on the recording device: textures from loose PNG files through the
// texture cache, the build's vertex buffer and the billboard pass's calls.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/particles/particle_effect_view.h"
#include "engine3d/resource/texture_cache.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/device.h"
#include "tests/engine3d/particles/effect_fixture.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/shader/material_set_fixture.h"
#include "tools/writers/png_writer.h"

namespace {

namespace rs = platform::gpu::rs;
using harroengine::CParticleEffectView;

// The states in force at one draw call.
struct DrawCall {
  std::string args;  // type, first vertex, triangles
  // Holds the kNoted states and whatever else the pass set before this draw; at() throws for
  // others.
  std::map<uint32_t, uint32_t> states;
};

// Owns the whole chain from loose PNG files to recorded draw calls. Textures travel from the game
// folder through the resource manager and the cache into the view; Build fills the vertex buffer
// for one frame, and DrawPass turns it into draw calls that can be compared as text.
class EffectViewTest : public materialtest::MaterialSetTest {
 protected:
  void SetUp() override {
    MaterialSetTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    // The decoder takes a plain and a locked surface factory, so both must exist by now.
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), &factory_, &debugOn_);
    ASSERT_TRUE(manager_->Init(platform::PathResolver::ToEngineForm(game_.path().string())));
    cache_ = std::make_unique<harroengine::CTextureCache>();
    cache_->SetResourceManager(manager_.get());
    manager_->SetTextureCache(cache_.get());
    // The shader set lives in the base's config_, but this class fills it and has to reset it
    // before the base is torn down.
    config_.shaderSet.reset(new harroengine::CShaderSet(engine_, &source_, resources_.get()));
    ASSERT_TRUE(config_.shaderSet->CreateSpecularLookup());
  }
  void TearDown() override {
    if (view_ != nullptr) view_->Release();
    // Shader set, cache and manager go before the decoder and the surface factories, which the
    // manager's decoding rests on.
    config_.shaderSet.reset();
    cache_.reset();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    MaterialSetTest::TearDown();
  }

  // With alpha the pixels are half transparent, without it the file has three channels. The
  // blending test relies on this difference.
  void Png(const std::string& relative, bool alpha) {
    const std::vector<uint8_t> rows(4 * 4 * (alpha ? 4 : 3), 0x80);
    game_.Write(relative, "");
    ASSERT_TRUE(tools::WritePngFile((game_.path() / relative).string(), 4, 4, rows.data(), alpha));
  }

  // A view of the effect made and given its device textures (and models).
  bool Make(const char* utf8, harroengine::IParticleModelSource* models = nullptr) {
    EXPECT_TRUE(effect_.ParseUtf8(utf8));
    instance_.effect = effect_.get();
    view_ = new CParticleEffectView();
    // Cache and model source are set before Load, which already looks textures up and fails if one
    // is missing.
    view_->SetTextureCache(cache_.get());
    view_->SetModelSource(models);
    return view_->Load(effect_.get(), engine_) && view_->CreateDeviceObjects(engine_);
  }
  bool Build(float frame) {
    instance_.frame = frame;
    // Identity matrices keep the view out of the results.
    return view_->Build(instance_, frame, {0, 1, 0}, {1, 0, 0}, common::MatrixIdentity(),
                        common::MatrixIdentity(), engine_);
  }
  uint32_t State(uint32_t state) {
    uint32_t value = 0;
    // Reads the device itself instead of the log, so it also shows what is in force after a pass
    // has ended.
    EXPECT_TRUE(Device().GetRenderState(state, value));
    return value;
  }
  // Draws one pass inside a scene; every draw call with the states then in force.
  std::vector<DrawCall> DrawPass(int32_t pass, bool& answer) {
    std::map<uint32_t, uint32_t> states;
    for (uint32_t s : kNoted) states[s] = State(s);
    Log().Clear();
    EXPECT_TRUE(engine_->BeginScene());
    // The view's own result goes out through answer, because the return value carries the draws; a
    // pass may draw nothing and still succeed.
    answer = view_->Draw(pass, &context_, engine_);
    EXPECT_TRUE(engine_->EndScene());
    std::vector<DrawCall> draws;
    for (const platform::gpu::RecordedCall& call : Log().calls) {
      unsigned state = 0, value = 0;
      // The arguments are logged as text, "state, value"; a call that does not parse as two
      // numbers is skipped.
      if (call.name == "SetRenderState" &&
          std::sscanf(call.args.c_str(), "%u, %u", &state, &value) == 2)
        states[state] = value;
      if (call.name == "DrawPrimitive") draws.push_back({call.args, states});
    }
    return draws;
  }
  uint32_t Hash(const char* name) {
    // Names use the engine's form with a backslash, as in "fx\\a.png", so that the hash equals
    // that of the entry the view drew with.
    harroengine::CTextureCacheEntry* entry = cache_->GetTexture(name, true);
    EXPECT_NE(entry, nullptr) << name;
    const uint32_t hash = entry != nullptr ? entry->NameHash() : 0;
    if (entry != nullptr) entry->Release();
    return hash;
  }

  static constexpr uint32_t kNoted[] = {rs::kZEnable,  rs::kZWriteEnable,     rs::kLighting,
                                        rs::kCullMode, rs::kAlphaBlendEnable, rs::kSrcBlend,
                                        rs::kDestBlend};
  resourcetest::CFakeDebugMode debugOn_{true};
  std::unique_ptr<harroengine::CResourceManager> manager_;
  std::unique_ptr<harroengine::CTextureCache> cache_;
  testsupport::EffectRef effect_{"fx"};
  harroengine::CStillEffectInstance instance_;
  CParticleEffectView* view_ = nullptr;
};

TEST_F(EffectViewTest, BillboardRunsDrawWithTheirBlendAndTheStatesAround) {
  Png("fx/a.png", true);
  Png("fx/a_01.png", false);
  Png("fx/b.png", true);
  ASSERT_TRUE(
      Make("オブジェクト a = { ブレンドタイプ = 標準 テクスチャ = a テクスチャアニメフレーム = 1"
           " 個数 = 3 位置 = { 0, 0, 0, 0 }, { 2, 0, 0, 0 } }"
           "オブジェクト b = { テクスチャ = b 個数 = 2 }"));
  // The three particles of a are born at frames 0, 1 and 2, so their ages are 2.5, 1.5 and 0.5.
  // Two textures in turn, one per frame, give 2 mod 2 = 0, then 1, then 0.
  ASSERT_TRUE(Build(2.5f));  // emitter a shows frames 0, 1, 0
  EXPECT_EQ(view_->BillboardCount(), 5u);
  bool answer = false;
  const std::vector<DrawCall> draws = DrawPass(6, answer);
  EXPECT_TRUE(answer);
  // Within an emitter the runs are ordered by name hash, whose outcome is not fixed here, so the
  // test works out which comes first. A quad takes six vertices and two triangles: a.png has two
  // quads, a_01.png one. The second run therefore starts at vertex 12 if a.png leads, else at 6.
  const bool alphaFirst = Hash("fx\\a.png") < Hash("fx\\a_01.png");
  // (first vertex, triangles, blend on, destination factor): modes 1, 0 and 3.
  const std::string withAlpha = alphaFirst ? "4, 0, 4" : "4, 6, 4";
  const std::string opaque = alphaFirst ? "4, 12, 2" : "4, 0, 2";
  ASSERT_EQ(draws.size(), 3u);
  const DrawCall& a = draws[alphaFirst ? 0 : 1];
  const DrawCall& o = draws[alphaFirst ? 1 : 0];
  EXPECT_EQ(a.args, withAlpha);
  EXPECT_EQ(a.states.at(rs::kAlphaBlendEnable), 1u);
  EXPECT_EQ(a.states.at(rs::kDestBlend), 6u);  // inverse source alpha
  EXPECT_EQ(o.args, opaque);
  // The same emitter and blend type, but a texture without alpha draws with blending off.
  EXPECT_EQ(o.states.at(rs::kAlphaBlendEnable), 0u);
  // Emitter b follows the three quads of a, 3 * 6 = 18, and its two quads make four triangles. It
  // names no blend type and gets the additive one.
  EXPECT_EQ(draws[2].args, "4, 18, 4");
  EXPECT_EQ(draws[2].states.at(rs::kAlphaBlendEnable), 1u);
  EXPECT_EQ(draws[2].states.at(rs::kDestBlend), 2u);  // one
  for (const DrawCall& d : draws) {
    EXPECT_EQ(d.states.at(rs::kZEnable), 1u);
    EXPECT_EQ(d.states.at(rs::kZWriteEnable), 0u);
    EXPECT_EQ(d.states.at(rs::kLighting), 0u);
    EXPECT_EQ(d.states.at(rs::kCullMode), 1u);  // none
  }
  // The pass drew with lighting off and no culling; both must be back at their usual values
  // afterwards, or later drawing would inherit them.
  EXPECT_EQ(State(rs::kLighting), 1u);
  EXPECT_EQ(State(rs::kCullMode), 3u);  // counter-clockwise

  // The billboards belong to pass 6; another pass succeeds without drawing or setting a state.
  EXPECT_TRUE(DrawPass(2, answer).empty());
  EXPECT_TRUE(answer);
  EXPECT_TRUE(Log().calls.empty() || Log().Count("SetRenderState") == 0u);
  // The lowest finite float.
  EXPECT_EQ(view_->GetDepth(), -3.4028235e+38f);
}

// Below render mode 2 there is no instance shader: the billboards are left out and
// the draw still succeeds, as for meshes and billboard instances.
TEST_F(EffectViewTest, BelowRenderModeTwoBillboardsAreLeftOutAndTheDrawSucceeds) {
  Png("fx/b.png", true);
  ASSERT_TRUE(Make("オブジェクト b = { テクスチャ = b 個数 = 2 }"));
  ASSERT_TRUE(Build(2.5f));
  ASSERT_EQ(view_->BillboardCount(), 2u);
  for (const int32_t mode : {1, 0}) {
    // Changed after Build, so the two billboards stay built and it is Draw that leaves them out.
    context_.renderConfig.renderMode = mode;
    bool answer = false;
    EXPECT_TRUE(DrawPass(6, answer).empty()) << mode;
    EXPECT_TRUE(answer) << mode;
  }
}

// One particle is born per frame from 0 to 99 and lives 1000 frames, so none dies here. At 9.5 ten
// are alive and need 10 * 6 = 60 vertices, at 99.5 all hundred need 600. Going back to 9.5, or to
// -1 with none alive, keeps the 600.
TEST_F(EffectViewTest, TheVertexBufferGrowsAndNeverShrinks) {
  Png("fx/s.png", true);
  ASSERT_TRUE(
      Make("オブジェクト a = { テクスチャ = s 個数 = 100 子フレーム = 1000"
           " 位置 = { 0, 0, 0, 0 }, { 99, 0, 0, 0 } }"));
  // Counts what the effect can hold, known from Load; no frame has been built yet.
  EXPECT_EQ(view_->ParticleCount(), 100u);
  const struct {
    float frame;
    size_t billboards;
    int32_t vertices;
  } steps[] = {{9.5f, 10, 60}, {99.5f, 100, 600}, {9.5f, 10, 600}, {-1.0f, 0, 600}};
  for (const auto& step : steps) {
    ASSERT_TRUE(Build(step.frame)) << step.frame;
    EXPECT_EQ(view_->BillboardCount(), step.billboards) << step.frame;
    ASSERT_NE(view_->VertexBuffer(), nullptr);
    EXPECT_EQ(view_->VertexBuffer()->GetVertexCount(), step.vertices) << step.frame;
  }
  // Both the name and the number have to agree.
  EXPECT_TRUE(view_->Matches("fx", 1));
  EXPECT_FALSE(view_->Matches("fx", 2));
  EXPECT_FALSE(view_->Matches("fy", 1));
}

TEST_F(EffectViewTest, BadTypesMissingTexturesAndNoTexturesAtAll) {
  Png("fx/s.png", true);
  ASSERT_TRUE(Make("オブジェクト a = { テクスチャ = s }"));
  // Changed in the parsed effect after Load: Build reads the type anew each time, and a refused
  // Build leaves the view fit for the next one.
  effect_->emitters[0].attitudeType = 4;
  EXPECT_FALSE(Build(0));
  effect_->emitters[0].attitudeType = 1;
  EXPECT_TRUE(Build(0));
  view_->Release();

  view_ = new CParticleEffectView();
  view_->SetTextureCache(cache_.get());
  testsupport::EffectRef missing("fx");
  ASSERT_TRUE(missing.ParseUtf8("オブジェクト a = { テクスチャ = gone }"));
  // Drops what was noted up to here, so the comparison below sees only what Load reports.
  TakeMessages();
  EXPECT_FALSE(view_->Load(missing.get(), engine_));
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{testsupport::Sjis(
                "パーティクルビルボードテクスチャ\n【 fx/gone 】\nの読み込みに失敗しました")});

  testsupport::EffectRef bare("fx");
  ASSERT_TRUE(bare.ParseUtf8("オブジェクト a = { 個数 = 3 } オブジェクト b = { 個数 = 0 }"));
  // The view whose Load just failed is used again. The emitter with count 0 adds nothing, so three
  // particles remain.
  ASSERT_TRUE(view_->Load(bare.get(), engine_));
  EXPECT_EQ(view_->ParticleCount(), 3u);
  // Build works on the instance's effect, which must be the one the view has loaded.
  instance_.effect = bare.get();
  EXPECT_TRUE(Build(0));
  // Three particles live, but without a texture none becomes a billboard, and the draw still
  // succeeds.
  EXPECT_EQ(view_->BillboardCount(), 0u);
  bool answer = false;
  EXPECT_TRUE(DrawPass(6, answer).empty());
  EXPECT_TRUE(answer);
}

}  // namespace

namespace {

TEST_F(EffectViewTest, CameraEmittersSetThePoseAndTheLastActiveOneWins) {
  // Emitter a stands still at (9, 9, 9). Emitter b moves x from 1 to 11 in ten frames, so at frame
  // 5 it is at 1 + 10 * 0.5 = 6. Emitter c lives two frames and is dead by then, which leaves b as
  // the last active one.
  ASSERT_TRUE(
      Make("オブジェクト a = { 種類 = カメラ 位置 = { 0, 9, 9, 9 } }"
           "オブジェクト b = { 種類 = カメラ 位置 = { 0, 1, 2, 3 }, { 10, 11, 2, 3 }"
           " 回転リスト = { 0, 0, 90, 0, なし } }"
           "オブジェクト c = { 種類 = カメラ 子フレーム = 2 位置 = { 0, 7, 7, 7 } }"));
  instance_.frame = 5;
  harroengine::CSQT pose;
  ASSERT_TRUE(view_->BuildCamera(instance_, pose));
  EXPECT_NEAR(pose.translation.x, 6, 1e-5f);
  EXPECT_NEAR(pose.translation.y, 2, 1e-5f);
  EXPECT_NEAR(pose.translation.z, 3, 1e-5f);
  const common::Quaternion turn = harroengine::CEmitterRotate{0, 90, 0}.ToQuaternion();
  // q and -q are the same rotation, so only the magnitudes are compared.
  EXPECT_NEAR(std::fabs(pose.rotation.y), std::fabs(turn.y), 1e-5f);
  EXPECT_NEAR(std::fabs(pose.rotation.w), std::fabs(turn.w), 1e-5f);
  instance_.frame = 1;  // c is alive again and comes last
  ASSERT_TRUE(view_->BuildCamera(instance_, pose));
  EXPECT_NEAR(pose.translation.x, 7, 1e-5f);
  // An instance without an effect is answered with false.
  instance_.effect = nullptr;
  EXPECT_FALSE(view_->BuildCamera(instance_, pose));
}

// Models that note their poses and passes; a name holding "missing" loads none.
struct ModelNotes {
  std::vector<std::string> made;
  std::vector<harroengine::ParticleModelPose> poses;
  std::vector<int32_t> passes;
};
// The notes belong to the source, which the tests keep as a local that ends before TearDown
// releases the view. A destructor added here must not touch them.
class NotingModel final : public harroengine::IParticleModel {
 public:
  explicit NotingModel(ModelNotes& notes) : notes_(notes) {}
  bool Place(const harroengine::ParticleModelPose& pose, const common::Matrix4&,
             const common::Matrix4&) override {
    notes_.poses.push_back(pose);
    return true;
  }
  bool Draw(int32_t pass, harroengine::CDrawContext*, IGraphEngine*) override {
    notes_.passes.push_back(pass);
    return true;
  }

 private:
  ModelNotes& notes_;
};
class NotingModelSource final : public harroengine::IParticleModelSource {
 public:
  std::unique_ptr<harroengine::IParticleModel> MakeModel(const std::string& name,
                                                         IGraphEngine*) override {
    // Noted before the name is judged, so a request that fails is counted too.
    notes.made.push_back(name);
    if (name.find("missing") != std::string::npos) return nullptr;
    return std::make_unique<NotingModel>(notes);
  }
  ModelNotes notes;
};

// Two particles born at frames 0 and 20, each living 10 frames, at (1, 2, 3), twice
// the size, turned 90 degrees about Y: at frame 5 only the first stands there, and its
// model draws in every pass but the translucent one, which the view leaves alone.
TEST_F(EffectViewTest, PolygonParticlesPlaceTheirModelsAndDrawThemInTheViewsPasses) {
  NotingModelSource models;
  ASSERT_TRUE(
      Make("オブジェクト p = { 種類 = ポリゴンオブジェクト ポリゴン = box 個数 = 2 子フレーム = 10"
           " 位置 = { 0, 1, 2, 3 }, { 20, 1, 2, 3 } サイズリスト = { 0, 2 }"
           " Ｙ軸自転角度 = 90, 90 アルファフェードアウトフレーム = 10 }",
           &models));
  // The view asks for models by effect name and model name, joined with a backslash.
  const std::string box = effect_->name + "\\box";
  // Each particle gets a model of its own, hence two requests for the same name.
  EXPECT_EQ(models.notes.made, (std::vector<std::string>{box, box}));
  ASSERT_TRUE(view_->CreateDeviceObjects(engine_));
  EXPECT_EQ(models.notes.made.size(), 2u);  // made once

  ASSERT_TRUE(Build(5));
  // The second particle is born at frame 20, so at frame 5 it is not placed at all.
  ASSERT_EQ(models.notes.poses.size(), 1u);
  EXPECT_EQ(view_->PlacedModelCount(), 1u);
  EXPECT_EQ(view_->BillboardCount(), 0u);
  const harroengine::ParticleModelPose& pose = models.notes.poses[0];
  EXPECT_NEAR(pose.position.x, 1, 1e-5f);
  EXPECT_NEAR(pose.position.y, 2, 1e-5f);
  EXPECT_NEAR(pose.position.z, 3, 1e-5f);
  // The single value of the size track scales all three axes.
  for (float scale : {pose.scale.x, pose.scale.y, pose.scale.z}) EXPECT_NEAR(scale, 2, 1e-5f);
  EXPECT_NEAR(pose.alpha, 0.5f, 1e-5f);  // half faded out
  // About Y by 90 degrees: x goes to -z.
  const common::Vec3 x = common::TransformCoord(pose.rotation, {1, 0, 0});
  EXPECT_NEAR(x.x, 0, 1e-5f);
  EXPECT_NEAR(x.z, -1, 1e-5f);

  for (int32_t pass = 0; pass < 8; ++pass) {
    bool answer = false;
    // The noting models issue no draw calls and there are no billboards, so every pass must come
    // back empty.
    EXPECT_TRUE(DrawPass(pass, answer).empty());
    EXPECT_TRUE(answer);
  }
  EXPECT_EQ(models.notes.passes, (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7}));

  // Cleared so that only poses from the next Build would show. The particles died at frames 10 and
  // 30.
  models.notes.poses.clear();
  ASSERT_TRUE(Build(40));  // both dead: nothing placed or drawn
  EXPECT_TRUE(models.notes.poses.empty());
  EXPECT_EQ(view_->PlacedModelCount(), 0u);
}

TEST_F(EffectViewTest, AModelThatCannotBeMadeFailsTheDeviceObjects) {
  NotingModelSource models;
  // A null model makes Make answer false after the one request for it.
  EXPECT_FALSE(
      Make("オブジェクト p = { 種類 = ポリゴンオブジェクト ポリゴン = missing }", &models));
  EXPECT_EQ(models.notes.made.size(), 1u);
  // Make will overwrite view_, so the failed view is given up first.
  view_->Release();
  view_ = nullptr;
  // Without a source polygon particles are placed but nothing is made.
  ASSERT_TRUE(Make("オブジェクト p = { 種類 = ポリゴンオブジェクト ポリゴン = box }"));
  ASSERT_TRUE(Build(0));
  EXPECT_EQ(view_->PlacedModelCount(), 0u);
}

}  // namespace
