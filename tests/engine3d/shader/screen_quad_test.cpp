#include "engine3d/shader/screen_quad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_manager.h"
#include "platform/gpu/recording_device.h"
#include "tests/engine3d/shader/screen_fixture.h"

namespace {

using harroengine::BlurTap;
using harroengine::CBlurBuffer;
using harroengine::CRenderTarget;
using harroengine::CScreenQuad;
using harroengine::CShaderManager;
using harroengine::ScreenQuadVertex;

// ---- Taps and vertices ---------------------------------------------------------------

TEST(BlurTapsTest, OffsetsAndWeightsOfEachBlur) {
  struct Case {
    int32_t count;
    bool wide;
    const char* name;
    std::vector<float> texels;  // offsets in texels
    std::vector<float> weights;
  };
  const Case cases[] = {
      {3, false, "ps_shadeoff3.fx", {-1, 0, 1}, {0, 0, 0}},
      {3, true, "ps_shadeoff3w.fx", {-1.5f, 0, 1.5f}, {2, 1, 2}},
      {11,
       true,
       "ps_shadeoff11w.fx",
       {-9.5f, -7.5f, -5.5f, -3.5f, -1.5f, 0, 1.5f, 3.5f, 5.5f, 7.5f, 9.5f},
       {2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2}},
      {5, false, "ps_shadeoff5.fx", {-2, -1, 0, 1, 2}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(harroengine::BlurShaderName(c.count, c.wide), c.name);
    BlurTap taps[CBlurBuffer::kMaxTaps];
    for (float size : {64.0f, 801.0f}) {
      harroengine::BlurTaps(c.count, c.wide, size, taps);
      for (int32_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(taps[i].offset, c.texels[i] / size) << "tap " << i << " over " << size;
        EXPECT_EQ(taps[i].weight, c.weights[i]) << "tap " << i;
      }
    }
  }
}

// Every odd wide blur: symmetric taps two texels apart, each pair between two texels,
// weights covering 2n - 1 texels.
TEST(BlurTapsTest, WideTapsCoverTwoTexelsEach) {
  for (int32_t n = 1; n <= CBlurBuffer::kMaxTaps; n += 2) {
    BlurTap taps[CBlurBuffer::kMaxTaps];
    harroengine::BlurTaps(n, true, 1.0f, taps);
    float weight = 0;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(taps[i].offset, -taps[n - 1 - i].offset) << n << " taps, tap " << i;
      if (i > 0 && i != n / 2 && i != n / 2 + 1) {
        EXPECT_EQ(taps[i].offset - taps[i - 1].offset, 2.0f) << n << " taps, tap " << i;
      }
      weight += taps[i].weight;
    }
    EXPECT_EQ(weight, static_cast<float>(2 * n - 1)) << n << " taps";
  }
}

TEST(ScreenQuadTest, VerticesSitHalfAPixelUpAndLeft) {
  struct Case {
    float x, y, width, height, u, v;
    float left, top, right, bottom;
  };
  const Case cases[] = {
      {0, 0, 800, 600, 1, 1, -0.5f, -0.5f, 799.5f, 599.5f},
      {10, 20, 0, 0, 1, 1, 9.5f, 19.5f, 9.5f, 19.5f},  // width 0: still four vertices
      {3, 4, 128, 64, 0.5f, 0.25f, 2.5f, 3.5f, 130.5f, 67.5f},
  };
  for (const Case& c : cases) {
    ScreenQuadVertex v[4];
    harroengine::ScreenQuadVertices(c.x, c.y, c.width, c.height, 0x80FF7F00u, c.u, c.v, v);
    const float expected[4][4] = {{c.left, c.top, 0, 0},
                                  {c.right, c.top, c.u, 0},
                                  {c.left, c.bottom, 0, c.v},
                                  {c.right, c.bottom, c.u, c.v}};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("vertex " + std::to_string(i) + " of x " + std::to_string(c.x));
      EXPECT_EQ(v[i].x, expected[i][0]);
      EXPECT_EQ(v[i].y, expected[i][1]);
      EXPECT_EQ(v[i].z, 0.5f);
      EXPECT_EQ(v[i].rhw, 1.0f);
      EXPECT_EQ(v[i].colour, 0x80FF7F00u);
      EXPECT_EQ(v[i].u, expected[i][2]);
      EXPECT_EQ(v[i].v, expected[i][3]);
    }
  }
}

