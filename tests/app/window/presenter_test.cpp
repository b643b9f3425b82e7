#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/message_texts.h"
#include "app/presenter.h"
#include "platform/clock.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/shader/shader_compiler.h"
#include "platform/window/window.h"
#include "tests/app/window/fake_window_owner.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace presenter_test {
namespace {

namespace wm = platform::wm;
using trov0::FramePoint;
using trov0::FrameSize;

// ---- the rules -------------------------------------------------------------

// Every side of the target against the view's: larger, equal, smaller, and where
// the aspect lets the width or the height decide.
TEST(PresentRulesTest, TheViewIsScaledUpOrDownKeepingItsAspectAndCentred) {
  const struct {
    FrameSize target, scaled;
    FramePoint offset;
  } cases[] = {
      {{1000, 750}, {1000, 750}, {0, 0}},  // larger, same aspect
      {{1920, 1080}, {1440, 1080}, {240, 0}},
      {{900, 1000}, {900, 675}, {0, 162}},
      {{800, 600}, {800, 600}, {0, 0}},   // equal
      {{800, 700}, {800, 600}, {0, 50}},  // larger in one side, equal in the other
      {{1000, 600}, {800, 600}, {100, 0}},
      {{1000, 500}, {666, 500}, {167, 0}},  // larger in one side, smaller in the other
      {{700, 1000}, {700, 525}, {0, 237}},
      {{800, 500}, {666, 500}, {67, 0}},  // smaller in one side, equal in the other
      {{700, 600}, {700, 525}, {0, 37}},
      {{640, 480}, {640, 480}, {0, 0}},  // smaller, same aspect
      {{607, 455}, {607, 455}, {0, 0}},
      {{600, 500}, {600, 450}, {0, 25}},
      {{300, 100}, {133, 100}, {83, 0}},
      {{1, 1}, {1, 1}, {0, 0}},  // a side rounding to nothing keeps a pixel
      {{2000, 1}, {1, 1}, {999, 0}},
      {{1, 2000}, {1, 1}, {0, 999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target.width << "x" << c.target.height);
    const FrameSize scaled = trov0::ScaledFrameSize({800, 600}, c.target);
    EXPECT_EQ(scaled, c.scaled);
    EXPECT_EQ(trov0::FrameOffset(c.target, scaled, false), c.offset);
    EXPECT_EQ(trov0::FrameOffset(c.target, scaled, true), (FramePoint{0, 0}));
    const trov0::ViewPlacement p = trov0::PlaceView({800, 600}, c.target, false);
    EXPECT_EQ(p.scaled, c.scaled);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(trov0::DrawnFrameSize(p), c.scaled);
    EXPECT_EQ(trov0::DrawnFrameSize(trov0::PlaceView({800, 600}, c.target, true)),
              (FrameSize{800, 600}));
  }
  // Nothing to scale to, or nothing to scale.
  for (const FrameSize target : {FrameSize{0, 0}, FrameSize{0, 600}, FrameSize{-5, 300}}) {
    EXPECT_EQ(trov0::ScaledFrameSize({800, 600}, target), (FrameSize{800, 600}));
  }
  EXPECT_EQ(trov0::ScaledFrameSize({0, 600}, {640, 480}), (FrameSize{0, 600}));
}

// Against the plain rule, for views and targets of any shape: the frame lies inside
// the target, fills it in one side, keeps the view's aspect to the pixel a side
// rounds to, and no larger frame of that aspect would fit.
TEST(PresentRulesTest, TheScaledFrameIsTheLargestOfTheViewsAspectInsideTheTarget) {
  uint32_t seed = 12345;
  const auto next = [&seed](int32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(limit)) + 1;
  };
  for (int i = 0; i < 20000; ++i) {
    const FrameSize view{next(i % 2 ? 64 : 4096), next(i % 3 ? 64 : 4096)};
    const FrameSize target{next(i % 5 ? 8192 : 16), next(i % 7 ? 8192 : 16)};
    const FrameSize s = trov0::ScaledFrameSize(view, target);
    SCOPED_TRACE(testing::Message() << view.width << "x" << view.height << " in " << target.width
                                    << "x" << target.height << ": " << s.width << "x" << s.height);
    ASSERT_GE(s.width, 1);
    ASSERT_GE(s.height, 1);
    ASSERT_LE(s.width, target.width);
    ASSERT_LE(s.height, target.height);
    ASSERT_TRUE(s.width == target.width || s.height == target.height);
    // The full width when the height it takes fits, else the full height; the other
    // side rounded down, at least a pixel.
    const int64_t fullWidthHeight = int64_t{view.height} * target.width / view.width;
    if (fullWidthHeight <= target.height) {
      ASSERT_EQ(s.width, target.width);
      ASSERT_EQ(s.height, std::max<int64_t>(fullWidthHeight, 1));
    } else {
      ASSERT_EQ(s.height, target.height);
      ASSERT_EQ(s.width, std::max<int64_t>(int64_t{view.width} * target.height / view.height, 1));
    }
    // The view's aspect, to the pixel a side rounds to.
    if (s.width > 1 && s.height > 1) {
      ASSERT_LT(std::abs(int64_t{s.width} * view.height - int64_t{s.height} * view.width),
                std::max(view.width, view.height));
    }
    const FramePoint o = trov0::FrameOffset(target, s, false);
    ASSERT_EQ(o.x, (target.width - s.width) / 2);
    ASSERT_EQ(o.y, (target.height - s.height) / 2);
  }
}

TEST(PresentRulesTest, TheQuadCoversTheUsedPartOfThePowerOfTwoTexture) {
  const FrameSize texture = trov0::UpdateTextureSize({800, 600});
  EXPECT_EQ(texture, (FrameSize{1024, 1024}));
  const auto quad = trov0::FrameQuad({240, 0}, {1440, 1080}, {800, 600}, texture);
  const float u = 0.78125f;
  const float v = 0.5859375f;
  const struct {
    float x, y, u, v;
  } want[] = {{239.5f, 1079.5f, 0, v},
              {239.5f, -0.5f, 0, 0},
              {1679.5f, 1079.5f, u, v},
              {1679.5f, -0.5f, u, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quad[i].x, want[i].x);
    EXPECT_EQ(quad[i].y, want[i].y);
    EXPECT_EQ(quad[i].z, 0.5f);
    EXPECT_EQ(quad[i].rhw, 1.0f);
    EXPECT_EQ(quad[i].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(quad[i].u, want[i].u);
    EXPECT_EQ(quad[i].v, want[i].v);
  }
}

TEST(PresentRulesTest, TheDeviceIsChosenOnlyWhenSomethingAsksForIt) {
  const FrameSize view{800, 600};
  const struct {
    const char* name;
    trov0::PresentConditions c;
    bool device, renderTexture;
  } cases[] = {
      {"client equals the view", {false, view, view, false, false, 0}, false, false},
      {"client smaller", {false, view, {640, 480}, false, false, 0}, true, false},
      {"smaller in one side", {false, view, {800, 500}, false, false, 0}, true, false},
      {"larger in one side", {false, view, {1000, 600}, false, false, 0}, true, false},
      {"client larger", {false, view, {1000, 750}, false, false, 0}, true, false},
      {"larger without offset", {false, view, {1000, 750}, true, false, 0}, false, false},
      {"smaller without offset", {false, view, {640, 480}, true, false, 0}, false, false},
      {"a client of no area", {false, view, {0, 0}, false, false, 0}, false, false},
      {"a device exists", {true, view, view, false, false, 0}, true, false},
      {"a plug-in draws", {false, view, view, false, true, 0}, true, false},
      {"vsync", {false, view, view, false, false, 1}, true, false},
      {"plug-in scaled", {true, view, {1000, 750}, false, true, 0}, true, true},
      {"plug-in scaled down", {true, view, {640, 480}, false, true, 0}, true, true},
      {"plug-in at the view's size", {true, view, view, false, true, 0}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trov0::WantsDevicePresentation(c.c), c.device) << c.name;
    EXPECT_EQ(trov0::WantsRenderTexture(c.c), c.renderTexture) << c.name;
  }
  EXPECT_EQ(trov0::EffectiveFilter(1, false), 0);
  EXPECT_EQ(trov0::EffectiveFilter(1, true), 1);
  EXPECT_EQ(trov0::EffectiveFilter(0, true), 0);
}

TEST(PresentRulesTest, FilterConstantsAndTheCompiledShader) {
  const trov0::FilterConstants c = trov0::MakeFilterConstants({800, 600}, {1024, 1024});
  const float* r = c.registers.data();
  EXPECT_EQ(r[0], 1024.0f);
  EXPECT_EQ(r[1], 1024.0f);
  EXPECT_EQ(r[4], 799.0f / 1024.0f);
  EXPECT_EQ(r[5], 599.0f / 1024.0f);
  EXPECT_EQ(r[2 * 4 + 0], -1.0f / 1024.0f);  // c2: i = -1, j = -1
  EXPECT_EQ(r[2 * 4 + 1], -1.0f / 1024.0f);
  EXPECT_EQ(r[9 * 4 + 0], 2.0f / 1024.0f);  // c9: i = 2, j = 0
  EXPECT_EQ(r[9 * 4 + 1], 0.0f);
  EXPECT_EQ(r[17 * 4 + 0], 2.0f / 1024.0f);  // c17: i = 2, j = 2
  EXPECT_EQ(r[17 * 4 + 1], 2.0f / 1024.0f);

  const std::vector<uint8_t>& code = trov0::FilterShaderCode();
  ASSERT_FALSE(code.empty());
  platform::CompiledShader shader;
  ASSERT_TRUE(platform::ReadShaderContainer(code.data(), code.size(), shader));
  EXPECT_EQ(shader.stage, platform::ShaderStage::kPixel);
  EXPECT_EQ(shader.shaderModel, 3);
  EXPECT_EQ(shader.constantRegisters, 18u);
  ASSERT_EQ(shader.samplers.size(), 1u);
  EXPECT_EQ(shader.samplers[0].samplerRegister, 0u);
}

TEST(PresentRulesTest, ClientAndViewPointsWithAndWithoutThePresenter) {
  trov0::ViewPlacement plain;
  plain.surface = {800, 600};
  trov0::ViewPlacement placed;
  placed.placed = true;
  placed.surface = {800, 600};
  placed.target = {1920, 1080};
  placed.scaled = {1440, 1080};
  placed.offset = {240, 0};
  trov0::ViewPlacement unshifted = placed;
  unshifted.noOffset = true;
  // Smaller than the view: the window a 640 x 480 screen leaves, and a client whose
  // height decides, with bars above and below.
  const trov0::ViewPlacement smaller = trov0::PlaceView({800, 600}, {607, 455}, false);
  const trov0::ViewPlacement barred = trov0::PlaceView({800, 600}, {700, 600}, false);
  const struct {
    const char* name;
    const trov0::ViewPlacement& p;
    int32_t x, y, viewX, viewY;
    bool inside;
  } toView[] = {
      {"plain", plain, 10, 20, 10, 20, true},
      {"plain outside", plain, 800, 20, 800, 20, false},
      {"placed origin", placed, 240, 0, 0, 0, true},
      {"placed middle", placed, 960, 540, 400, 300, true},
      {"placed last", placed, 1679, 1079, 799, 599, true},
      {"left of the frame", placed, 239, 10, 0, 5, false},
      {"right of the frame", placed, 1680, 10, 800, 5, false},
      {"no offset", unshifted, 10, 20, 10, 20, true},
      {"smaller origin", smaller, 0, 0, 0, 0, true},
      {"smaller last", smaller, 606, 454, 798, 598, true},
      {"smaller past the right", smaller, 607, 454, 800, 598, false},
      {"barred above the frame", barred, 350, 36, 400, -1, false},
      {"barred first row", barred, 0, 37, 0, 0, true},
      {"barred last", barred, 699, 561, 798, 598, true},
      {"barred below the frame", barred, 0, 562, 0, 600, false},
  };
  for (const auto& c : toView) {
    int32_t vx = -7, vy = -7;
    EXPECT_EQ(trov0::ClientToViewPoint(c.p, c.x, c.y, vx, vy), c.inside) << c.name;
    EXPECT_EQ(vx, c.viewX) << c.name;
    EXPECT_EQ(vy, c.viewY) << c.name;
  }
  int32_t x = 0, y = 0;
  EXPECT_TRUE(trov0::ViewToClientPoint(placed, 400, 300, x, y));
  EXPECT_EQ(x, 960);
  EXPECT_EQ(y, 540);
  EXPECT_TRUE(trov0::ViewToClientPoint(plain, 5, 6, x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_FALSE(trov0::ViewToClientPoint(placed, 1000, 0, x, y));  // past the client
  // Every view point of the frame shown smaller lands inside it, on the client pixel
  // that covers it: back from there is a point of that pixel's span of the view.
  for (const trov0::ViewPlacement& p : {smaller, barred}) {
    for (int32_t vy = 0; vy < 600; vy += 7) {
      for (int32_t vx = 0; vx < 800; vx += 7) {
        ASSERT_TRUE(trov0::ViewToClientPoint(p, vx, vy, x, y)) << vx << "," << vy;
        int32_t bx = -1, by = -1;
        ASSERT_TRUE(trov0::ClientToViewPoint(p, x, y, bx, by)) << vx << "," << vy;
        ASSERT_LE(bx, vx);
        ASSERT_LE(by, vy);
        ASSERT_LT(int64_t{vx - bx - 1} * p.scaled.width, 800) << vx << "," << vy;
        ASSERT_LT(int64_t{vy - by - 1} * p.scaled.height, 600) << vx << "," << vy;
      }
    }
  }
}

// ---- the window ------------------------------------------------------------

using windowtest::FakeOwner;

using testsupport::Picture;
using testsupport::ReadPng;

class PresentWindowTest : public testsupport::GameFolderTest {
 protected:
  static constexpr int32_t kView = 64;  // 64 x 32: powers of two, so no texture padding
  static constexpr int32_t kViewHeight = 32;

  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    platform::gpu::SetAdapterFactory(nullptr);
    dump_ = game_.path() / "frame.png";
    setenv(trov0::kFrameDumpVariable, dump_.c_str(), 1);
    window_.SetOwner(&owner_);
  }

  void TearDown() override {
    unsetenv(trov0::kFrameDumpVariable);
    window_.DestroyWindow();
    platform::ResetHeadlessWindows();
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  void Open(int32_t viewWidth, int32_t viewHeight) {
    ASSERT_TRUE(window_.Create(false, nullptr, viewWidth, viewHeight, "SaveData\\", "t"));
    ASSERT_TRUE(window_.CreateMainSurface(viewWidth, viewHeight));
    ASSERT_TRUE(window_.PumpMessages());
  }

  // Blue, green and red vary over the picture; no two neighbours are equal.
  void FillPattern() {
    trov0::CMainSurface* s = window_.GetMainSurface();
    for (int32_t y = 0; y < s->GetHeight(); ++y) {
      for (int32_t x = 0; x < s->GetWidth(); ++x) {
        uint8_t* p = s->GetPixelAddress(x, y);
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 8);
        p[2] = static_cast<uint8_t>((x * 37 + y * 11) & 0xFF);
        p[3] = 0xFF;
      }
    }
  }

  int SurfaceChannel(int32_t x, int32_t y, int c) {
    return window_.GetMainSurface()->GetPixelAddress(x, y)[c];
  }

  platform::VirtualClock clock_{1000};
  FakeOwner owner_;
  trov0::CMainWindow window_;
  std::filesystem::path dump_;
};

TEST_F(PresentWindowTest, ADragSetsTheOtherSideOnceWithoutDrift) {
  Open(640, 360);
  windowtest::ResizeClient(window_, 1000, 562);
  EXPECT_EQ(window_.GetClientWidth(), 1000);
  EXPECT_EQ(window_.GetClientHeight(), 562);
  const struct {
    int32_t width, height, wantWidth, wantHeight;
  } drags[] = {
      {800, 562, 800, 450},    // the right edge 200 px inward
      {800, 600, 1066, 600},   // the bottom edge down
      {1066, 600, 1066, 600},  // the window's own answer changes nothing
      {700, 600, 700, 393},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(testing::Message() << d.width << "x" << d.height);
    windowtest::ResizeClient(window_, d.width, d.height);
    EXPECT_EQ(window_.GetClientWidth(), d.wantWidth);
    EXPECT_EQ(window_.GetClientHeight(), d.wantHeight);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(platform::GetClientSize(window_.GetNativeWindow(), w, h));
    EXPECT_EQ(w, d.wantWidth);
    EXPECT_EQ(h, d.wantHeight);
  }
}

TEST_F(PresentWindowTest, EveryExposeAndSizeChangeShowsTheFrameAgain) {
  Open(kView, kViewHeight);
  FillPattern();
  trov0::CMainSurface* surface = window_.GetMainSurface();
  const int before = surface->PresentCount();
  std::filesystem::remove(dump_);
  platform::InjectWindowMessage({window_.GetNativeWindow(), wm::kPaint, 0, 0});
  window_.PumpMessages();
  EXPECT_EQ(surface->PresentCount(), before + 1);
  EXPECT_TRUE(std::filesystem::exists(dump_));

  // While switching the window is only painted black.
  surface->SetSwitching(true);
  platform::InjectWindowMessage({window_.GetNativeWindow(), wm::kPaint, 0, 0});
  window_.PumpMessages();
  EXPECT_EQ(surface->PresentCount(), before + 1);
  EXPECT_TRUE(surface->Present());
  surface->SetSwitching(false);

  std::filesystem::remove(dump_);
  windowtest::ResizeClient(window_, kView * 2, kViewHeight * 2);
  EXPECT_EQ(surface->PresentCount(), before + 2);
  EXPECT_TRUE(std::filesystem::exists(dump_));
}

TEST_F(PresentWindowTest, ThePlainFrameIsTheSurfaceAndTheScaledFrameTheSurfaceScaled) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
  Open(kView, kViewHeight);
  FillPattern();
  trov0::CMainSurface* surface = window_.GetMainSurface();

  // The client equals the view: copied, no engine made.
  ASSERT_TRUE(surface->Present());
  EXPECT_EQ(surface->GetGraphEngine(), nullptr);
  Picture plain;
  ASSERT_TRUE(ReadPng(dump_, plain));
  ASSERT_EQ(plain.width, kView);
  ASSERT_EQ(plain.height, kViewHeight);
  for (int32_t y = 0; y < kViewHeight; ++y)
    for (int32_t x = 0; x < kView; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(plain.Channel(x, y, c), SurfaceChannel(x, y, c));
  int32_t vx = 0, vy = 0;
  EXPECT_TRUE(window_.ClientToView(10, 5, &vx, &vy));
  EXPECT_EQ(vx, 10);

  // Three times larger: drawn through the device, linear filtering.
  windowtest::ResizeClient(window_, kView * 3, kViewHeight * 3);
  ASSERT_NE(surface->GetGraphEngine(), nullptr);
  ASSERT_TRUE(surface->GetGraphEngine()->HasDevice());
  ASSERT_TRUE(surface->GetPresenter().IsScaling());
  Picture scaled;
  ASSERT_TRUE(ReadPng(dump_, scaled));
  ASSERT_EQ(scaled.width, kView * 3);
  ASSERT_EQ(scaled.height, kViewHeight * 3);
  for (int32_t y = 0; y < scaled.height; ++y) {
    for (int32_t x = 0; x < scaled.width; ++x) {
      // Pixel centre in texel units; texel k's centre is k + 0.5.
      const double sx = std::clamp((x + 0.5) / 3.0 - 0.5, 0.0, kView - 1.0);
      const double sy = std::clamp((y + 0.5) / 3.0 - 0.5, 0.0, kViewHeight - 1.0);
      const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
      const int32_t x1 = std::min(x0 + 1, kView - 1), y1 = std::min(y0 + 1, kViewHeight - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c) {
        const double want =
            (1 - fy) * ((1 - fx) * SurfaceChannel(x0, y0, c) + fx * SurfaceChannel(x1, y0, c)) +
            fy * ((1 - fx) * SurfaceChannel(x0, y1, c) + fx * SurfaceChannel(x1, y1, c));
        const bool centre = x % 3 == 1 && y % 3 == 1;
        ASSERT_NEAR(scaled.Channel(x, y, c), want, centre ? 0.0 : 2.0)
            << x << "," << y << " channel " << c;
      }
    }
  }
  EXPECT_TRUE(window_.ClientToView(100, 50, &vx, &vy));
  EXPECT_EQ(vx, 33);
  EXPECT_EQ(vy, 16);
  int32_t cx = 0, cy = 0;
  EXPECT_TRUE(window_.ViewToClient(33, 16, &cx, &cy));
  EXPECT_EQ(cx, 99);
  EXPECT_EQ(cy, 48);

  // Filter 1: with shader model 3.0 the 16-tap shader, exact on texel centres.
  window_.GetWindowSetting().presentFilter = 1;
  ASSERT_TRUE(surface->Present());
  const bool shader = surface->GetGraphEngine()->SupportsShaderModel3();
  EXPECT_EQ(surface->GetPresenter().HasShader(), shader);
  Picture filtered;
  ASSERT_TRUE(ReadPng(dump_, filtered));
  EXPECT_TRUE(TakeMessages().empty());
  if (!shader) return;
  // Cubic convolution (a = -1) over the 4 x 4 texels around the pixel centre, taps
  // clamped to the picture.
  auto weights = [](double f, double w[4]) {
    const double g = 1 - f;
    w[0] = -f * g * g;
    w[1] = f * f * f - 2 * f * f + 1;
    w[2] = -f * (g * g - g - 1);
    w[3] = -g * f * f;
  };
  for (int32_t y = 0; y < filtered.height; ++y) {
    for (int32_t x = 0; x < filtered.width; ++x) {
      const double px = (x + 0.5) / 3.0 - 0.5, py = (y + 0.5) / 3.0 - 0.5;
      const int32_t kx = static_cast<int32_t>(std::floor(px));
      const int32_t ky = static_cast<int32_t>(std::floor(py));
      double wx[4], wy[4];
      weights(px - kx, wx);
      weights(py - ky, wy);
      for (int c = 0; c < 3; ++c) {
        double want = 0;
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 4; ++i) {
            const int32_t tx = std::clamp(kx - 1 + i, 0, kView - 1);
            const int32_t ty = std::clamp(ky - 1 + j, 0, kViewHeight - 1);
            want += wy[j] * wx[i] * SurfaceChannel(tx, ty, c);
          }
        }
        const bool centre = x % 3 == 1 && y % 3 == 1;
        ASSERT_NEAR(filtered.Channel(x, y, c), std::clamp(want, 0.0, 255.0), centre ? 0.0 : 2.0)
            << x << "," << y << " channel " << c;
      }
    }
  }
}

// Where the frame lies in a client area: the view's aspect, as large as fits,
// centred; the full width when the height it takes (rounded down) fits (reckoned
// here, not by the code under test).
struct Drawn {
  int32_t x, y, width, height;
};
Drawn FitInClient(int32_t viewWidth, int32_t viewHeight, int32_t clientWidth,
                  int32_t clientHeight) {
  Drawn d{};
  d.width = clientWidth;
  d.height = static_cast<int32_t>(int64_t{viewHeight} * clientWidth / viewWidth);
  if (d.height > clientHeight) {
    d.height = clientHeight;
    d.width = static_cast<int32_t>(int64_t{viewWidth} * clientHeight / viewHeight);
  }
  d.x = (clientWidth - d.width) / 2;
  d.y = (clientHeight - d.height) / 2;
  return d;
}

// A view larger than the screen: the window that fits it shows the whole frame
// scaled down through the device, black around it, and the pointer reaches every
// part of the view. Before, the frame stayed at its own size at the top-left, its
// right and bottom off the client area.
class LargeViewTest : public PresentWindowTest {
 protected:
  // Smooth ramps across the whole view (each frame its own), so a frame scaled
  // down is checked to the level, and a frame cut at an edge is seen there.
  void FillGradient(int frame) {
    trov0::CMainSurface* s = window_.GetMainSurface();
    const int32_t w = s->GetWidth(), h = s->GetHeight();
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = s->GetPixelAddress(x, y);
        p[0] = static_cast<uint8_t>(20 + x * 200 / (w - 1));
        p[1] = static_cast<uint8_t>(20 + y * 200 / (h - 1));
        p[2] = static_cast<uint8_t>(frame * 50 + (w - 1 - x + y) * 200 / (w + h - 2));
        p[3] = 0xFF;
      }
    }
  }

  // The picture shown (the dump) against the surface: black outside the frame's
  // place, the frame scaled linearly inside it; view points clicked where it shows
  // them.
  void ExpectShownWhole(int32_t viewWidth, int32_t viewHeight, int32_t clientWidth,
                        int32_t clientHeight) {
    const Drawn d = FitInClient(viewWidth, viewHeight, clientWidth, clientHeight);
    ASSERT_TRUE(d.width < viewWidth && d.height < viewHeight);
    Picture shown;
    ASSERT_TRUE(ReadPng(dump_, shown));
    ASSERT_EQ(shown.width, clientWidth);
    ASSERT_EQ(shown.height, clientHeight);
    const double kx = static_cast<double>(viewWidth) / d.width;
    const double ky = static_cast<double>(viewHeight) / d.height;
    for (int32_t y = 0; y < shown.height; ++y) {
      // Every pixel near an edge of the frame, and a sample of the rest.
      const bool rowNearEdge = std::abs(y - d.y) < 2 || std::abs(y - d.y - d.height) < 2;
      for (int32_t x = 0; x < shown.width; ++x) {
        const bool nearEdge =
            rowNearEdge || std::abs(x - d.x) < 2 || std::abs(x - d.x - d.width) < 2;
        if (!nearEdge && (x % 5 != 0 || y % 5 != 0)) continue;
        const bool inside = x >= d.x && y >= d.y && x < d.x + d.width && y < d.y + d.height;
        if (!inside) {
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(shown.Channel(x, y, c), 0) << x << "," << y << " channel " << c;
          continue;
        }
        const double sx = std::clamp((x - d.x + 0.5) * kx - 0.5, 0.0, viewWidth - 1.0);
        const double sy = std::clamp((y - d.y + 0.5) * ky - 0.5, 0.0, viewHeight - 1.0);
        const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
        const int32_t x1 = std::min(x0 + 1, viewWidth - 1);
        const int32_t y1 = std::min(y0 + 1, viewHeight - 1);
        const double fx = sx - x0, fy = sy - y0;
        for (int c = 0; c < 3; ++c) {
          const double want =
              (1 - fy) * ((1 - fx) * SurfaceChannel(x0, y0, c) + fx * SurfaceChannel(x1, y0, c)) +
              fy * ((1 - fx) * SurfaceChannel(x0, y1, c) + fx * SurfaceChannel(x1, y1, c));
          ASSERT_NEAR(shown.Channel(x, y, c), want, 2.0) << x << "," << y << " channel " << c;
        }
      }
    }
    // The frame's corners and middle reach the view's; past its edges nothing.
    const auto viewX = [&](int32_t dx) {
      return static_cast<int32_t>(int64_t{dx} * viewWidth / d.width);
    };
    const auto viewY = [&](int32_t dy) {
      return static_cast<int32_t>(int64_t{dy} * viewHeight / d.height);
    };
    const struct {
      int32_t x, y;
      bool inside;
    } points[] = {
        {d.x, d.y, true},
        {d.x + d.width - 1, d.y + d.height - 1, true},
        {d.x + d.width / 2, d.y + d.height / 3, true},
        {d.x + d.width, d.y, false},
        {d.x, d.y + d.height, false},
        {d.x - 1, d.y - 1, false},
    };
    for (const auto& p : points) {
      int32_t vx = -7, vy = -7;
      EXPECT_EQ(window_.ClientToView(p.x, p.y, &vx, &vy), p.inside) << p.x << "," << p.y;
      EXPECT_EQ(vx, viewX(p.x - d.x)) << p.x << "," << p.y;
      EXPECT_EQ(vy, viewY(p.y - d.y)) << p.x << "," << p.y;
    }
    int32_t cx = -1, cy = -1;
    EXPECT_TRUE(window_.ViewToClient(viewWidth - 1, viewHeight - 1, &cx, &cy));
    EXPECT_EQ(cx, d.x + static_cast<int32_t>(int64_t{d.width} * (viewWidth - 1) / viewWidth));
    EXPECT_EQ(cy, d.y + static_cast<int32_t>(int64_t{d.height} * (viewHeight - 1) / viewHeight));
  }

  void ShowsTheWholeView(int32_t viewWidth, int32_t viewHeight) {
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
    Open(viewWidth, viewHeight);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{messages::app::kWindowDoesNotFitText}));
    trov0::CMainSurface* surface = window_.GetMainSurface();
    // Twice: a frame drawn again keeps its place.
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      FillGradient(frame);
      ASSERT_TRUE(surface->PresentFrame());
      ASSERT_NE(surface->GetGraphEngine(), nullptr);
      ASSERT_TRUE(surface->GetGraphEngine()->HasDevice());
      ASSERT_TRUE(surface->GetPresenter().IsScaling());
      ExpectShownWhole(viewWidth, viewHeight, window_.GetClientWidth(), window_.GetClientHeight());
    }
    EXPECT_TRUE(TakeMessages().empty());
  }
};

