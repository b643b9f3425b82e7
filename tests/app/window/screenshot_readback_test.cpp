#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main_surface.h"
#include "app/main_window.h"
#include "app/message_texts.h"
#include "app/presenter.h"
#include "app/settings_files.h"
#include "app/window_commands.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/gpu/recording_device.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"
#include "tests/app/window/fake_window_owner.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace screenshot_readback_test {
namespace {

namespace fs = std::filesystem;
using namespace messages::app;

constexpr int32_t kWidth = 40;  // no power of two: the read-back target is the view's size
constexpr int32_t kHeight = 30;
constexpr uint32_t kBackground = 0xFF2040C0;  // ARGB
constexpr uint32_t kCorner = 0xFFE08010;

// Real OpenGL under a log whose failing set a test fills.
std::shared_ptr<platform::gpu::RecordingLog>& GlLog() {
  static auto log = std::make_shared<platform::gpu::RecordingLog>();
  return log;
}

std::unique_ptr<platform::gpu::IAdapter> CreateRecordedGlAdapter() {
  return platform::gpu::CreateRecordingAdapter(GlLog(), platform::gpu::CreateOpenGLAdapter());
}

// Paints the whole target one colour and its top-left quarter another, through
// the engine only: a picture the software surface never holds, upside down would
// show.
class CPatternPlugin final : public IDXPlugin {
 public:
  explicit CPatternPlugin(IGraphEngine* engine) : engine_(engine) {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Prepare() override { return true; }
  bool Draw() override {
    // Without the frame's buffer nothing is drawn: the cleared target shows.
    if (perFrame && (frameBuffer_ == nullptr || !frameBuffer_->Bind())) return true;
    IViewport* corner = engine_->CreateViewport();
    if (corner == nullptr) return false;
    corner->Set(0, 0, kWidth / 2, kHeight / 2, 0.0f, 1.0f);
    const bool drawn = engine_->ClearTarget(kBackground) && corner->Apply() &&
                       engine_->ClearTarget(kCorner) && corner->Restore();
    corner->Release();
    return drawn;
  }
  void ReleaseResources() override {}
  bool IsEnabled() override { return enabled; }

  // The game's frame: the buffer the plug-in draws from is filled, as the sprite
  // engine fills its batch at each update. A device rebuild empties it again.
  void NewFrame() {
    if (frameBuffer_ == nullptr) {
      frameBuffer_ = engine_->CreateVertexBuffer();
      const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                                  graphengine::kElementTexCoord0};
      ASSERT_TRUE(frameBuffer_->Create(4, elements, 3, false));
    }
    void* vertices = frameBuffer_->Lock();
    ASSERT_NE(vertices, nullptr);
    std::memset(vertices, 0, 4 * sizeof(trov0::QuadVertex));
    ASSERT_TRUE(frameBuffer_->Unlock());
  }
  void DropFrameBuffer() { common::SafeRelease(frameBuffer_); }

  bool enabled = true;
  // Draws only from the buffer NewFrame fills.
  bool perFrame = false;

 private:
  IGraphEngine* engine_;
  IVertexBuffer* frameBuffer_ = nullptr;
};

struct Bmp {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
  // Blue, green, red of the pixel `y` rows from the top.
  const uint8_t* At(int32_t x, int32_t y) const {
    const int32_t row = (width * 3 + 3) & ~3;
    return &bytes[54 + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3];
  }
};

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

class ScreenshotReadbackTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The game folder is the save folder (the game-folder mode): the settings folder
    // inside it is made by the settings files' writer.
    platform::Paths().SetSaveFolder(game_.path().string());
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
    platform::SetClock(&clock_);
    platform::ResetHeadlessWindows();
    *GlLog() = {};
    platform::gpu::SetAdapterFactory(&CreateRecordedGlAdapter);
    window_.SetOwner(&owner_);
    ASSERT_TRUE(window_.Create(false, nullptr, kWidth, kHeight, "SaveData\\", "t"));
    ASSERT_TRUE(window_.CreateMainSurface(kWidth, kHeight));
    ASSERT_TRUE(window_.PumpMessages());
    surface_ = window_.GetMainSurface();
    FillSoftware();
    software_ = Pixels();
    IGraphEngine* engine = surface_->GetOrCreateGraphEngine();
    plugin_ = std::make_unique<CPatternPlugin>(engine);
    engine->AddDXPlugin(plugin_.get());
    engine->Release();
  }

  void TearDown() override {
    if (plugin_ != nullptr) plugin_->DropFrameBuffer();
    if (surface_ != nullptr && surface_->GetGraphEngine() != nullptr)
      surface_->GetGraphEngine()->RemoveDXPlugin(plugin_.get());
    window_.DestroyWindow();
    platform::ResetHeadlessWindows();
    platform::gpu::SetAdapterFactory(nullptr);
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  // A picture of the software surface unlike the plug-ins' one.
  void FillSoftware() {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = surface_->GetPixelAddress(x, y);
        p[0] = static_cast<uint8_t>(x * 5);
        p[1] = static_cast<uint8_t>(y * 7);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = 0xFF;
      }
    }
  }

  std::vector<uint8_t> Pixels() {
    const uint8_t* first = surface_->GetPixelAddress(0, 0);
    return {first, first + static_cast<size_t>(surface_->GetPitch()) * kHeight};
  }

  std::vector<fs::path> Bmps() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(game_.path()))
      if (e.path().extension() == ".bmp") found.push_back(e.path());
    return found;
  }

  // The default answer of the save dialog: a BMP in the screenshot folder.
  bool Shoot(Bmp& bmp) {
    if (!trov0::SaveScreenshot(*window_.GetCommandHost())) return false;
    const auto files = Bmps();
    if (files.size() != 1) return false;
    std::ifstream in(files[0], std::ios::binary);
    bmp.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bmp.bytes.size() < 54) return false;
    bmp.width = Le32(bmp.bytes, 18);
    bmp.height = Le32(bmp.bytes, 22);
    fs::remove(files[0]);
    return true;
  }

  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& e : platform::TakeTranscript())
      if (!e.text.empty()) texts.push_back(e.text);
    return texts;
  }

  platform::VirtualClock clock_{1000};
  windowtest::FakeOwner owner_;
  trov0::CMainWindow window_;
  trov0::CMainSurface* surface_ = nullptr;
  std::vector<uint8_t> software_;
  std::unique_ptr<CPatternPlugin> plugin_;
};

