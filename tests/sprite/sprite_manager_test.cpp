/*
 * Runs a CSpriteManager over an 8 x 4 main surface and judges it by the pixels it leaves there,
 * its answers and its view state. The fixture puts a virtual clock in place and hands the manager
 * a timer that reads it, so frame rates follow from exact clock steps. Put fills sprites into the
 * current view, DrawFrame or the transition calls render them, and At reads a column back. The
 * last tests need no fixture: they follow error reports to the VM's dialog or the message box and
 * check the text for missing services.
 */
#include "sprite/sprite_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ui/message_box.h"
#include "sprite/message_texts.h"
#include "sprite/software_renderer.h"
#include "tests/sprite/sprite_test_support.h"
#include "tools/writers/headless_main_system.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using fenno::CSpriteManager;
using spritetest::Bgra;
using spritetest::GetPixel;
using spritetest::Kind;

class ClockTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }
};

class Paths final : public IZududPath {
 public:
  const char* GetGameFolder() override { return "C:\\game\\"; }
  const char* GetGameFolder2() override { return "C:\\game\\"; }
  const char* GetSaveFolder() override { return "C:\\game\\SaveData\\"; }
};

class SpriteManagerTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Init on the manager comes later in this function and is given graph_, so the graph is made
    // ready here first.
    ASSERT_TRUE(graph_->Init());  // the engine's start-up does this after the manager's
    platform::SetClock(&clock_);
    mainSurface_ = factory_->CreatePixelOnly(8, 4, 32);
    ASSERT_NE(mainSurface_, nullptr);
    manager_ = std::make_unique<CSpriteManager>();
    ASSERT_TRUE(manager_->Init(mainSurface_, graph_, factory_, &timer_, &paths_, "game.ain"));
  }
  void TearDown() override {
    // The manager goes first, while the surface, graph and factory it was given still exist. The
    // platform clock is then reset, because it points at clock_, which dies with the fixture.
    manager_.reset();
    mainSurface_->Release();
    platform::SetClock(nullptr);
    SpriteTest::TearDown();
  }

  // A filled, opaque sprite covering the view's left half or all of it.
  void Put(int32_t number, int32_t width, Bgra fill) {
    // Make hands over a reference that belongs to the test. The sprite takes its own, so releasing
    // this one leaves the sprite as the owner.
    ISurface* s = Make(Kind::kPixelOnly, width, 4, fill);
    ASSERT_TRUE(fenno::SetSpriteSurfaceByNumber(number, s, *manager_->View()));
    s->Release();
  }
  // The colour of the view's top row; the fourth byte of a colour-only surface is
  // no part of the picture.
  Bgra At(int32_t x) {
    Bgra p = GetPixel(mainSurface_, x, 0);
    p.a = 0;
    return p;
  }

  platform::VirtualClock clock_{70000};
  ClockTimer timer_;
  Paths paths_;
  ISurface* mainSurface_ = nullptr;
  std::unique_ptr<CSpriteManager> manager_;
};

TEST_F(SpriteManagerTest, InitNamesTheBitmapFontAfterTheCodeFile) {
  // The path is the game folder, the code file's name without its extension, and "Font.fnl":
  // "C:\game\" + "game" + "Font.fnl". The folder has to end in a backslash already.
  EXPECT_EQ(manager_->FontPath(), "C:\\game\\gameFont.fnl");
  EXPECT_EQ(manager_->ViewMode(), fenno::kViewModeSoftware);
  EXPECT_TRUE(manager_->KeepPreviousViewMode());
  const fenno::TextStyle style;
  EXPECT_EQ(manager_->Style().size, style.size);

  // Init answers false when the paths or the main surface are null. Each try uses a fresh manager
  // so that manager_ stays as SetUp left it.
  CSpriteManager noPaths;
  EXPECT_FALSE(noPaths.Init(mainSurface_, graph_, factory_, &timer_, nullptr, "game.ain"));
  CSpriteManager noSurface;
  EXPECT_FALSE(noSurface.Init(nullptr, graph_, factory_, &timer_, &paths_, "game.ain"));
}