TEST_F(LargeViewTest, AWideViewIsShownWholeScaledDown) {
  ShowsTheWholeView(2400, 1200);
}

TEST_F(LargeViewTest, ATallViewIsShownWholeScaledDown) {
  ShowsTheWholeView(1200, 1600);
}

// A view that is no power of two sits in a larger texture: linear filtering at the
// frame's right and bottom edge reaches the texels past the picture, which must
// repeat the edge rather than darken it, frame after frame.
TEST_F(PresentWindowTest, AScaledFrameOfAnyViewSizeKeepsItsEdgeColour) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
  constexpr int32_t kWidth = 100;
  constexpr int32_t kHeight = 60;
  constexpr int32_t kScale = 3;
  Open(kWidth, kHeight);
  trov0::CMainSurface* surface = window_.GetMainSurface();
  windowtest::ResizeClient(window_, kWidth * kScale, kHeight * kScale);
  ASSERT_TRUE(surface->GetPresenter().IsScaling());
  for (int frame = 0; frame < 2; ++frame) {  // each edge colour new in its frame
    SCOPED_TRACE(frame);
    FillPattern();
    for (int32_t y = 0; y < kHeight; ++y) surface->GetPixelAddress(kWidth - 1, y)[frame] = 0xF0;
    for (int32_t x = 0; x < kWidth; ++x) surface->GetPixelAddress(x, kHeight - 1)[2] = 0xE0;
    ASSERT_TRUE(surface->Present());
    Picture scaled;
    ASSERT_TRUE(ReadPng(dump_, scaled));
    ASSERT_EQ(scaled.width, kWidth * kScale);
    ASSERT_EQ(scaled.height, kHeight * kScale);
    // The last frame pixel's centre lies a third of a texel past the last texel's.
    auto expect = [&](int32_t x, int32_t y) {
      const double sx = std::clamp((x + 0.5) / kScale - 0.5, 0.0, kWidth - 1.0);
      const double sy = std::clamp((y + 0.5) / kScale - 0.5, 0.0, kHeight - 1.0);
      const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
      const int32_t x1 = std::min(x0 + 1, kWidth - 1), y1 = std::min(y0 + 1, kHeight - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c) {
        const double want =
            (1 - fy) * ((1 - fx) * SurfaceChannel(x0, y0, c) + fx * SurfaceChannel(x1, y0, c)) +
            fy * ((1 - fx) * SurfaceChannel(x0, y1, c) + fx * SurfaceChannel(x1, y1, c));
        ASSERT_NEAR(scaled.Channel(x, y, c), want, 2.0) << x << "," << y << " channel " << c;
      }
    };
    for (int32_t y = 0; y < scaled.height; ++y) {
      for (int32_t x = scaled.width - kScale; x < scaled.width; ++x) expect(x, y);
    }
    for (int32_t y = scaled.height - kScale; y < scaled.height; ++y) {
      for (int32_t x = 0; x < scaled.width; ++x) expect(x, y);
    }
    // The corner pixel is the surface's corner colour itself.
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(scaled.Channel(scaled.width - 1, scaled.height - 1, c),
                SurfaceChannel(kWidth - 1, kHeight - 1, c));
    }
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace presenter_test