// ---- On the recording device ---------------------------------------------------------

class BlurRecordingTest : public shadertest::ShaderEngineTest {
 protected:
  void SetUp() override {
    ShaderEngineTest::SetUp();
    ASSERT_TRUE(StartEngine(true));
    manager_ = std::make_unique<CShaderManager>(engine_);
  }
  void TearDown() override {
    manager_.reset();
    ShaderEngineTest::TearDown();
  }
  platform::gpu::RecordingLog& Log() { return platform::gpu::SharedRecordingLog(); }

  std::unique_ptr<CShaderManager> manager_;
};

TEST_F(BlurRecordingTest, WithoutAShaderManagerNothingIsCreated) {
  CBlurBuffer blur;
  Log().Clear();
  EXPECT_FALSE(blur.Create(64, 32, 3, 0, engine_, false));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kBlurNoShaderManager});
  EXPECT_EQ(Log().Count("CreateTexture"), 0u);
  EXPECT_EQ(blur.targetA.renderTexture, nullptr);
  EXPECT_EQ(blur.quad.vertexBuffer, nullptr);
}

TEST_F(BlurRecordingTest, FailuresReportAndLeaveNoShader) {
  CBlurBuffer blur;
  blur.SetShaderManager(manager_.get());
  // A tap count without a filter file: key 0, no shader, and no target made for it (a
  // view's build that fails so is tried again every frame).
  Log().Clear();
  EXPECT_FALSE(blur.Create(64, 32, 4, 0, engine_, false));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kPixelShaderCreateFailed});
  EXPECT_EQ(Log().Count("CreateTexture"), 0u);
  EXPECT_FALSE(blur.Apply(engine_, blur.targetA.renderTexture, 64, 32));

  Log().failing.insert("CreateTexture");
  EXPECT_FALSE(blur.Create(64, 32, 3, 0, engine_, false));
  const std::vector<std::string> texts = TakeMessages();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), messages::engine3d::kBlurTargetFailed);
  EXPECT_EQ(blur.pixelShader, nullptr);
}

TEST_F(BlurRecordingTest, ApplySendsEachAxisItsTaps) {
  CBlurBuffer blur;
  blur.SetShaderManager(manager_.get());
  ASSERT_TRUE(blur.Create(64, 32, 3, 1, engine_, true)) << ::testing::PrintToString(TakeMessages());
  CRenderTarget source;
  ASSERT_TRUE(source.Create(64, 32, graphengine::kFormatKindA8R8G8B8, false, 0, engine_));
  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  ASSERT_TRUE(blur.Apply(engine_, source.renderTexture, 64, 32));
  EXPECT_EQ(Log().Lines("SetPixelShaderConstantF"),
            (std::vector<std::string>{
                "SetPixelShaderConstantF(0, 3, [-0.0234375 0 2 0 0 0 1 0 0.0234375 0 2 0])",
                "SetPixelShaderConstantF(0, 3, [0 -0.046875 2 0 0 0 1 0 0 0.046875 2 0])"}));
  EXPECT_EQ(Log().Count("DrawPrimitive"), 2u);
  EXPECT_EQ(blur.Result(), blur.targetB.renderTexture);
  // The shader is gone from the device once the blur is done.
  const std::vector<std::string> shaders = Log().Lines("SetPixelShader");
  ASSERT_FALSE(shaders.empty());
  EXPECT_EQ(shaders.back(), "SetPixelShader(0)");
}

