// The frame after a device rebuild, as the shell presents it. The sprite engine in
// Direct3D view mode draws through the main surface's own graphics engine, over a
// headless window on the real OpenGL device: sprites alone (every draw method, alpha,
// a blend rate), or a 3D view drawn after a backdrop sprite and under another, with
// fog, shadows, SSAO and depth of field, over static and skinned models. Every cause
// of a device rebuild the shell has (the v-sync and anti-aliasing options, a new
// client size, full screen, a lost device) is met, and then the game presents 1, 2
// or 5 times without building a frame (as a settings screen that waits in an
// UpdateView loop does): every present shows the last built frame, pixel for pixel as
// it was shown before (at a new client size, as a build at that size shows it), and
// no box. Undone, the same again; and a build after a cause that changes nothing of
// the picture (a lost device among them, the build coming before any present) gives
// the frame before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_surface.h"
#include "app/main_window.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"
#include "tests/app/window/fake_window_owner.h"
#include "tests/engine3d/core/game_view_host.h"
#include "tests/support/png_picture.h"

namespace rebuilt_frame_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 72;
constexpr int32_t kViewSprite = 2;
const gamehost::ViewRect kViewRect{16, 10, 64, 48};

enum class Scene { kSprites, kView };

// A cause of a rebuild and what undoes it (each a rebuild of its own). The frames
// shown after it until the next build are the last built frame: as the device drew it
// before, or, at a new client size, as it draws it scaled to that size (which a build
// at that size gives too). A build after it gives the frame before unless it changes
// the picture (a new size, anti-aliased edges).
struct Cause {
  const char* name;
  std::function<void()> apply;
  std::function<void()> undo;
  bool newSize;
  bool newPicture;
};