TEST_F(ScreenshotReadbackTest, TheFileShowsWhatThePluginsDrewOrTheSurfaceWithoutThem) {
  const struct {
    const char* name;
    bool enabled;
    int32_t scale;  // the client is this many times the view
    bool lose;      // the device is lost when the screenshot is taken
  } cases[] = {
      {"plug-ins, one to one", true, 1, false},
      {"plug-ins, scaled through the render texture", true, 2, false},
      {"plug-ins, device lost", true, 2, true},
      {"no plug-in enabled", false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_->enabled = c.enabled;
    windowtest::ResizeClient(window_, kWidth * c.scale, kHeight * c.scale);
    // The game's frame at the new size.
    ASSERT_TRUE(surface_->PresentFrame());
    graphengine::CGraphEngine* engine = surface_->GetGraphEngine();
    ASSERT_TRUE(engine->HasDevice());
    if (c.lose) engine->GetDevice()->ForceDeviceLoss();

    FillSoftware();
    software_ = Pixels();
    platform::TakeTranscript();

    Bmp bmp;
    ASSERT_TRUE(Shoot(bmp));
    ASSERT_EQ(bmp.width, kWidth);
    ASSERT_EQ(bmp.height, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t argb = x < kWidth / 2 && y < kHeight / 2 ? kCorner : kBackground;
        const uint8_t drawn[3] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                                  static_cast<uint8_t>(argb >> 16)};
        const uint8_t* want = c.enabled ? drawn
                                        : &software_[static_cast<size_t>(y) * surface_->GetPitch() +
                                                     static_cast<size_t>(x) * 4];
        for (int k = 0; k < 3; ++k) ASSERT_EQ(bmp.At(x, y)[k], want[k]) << x << "," << y;
      }
    }
    if (!c.enabled) {
      EXPECT_EQ(Pixels(), software_);
    }
    const std::string saved = kScreenshotSaved;
    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind(saved.substr(0, saved.find('%')), 0), 0u);
    // The screen goes on showing the plug-ins' frame afterwards.
    EXPECT_TRUE(surface_->Present());
  }
}

TEST_F(ScreenshotReadbackTest, ATargetThatCannotBeMadeFailsTheScreenshotWithItsMessage) {
  ASSERT_TRUE(surface_->Present());
  ASSERT_TRUE(surface_->GetGraphEngine()->HasDevice());
  platform::TakeTranscript();
  GlLog()->failing = {"CreateTexture", "CreateRenderTarget"};

  EXPECT_FALSE(trov0::SaveScreenshot(*window_.GetCommandHost()));
  const auto messages = Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], kReadbackTargetCreateFailed);
  EXPECT_EQ(messages.back(), kScreenshotFailed);
  EXPECT_TRUE(Bmps().empty());
  EXPECT_EQ(Pixels(), software_);
  int32_t type = -1;
  EXPECT_TRUE(trov0::LoadScreenshotType(window_.GetCommandHost()->GetSettingsFolder(), type));
  EXPECT_EQ(type, trov0::kScreenshotTypeBmp);
  GlLog()->failing.clear();
}