// The calls made up to the failing one (a failing call is logged too), then what the
// blur had bound let go: its stage emptied, its shader unbound, its target ended, so
// what draws next neither samples, shades with, nor draws into them.
TEST_F(BlurRecordingTest, ApplyStopsAtTheFirstFailingStep) {
  struct Case {
    const char* failing;
    size_t textures;  // the source set, and the stage emptied again
    size_t draws;
    size_t targets;  // the target bound and the host's back
  };
  for (const Case c : {Case{"SetPixelShader", 0, 0, 0}, Case{"SetRenderTarget", 0, 0, 1},
                       Case{"SetPixelShaderConstantF", 2, 0, 2}, Case{"DrawPrimitive", 2, 1, 2}}) {
    SCOPED_TRACE(c.failing);
    CBlurBuffer blur;
    blur.SetShaderManager(manager_.get());
    ASSERT_TRUE(blur.Create(16, 16, 3, 0, engine_, false));
    CRenderTarget source;
    ASSERT_TRUE(source.Create(16, 16, graphengine::kFormatKindA8R8G8B8, false, 0, engine_));
    ASSERT_TRUE(engine_->BeginScene());
    Log().Clear();
    Log().failing.insert(c.failing);
    EXPECT_FALSE(blur.Apply(engine_, source.renderTexture, 16, 16));
    Log().failing.clear();
    EXPECT_EQ(Log().Count("DrawPrimitive"), c.draws);
    EXPECT_EQ(Log().Count("SetTexture"), c.textures);
    EXPECT_EQ(Log().Count("SetRenderTarget"), c.targets);
    const std::vector<std::string> shaders = Log().Lines("SetPixelShader");
    if (c.targets != 0) {
      ASSERT_FALSE(shaders.empty());
      EXPECT_EQ(shaders.back(), "SetPixelShader(0)");
    }
    ASSERT_TRUE(engine_->EndScene());
  }
}

// A quad comes back from a device reset filled (the device keeps what its buffer was
// given): it draws before anything refills it, and Restore writes nothing anew.
TEST_F(BlurRecordingTest, QuadsComeBackFilledAfterADeviceReset) {
  CScreenQuad quad;
  EXPECT_FALSE(quad.Draw());
  EXPECT_TRUE(quad.Restore());  // nothing to refill
  ASSERT_TRUE(quad.Create(engine_, 4, 2, 8, 6, 0xFF102030, 0.5f, 1));
  EXPECT_TRUE(quad.ready);
  ASSERT_TRUE(LoseAndRestoreDevice());
  ASSERT_TRUE(quad.vertexBuffer->IsFilled());
  ASSERT_TRUE(engine_->BeginScene());
  Log().Clear();
  EXPECT_TRUE(quad.Draw());
  EXPECT_TRUE(quad.Restore());
  EXPECT_EQ(Log().Count("LockVertexBuffer"), 0u);
  EXPECT_TRUE(quad.Draw());
  EXPECT_EQ(Log().Lines("DrawPrimitive"),
            (std::vector<std::string>{"DrawPrimitive(5, 0, 2)", "DrawPrimitive(5, 0, 2)"}));
  EXPECT_TRUE(engine_->EndScene());
  quad.Release();
  EXPECT_FALSE(quad.ready);
  EXPECT_EQ(quad.vertexBuffer, nullptr);
}

// ---- On OpenGL -------------------------------------------------------------------------

class ScreenPictureTest : public shadertest::ShaderEngineTest {
 protected:
  void SetUp() override {
    ShaderEngineTest::SetUp();
    if (!StartEngine(false)) GTEST_SKIP() << "no OpenGL device here";
    manager_ = std::make_unique<CShaderManager>(engine_);
  }
  void TearDown() override {
    manager_.reset();
    ShaderEngineTest::TearDown();
  }

  // A black target with one pixel of the colour at (x, y), drawn by a 1 x 1 quad.
  bool DrawDot(CRenderTarget& target, int32_t size, int32_t x, int32_t y, uint32_t colour) {
    CScreenQuad dot;
    return target.Create(size, size, graphengine::kFormatKindA8R8G8B8, true, 0, engine_) &&
           dot.Create(engine_, static_cast<float>(x), static_cast<float>(y), 1, 1, colour, 1, 1) &&
           target.Begin() && engine_->ClearTarget(0xFF000000) && engine_->BeginScene() &&
           engine_->SetZEnable(false) && engine_->SetColorOp(0, 2) && dot.Draw() &&
           engine_->EndScene() && target.End();
  }

  std::unique_ptr<CShaderManager> manager_;
};

