// An effect view on the recording device, with textures from loose PNG files through
// the texture cache and the draw context of the material shaders.
#pragma once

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

namespace effecttest {

namespace rs = platform::gpu::rs;
using harroengine::CParticleEffectView;

// The states in force at one draw call.
struct DrawCall {
  std::string args;  // type, first vertex, triangles
  // A copy taken at the call, so later state changes in the same pass do not alter it.
  std::map<uint32_t, uint32_t> states;
};

// Tests call Make once, then Build for a frame, then DrawPass. They share effect_, instance_ and
// view_, so a test may change the parsed effect or the instance between these calls.
class EffectViewTest : public materialtest::MaterialSetTest {
 protected:
  void SetUp() override {
    MaterialSetTest::SetUp();
    // The decoder is created from the two surface factories and the resource manager from the
    // decoder, which fixes the order of these steps.
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), &factory_, &debugOn_);
    ASSERT_TRUE(manager_->Init(platform::PathResolver::ToEngineForm(game_.path().string())));
    cache_ = std::make_unique<harroengine::CTextureCache>();
    // Cache and manager are each handed the other's raw pointer; both links have to be in place
    // before a texture is asked for.
    cache_->SetResourceManager(manager_.get());
    manager_->SetTextureCache(cache_.get());
    config_.shaderSet.reset(new harroengine::CShaderSet(engine_, &source_, resources_.get()));
    ASSERT_TRUE(config_.shaderSet->CreateSpecularLookup());
  }
  // Undoes SetUp backwards: the view goes first, while the cache and the engine it was given still
  // exist, and the base last. A test that made no view leaves view_ null.
  void TearDown() override {
    if (view_ != nullptr) view_->Release();
    config_.shaderSet.reset();
    cache_.reset();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    MaterialSetTest::TearDown();
  }

  void Png(const std::string& relative, bool alpha) {
    // Sixteen pixels of four or three bytes, 64 or 48 in all, each 0x80.
    const std::vector<uint8_t> rows(4 * 4 * (alpha ? 4 : 3), 0x80);
    // The empty write creates the file and its folder, so that the PNG writer can open the plain
    // path it is given.
    game_.Write(relative, "");
    ASSERT_TRUE(tools::WritePngFile((game_.path() / relative).string(), 4, 4, rows.data(), alpha));
  }

  // A view of the effect made and given its device textures (and models).
  bool Make(const char* utf8, harroengine::IParticleModelSource* models = nullptr) {
    // Make replaces view_ without releasing an earlier one, so a test that calls it twice releases
    // the first view itself. The device objects are tried only if Load succeeds.
    EXPECT_TRUE(effect_.ParseUtf8(utf8));
    instance_.effect = effect_.get();
    view_ = new CParticleEffectView();
    view_->SetTextureCache(cache_.get());
    view_->SetModelSource(models);
    return view_->Load(effect_.get(), engine_) && view_->CreateDeviceObjects(engine_);
  }
  bool Build(float frame) {
    // The frame goes in twice, in the instance and as an argument, and the two must agree.
    instance_.frame = frame;
    return view_->Build(instance_, frame, {0, 1, 0}, {1, 0, 0}, common::MatrixIdentity(),
                        common::MatrixIdentity(), engine_);
  }
  uint32_t State(uint32_t state) {
    uint32_t value = 0;
    EXPECT_TRUE(Device().GetRenderState(state, value));
    return value;
  }
  // Draws one pass inside a scene; every draw call with the states then in force.
  std::vector<DrawCall> DrawPass(int32_t pass, bool& answer) {
    // Starts from the device's present values, so a state the pass never sets still has one; each
    // logged SetRenderState is then replayed over them in call order.
    std::map<uint32_t, uint32_t> states;
    for (uint32_t s : kNoted) states[s] = State(s);
    // Cleared after the states are read, so the log afterwards holds just this scene and tests can
    // go on to inspect it.
    Log().Clear();
    EXPECT_TRUE(engine_->BeginScene());
    answer = view_->Draw(pass, &context_, engine_);
    EXPECT_TRUE(engine_->EndScene());
    std::vector<DrawCall> draws;
    for (const platform::gpu::RecordedCall& call : Log().calls) {
      unsigned state = 0, value = 0;
      if (call.name == "SetRenderState" &&
          std::sscanf(call.args.c_str(), "%u, %u", &state, &value) == 2)
        states[state] = value;
      if (call.name == "DrawPrimitive") draws.push_back({call.args, states});
    }
    return draws;
  }
  // The lookup hands out a reference, which is given back here once the hash has been read.
  uint32_t Hash(const char* name) {
    harroengine::CTextureCacheEntry* entry = cache_->GetTexture(name, true);
    EXPECT_NE(entry, nullptr) << name;
    const uint32_t hash = entry != nullptr ? entry->NameHash() : 0;
    if (entry != nullptr) entry->Release();
    return hash;
  }

  // A state outside this list appears in a DrawCall only if the pass itself set it.
  static constexpr uint32_t kNoted[] = {rs::kZEnable,  rs::kZWriteEnable,     rs::kLighting,
                                        rs::kCullMode, rs::kAlphaBlendEnable, rs::kSrcBlend,
                                        rs::kDestBlend};
  resourcetest::CFakeDebugMode debugOn_{true};
  std::unique_ptr<harroengine::CResourceManager> manager_;
  std::unique_ptr<harroengine::CTextureCache> cache_;
  // The name is also the folder searched for textures, hence the "fx/" paths the tests write.
  testsupport::EffectRef effect_{"fx"};
  harroengine::CStillEffectInstance instance_;
  // Reference counted: given up through Release, not delete.
  CParticleEffectView* view_ = nullptr;
};

}  // namespace effecttest
