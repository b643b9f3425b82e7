// The fog's sums in each place that weighs by them, against one another and against
// the test's own: over a view of bands at a table of view depths, for every fog type
// and fog off, what the device leaves of a shadow receiver's colour as it draws it
// (its GLSL: the affine, quadratic and scattering sums), what the occlusion's composite
// leaves of its alpha over the depth those draws wrote (the engine's HLSL), and
// ScreenFogLeave (the C++). The terms come from the colour passes' light values as the
// renderer takes them; the test's own sums are the colour passes' fog, in double.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/interface.h"
#include "common/surface.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/screen_fog.h"
#include "engine3d/draw_records.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/screen_quad.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "graphics/device/graph_engine.h"
#include "platform/gpu/device.h"
#include "tests/engine3d/shader/screen_fixture.h"

namespace fog_sums_test {
namespace {

using harroengine::ScreenFogTerms;

// Eight bands of eight columns, each at its own view depth.
constexpr int32_t kW = 64, kH = 16, kBand = 8;
constexpr float kNear = 1.0f, kFar = 100.0f;
constexpr float kDepths[kW / kBand] = {1.5f, 8.0f, 20.0f, 35.0f, 50.0f, 65.0f, 80.0f, 97.0f};

// The scene's fog: its type (0 with the fog mode off), the light values it reads and
// the shader debug mode.
struct Fog {
  const char* name;
  int32_t type;
  std::vector<std::pair<size_t, float>> values;
  int32_t debugMode = 0;
};

// v3 the strength, v3 v4 the linear and v5 v6 the square term over the depth's share of
// the far clip; v20 + v21 the scattering's extinction over v23 units.
const std::vector<std::pair<size_t, float>> kLinear = {{3, 1.0f}, {4, 1.25f}, {5, 0.0f}};
const std::vector<std::pair<size_t, float>> kSquare = {{3, 1.0f}, {4, 0.25f}, {5, 1.0f}, {6, 1.5f}};
const Fog kFogs[] = {
    {"type 1, linear, all of it from 0.8 of the far clip", 1, kLinear},
    {"type 1, linear, strength 0.6", 1, {{3, 0.6f}, {4, 2.0f}, {5, 0.0f}}},
    {"type 1, square term", 1, kSquare},
    {"type 1, square term falling below 0, strength 1.5",
     1,
     {{3, 1.5f}, {4, 1.6f}, {5, 1.0f}, {6, -2.5f}}},
    {"type 3, linear", 3, kLinear},
    {"type 3, square term", 3, kSquare},
    {"type 2, scattering", 2, {{20, 0.25f}, {21, 1.25f}, {23, 40.0f}}},
    {"fog mode off", 0, kLinear},
    {"type 1 in shader debug mode 2", 1, kLinear, 2},
    {"type 2 in shader debug mode 3", 2, {{20, 0.25f}, {21, 1.25f}, {23, 40.0f}}, 3},
};

// The light values `fog` gives a frame: the defaults, then its own.
std::vector<double> LightValues(const Fog& fog) {
  harroengine::CLightParamList list;
  list.ResetToDefaults();
  std::vector<double> v(list.values.begin(), list.values.end());
  for (const auto& [index, value] : fog.values) v[index] = value;
  return v;
}

// What the colour passes' fog leaves at view depth z along the view's (x, y), -1..1,
// v the light values: 1 - saturate(saturate((c5.x + c5.y s) s) c4.w) for types 1 and
// 3, s = z / far clip, with c4.w = v3, c5.x = v3 v4, c5.y = v5 v6; exp(-(v20 + v21)
// distance / v23) for scattering, the distance along the ray. The debug modes 2 and 3
// draw no fog.
double ColourPassLeave(const Fog& fog, const std::vector<double>& v, double z, double x, double y,
                       double tanX, double tanY) {
  if (fog.debugMode == 2 || fog.debugMode == 3) return 1.0;
  const auto saturate = [](double a) { return std::clamp(a, 0.0, 1.0); };
  if (fog.type == 1 || fog.type == 3) {
    const double s = z / kFar;
    return 1.0 - saturate(saturate((v[3] * v[4] + v[5] * v[6] * s) * s) * v[3]);
  }
  if (fog.type == 2) {
    const double rx = x * tanX, ry = y * tanY;
    return std::exp(-(v[20] + v[21]) * z * std::sqrt(1.0 + rx * rx + ry * ry) / v[23]);
  }
  return 1.0;
}

class FogSumsTest : public shadertest::ShaderEngineTest {
 protected:
  void TearDown() override {
    common::SafeRelease(vertexShader_);
    common::SafeRelease(pixelShader_);
    common::SafeRelease(bands_);
    common::SafeRelease(source_);
    common::SafeRelease(depth_);
    screenFog_.Release();
    quad_.Release();
    target_.Release();
    if (lights_ != nullptr) lights_->Release();
    ShaderEngineTest::TearDown();
  }