// A texture drawn 1:1 through a quad reads every texel at its centre: with linear
// filtering any other placement would mix neighbours.
TEST_F(ScreenPictureTest, QuadPutsTexelCentresOnPixelCentres) {
  constexpr int32_t kSize = 16;
  ISurface* surface = NewSurface(kSize, kSize);
  ASSERT_NE(surface, nullptr);
  auto texel = [](int32_t x, int32_t y) {
    return shadertest::Texel{static_cast<uint8_t>(16 * x), static_cast<uint8_t>(16 * y),
                             static_cast<uint8_t>((x * 7 + y * 13) * 5), 255};
  };
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const shadertest::Texel t = texel(x, y);
      std::memcpy(surface->GetPixelAddress(x, y), &t, 4);
    }
  }
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  CRenderTarget target;
  CScreenQuad quad;
  ASSERT_TRUE(target.Create(kSize, kSize, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  ASSERT_TRUE(quad.Create(engine_, 0, 0, kSize, kSize, 0xFFFFFFFF, 1, 1));
  ASSERT_TRUE(target.Begin() && engine_->ClearTarget(0xFF000000) && engine_->BeginScene());
  EXPECT_TRUE(engine_->SetZEnable(false) && engine_->SetColorOp(0, 1) &&
              engine_->SetTextureFilter(0, 1, false) && engine_->SetTextureClamp(0, true) &&
              texture->SetToStage(0) && quad.Draw());
  ASSERT_TRUE(engine_->EndScene() && target.End());
  const std::vector<shadertest::Texel> pixels = ReadBack(target.renderTexture, kSize, kSize);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  int wrong = 0;
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const shadertest::Texel want = texel(x, y), got = pixels[y * kSize + x];
      if ((got.b != want.b || got.g != want.g || got.r != want.r) && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  texture->Release();
  surface->Release();
}

// The blur of one white pixel, pass by pass as the device stores it (bytes), with
// linear filtering between texels and clamped edges.
std::vector<int> ReferenceBlur(const std::vector<int>& image, int32_t size, int32_t taps, bool wide,
                               bool vertical) {
  BlurTap tap[CBlurBuffer::kMaxTaps];
  harroengine::BlurTaps(taps, wide, 1.0f, tap);
  auto at = [&](int32_t x, int32_t y) {
    x = std::clamp(x, 0, size - 1);
    y = std::clamp(y, 0, size - 1);
    return image[y * size + x] / 255.0;
  };
  std::vector<int> out(image.size());
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      double sum = 0, weight = 0;
      for (int32_t k = 0; k < taps; ++k) {
        const double lo = std::floor(tap[k].offset), f = tap[k].offset - lo;
        const auto i = static_cast<int32_t>(lo);
        const double a = vertical ? at(x, y + i) : at(x + i, y);
        const double b = vertical ? at(x, y + i + 1) : at(x + i + 1, y);
        const double w = wide ? tap[k].weight : 1.0;
        sum += (a * (1 - f) + b * f) * w;
        weight += w;
      }
      out[y * size + x] = static_cast<int>(std::lround(sum / weight * 255.0));
    }
  }
  return out;
}