TEST_F(SpriteManagerTest, DrawFrameDrawsTheCurrentViewWithTheOffsetInSoftwareModeOnly) {
  Put(1, 2, {10, 20, 30, 255});
  // The sprite is 2 wide at x 0, so an offset of 3 puts it on columns 3 and 4. Column 0 must then
  // be black; an ignored offset would leave the fill there.
  manager_->View()->viewX = 3;
  ASSERT_TRUE(manager_->DrawFrame());
  EXPECT_EQ(At(3), (Bgra{10, 20, 30, 0}));
  EXPECT_EQ(At(0), (Bgra{0, 0, 0, 0}));

  // Direct3D is not offered here: the mode stays software and drawing goes on.
  const struct {
    int32_t mode;
    bool answer;
  } modes[] = {{0, true}, {1, false}, {2, false}, {-1, false}};
  for (const auto& m : modes) {
    EXPECT_EQ(manager_->SetViewMode(m.mode), m.answer) << m.mode;
    EXPECT_EQ(manager_->ViewMode(), fenno::kViewModeSoftware);
  }
  EXPECT_TRUE(manager_->DrawFrame());
}

TEST_F(SpriteManagerTest, FramesPerSecondIsZeroUntilMoreThanASecondHasPassed) {
  // Thirty frames of 33 ms reach 990 ms, and the rate stays 0 while the first window is open. The
  // frame at 999 ms is the 31st and the one at 1000 ms the 32nd, which closes the window: 32
  // frames / 1 s = 32.
  for (int32_t i = 0; i < 30; ++i) {
    clock_.Advance(33);  // 990 ms
    ASSERT_TRUE(manager_->DrawFrame());
    EXPECT_EQ(manager_->FramesPerSecond(), 0.0f);
  }
  clock_.Advance(9);  // 999: not yet
  manager_->DrawFrame();
  EXPECT_EQ(manager_->FramesPerSecond(), 0.0f);
  clock_.Advance(1);  // 32 frames in 1000 ms
  manager_->DrawFrame();
  EXPECT_EQ(manager_->FramesPerSecond(), 32.0f);
  clock_.Advance(500);  // the rate holds for the next second
  manager_->TransitionUpdate(0.0f);
  EXPECT_EQ(manager_->FramesPerSecond(), 32.0f);
  clock_.Advance(1500);  // two frames in 2000 ms, the transition step one of them
  manager_->DrawFrame();
  EXPECT_EQ(manager_->FramesPerSecond(), 1.0f);

  // Without a timer the process clock counts.
  fenno::CFpsCounter counter;
  // The window must start at the present clock value, or the time before it would count as well.
  // One tick after 2000 ms gives 1 / 2 s = 0.5.
  counter.windowStart = static_cast<uint32_t>(clock_.NowMs());
  clock_.Advance(2000);
  EXPECT_EQ(fenno::TickFPS(counter), 0.5f);
}

TEST_F(SpriteManagerTest, KeepPreviousViewCopiesOnlyWhileKeeping) {
  fenno::CSpriteViewState& view = *manager_->View();
  Put(1, 2, {1, 1, 1, 255});
  ASSERT_TRUE(manager_->KeepPreviousView());
  ASSERT_NE(fenno::FindSprite(1, view.previous), nullptr);
  fenno::FindSprite(1, view.current)->x = 5;  // the copy is separate
  EXPECT_EQ(fenno::FindSprite(1, view.previous)->x, 0);

  // Turning the mode off also empties the view kept so far, so a stale picture cannot be blended
  // from later.
  manager_->SetKeepPreviousViewMode(false);
  EXPECT_TRUE(view.previous.records.empty());
  Put(2, 2, {2, 2, 2, 255});
  EXPECT_TRUE(manager_->KeepPreviousView());  // off: nothing kept, still true
  EXPECT_TRUE(view.previous.records.empty());
  EXPECT_FALSE(manager_->KeepPreviousViewMode());

  manager_->SetKeepPreviousViewMode(true);
  EXPECT_TRUE(manager_->KeepPreviousView());
  EXPECT_EQ(view.previous.records.size(), 2u);
  manager_->SetKeepPreviousViewMode(true);  // no change: kept
  EXPECT_EQ(view.previous.records.size(), 2u);
}

