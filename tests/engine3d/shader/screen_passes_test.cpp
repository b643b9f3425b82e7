// The depth-of-field, ambient-occlusion and background-picture passes: their
// constants against the formulas, their device calls on the recording device, and
// what they draw on OpenGL.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/core/background_layers.h"
#include "engine3d/core/camera.h"
#include "engine3d/core/depth_of_field.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/ssao.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/shader/shader_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/path_resolver.h"
#include "platform/gpu/device.h"
#include "platform/gpu/recording_device.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/shader/screen_fixture.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/png_writer.h"

namespace {

using harroengine::BackgroundCGLayer;
using harroengine::CBackgroundCG;
using harroengine::CDOFFrame;
using harroengine::CProjection;
using harroengine::CRenderTarget;
using harroengine::CShaderManager;
using harroengine::CSSAOFrame;
using harroengine::kSsaoConstantRegisters;

// ---- Constants ---------------------------------------------------------------------

TEST(DofSpreadTest, FactorOfTheShader) {
  struct Case {
    int32_t width;
    float l, f, focal, want;
  };
  const Case cases[] = {
      {800, 10.0f, 2.8f, 0.05f, 1.98413f},  // (800 / 0.036) x 0.0025 / 28
      {800, 0.0f, 0.0f, 0.0f, 0.0f},        // the scene's defaults
      {800, 0.0f, 2.8f, 0.05f, 0.0f},       // L x F = 0: no division
      {800, 10.0f, 0.0f, 0.05f, 0.0f},     {1600, 10.0f, 2.8f, 0.05f, 3.96825f},
      {800, 1e-30f, 1e-30f, 1e20f, 0.0f},  // overflow: not infinite
  };
  for (const Case& c : cases) {
    const float g = harroengine::DofSpreadFactor(c.width, c.l, c.f, c.focal);
    EXPECT_NEAR(g, c.want, 1e-4) << c.width << " " << c.l << " " << c.f << " " << c.focal;
  }
}

// The formulas in double, written out independently of the code.
std::vector<double> ReferenceSsao(const std::vector<double>& q, double nearZ, double farZ, double w,
                                  double h, double fovDegrees) {
  auto p = [&](size_t n) { return n < q.size() ? q[n] : 0.0; };
  std::vector<double> c(kSsaoConstantRegisters * 4, 0.0);
  c[0] = p(3);
  c[1] = p(8) == p(7) ? 0.0 : 1.0 / (p(8) - p(7));
  c[2] = p(8);
  c[4] = nearZ;
  c[5] = farZ;
  const double t = std::tan(fovDegrees * 3.1415927 / 180.0 / 2.0);
  c[8] = t;
  c[9] = t * h / w;
  c[10] = 1.0 / t;
  c[11] = w / (t * h);
  for (int i = 0; i < 24; ++i) {
    const double a = p(4) * (i / 24.0) * 2.0 * 3.1415927;
    const double r = p(5) + i * (p(6) - p(5)) / 24.0;
    c[(3 + i) * 4] = std::sin(a) * r;
    c[(3 + i) * 4 + 1] = std::cos(a) * r;
  }
  return c;
}

TEST(SsaoConstantsTest, EveryRegisterByItsFormula) {
  struct Case {
    const char* name;
    std::vector<double> q;
  };
  const Case cases[] = {
      {"one turn", {0.2, 0.3, 0.4, 1.5, 1.0, 0.5, 4.0, 0.25, 2.0}},
      {"two turns", {0, 0, 0, 0.8, 2.0, 1.0, 1.0, 1.0, 3.0}},
      {"short list", {0.5, 0.5, 0.5, 1.0, 1.0}},
      {"q7 = q8", {0, 0, 0, 2.0, 0.5, 0.1, 0.9, 3.0, 3.0}},
  };
  CProjection projection;
  projection.Set(800, 600, 10.0f, 70.0f, 45.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> params(c.q.begin(), c.q.end());
    float got[kSsaoConstantRegisters * 4];
    harroengine::MakeSsaoConstants(params, projection, got);
    const std::vector<double> want = ReferenceSsao(c.q, 10, 70, 800, 600, 45);
    for (int i = 0; i < kSsaoConstantRegisters * 4; ++i) {
      EXPECT_NEAR(got[i], want[i], 2e-5 * std::max(1.0, std::abs(want[i]))) << "c" << i / 4 << "."
                                                                            << "xyzw"[i % 4];
    }
  }
  // One full turn ends one step short of where it began; two turns pass it twice.
  float one[kSsaoConstantRegisters * 4], two[kSsaoConstantRegisters * 4];
  harroengine::MakeSsaoConstants({0, 0, 0, 1, 1, 1, 1, 0, 1}, projection, one);
  harroengine::MakeSsaoConstants({0, 0, 0, 1, 2, 1, 1, 0, 1}, projection, two);
  EXPECT_NEAR(one[(3 + 12) * 4 + 1], -1.0f, 1e-6);  // half a turn: straight down
  EXPECT_NEAR(two[(3 + 12) * 4 + 1], 1.0f, 1e-6);   // a whole turn
}

TEST(SsaoConstantsTest, DefaultsAndDegenerateProjectionsStayFinite) {
  CProjection projection;
  projection.Set(800, 600, 10.0f, 70.0f, 45.0f);
  float c[kSsaoConstantRegisters * 4];
  harroengine::MakeSsaoConstants(std::vector<float>(9, 0.0f), projection, c);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], 0.0f) << "c0." << i;
  for (int i = 12; i < kSsaoConstantRegisters * 4; ++i)
    EXPECT_EQ(c[i], 0.0f) << "sample float " << i;
  EXPECT_EQ(harroengine::SsaoCompositeColour(std::vector<float>(9, 0.0f)), 0u);

  const float nan = std::nanf("");
  for (float fov : {0.0f, -2.0f, 180.0f}) {
    CProjection odd;
    odd.Set(0, 0, 0.0f, 0.0f, fov);
    harroengine::MakeSsaoConstants({1, nan, 1, nan, 1, 1, nan, 1, 1}, odd, c);
    for (int i = 0; i < kSsaoConstantRegisters * 4; ++i) {
      EXPECT_TRUE(std::isfinite(c[i])) << "fov " << fov << " float " << i;
    }
  }
}

