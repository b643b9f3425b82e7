#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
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

TEST(PresentRulesTest, TheViewIsEnlargedKeepingItsAspectAndCentredNeverShrunk) {
  const struct {
    FrameSize target, scaled;
    FramePoint offset;
  } cases[] = {
      {{1000, 750}, {1000, 750}, {0, 0}},  {{1920, 1080}, {1440, 1080}, {240, 0}},
      {{1000, 500}, {800, 600}, {100, 0}}, {{800, 600}, {800, 600}, {0, 0}},
      {{900, 1000}, {900, 675}, {0, 162}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target.width << "x" << c.target.height);
    const FrameSize scaled = trov0::ScaledFrameSize({800, 600}, c.target);
    EXPECT_EQ(scaled, c.scaled);
    EXPECT_EQ(trov0::FrameOffset(c.target, scaled, false), c.offset);
    EXPECT_EQ(trov0::FrameOffset(c.target, scaled, true), (FramePoint{0, 0}));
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
      {"client smaller", {false, view, {640, 480}, false, false, 0}, false, false},
      {"client larger", {false, view, {1000, 750}, false, false, 0}, true, false},
      {"larger without offset", {false, view, {1000, 750}, true, false, 0}, false, false},
      {"a device exists", {true, view, view, false, false, 0}, true, false},
      {"a plug-in draws", {false, view, view, false, true, 0}, true, false},
      {"vsync", {false, view, view, false, false, 1}, true, false},
      {"plug-in scaled", {true, view, {1000, 750}, false, true, 0}, true, true},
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

  // A drag the platform reports only as the size it ended at.
  void DragTo(int32_t width, int32_t height) {
    int32_t x = 0, y = 0;
    platform::GetWindowPosition(window_.GetNativeWindow(), x, y);
    platform::SetWindowPlacement(window_.GetNativeWindow(), x, y, width, height);
    platform::InjectWindowMessage(
        {window_.GetNativeWindow(), wm::kSize, 0,
         static_cast<int64_t>(width) | (static_cast<int64_t>(height) << 16)});
    window_.PumpMessages();
  }

  platform::VirtualClock clock_{1000};
  FakeOwner owner_;
  trov0::CMainWindow window_;
  std::filesystem::path dump_;
};

TEST_F(PresentWindowTest, ADragSetsTheOtherSideOnceWithoutDrift) {
  Open(640, 360);
  DragTo(1000, 562);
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
    DragTo(d.width, d.height);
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
  DragTo(kView * 2, kViewHeight * 2);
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
  DragTo(kView * 3, kViewHeight * 3);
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
  DragTo(kWidth * kScale, kHeight * kScale);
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