// The plug-ins' buffers are refilled only by the game's next frame. While none comes
// (the game halted in a debugger or under a box), a new size, a full-screen switch
// and an option change rebuild the device all the same: each frame shown meanwhile,
// and each repaint after it, is the last picture, scaled to the window; the game's
// next frame is drawn by the plug-ins again.
TEST_F(ScreenshotReadbackTest, WhileNoFrameComesARebuiltDeviceShowsTheLastPicture) {
  const fs::path dump = game_.path() / "frame.png";
  ASSERT_EQ(::setenv(trov0::kFrameDumpVariable, dump.c_str(), 1), 0);
  plugin_->perFrame = true;
  ASSERT_TRUE(surface_->Present());  // the device, which the buffer needs
  plugin_->NewFrame();
  ASSERT_TRUE(surface_->PresentFrame());

  // Each shown pixel against the pattern at the view point it maps to, where its
  // neighbours agree (linear scaling blends the edges); black outside the view.
  const auto expectPattern = [&](const char* when) {
    SCOPED_TRACE(when);
    testsupport::Picture shown;
    ASSERT_TRUE(testsupport::ReadPng(dump, shown));
    const trov0::ViewPlacement p = surface_->GetPlacement();
    ASSERT_EQ(shown.width, window_.GetClientWidth());
    ASSERT_EQ(shown.height, window_.GetClientHeight());
    const auto pattern = [](int32_t x, int32_t y) {
      return x < kWidth / 2 && y < kHeight / 2 ? kCorner : kBackground;
    };
    const trov0::FrameSize drawn = p.placed ? p.scaled : p.surface;
    int checked = 0;
    for (int32_t y = 0; y < shown.height; ++y) {
      for (int32_t x = 0; x < shown.width; ++x) {
        const int32_t dx = x - p.offset.x;
        const int32_t dy = y - p.offset.y;
        uint32_t want = 0xFF000000;
        if (dx >= 0 && dy >= 0 && dx < drawn.width && dy < drawn.height) {
          const int32_t vx = dx * kWidth / drawn.width;
          const int32_t vy = dy * kHeight / drawn.height;
          want = pattern(vx, vy);
          bool uniform = true;
          for (int32_t ny = vy - 1; ny <= vy + 1; ++ny)
            for (int32_t nx = vx - 1; nx <= vx + 1; ++nx)
              uniform = uniform && nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight &&
                        pattern(nx, ny) == want;
          if (!uniform) continue;
        } else if (dx >= -1 && dy >= -1 && dx <= drawn.width && dy <= drawn.height) {
          continue;
        }
        const uint8_t* got = &shown.bgr[(static_cast<size_t>(y) * shown.width + x) * 3];
        ASSERT_EQ(got[0], static_cast<uint8_t>(want)) << x << "," << y;
        ASSERT_EQ(got[1], static_cast<uint8_t>(want >> 8)) << x << "," << y;
        ASSERT_EQ(got[2], static_cast<uint8_t>(want >> 16)) << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, kWidth * kHeight / 2);
  };
  expectPattern("the game's frame");

  const struct {
    const char* name;
    std::function<void()> rebuild;
  } cases[] = {
      {"a new size", [&] { windowtest::ResizeClient(window_, kWidth * 3, kHeight * 2); }},
      {"the same size again", [&] { windowtest::ResizeClient(window_, kWidth * 3, kHeight * 2); }},
      {"a size one to one", [&] { windowtest::ResizeClient(window_, kWidth, kHeight); }},
      // Headless, a full-screen frame is not read back whole: the window after it.
      {"full screen and back",
       [&] {
         ASSERT_TRUE(window_.EnterFullScreen());
         ASSERT_TRUE(window_.LeaveFullScreen());
       }},
      {"an option change",
       [&] { ASSERT_TRUE(window_.GetWindowSettingProxy()->Set(IWindowSetting::kWaitVSync, 1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.rebuild();
    ASSERT_TRUE(surface_->Present());
    expectPattern("shown after the rebuild");
    surface_->Paint();
    expectPattern("painted again");
    EXPECT_TRUE(surface_->IsFrameHeld());
  }
  // The screenshot is the picture held.
  Bmp bmp;
  ASSERT_TRUE(Shoot(bmp));
  EXPECT_EQ(bmp.At(0, 0)[0], static_cast<uint8_t>(kCorner));
  EXPECT_EQ(bmp.At(kWidth - 1, kHeight - 1)[0], static_cast<uint8_t>(kBackground));

  // The game's next frame is the plug-ins' again.
  plugin_->NewFrame();
  ASSERT_TRUE(surface_->PresentFrame());
  EXPECT_FALSE(surface_->IsFrameHeld());
  expectPattern("the next frame");
  ::unsetenv(trov0::kFrameDumpVariable);
}

}  // namespace
}  // namespace screenshot_readback_test