TEST(SsaoConstantsTest, CompositeColourBytes) {
  struct Case {
    std::vector<float> params;
    uint32_t colour;
  };
  const Case cases[] = {
      {{0.5f, 1.0f, 0.25f}, 0x007FFF3Fu},
      {{1.5f, -0.2f, 0.999f}, 0x00FF00FEu},
      {{0.1f}, 0x00190000u},
      {{}, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harroengine::SsaoCompositeColour(c.params), c.colour)
        << ::testing::PrintToString(c.params);
  }
}

TEST(BackgroundBlendTest, AlphaFactorOfBlendRates) {
  const std::pair<float, uint32_t> cases[] = {
      {0.5f, 0x7F000000u}, {1.0f, 0xFF000000u},   {1.5f, 0xFF000000u}, {-0.2f, 0u},
      {0.0f, 0u},          {0.999f, 0xFE000000u}, {std::nanf(""), 0u}};
  for (const auto& [rate, factor] : cases) {
    EXPECT_EQ(harroengine::BlendRateToAlphaFactor(rate), factor) << rate;
  }
}

// ---- Fixture: shaders, a game folder with pictures, a texture cache -----------------

// A register block sent to the pixel shader, read back from its log line.
struct ConstantBlock {
  int start = -1;
  int count = 0;
  std::vector<float> values;
};

ConstantBlock ParseConstants(const std::string& line) {
  ConstantBlock block;
  const size_t open = line.find('[');
  if (std::sscanf(line.c_str(), "SetPixelShaderConstantF(%d, %d,", &block.start, &block.count) !=
          2 ||
      open == std::string::npos) {
    return block;
  }
  const char* p = line.c_str() + open + 1;
  char* end = nullptr;
  for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) {
    block.values.push_back(v);
    p = end;
  }
  return block;
}

class ScreenPassTest : public shadertest::ShaderEngineTest {
 protected:
  void SetUp() override {
    ShaderEngineTest::SetUp();
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
  }
  void TearDown() override {
    background_.reset();
    cache_.reset();
    resources_.reset();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    ShaderEngineTest::TearDown();
  }

