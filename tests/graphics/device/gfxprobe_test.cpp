// The probe scene drawn by the engine on OpenGL against pictures computed on the
// CPU from Direct3D 9's formulas: blend factors, texture-stage operations, point and
// bilinear sampling with texel centres at half-integers, clamp and wrap.
#include "tools/writers/gfxprobe_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"

namespace gfxprobe_test {
namespace {

namespace probe = tools::gfxprobe;
using probe::Bgra;
using probe::PixelRect;

// ---- The CPU reference -------------------------------------------------------------

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

Colour Norm(Bgra c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}
Colour Norm(uint32_t argb) {
  return Norm(probe::FromArgb(argb));
}

float Sat(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

Colour Sat(Colour c) {
  return {Sat(c.r), Sat(c.g), Sat(c.b), Sat(c.a)};
}

Colour Mix(Colour x, Colour y, float t) {  // x * t + y * (1 - t), every channel
  return {x.r * t + y.r * (1 - t), x.g * t + y.g * (1 - t), x.b * t + y.b * (1 - t),
          x.a * t + y.a * (1 - t)};
}

Colour Mul(Colour x, Colour y) {
  return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}

Colour Add(Colour x, Colour y) {
  return Sat({x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a});
}

Colour Scale(Colour x, float f) {
  return {x.r * f, x.g * f, x.b * f, x.a * f};
}

Colour Inverse(Colour x) {
  return {1 - x.r, 1 - x.g, 1 - x.b, 1 - x.a};
}

// SetBlendMode: source factor, destination factor (colour channels only).
Colour Blend(int mode, Colour src, Colour dst) {
  const Colour one{1, 1, 1, 1}, zero{0, 0, 0, 0};
  const Colour srcAlpha{src.a, src.a, src.a, src.a};
  Colour sf = one, df = zero;
  switch (mode) {
    case 0:
      break;
    case 1:
      sf = srcAlpha, df = Inverse(srcAlpha);
      break;
    case 2:
      df = one;
      break;
    case 3:
      sf = srcAlpha, df = one;
      break;
    case 4:
      sf = Inverse(dst), df = one;
      break;
    case 5:
      sf = zero, df = src;
      break;
    case 6:
      sf = zero, df = Inverse(src);
      break;
  }
  Colour out = Add(Mul(src, sf), Mul(dst, df));
  out.a = 1;
  return out;
}

// Stage 0 of SetColorOp / SetAlphaOp, where CURRENT is the diffuse colour.
Colour ColorOp(int mode, Colour tex, Colour diffuse, Colour factor) {
  switch (mode) {
    case 0:
      return diffuse;  // stage 0 disabled: the diffuse colour passes
    case 1:
      return tex;
    case 2:
      return diffuse;
    case 3:
      return factor;
    case 4:
      return Add(factor, diffuse);
    case 5:
      return Mul(tex, diffuse);
    case 6:
      return Mul(tex, factor);
    case 7:
      return Mix(diffuse, tex, diffuse.a);
    default:
      return Scale(diffuse, diffuse.a);
  }
}

float AlphaOp(int mode, Colour tex, Colour diffuse, Colour factor) {
  switch (mode) {
    case 1:
      return tex.a;
    case 2:
      return diffuse.a;
    case 3:
      return factor.a;
    case 4:
      return Sat(factor.a + diffuse.a);
    case 5:
      return diffuse.a;
    case 6:
      return tex.a * diffuse.a;
    case 7:
      return tex.a * factor.a;
    default:
      return factor.a * diffuse.a;
  }
}

using Texels = std::function<Bgra(int32_t, int32_t)>;

int32_t Address(int32_t i, int32_t size, bool clamp) {
  return clamp ? std::clamp(i, 0, size - 1) : ((i % size) + size) % size;
}

Colour SamplePoint(const Texels& texel, int32_t w, int32_t h, float u, float v, bool clamp) {
  const auto i = static_cast<int32_t>(std::floor(u * w));
  const auto j = static_cast<int32_t>(std::floor(v * h));
  return Norm(texel(Address(i, w, clamp), Address(j, h, clamp)));
}

// Texel centres sit at (i + 0.5) / size.
Colour SampleLinear(const Texels& texel, int32_t w, int32_t h, float u, float v, bool clamp) {
  const float s = u * w - 0.5f, t = v * h - 0.5f;
  const auto i = static_cast<int32_t>(std::floor(s)), j = static_cast<int32_t>(std::floor(t));
  const float fs = s - i, ft = t - j;
  const auto at = [&](int32_t x, int32_t y) {
    return Norm(texel(Address(x, w, clamp), Address(y, h, clamp)));
  };
  const Colour top = Mix(at(i + 1, j), at(i, j), fs);
  const Colour bottom = Mix(at(i + 1, j + 1), at(i, j + 1), fs);
  return Mix(bottom, top, ft);
}

// ---- Comparison --------------------------------------------------------------------

// What a pixel should be, and whether it must match exactly.
struct Expected {
  Colour colour;
  bool exact = false;
};
using Reference = std::function<Expected(int32_t, int32_t)>;

int Channel(float v) {
  return static_cast<int>(std::lround(Sat(v) * 255.0f));
}

// Blue, green and red within 1/255 (0 where exact); the first misses are listed.
testing::AssertionResult Matches(const probe::Image& image, const Reference& reference) {
  int misses = 0;
  std::ostringstream listed;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const Expected e = reference(x, y);
      const Bgra got = image.At(x, y);
      const int want[3] = {Channel(e.colour.b), Channel(e.colour.g), Channel(e.colour.r)};
      const int have[3] = {got.b, got.g, got.r};
      const int slack = e.exact ? 0 : 1;
      bool miss = false;
      for (int c = 0; c < 3; ++c) miss |= std::abs(want[c] - have[c]) > slack;
      if (miss && ++misses <= 5) {
        listed << " (" << x << "," << y << "): bgr " << have[0] << " " << have[1] << " " << have[2]
               << " want " << want[0] << " " << want[1] << " " << want[2] << ";";
      }
    }
  }
  if (misses == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << image.name << ": " << misses << " pixels differ:" << listed.str();
}

Expected Exact(Colour c) {
  return {c, true};
}
Expected Near(Colour c) {
  return {c, false};
}

Colour Gradient(int32_t x, int32_t y) {
  return Norm(probe::GradientTexel(x, y));
}
Colour Pattern(int32_t x, int32_t y) {
  return Norm(probe::PatternTexel(x, y));
}
const Colour kBlack{0, 0, 0, 1};

// ---- The scene, drawn once -----------------------------------------------------------

class GfxProbeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!platform::gpu::OpenGLAvailable()) return;
    platform::gpu::SetAdapterFactory(nullptr);  // OpenGL, whatever an earlier suite chose
    result_ = new probe::Result();
    drawn_ = probe::RenderOffscreen(*result_, &error_);
  }
  static void TearDownTestSuite() {
    delete result_;
    result_ = nullptr;
  }

  void SetUp() override {
    if (result_ == nullptr) GTEST_SKIP() << "no OpenGL context can be made here";
    ASSERT_TRUE(drawn_) << error_;
  }

  static const probe::Image* Find(const std::string& name) {
    for (const probe::Image& image : result_->images)
      if (image.name == name) return &image;
    return nullptr;
  }

  static probe::Result* result_;
  static bool drawn_;
  static std::string error_;
};