TEST_F(ScreenPictureTest, BlurOfOnePixelCoversItsTaps) {
  constexpr int32_t kSize = 32, kDot = 15;
  struct Case {
    int32_t taps;
    bool wide;
    int32_t reach;  // texels each side
  };
  for (const Case c : {Case{3, false, 1}, Case{3, true, 2}, Case{11, true, 10}}) {
    SCOPED_TRACE(harroengine::BlurShaderName(c.taps, c.wide));
    CRenderTarget source;
    ASSERT_TRUE(DrawDot(source, kSize, kDot, kDot, 0xFFFFFFFF));
    CBlurBuffer blur;
    blur.SetShaderManager(manager_.get());
    ASSERT_TRUE(blur.Create(kSize, kSize, c.taps, 0, engine_, c.wide))
        << ::testing::PrintToString(TakeMessages());
    ASSERT_TRUE(engine_->BeginScene());
    ASSERT_TRUE(blur.Apply(engine_, source.renderTexture, kSize, kSize));
    ASSERT_TRUE(engine_->EndScene());

    std::vector<int> dot(kSize * kSize, 0);
    dot[kDot * kSize + kDot] = 255;
    const std::vector<int> across = ReferenceBlur(dot, kSize, c.taps, c.wide, false);
    const std::vector<int> both = ReferenceBlur(across, kSize, c.taps, c.wide, true);
    for (const auto& [target, want] :
         {std::pair{blur.targetA.renderTexture, across}, std::pair{blur.Result(), both}}) {
      const std::vector<shadertest::Texel> got = ReadBack(target, kSize, kSize);
      ASSERT_EQ(got.size(), want.size());
      const std::string name =
          harroengine::BlurShaderName(c.taps, c.wide) + (target == blur.Result() ? "_b" : "_a");
      WritePictureIfAsked(name.c_str(), got, kSize, kSize);
      int wrong = 0;
      for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
          const int value = want[y * kSize + x];
          const shadertest::Texel t = got[y * kSize + x];
          // The footprint exactly; the values within one step of rounding.
          const bool inside =
              std::abs(x - kDot) <= c.reach &&
              (target == blur.targetA.renderTexture ? y == kDot : std::abs(y - kDot) <= c.reach);
          const bool ok = (value > 0) == inside && (t.r > 0) == inside &&
                          std::abs(t.r - value) <= 1 && t.g == t.r && t.b == t.r;
          if (!ok && wrong++ < 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int{t.r} << ", want " << value;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// The plain blur is the mean of three texels along each axis, edges clamped, to the
// byte: a noise picture of odd size, each pass against integer arithmetic.
TEST_F(ScreenPictureTest, PlainBlurIsTheMeanOfThreeTexelsEachWay) {
  constexpr int32_t kWidth = 37, kHeight = 23;
  std::mt19937 random(74);
  std::vector<shadertest::Texel> picture(kWidth * kHeight);
  // Copied 1:1 from the corner of a texture of powers of two, which any device takes.
  ISurface* surface = NewSurface(64, 32);
  ASSERT_NE(surface, nullptr);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      shadertest::Texel& t = picture[y * kWidth + x];
      t = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
           static_cast<uint8_t>(random()), 255};
      std::memcpy(surface->GetPixelAddress(x, y), &t, 4);
    }
  }
  ITexture* texture = engine_->CreateTexture();
  ASSERT_TRUE(texture->CreateFromSurface(surface, false));
  CRenderTarget source;
  CScreenQuad copy;
  ASSERT_TRUE(source.Create(kWidth, kHeight, graphengine::kFormatKindA8R8G8B8, false, 0, engine_));
  ASSERT_TRUE(
      copy.Create(engine_, 0, 0, kWidth, kHeight, 0xFFFFFFFF, kWidth / 64.0f, kHeight / 32.0f));
  ASSERT_TRUE(source.Begin() && engine_->BeginScene());
  EXPECT_TRUE(engine_->SetZEnable(false) && engine_->SetColorOp(0, 1) &&
              engine_->SetTextureFilter(0, 0, false) && texture->SetToStage(0) && copy.Draw());
  ASSERT_TRUE(engine_->EndScene() && source.End());
  CBlurBuffer blur;
  blur.SetShaderManager(manager_.get());
  ASSERT_TRUE(blur.Create(kWidth, kHeight, 3, 0, engine_, false));
  ASSERT_TRUE(engine_->BeginScene());
  ASSERT_TRUE(blur.Apply(engine_, source.renderTexture, kWidth, kHeight));
  ASSERT_TRUE(engine_->EndScene());

  // Each channel's three bytes summed, rounded to the nearest third.
  auto pass = [](const std::vector<shadertest::Texel>& in, bool vertical) {
    std::vector<shadertest::Texel> out(in.size());
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        int b = 0, g = 0, r = 0;
        for (int32_t k = -1; k <= 1; ++k) {
          const shadertest::Texel& t = vertical ? in[std::clamp(y + k, 0, kHeight - 1) * kWidth + x]
                                                : in[y * kWidth + std::clamp(x + k, 0, kWidth - 1)];
          b += t.b, g += t.g, r += t.r;
        }
        out[y * kWidth + x] = {static_cast<uint8_t>((b + 1) / 3), static_cast<uint8_t>((g + 1) / 3),
                               static_cast<uint8_t>((r + 1) / 3), 0};
      }
    }
    return out;
  };
  const std::vector<shadertest::Texel> across = pass(picture, false);
  for (const auto& [target, want] : {std::pair{blur.targetA.renderTexture, across},
                                     std::pair{blur.Result(), pass(across, true)}}) {
    const std::vector<shadertest::Texel> got = ReadBack(target, kWidth, kHeight);
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if ((got[i].b != want[i].b || got[i].g != want[i].g || got[i].r != want[i].r) &&
          wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") of "
                      << (target == blur.Result() ? "B" : "A");
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  texture->Release();
  surface->Release();
}

}  // namespace