  bool Start(bool recording) {
    if (!StartEngine(recording)) return false;
    manager_ = std::make_unique<CShaderManager>(engine_);
    resources_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), factory_, &looseFiles_);
    EXPECT_TRUE(resources_->Init(platform::PathResolver::ToEngineForm(game_.path().string())));
    cache_ = std::make_unique<harroengine::CTextureCache>();
    cache_->SetResourceManager(resources_.get());
    resources_->SetTextureCache(cache_.get());
    background_ = std::make_unique<CBackgroundCG>();
    background_->SetTextureCache(cache_.get());
    return true;
  }

  // A 24-bit picture whose pixel (x, y) has blue x, green y, red `red` (low bytes).
  void WritePicture(const std::string& relative, int32_t width, int32_t height, uint8_t red) {
    tools::ImagePixels image{width, height, {}};
    image.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = &image.bgra[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = red, p[3] = 255;
      }
    }
    if (relative.ends_with(".png")) {
      std::vector<uint8_t> rows;
      for (size_t i = 0; i < image.bgra.size(); i += 4) {
        rows.insert(rows.end(), image.bgra.begin() + static_cast<std::ptrdiff_t>(i),
                    image.bgra.begin() + static_cast<std::ptrdiff_t>(i + 3));
      }
      game_.Write(relative, "");
      ASSERT_TRUE(tools::WritePngFile((game_.path() / relative).string(), width, height,
                                      rows.data(), false));
      return;
    }
    const std::vector<uint8_t> bytes = tools::WriteBMP(image);
    game_.Write(relative, std::string(bytes.begin(), bytes.end()));
  }

  platform::gpu::RecordingLog& Log() { return platform::gpu::SharedRecordingLog(); }

  std::vector<ConstantBlock> SentConstants() {
    std::vector<ConstantBlock> blocks;
    for (const std::string& line : Log().Lines("SetPixelShaderConstantF")) {
      blocks.push_back(ParseConstants(line));
    }
    return blocks;
  }

  std::unique_ptr<CShaderManager> manager_;
  std::unique_ptr<harroengine::CResourceManager> resources_;
  std::unique_ptr<harroengine::CTextureCache> cache_;
  std::unique_ptr<CBackgroundCG> background_;
  resourcetest::CFakeDebugMode looseFiles_{true};  // pictures are loose files
  const harroengine::CViewportRect viewport_{0, 0, 800, 600};
};

std::vector<BackgroundCGLayer> Layers(std::initializer_list<BackgroundCGLayer> first) {
  std::vector<BackgroundCGLayer> layers(first);
  layers.resize(harroengine::kBackgroundCGLayerCount);
  return layers;
}

BackgroundCGLayer Named(const char* name) {
  BackgroundCGLayer layer;
  layer.name = name;
  return layer;
}

// ---- Depth of field and SSAO on the recording device -----------------------------------