class RebuiltFrameTest : public gamehost::GameViewHost,
                         public ::testing::WithParamInterface<Scene> {
 protected:
  void SetUp() override {
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
    GameViewHost::SetUp();
    platform::ResetHeadlessWindows();
    window_.SetOwner(&owner_);
    ASSERT_TRUE(window_.Create(false, nullptr, kWidth, kHeight, "SaveData\\", "t"));
    ASSERT_TRUE(window_.CreateMainSurface(kWidth, kHeight));
    ASSERT_TRUE(window_.PumpMessages());
    surface_ = window_.GetMainSurface();
    // The game's engines draw through the shell's graphics engine, as in the runtime:
    // the host hands it out from now on, and its reference goes with the host's.
    graphengine::CGraphEngine* offscreen = engine_;
    engine_ = graphengine::ConcreteGraphEngine(surface_->GetOrCreateGraphEngine());
    ASSERT_NE(engine_, nullptr);
    ASSERT_TRUE(engine_->CreateDevice());
    SetScreen(kWidth, kHeight);
    offscreen->Release();
    dump_ = game_.path() / "frame.png";
    ASSERT_EQ(::setenv(trov0::kFrameDumpVariable, dump_.c_str(), 1), 0);
    BuildScene(GetParam());
    platform::TakeTranscript();
  }

  void TearDown() override {
    ::unsetenv(trov0::kFrameDumpVariable);
    if (surface_ == nullptr) return;
    GameViewHost::TearDown();
    window_.DestroyWindow();
    platform::ResetHeadlessWindows();
  }

  void BuildScene(Scene scene) {
    Backdrop(200, 40, 10);
    if (scene == Scene::kSprites) {
      struct Placed {
        int32_t number, x, y, z, w, h;
        std::array<uint8_t, 4> bgra;
        bool alpha;
        int32_t rate, method;
      };
      const Placed placed[] = {
          {3, 4, 6, 1, 30, 20, {30, 220, 240, 255}, false, 255, fenno::kDrawNormal},
          {4, 20, 14, 2, 30, 24, {240, 30, 90, 120}, true, 255, fenno::kDrawNormal},
          {5, 40, 30, 3, 24, 24, {90, 160, 20, 255}, false, 140, fenno::kDrawNormal},
          {6, 56, 8, 4, 30, 30, {60, 60, 200, 255}, false, 255, fenno::kDrawAdditive},
          {7, 10, 44, 5, 40, 20, {128, 200, 255, 255}, false, 255, fenno::kDrawMultiply},
          {8, 60, 46, 6, 30, 20, {40, 120, 90, 160}, true, 200, fenno::kDrawScreen},
      };
      for (const Placed& p : placed) {
        fenno::CSpriteRecord* r = PutPicture(p.number, p.x, p.y, p.z, p.w, p.h, p.bgra, p.alpha);
        r->blendRate = p.rate;
        r->drawMethod = p.method;
      }
      return;
    }
    gamehost::ModelRecipe wall{"wall", gamehost::SolidTexture(170, 170, 170, 255)};
    wall.card = true;
    gamehost::ModelRecipe solid{"solid", gamehost::SolidTexture(40, 90, 210, 255)};
    gamehost::ModelRecipe moving{"moving", gamehost::SolidTexture(200, 160, 40, 255)};
    WriteModels({wall, solid, moving});
    view_ = AddView(kViewRect, kViewSprite, 10);
    ASSERT_NE(view_, nullptr);
    // Over the view's lower left edge, and past it.
    PutPicture(3, 4, 44, 20, 40, 10, {30, 220, 240, 255});
    ASSERT_GE(AddModel(*view_, "wall", {0.0f, 0.0f, 13.0f}, 9.0f), 0);
    ASSERT_GE(AddModel(*view_, "solid", {-2.0f, -1.0f, 10.2f}, 2.0f), 0);
    ASSERT_GE(
        AddModel(*view_, "moving", {3.0f, 1.0f, 5.0f}, 1.5f, harroengine::kInstanceSkinnedModel),
        0);
    harroengine::CScene& s = view_->Scene();
    for (harroengine::CInstance* model : s.instances) {
      model->heading = 25.0f;
      model->pitch = 15.0f;
      model->drawShadow = model->drawMakeShadow = true;
    }
    s.fogMode = 1;
    s.fogType = 1;
    s.fogNear = 8.0f;
    s.fogFar = 30.0f;
    s.fogColor = {0.6f, 0.7f, 0.8f, 1.0f};
    gamehost::EveryEffectOn(s, 3);
    s.shadowMapType = 1;
    view_->SetDrawMode(3);
  }

  // The game's frame: the models and the sprites built, then presented.
  testsupport::Picture Built() {
    if (view_ != nullptr) {
      EXPECT_TRUE(view_->BuildModel());
    }
    EXPECT_TRUE(sprites_->DrawFrame());
    return Presented();
  }

  // What the window is shown at the game's present (an UpdateView).
  testsupport::Picture Presented() {
    fs::remove(dump_);
    EXPECT_TRUE(window_.GetProxy()->Present());
    testsupport::Picture shown;
    EXPECT_TRUE(testsupport::ReadPng(dump_, shown)) << "nothing shown";
    return shown;
  }

  std::vector<Cause> Causes() {
    trov0::CDXOption& options = surface_->GetDXOption();
    // Headless, the window keeps its size in full screen, and so does the device's back
    // buffer: the full-screen frame lies past it. Its switches rebuild all the same, and
    // the frames are looked at in the window after them.
    const auto fullScreenAndBack = [this] {
      ASSERT_TRUE(window_.EnterFullScreen());
      ASSERT_TRUE(window_.GetProxy()->Present());
      ASSERT_TRUE(window_.LeaveFullScreen());
    };
    return {
        {"v-sync", [&options] { ASSERT_TRUE(options.Set(IDXOption::kWaitVSync, 1)); },
         [&options] { ASSERT_TRUE(options.Set(IDXOption::kWaitVSync, 0)); }, false, false},
        {"anti-aliasing", [&options] { ASSERT_TRUE(options.Set(IDXOption::kAntiAlias, 2)); },
         [&options] { ASSERT_TRUE(options.Set(IDXOption::kAntiAlias, 0)); }, false, true},
        {"a new size", [this] { windowtest::ResizeClient(window_, kWidth * 2, kHeight * 2); },
         [this] { windowtest::ResizeClient(window_, kWidth, kHeight); }, true, true},
        {"full screen and back", fullScreenAndBack, fullScreenAndBack, false, false},
        // Built next (before a present could notice the loss), the frame is drawn into
        // the device made again.
        {"a lost device", [this] { engine_->GetDevice()->ForceDeviceLoss(); },
         [this] { engine_->GetDevice()->ForceDeviceLoss(); }, false, false},
    };
  }

  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& e : platform::TakeTranscript())
      if (!e.text.empty()) texts.push_back(e.text);
    return texts;
  }

  windowtest::FakeOwner owner_;
  trov0::CMainWindow window_;
  trov0::CMainSurface* surface_ = nullptr;
  harroengine::CGossaEngine* view_ = nullptr;
  fs::path dump_;
};