TEST_F(SpriteManagerTest, TransitionBlendsFromTheKeptViewAndEndDrawsTheCurrentOne) {
  // Bgra lists blue first, so 200 in the third place is red. Halfway, each of the two channels
  // should be 200 x 0.5 = 100; the tolerance of 2 allows for rounding in the blend.
  const Bgra red{0, 0, 200, 0};
  const Bgra blue{200, 0, 0, 0};
  Put(1, 8, red);
  // The red sprite has to be kept before blue replaces it, since the transition blends from the
  // kept view to the current one.
  ASSERT_TRUE(manager_->KeepPreviousView());
  Put(1, 8, blue);

  EXPECT_FALSE(manager_->TransitionEnd());  // idle: nothing drawn
  EXPECT_FALSE(manager_->TransitionBegin(0));
  EXPECT_FALSE(manager_->TransitionBegin(61));
  ASSERT_TRUE(manager_->TransitionBegin(1));   // the cross fade
  EXPECT_FALSE(manager_->TransitionBegin(1));  // one at a time

  ASSERT_TRUE(manager_->TransitionUpdate(0.0f));
  EXPECT_EQ(At(4), red);
  ASSERT_TRUE(manager_->TransitionUpdate(0.5f));
  const Bgra half = At(4);
  EXPECT_NEAR(half.b, 100, 2);
  EXPECT_NEAR(half.r, 100, 2);

  ASSERT_TRUE(manager_->TransitionEnd());
  EXPECT_EQ(At(4), blue);
  EXPECT_FALSE(manager_->TransitionEnd());
  ASSERT_TRUE(manager_->TransitionBegin(1));  // free again
  ASSERT_TRUE(manager_->TransitionEnd());
}

// Two frames of the view's size that most games never use: none is made at start.
TEST_F(SpriteManagerTest, TheTransitionMakesItsViewSurfacesWhenFirstUsed) {
  auto* transition = manager_->Renderer()->transition;
  ASSERT_NE(transition, nullptr);
  EXPECT_EQ(transition->GetCurrentViewSurface(), nullptr);
  EXPECT_EQ(transition->GetPreviousViewSurface(), nullptr);
  ASSERT_TRUE(manager_->TransitionBegin(1));
  EXPECT_NE(transition->GetCurrentViewSurface(), nullptr);
  EXPECT_NE(transition->GetPreviousViewSurface(), nullptr);
  ASSERT_TRUE(manager_->TransitionEnd());
}

TEST(ErrorMessageTest, ReportsGoToTheVMDialogElseTheMessageBoxAsTheyAre) {
  // Empties the transcript of boxes shown by earlier tests, so the count of two below covers this
  // test alone.
  platform::TakeTranscript();
  auto* reporter = new fenno::CErrorMessage();
  const std::string text = "CG %s %d\n";  // a name with format marks stays as it is
  reporter->Report(text);
  tools::headless::VM vm;
  reporter->SetVM(&vm);
  reporter->Report(text);
  reporter->ReportLine("metrics");
  // With keepsErrors off the VM does not take the report, and it falls back to the message box.
  // The boxes are therefore the report made before SetVM and this one.
  vm.keepsErrors = false;
  reporter->Report("no dialog");
  EXPECT_EQ(reporter->Release(), 0);

  EXPECT_EQ(vm.box.shown, (std::vector<std::string>{text, "metrics\n"}));
  const std::vector<platform::TranscriptEntry> boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[1].text, "no dialog");
}

TEST(ErrorMessageTest, MissingServicesMakeOneMessageListingEach) {
  namespace m = messages::sprite;
  const std::string head = "PLOV\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[(IMainSystem)\n";
  const struct {
    bool timer, vm;
    std::string text;
  } cases[] = {
      {true, true, ""},
      {false, true, head + m::kNoTimer + "\n"},
      {true, false, head + m::kNoVM + "\n"},
      {false, false, head + m::kNoTimer + m::kNoVM + "\n"},
  };
  // When both services are missing, their messages follow each other under a single heading, with
  // one line break added at the end.
  for (const auto& c : cases) {
    EXPECT_EQ(fenno::MissingServicesText(c.timer, c.vm), c.text) << c.timer << c.vm;
  }
}

}  // namespace