// The game's "ps_dof.fx" is drawn once, as its contract has it: c0 = (far clip, L, g,
// 0), the scene on stage 0, the blur on stage 1, the Z map on stage 2, blending off.
// The engine's own steps (the host's pixels under the view, the cover, the
// composite) bind no pixel shader and send no constants.
TEST_F(ScreenPassTest, DofDrawsTheGamesShaderOnceWithItsContract) {
  namespace rs = platform::gpu::rs;
  ASSERT_TRUE(Start(true));
  CDOFFrame dof;
  // The shader first, before any buffer.
  EXPECT_FALSE(dof.Create(800, 600, nullptr, engine_));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kPixelShaderCreateFailed});
  ASSERT_TRUE(dof.Create(800, 600, manager_.get(), engine_))
      << ::testing::PrintToString(TakeMessages());
  EXPECT_EQ(dof.blur.tapCount, 11);
  EXPECT_TRUE(dof.blur.wide);
  CRenderTarget scene, zMap;
  ASSERT_TRUE(scene.Create(800, 600, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  ASSERT_TRUE(zMap.Create(800, 600, graphengine::kFormatKindA16B16G16R16F, true, 0, engine_));
  ASSERT_TRUE(engine_->BeginScene());
  // The last value of render state `state`, -1 for none.
  const auto lastState = [this](uint32_t state) {
    long value = -1;
    for (const std::string& line : Log().Lines("SetRenderState")) {
      unsigned s = 0, v = 0;
      if (std::sscanf(line.c_str(), "SetRenderState(%u, %u)", &s, &v) == 2 && s == state) value = v;
    }
    return value;
  };

  Log().Clear();
  const harroengine::DofLens lens{70.0f, 10.0f, 2.8f, 0.05f};
  ASSERT_TRUE(dof.Draw(engine_, scene.renderTexture, zMap.renderTexture, 0, lens));
  std::vector<ConstantBlock> sent = SentConstants();
  ASSERT_EQ(sent.size(), 3u);  // the blur's two axes, then c0
  EXPECT_EQ(sent[0].count, 11);
  EXPECT_EQ(sent[2].start, 0);
  ASSERT_EQ(sent[2].values.size(), 4u);
  EXPECT_EQ(sent[2].values[0], 70.0f);
  EXPECT_EQ(sent[2].values[1], 10.0f);
  EXPECT_NEAR(sent[2].values[2], 1.98413f, 1e-5);
  EXPECT_EQ(sent[2].values[3], 0.0f);
  EXPECT_EQ(Log().Count("DrawPrimitive"), 3u);  // two blur passes, one shader draw
  EXPECT_EQ(lastState(rs::kAlphaBlendEnable), 0);
  // Stages 0, 1 and 2 hold three textures at the draw.
  std::string onStage[3];
  for (const std::string& line : Log().Lines("SetTexture")) {
    for (int stage = 0; stage < 3; ++stage) {
      if (line.rfind("SetTexture(" + std::to_string(stage) + ", ", 0) == 0) onStage[stage] = line;
    }
  }
  for (int stage = 0; stage < 3; ++stage) {
    ASSERT_FALSE(onStage[stage].empty()) << stage;
    EXPECT_EQ(onStage[stage].find(", 0)"), std::string::npos) << onStage[stage];
  }
  EXPECT_NE(onStage[0].substr(14), onStage[1].substr(14));
  EXPECT_NE(onStage[1].substr(14), onStage[2].substr(14));
  EXPECT_EQ(Log().Lines("SetPixelShader").back(), "SetPixelShader(0)");

  // The cover and the composite: the fixed-function stages alone.
  Log().Clear();
  ASSERT_TRUE(dof.MarkCover(engine_));
  ASSERT_TRUE(dof.Composite(engine_, scene.renderTexture, 5, 7));
  EXPECT_TRUE(SentConstants().empty());
  EXPECT_EQ(Log().Count("SetPixelShader"), 0u);
  EXPECT_EQ(Log().Count("DrawPrimitive"), 3u);  // the cover's two quads, the composite
  EXPECT_EQ(lastState(rs::kZFunc), 4);          // back to less-or-equal
  EXPECT_EQ(lastState(rs::kColorWriteEnable), 15);
  EXPECT_EQ(dof.compositeQuad.x, 5.0f);
  EXPECT_EQ(dof.compositeQuad.y, 7.0f);
  EXPECT_TRUE(engine_->EndScene());
  EXPECT_FALSE(dof.Draw(engine_, scene.renderTexture, nullptr, 0, lens));
  EXPECT_FALSE(dof.Composite(engine_, nullptr, 0, 0));
}

// The occlusion pass sends c0-c26 as its contract has them, c1.zw and c2 of the Z map
// grown by its band, then the fog (c27, c28); its quad reads the Z map's texels under
// the view and its margin, and the composite shows the blur without the margin.
TEST_F(ScreenPassTest, SsaoRenderSendsItsRegistersOverTheBandedZMapThenBlurs) {
  ASSERT_TRUE(Start(true));
  CSSAOFrame ssao;
  EXPECT_FALSE(ssao.Create(400, 300, 0, engine_));  // no shader manager
  ssao.SetShaderManager(manager_.get());
  ASSERT_TRUE(ssao.Create(400, 300, 1, engine_)) << ::testing::PrintToString(TakeMessages());
  EXPECT_EQ(ssao.precision, 1);
  EXPECT_EQ(ssao.blur.tapCount, 3);
  EXPECT_TRUE(ssao.blur.wide);
  EXPECT_FALSE(ssao.occlusion.withDepth);
  constexpr int32_t kMargin = harroengine::kSsaoBlurMargin;
  EXPECT_EQ(ssao.occlusion.width, 400 + 2 * kMargin);
  EXPECT_EQ(ssao.occlusion.height, 300 + 2 * kMargin);
  EXPECT_TRUE(ssao.Fits(400, 300));
  EXPECT_EQ(ssao.compositeQuad.width, 400.0f);
  EXPECT_FLOAT_EQ(ssao.compositeQuad.u0, 2.0f / 404.0f);
  EXPECT_FLOAT_EQ(ssao.compositeQuad.u, 402.0f / 404.0f);
  EXPECT_FLOAT_EQ(ssao.compositeQuad.v0, 2.0f / 304.0f);
  EXPECT_FLOAT_EQ(ssao.compositeQuad.v, 302.0f / 304.0f);

  const std::vector<float> params = {0.2f, 0.4f, 0.6f, 1.5f, 1.0f, 0.5f, 4.0f, 0.25f, 2.0f};
  CProjection projection;
  projection.Set(400, 300, 10.0f, 70.0f, 45.0f);
  constexpr int32_t kBand = 8;
  CRenderTarget zMap;
  ASSERT_TRUE(zMap.Create(416, 316, graphengine::kFormatKindA16B16G16R16F, true, 0, engine_));
  harroengine::SsaoInput input;
  input.zMap = zMap.renderTexture;
  input.viewWidth = 400;
  input.viewHeight = 300;
  input.band = kBand;
  input.projection = &projection;
  input.params = &params;
  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  ASSERT_TRUE(ssao.Render(engine_, input));
  const std::vector<ConstantBlock> sent = SentConstants();
  ASSERT_EQ(sent.size(), 6u);  // c0, c1, c2, the samples, the blur's two axes: no fog
  float want[kSsaoConstantRegisters * 4];
  harroengine::MakeSsaoConstants(params, projection, want);
  // c1.zw: the Z map's texel; c2: the grown frustum's tangents.
  want[6] = 1.0f / 416.0f;
  want[7] = 1.0f / 316.0f;
  want[8] *= 416.0f / 400.0f;
  want[9] *= 316.0f / 300.0f;
  want[10] *= 400.0f / 416.0f;
  want[11] *= 300.0f / 316.0f;
  int reg = 0;
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(sent[k].start, reg);
    EXPECT_EQ(sent[k].count * 4, static_cast<int>(sent[k].values.size()));
    for (size_t i = 0; i < sent[k].values.size(); ++i) {
      EXPECT_NEAR(sent[k].values[i], want[reg * 4 + i], 1e-5 + 1e-5 * std::abs(want[reg * 4 + i]));
    }
    reg += sent[k].count;
  }
  EXPECT_EQ(reg, kSsaoConstantRegisters);
  EXPECT_EQ(sent[4].count, 3);
  // Occlusion texel i reads Z map texel i - margin + band.
  EXPECT_FLOAT_EQ(ssao.quad.u0, 6.0f / 416.0f);
  EXPECT_FLOAT_EQ(ssao.quad.u, 410.0f / 416.0f);
  EXPECT_FLOAT_EQ(ssao.quad.v0, 6.0f / 316.0f);
  EXPECT_FLOAT_EQ(ssao.quad.v, 310.0f / 316.0f);

  // Raw replaces the image; otherwise the colour goes in as the texture factor.
  for (const bool raw : {true, false}) {
    Log().Clear();
    ASSERT_TRUE(ssao.Composite(engine_, 0x00336699u, raw));
    const std::vector<std::string> states = Log().Lines("SetRenderState");
    const bool factor =
        std::find(states.begin(), states.end(),
                  "SetRenderState(60, " + std::to_string(0x00336699u) + ")") != states.end();
    EXPECT_EQ(factor, !raw) << "raw " << raw;
    EXPECT_EQ(Log().Count("DrawPrimitive"), 1u);
  }
  // A band narrower than the blur's margin leaves the margin nothing to read.
  input.band = kMargin - 1;
  EXPECT_FALSE(ssao.Render(engine_, input));
  EXPECT_TRUE(engine_->EndScene());
  ssao.Release();
  EXPECT_EQ(ssao.pixelShader, nullptr);
  input.band = kBand;
  EXPECT_FALSE(ssao.Render(engine_, input));
}