  // Makes `shader` of the HLSL `source`.
  template <class Shader>
  void Compile(Shader* shader, const char* source, const char* entry, const char* profile) {
    ASSERT_NE(shader, nullptr);
    std::vector<uint8_t> code;
    std::string errors;
    const std::string text = std::string(source) + '\0';
    ASSERT_TRUE(harroengine::CompileShaderSource("", text, 0, entry, profile, 0, code, errors))
        << errors;
    ASSERT_TRUE(shader->Create(code.data(), static_cast<int32_t>(code.size())));
  }

  // The target with its depth, the receivers' shaders (white, placed by the
  // projection), the bands in view space, the occlusion's opaque texture and its quad.
  void Prepare() {
    projection_.Set(kW, kH, kNear, kFar, 90.0f);
    ASSERT_TRUE(target_.Create(kW, kH, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
    vertexShader_ = engine_->CreateVertexShader();
    ASSERT_NO_FATAL_FAILURE(Compile(vertexShader_, R"(
float4x4 g_projection : register(c0);
float4 vs(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), g_projection); })",
                                    "vs", "vs_2_0"));
    pixelShader_ = engine_->CreatePixelShader();
    ASSERT_NO_FATAL_FAILURE(Compile(pixelShader_,
                                    "float4 ps() : COLOR0 { return float4(1.0, 1.0, 1.0, 1.0); }",
                                    "ps", "ps_2_0"));
    const int32_t elements[] = {graphengine::kElementPosition};
    bands_ = engine_->CreateVertexBuffer();
    constexpr int32_t kBands = kW / kBand;
    ASSERT_TRUE(bands_ != nullptr && bands_->Create(kBands * 6, elements, 1, false));
    auto* p = static_cast<float*>(bands_->Lock());
    ASSERT_NE(p, nullptr);
    // Each band's edges on pixel edges, at its depth: x = ndc z / m00, y = ndc z / m11.
    const float sx = projection_.matrix.at(0, 0), sy = projection_.matrix.at(1, 1);
    for (int32_t b = 0; b < kBands; ++b) {
      const float z = kDepths[b];
      const float x0 = (-1.0f + 2.0f * static_cast<float>(b * kBand) / kW) * z / sx;
      const float x1 = (-1.0f + 2.0f * static_cast<float>((b + 1) * kBand) / kW) * z / sx;
      const float y0 = -z / sy, y1 = z / sy;
      const float corners[6][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y1}, {x1, y0}, {x0, y0}};
      for (const auto& c : corners) *p++ = c[0], *p++ = c[1], *p++ = z;
    }
    ASSERT_TRUE(bands_->Unlock());
    ISurface* opaque = NewSurface(4, 4);
    ASSERT_NE(opaque, nullptr);
    for (int32_t y = 0; y < 4; ++y) std::memset(opaque->GetPixelAddress(0, y), 0xFF, 4 * 4);
    source_ = engine_->CreateTexture();
    const bool made = source_ != nullptr && source_->CreateFromSurface(opaque, false);
    opaque->Release();
    ASSERT_TRUE(made);
    ASSERT_TRUE(quad_.Create(engine_, 0.0f, 0.0f, kW, kH, 0xFFFFFFFF, 1.0f, 1.0f));
    depth_ = engine_->CreateDepthSurface();
    ASSERT_TRUE(depth_ != nullptr && depth_->CreateReadable(kW, kH));
    lights_ = new harroengine::CLightParamList();
  }

  // The frame's terms, as the renderer takes them from its context.
  ScreenFogTerms Terms(const Fog& fog) {
    lights_->ResetToDefaults();
    for (const auto& [index, value] : fog.values) lights_->values[index] = value;
    harroengine::CDrawContext context;
    context.lightParams = lights_;
    context.fog = fog.type;
    context.shaderDebugMode = fog.debugMode;
    context.farClip = kFar;
    context.nearClip = kNear;
    context.projection = projection_.matrix;
    return harroengine::MakeScreenFogTerms(context, projection_.matrix);
  }