probe::Result* GfxProbeTest::result_ = nullptr;
bool GfxProbeTest::drawn_ = false;
std::string GfxProbeTest::error_;

TEST_F(GfxProbeTest, EveryPartIsDrawn) {
  std::string skipped;
  for (const std::string& why : result_->skipped) skipped += why + "\n";
  EXPECT_TRUE(result_->skipped.empty()) << skipped;
  for (const char* name : {"blend", "colorops", "alphaops", "filter", "alphatest", "capture",
                           "rendertex", "indexed", "shader"}) {
    EXPECT_NE(Find(name), nullptr) << name;
  }
}

TEST_F(GfxProbeTest, BlendModesOverTheGradient) {
  const probe::Image* image = Find("blend");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    for (int mode = 0; mode < probe::kBlendModeCount; ++mode) {
      for (bool top : {true, false}) {
        if (!probe::BlendQuad(mode, top).Contains(x, y)) continue;
        const Colour src = Norm(top ? probe::kBlendTop : probe::kBlendBottom);
        return mode == 0 ? Exact(Blend(0, src, Gradient(x, y)))
                         : Near(Blend(mode, src, Gradient(x, y)));
      }
    }
    return Exact(Gradient(x, y));
  }));
}

TEST_F(GfxProbeTest, ColourOperationsWithTheTextureFactor) {
  const probe::Image* image = Find("colorops");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    for (int mode = 0; mode < probe::kColorOpCount; ++mode) {
      if (!probe::ColorOpQuad(mode).Contains(x, y)) continue;
      const Colour c =
          ColorOp(mode, Pattern(x, y), Norm(probe::kOpsDiffuse), Norm(probe::kOpsFactor));
      // Selections copy a byte; arithmetic may round either way.
      return mode <= 3 ? Exact(c) : Near(c);
    }
    return Exact(kBlack);
  }));
}