// The guard band: the widest sample's reach in pixels at the nearest depth, in whole
// 4-pixel blocks, at least the blur's margin, and never past an eighth of the view's
// larger side or kSsaoMaxBand, nor past what keeps the map within the largest target
// side; and the grown projection puts the view's pixels `band` in.
TEST(SsaoGuardBandTest, TheBandCoversTheWidestSampleAtTheNearestDepthWithinItsBounds) {
  CProjection projection;
  projection.Set(320, 240, 0.5f, 50.0f, 90.0f);  // t = 1: 160 px a unit at depth 1
  const std::vector<float> none;
  const std::vector<float> small = {0, 0, 0, 1, 1, 0.01f, 0.02f, 0, 1};
  const std::vector<float> wide = {0, 0, 0, 1, 1, 0.05f, 0.6f, 0, 1};
  struct Case {
    const std::vector<float>* params;
    float nearest;
    int32_t width, height, band;
  } cases[] = {
      {&none, 1.0f, 320, 240, 4},     // no reach: the margin, a whole block
      {&small, 1.0f, 320, 240, 4},    // 0.02 x 160 = 3.2 px
      {&wide, 8.0f, 320, 240, 12},    // 0.577 x 160 / 8 = 11.5 px
      {&wide, 1.0f, 320, 240, 40},    // 92 px, bounded by 320 / 8
      {&wide, 0.001f, 320, 240, 40},  // the nearest depth is never 0
      {&wide, 1.0f, 4000, 100, 256},  // bounded by kSsaoMaxBand
      {&wide, 1.0f, 0, 240, 0},       // no view
      // Near the largest target side: what fits, in whole blocks; none at the largest.
      {&wide, 1.0f, 16384 - 2 * 100, 100, 100},
      {&wide, 1.0f, 100, 16384 - 2 * 7, 4},
      {&none, 1.0f, 16384 - 2 * 3, 100, 0},
      {&wide, 1.0f, 16384, 40, 0},
      {&wide, 1.0f, 40, 16384, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nearest) + " " + std::to_string(c.width));
    projection.Set(c.width, c.height, 0.5f, 50.0f, 90.0f);
    EXPECT_EQ(harroengine::SsaoGuardBand(*c.params, projection, c.width, c.height, c.nearest),
              c.band);
  }
  // A point at the right edge of a 320 x 240 view lands `band` in from the grown
  // map's right edge.
  projection.Set(320, 240, 0.5f, 50.0f, 60.0f);
  const common::Matrix4 grown = harroengine::GrownProjection(projection.matrix, 320, 240, 16);
  const common::Vec3 edge =
      common::TransformCoord(common::MatrixInverse(projection.matrix), {1.0f, -1.0f, 0.5f});
  const common::Vec3 at = common::TransformCoord(grown, edge);
  EXPECT_NEAR((at.x + 1.0f) * 0.5f * 352.0f, 336.0f, 1e-3);
  EXPECT_NEAR((1.0f - at.y) * 0.5f * 272.0f, 256.0f, 1e-3);
}