// Pixels of `shown` off `wanted`, the first of them named in `first`.
int PixelsOff(const testsupport::Picture& shown, const testsupport::Picture& wanted,
              std::string& first) {
  if (shown.width != wanted.width || shown.height != wanted.height) {
    first = "a frame of " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
            " against " + std::to_string(wanted.width) + " x " + std::to_string(wanted.height);
    return shown.width * shown.height + 1;
  }
  int off = 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && shown.Channel(x, y, c) == wanted.Channel(x, y, c);
      if (same) continue;
      if (off++ == 0) {
        first =
            "first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
            std::to_string(shown.Channel(x, y, 0)) + " " + std::to_string(shown.Channel(x, y, 1)) +
            " " + std::to_string(shown.Channel(x, y, 2)) + " against " +
            std::to_string(wanted.Channel(x, y, 0)) + " " +
            std::to_string(wanted.Channel(x, y, 1)) + " " + std::to_string(wanted.Channel(x, y, 2));
      }
    }
  }
  return off;
}

// Whether a frame shows something: not one colour throughout.
bool ShowsSomething(const testsupport::Picture& p) {
  for (size_t at = 3; at < p.bgr.size(); ++at)
    if (p.bgr[at] != p.bgr[at % 3]) return true;
  return false;
}

TEST_P(RebuiltFrameTest, EveryPresentAfterARebuildShowsTheLastBuiltFrame) {
  const testsupport::Picture before = Built();
  ASSERT_TRUE(ShowsSomething(before));
  ASSERT_EQ(before.width, kWidth);
  for (const Cause& cause : Causes()) {
    SCOPED_TRACE(cause.name);
    // The frame a build gives under the cause (at a new size, what the frames after the
    // cause must show), and without it again.
    ASSERT_NO_FATAL_FAILURE(cause.apply());
    const testsupport::Picture applied = Built();
    ASSERT_TRUE(ShowsSomething(applied));
    if (!cause.newPicture) {
      std::string first;
      EXPECT_EQ(PixelsOff(applied, before, first), 0) << "built: " << first;
    }
    ASSERT_NO_FATAL_FAILURE(cause.undo());
    {
      std::string first;
      ASSERT_EQ(PixelsOff(Built(), before, first), 0) << "undone: " << first;
    }
    for (const int presents : {1, 2, 5}) {
      for (const bool undo : {false, true}) {
        SCOPED_TRACE(std::string(undo ? "undone, " : "") + std::to_string(presents) +
                     " presents without a build");
        const testsupport::Picture& wanted = !undo && cause.newSize ? applied : before;
        if (!undo) {
          std::string first;
          ASSERT_EQ(PixelsOff(Built(), before, first), 0) << "built: " << first;
        }
        ASSERT_NO_FATAL_FAILURE(undo ? cause.undo() : cause.apply());
        for (int present = 1; present <= presents; ++present) {
          std::string first;
          EXPECT_EQ(PixelsOff(Presented(), wanted, first), 0)
              << "present " << present << ": " << first;
        }
      }
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
  }
  // The game's next frame is its own again.
  std::string first;
  EXPECT_EQ(PixelsOff(Built(), before, first), 0) << first;
}

INSTANTIATE_TEST_SUITE_P(Scenes, RebuiltFrameTest, ::testing::Values(Scene::kSprites, Scene::kView),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                           return std::string(info.param == Scene::kSprites ? "Sprites"
                                                                            : "AViewAfterSprites");
                         });

}  // namespace
}  // namespace rebuilt_frame_test