TEST_F(GfxProbeTest, AlphaOperationsSeenThroughAlphaBlending) {
  const probe::Image* image = Find("alphaops");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    for (int mode = probe::kAlphaOpFirst; mode < probe::kAlphaOpCount; ++mode) {
      if (!probe::AlphaOpQuad(mode).Contains(x, y)) continue;
      Colour src = Pattern(x, y);
      src.a = AlphaOp(mode, Pattern(x, y), Norm(probe::kOpsDiffuse), Norm(probe::kOpsFactor));
      return Near(Blend(1, src, Gradient(x, y)));
    }
    return Exact(Gradient(x, y));
  }));
}

TEST_F(GfxProbeTest, PointAndLinearFilteringWithClampAndWrap) {
  const probe::Image* image = Find("filter");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    const probe::FilterPanel p = probe::FilterPanelOf(x / 32);
    const auto coord = [&](int32_t pixel, int32_t edge) {
      const float size = static_cast<float>(p.rect.right - p.rect.left);
      return p.u0 + (p.u1 - p.u0) * (static_cast<float>(pixel - edge) + 0.5f) / size;
    };
    const float u = coord(x, p.rect.left), v = coord(y, p.rect.top);
    return p.linear ? Near(SampleLinear(probe::CheckerTexel, 2, 2, u, v, p.clamp))
                    : Exact(SamplePoint(probe::CheckerTexel, 2, 2, u, v, p.clamp));
  }));
}

TEST_F(GfxProbeTest, AlphaTestKeepsPixelsAtOrAboveTheReference) {
  const probe::Image* image = Find("alphatest");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    const int reference = y < probe::kHeight / 2 ? probe::kAlphaRefTop : probe::kAlphaRefBottom;
    return Exact(probe::PatternTexel(x, y).a >= reference ? Pattern(x, y) : Gradient(x, y));
  }));
}

Colour CaptureAt(int32_t x, int32_t y) {
  Colour c = Norm(probe::kCaptureClear);
  if (probe::kCapturePattern.Contains(x, y)) c = Pattern(x, y);
  if (probe::kCaptureAdd.Contains(x, y)) c = Blend(2, Norm(probe::kBlendTop), c);
  return c;
}

TEST_F(GfxProbeTest, RenderTextureCaptureReadsBackThroughCopyToSurface) {
  const probe::Image* image = Find("capture");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) { return Exact(CaptureAt(x, y)); }));
}