// ---- Background layers on the recording device ---------------------------------------

TEST_F(ScreenPassTest, BackgroundQuadAddressesThePictureInsideItsPaddedTexture) {
  ASSERT_TRUE(Start(true));
  WritePicture("bg01.bmp", 800, 600, 10);
  WritePicture("CG/CG00007.png", 100, 50, 20);
  BackgroundCGLayer shifted = Named("bg01");
  shifted.position = {12.0f, 34.0f, 0.0f};
  shifted.magnification = 0.5f;
  BackgroundCGLayer numbered;
  numbered.cgNumber = 7;
  ASSERT_TRUE(background_->Build({0, 0, 0},
                                 Layers({Named("bg01"), BackgroundCGLayer{}, shifted, numbered}),
                                 {5, 6, 800, 600}, engine_))
      << ::testing::PrintToString(TakeMessages());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  ASSERT_EQ(background_->LayerCount(), 16u);
  struct Want {
    size_t layer;
    float x, y, width, height, u, v;
  };
  const Want wants[] = {
      {0, 5, 6, 800, 600, 800.0f / 1024, 600.0f / 1024},
      {2, 17, 40, 400, 300, 800.0f / 1024, 600.0f / 1024},
      {3, 5, 6, 100, 50, 100.0f / 128, 50.0f / 64},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE("layer " + std::to_string(w.layer));
    const harroengine::CScreenQuad* quad = background_->Quad(w.layer);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->x, w.x);
    EXPECT_EQ(quad->y, w.y);
    EXPECT_EQ(quad->width, w.width);
    EXPECT_EQ(quad->height, w.height);
    EXPECT_EQ(quad->u, w.u);
    EXPECT_EQ(quad->v, w.v);
    EXPECT_EQ(quad->colour, 0xFFFFFFFFu);
  }
  // The empty layer keeps its place and draws nothing.
  EXPECT_EQ(background_->Entry(1), nullptr);
  EXPECT_EQ(background_->Quad(1), nullptr);
  EXPECT_EQ(background_->Entry(0), background_->Entry(2));  // one cache entry for one file

  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  ASSERT_TRUE(background_->Draw(engine_));
  EXPECT_EQ(Log().Count("DrawPrimitive"), 3u);
  EXPECT_TRUE(engine_->EndScene());
}