  // The bands drawn as a shadow receiver is, under the device's fog while the frame
  // has fog (the renderer's rule), then the occlusion's composite over the depth they
  // wrote: both pictures.
  void Draw(const ScreenFogTerms& terms, std::vector<shadertest::Texel>& receivers,
            std::vector<shadertest::Texel>& occlusion) {
    const bool fogged = terms.type != 0;
    ASSERT_TRUE(target_.Begin());
    ASSERT_TRUE(engine_->ClearTargetAndZ(0, 1.0f));
    ASSERT_TRUE(engine_->SetBaseStates() && engine_->SetZEnable(true) &&
                engine_->SetZWriteEnable(true) && engine_->SetCullMode(0));
    ASSERT_TRUE(vertexShader_->Bind() && pixelShader_->Bind());
    ASSERT_TRUE(vertexShader_->SetMatrix(0, projection_.matrix.m));
    const platform::gpu::PixelFog fog = harroengine::PixelFogOf(terms);
    if (fogged) {
      ASSERT_TRUE(engine_->SetPixelFog(&fog));
    }
    ASSERT_TRUE(bands_->Bind() && bands_->DrawTriangleList(0, 2 * kW / kBand));
    ASSERT_TRUE(engine_->SetPixelFog(nullptr));
    ASSERT_TRUE(vertexShader_->Unbind() && pixelShader_->Unbind());
    receivers = ReadBack(target_.renderTexture, kW, kH);
    ASSERT_TRUE(depth_->CopyFromBound(0, 0, kW, kH));
    // The occlusion's composite as it draws: blended by its alpha, the source's whole.
    ASSERT_TRUE(engine_->ClearTarget(0));
    ASSERT_TRUE(engine_->SetBaseStates() && engine_->SetZEnable(false) &&
                engine_->SetZWriteEnable(false) && engine_->SetLighting(false) &&
                engine_->SetBlendMode(1) && engine_->SetTextureFilter(0, 0, false) &&
                engine_->SetTextureClamp(0, true) && source_->SetToStage(0));
    if (fogged) {
      const harroengine::ScreenFogPass pass{&screenFog_, terms, {depth_, kW, kH, 0, 0}};
      ASSERT_TRUE(screenFog_.Begin(engine_, pass, quad_, {1.0f, 1.0f, 1.0f}));
      ASSERT_TRUE(quad_.Draw());
      ASSERT_TRUE(screenFog_.End());
    }
    ASSERT_TRUE(engine_->SetBlendMode(0));
    ASSERT_TRUE(target_.End());
    occlusion = ReadBack(target_.renderTexture, kW, kH);
  }

  harroengine::CProjection projection_;
  harroengine::CRenderTarget target_;
  IVertexShader* vertexShader_ = nullptr;
  IPixelShader* pixelShader_ = nullptr;
  IVertexBuffer* bands_ = nullptr;
  ITexture* source_ = nullptr;
  IDepthSurface* depth_ = nullptr;
  harroengine::CScreenQuad quad_;
  harroengine::CScreenFog screenFog_;
  harroengine::CLightParamList* lights_ = nullptr;
};

// Every fog type and fog off, each table twice (the device and the composite then
// draw each sum again after the others, with their registers changed between).
TEST_F(FogSumsTest, TheDevicesGlslTheCompositesHlslAndTheCppLeaveTheSame) {
  if (!StartEngine(false)) GTEST_SKIP() << "no OpenGL context";
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const double tanX = 1.0 / projection_.matrix.at(0, 0);
  const double tanY = 1.0 / projection_.matrix.at(1, 1);
  const auto byte = [](double leave) { return static_cast<int>(std::lround(leave * 255.0)); };
  for (int round = 0; round < 2; ++round) {
    for (const Fog& fog : kFogs) {
      SCOPED_TRACE(std::string(fog.name) + (round == 0 ? "" : ", again"));
      const ScreenFogTerms terms = Terms(fog);
      const std::vector<double> values = LightValues(fog);
      std::vector<shadertest::Texel> receivers, occlusion;
      ASSERT_NO_FATAL_FAILURE(Draw(terms, receivers, occlusion));
      ASSERT_EQ(receivers.size(), static_cast<size_t>(kW * kH));
      ASSERT_EQ(occlusion.size(), static_cast<size_t>(kW * kH));
      int apart = 0;
      std::string first;
      double lowest = 1.0, highest = 0.0;
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
          const float z = kDepths[x / kBand];
          const float vx = (static_cast<float>(x) + 0.5f) / kW * 2.0f - 1.0f;
          const float vy = 1.0f - (static_cast<float>(y) + 0.5f) / kH * 2.0f;
          const double own = ColourPassLeave(fog, values, z, vx, vy, tanX, tanY);
          const float cpp = harroengine::ScreenFogLeave(terms, z / kFar, vx, vy);
          lowest = std::min(lowest, own);
          highest = std::max(highest, own);
          const size_t i = static_cast<size_t>(y * kW + x);
          const int drawn[2] = {receivers[i].r, occlusion[i].r};
          // Without fog the renderer draws the composite without the fog's shader.
          const int paths = terms.type != 0 ? 2 : 1;
          bool same = std::abs(cpp - own) < 2e-5;
          for (int k = 0; k < paths; ++k) same = same && std::abs(drawn[k] - byte(cpp)) <= 1;
          same = same && receivers[i].g == receivers[i].r && occlusion[i].b == occlusion[i].r;
          if (same || apart++ > 0) continue;
          first = "at " + std::to_string(x) + "," + std::to_string(y) + " (depth " +
                  std::to_string(z) + "): own " + std::to_string(own) + ", C++ " +
                  std::to_string(cpp) + ", the device " + std::to_string(drawn[0]) +
                  ", the composite " + std::to_string(drawn[1]) + " of 255";
        }
      }
      EXPECT_EQ(apart, 0) << first;
      const bool fogs = fog.type != 0 && fog.debugMode != 2 && fog.debugMode != 3;
      EXPECT_EQ(terms.type != 0, fogs);
      // Each fog takes half or more somewhere and little of the nearest band; no fog,
      // nothing.
      EXPECT_EQ(lowest < 0.5 && highest > 0.9, fogs) << lowest << " to " << highest;
      if (!fogs) {
        EXPECT_EQ(lowest, 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace fog_sums_test
