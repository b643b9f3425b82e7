// A material shader set on the recording device, its shaders from a source that
// notes every key asked for, and the constant registers the device was sent.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/draw_records.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/shader/material_shader_set.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/device_fixture.h"

namespace materialtest {

// Shaders of any code the null device takes; every request is noted.
class CNotingSource final : public harroengine::IShaderSource {
 public:
  // The key is noted before the refusal is looked at, so a request that gets null back still
  // counts. A failed Create marks the test as failed but the shader is returned all the same.
  IVertexShader* GetVertexShader(uint32_t key) override {
    requests.push_back({'v', key});
    if (refuse) return nullptr;
    IVertexShader* shader = engine->CreateVertexShader();
    EXPECT_TRUE(shader->Create(kCode, sizeof kCode));
    return shader;
  }
  IPixelShader* GetPixelShader(uint32_t key) override {
    requests.push_back({'p', key});
    if (refuse) return nullptr;
    IPixelShader* shader = engine->CreatePixelShader();
    EXPECT_TRUE(shader->Create(kCode, sizeof kCode));
    return shader;
  }

  IGraphEngine* engine = nullptr;
  std::vector<std::pair<char, uint32_t>> requests;
  bool refuse = false;

 private:
  static constexpr uint8_t kCode[4] = {1, 2, 3, 4};
};

using Registers = std::map<uint32_t, std::array<float, 4>>;

// The registers a log's uploads leave, later uploads winning.
inline Registers RegistersFrom(const std::vector<std::string>& lines) {
  Registers registers;
  for (const std::string& line : lines) {
    // A line that starts SetPixelShaderConstantF(0, 7, is cut after its first bracket and its
    // punctuation blanked, so 0 reads as the start, 7 as the count, and the next 28 floats fill
    // registers 0 to 6.
    std::string text = line.substr(line.find('(') + 1);
    for (char& c : text)
      if (c == ',' || c == '[' || c == ']' || c == ')') c = ' ';
    std::istringstream in(text);
    uint32_t start = 0, count = 0;
    in >> start >> count;
    for (uint32_t r = 0; r < count; ++r)
      for (float& f : registers[start + r]) in >> f;
  }
  return registers;
}

class MaterialSetTest : public testsupport::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    source_.engine = engine_;
    resources_ =
        std::make_unique<harroengine::CResourceManager>(nullptr, nullptr, &factory_, nullptr);
    // Held by a raw pointer until TearDown releases it. The context gets the same pointer, so a
    // value changed through lights_ is what the set's next upload reads.
    lights_ = new harroengine::CLightParamList();
    context_.lightParams = lights_;
    config_.renderMode = 2;
  }
  void TearDown() override {
    // The set goes first, while the texture, the lights and the device it was made over still
    // exist; the base class's TearDown runs last.
    set_.reset();
    if (texture_ != nullptr) texture_->Release();
    lights_->Release();
    EngineDeviceTest::TearDown();
  }

  // A set over the device as it now answers (model 3 is read once).
  harroengine::CShaderSet& Set() {
    // Made on first use, so a test can still change the device's caps before its first Set() or
    // Begin().
    if (!set_) {
      set_ = std::make_unique<harroengine::CShaderSet>(engine_, &source_, resources_.get());
      EXPECT_TRUE(set_->CreateSpecularLookup());
    }
    return *set_;
  }
  ITexture* Texture() {
    if (texture_ == nullptr) {
      ISurface* surface = factory_.CreatePixelOnly(4, 4, 32);
      texture_ = engine_->CreateTexture();
      EXPECT_TRUE(texture_->CreateFromSurface(surface, false));
      surface->Release();
    }
    return texture_;
  }
  void WithoutShaderModel3() {
    // Call this before the set is made: a set that exists already keeps the model it read.
    Log().caps.vertexShaderVersion = 0xFFFE0200;
    Log().caps.pixelShaderVersion = 0xFFFF0200;
  }
  bool Begin() { return Set().Begin(param_, context_, config_); }
  Registers VertexRegisters() { return RegistersFrom(Log().Lines("SetVertexShaderConstantF")); }
  Registers PixelRegisters() { return RegistersFrom(Log().Lines("SetPixelShaderConstantF")); }

  // The resource manager is given this factory's address, so the factory is declared first and
  // destroyed after it.
  surfacefactory::CSurfaceFactory factory_{true};
  std::unique_ptr<harroengine::CResourceManager> resources_;
  CNotingSource source_;
  std::unique_ptr<harroengine::CShaderSet> set_;
  harroengine::CLightParamList* lights_ = nullptr;
  ITexture* texture_ = nullptr;
  harroengine::CDrawParam param_;
  harroengine::CDrawContext context_;
  // An alias into context_, which therefore has to be declared before it; what a test writes here
  // is what Begin finds in the context.
  harroengine::CRenderConfig& config_ = context_.renderConfig;
};

}  // namespace materialtest