TEST_F(ScreenPassTest, BackgroundBlendRatesSetFactorAndBlending) {
  ASSERT_TRUE(Start(true));
  WritePicture("bg01.bmp", 64, 32, 10);
  struct Case {
    float rate;
    bool show;
    size_t draws;
    const char* factor;  // the texture factor sent, or none
  };
  const Case cases[] = {
      {0.5f, true, 1, "2130706432"},  // 0x7F000000
      {1.5f, true, 1, "4278190080"},  // 0xFF000000
      {1.0f, true, 1, nullptr},       // opaque: no blending, no factor
      {0.5f, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    BackgroundCGLayer layer = Named("bg01");
    layer.blendRate = c.rate;
    layer.show = c.show;
    ASSERT_TRUE(background_->Build({0, 0, 0}, Layers({layer}), viewport_, engine_));
    ASSERT_TRUE(engine_->BeginScene());
    engine_->ResetRenderStates();
    Log().Clear();
    ASSERT_TRUE(background_->Draw(engine_));
    EXPECT_EQ(Log().Count("DrawPrimitive"), c.draws);
    const std::vector<std::string> states = Log().Lines("SetRenderState");
    auto sent = [&](const std::string& line) {
      return std::find(states.begin(), states.end(), line) != states.end();
    };
    EXPECT_EQ(sent(c.factor ? std::string("SetRenderState(60, ") + c.factor + ")" : "none"),
              c.factor != nullptr);
    EXPECT_EQ(sent("SetRenderState(27, 1)"), c.factor != nullptr);  // alpha blending on
    EXPECT_TRUE(engine_->EndScene());
  }
}

TEST_F(ScreenPassTest, MissingPictureIsReportedOnceUntilItsNameChanges) {
  ASSERT_TRUE(Start(true));
  WritePicture("bg01.bmp", 64, 32, 10);
  std::vector<BackgroundCGLayer> layers = Layers({Named("gone"), Named("bg01")});
  const std::vector<std::string> once{
      common::FormatString(messages::engine3d::kBackgroundCGNameFailed, "gone")};
  ASSERT_TRUE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
  const std::vector<std::string> first = TakeMessages();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), once.back());
  EXPECT_EQ(background_->Entry(0), nullptr);
  ASSERT_NE(background_->Entry(1), nullptr);  // the build went on

  // Moved, faded or hidden: nothing is loaded or reported again.
  harroengine::CTextureCacheEntry* kept = background_->Entry(1);
  layers[0].position = {3, 4, 0};
  layers[1].blendRate = 0.25f;
  layers[1].show = false;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
    EXPECT_TRUE(TakeMessages().empty()) << "frame " << frame;
  }
  EXPECT_EQ(background_->Entry(1), kept);

  layers[0].cgNumber = 3;  // a new number: tried and reported again
  ASSERT_TRUE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
  const std::vector<std::string> numbered = TakeMessages();
  ASSERT_FALSE(numbered.empty());
  EXPECT_EQ(numbered.back(),
            common::FormatString(messages::engine3d::kBackgroundCGNumberFailed, 3));
  layers[0] = Named("bg01");  // now found
  ASSERT_TRUE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(background_->Entry(0), kept);
}

TEST_F(ScreenPassTest, BackgroundTextureFailureFailsTheBuildAndIsTriedAgain) {
  ASSERT_TRUE(Start(true));
  WritePicture("bg01.bmp", 64, 32, 10);
  const std::vector<BackgroundCGLayer> layers = Layers({Named("bg01")});
  Log().failing.insert("CreateTexture");
  EXPECT_FALSE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
  const std::vector<std::string> texts = TakeMessages();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(),
            common::FormatString(messages::engine3d::kBackgroundTextureFailed, 64, 32));
  Log().failing.clear();
  EXPECT_TRUE(background_->Build({0, 0, 0}, layers, viewport_, engine_));
  EXPECT_NE(background_->Quad(0), nullptr);
}

}  // namespace