TEST_F(GfxProbeTest, RenderTextureDrawnAsATexture) {
  const probe::Image* image = Find("rendertex");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    const PixelRect near = probe::kRenderTexNear, large = probe::kRenderTexLarge;
    if (near.Contains(x, y)) return Exact(CaptureAt(x - near.left, y - near.top));
    if (large.Contains(x, y)) {
      return Exact(CaptureAt((x - large.left) / 2, (y - large.top) / 2));
    }
    return Exact(Gradient(x, y));
  }));
}

TEST_F(GfxProbeTest, IndexedListThroughAVertexDeclaration) {
  const probe::Image* image = Find("indexed");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    for (int q = 0; q < probe::kIndexedQuadCount; ++q) {
      if (probe::IndexedQuad(q).Contains(x, y)) return Exact(Norm(probe::IndexedColour(q)));
    }
    return Exact(kBlack);
  }));
}

TEST_F(GfxProbeTest, ShaderPairWithItsConstants) {
  const probe::Image* image = Find("shader");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Matches(*image, [](int32_t x, int32_t y) {
    for (int q = 0; q < probe::kShaderQuadCount; ++q) {
      const probe::ShaderQuad s = probe::ShaderQuadOf(q);
      if (!s.rect.Contains(x, y)) continue;
      const Colour scale{s.scale[0], s.scale[1], s.scale[2], s.scale[3]};
      const Colour tint{s.tint[0], s.tint[1], s.tint[2], s.tint[3]};
      const Colour offset{s.offset[0], s.offset[1], s.offset[2], s.offset[3]};
      const Colour vertex = Mul(Norm(s.diffuse), scale);
      return Near(Sat({vertex.r * tint.r + offset.r, vertex.g * tint.g + offset.g,
                       vertex.b * tint.b + offset.b, 1}));
    }
    return Exact(kBlack);
  }));
}

// The reference itself, where a wrong formula would go unnoticed by the scene's
// values: texel centres, wrap across the edge, and the factors of each blend mode.
TEST(GfxProbeReferenceTest, SamplingAndBlendFormulas) {
  const Texels ramp = [](int32_t x, int32_t) {
    return Bgra{0, 0, static_cast<uint8_t>(x * 255), 255};
  };
  // At a texel centre linear filtering is that texel alone.
  EXPECT_FLOAT_EQ(SampleLinear(ramp, 2, 1, 0.25f, 0.5f, true).r, 0.0f);
  EXPECT_FLOAT_EQ(SampleLinear(ramp, 2, 1, 0.5f, 0.5f, true).r, 0.5f);
  // Left of the first centre: clamp holds the edge, wrap reaches the far texel.
  EXPECT_FLOAT_EQ(SampleLinear(ramp, 2, 1, 0.0f, 0.5f, true).r, 0.0f);
  EXPECT_FLOAT_EQ(SampleLinear(ramp, 2, 1, 0.0f, 0.5f, false).r, 0.5f);
  EXPECT_FLOAT_EQ(SamplePoint(ramp, 2, 1, -0.25f, 0.5f, false).r, 1.0f);
  EXPECT_FLOAT_EQ(SamplePoint(ramp, 2, 1, -0.25f, 0.5f, true).r, 0.0f);

  const Colour src{1.0f, 0.5f, 0.0f, 0.25f}, dst{0.5f, 0.5f, 1.0f, 1.0f};
  const struct {
    int mode;
    float r, g, b;
  } cases[] = {
      {0, 1.0f, 0.5f, 0.0f},    {1, 0.625f, 0.5f, 0.75f}, {2, 1.0f, 1.0f, 1.0f},
      {3, 0.75f, 0.625f, 1.0f}, {4, 1.0f, 0.75f, 1.0f},   {5, 0.5f, 0.25f, 0.0f},
      {6, 0.0f, 0.25f, 1.0f},
  };
  for (const auto& c : cases) {
    const Colour out = Blend(c.mode, src, dst);
    EXPECT_FLOAT_EQ(out.r, c.r) << c.mode;
    EXPECT_FLOAT_EQ(out.g, c.g) << c.mode;
    EXPECT_FLOAT_EQ(out.b, c.b) << c.mode;
  }
}

}  // namespace
}  // namespace gfxprobe_test
