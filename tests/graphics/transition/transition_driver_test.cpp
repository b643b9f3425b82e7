// The two drivers' states, with kinds of the test's own in place of the groups'.
#include "graphics/transition/transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "tests/graphics/device/engine_support.h"

namespace viewtrans {
namespace transition_driver_test {
namespace {

// What the fake kinds saw; their answers are chosen here.
struct KindLog {
  // The maker lambdas append here, not the kinds, so a type whose Init then fails is still listed.
  // An empty list proves a refused Begin never got as far as a maker.
  std::vector<int32_t> made;
  // Start at -1 so that an Init which never reached the kind cannot match an expected size.
  int32_t initWidth = -1, initHeight = -1;
  IGraphEngine* initEngine = nullptr;
  std::vector<float> progress;
  // Counted apart from destroyed, because a kind may be asked to release, refuse, and either live
  // on or be destroyed all the same.
  int32_t releases = 0;
  int32_t destroyed = 0;
  // The kinds read these three answers at call time, so a test can flip one in the middle of a
  // run.
  bool initAnswer = true;
  bool releaseAnswer = true;
  bool drawAnswer = true;
  ISurface* current = nullptr;
  ISurface* previous = nullptr;
  IRenderTexture* currentTexture = nullptr;
  IRenderTexture* previousTexture = nullptr;
};

class CFakeKind final : public CTransitionType {
 public:
  // Keeps a reference to the log, so the log must outlive the kind. The fixtures ensure this by
  // releasing the driver in TearDown, before their log_ member goes.
  CFakeKind(KindLog& log, TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionType(context, factory), log_(log) {}
  ~CFakeKind() override { ++log_.destroyed; }
  bool Init(int32_t width, int32_t height) override {
    log_.initWidth = width;
    log_.initHeight = height;
    return log_.initAnswer;
  }
  bool Release() override {
    ++log_.releases;
    return log_.releaseAnswer;
  }
  // Records its arguments even when the answer is false, and draws nothing: the target is ignored,
  // so only the driver's own checks and clamping are under test.
  bool Draw(ISurface*, ISurface* current, ISurface* previous, float progress) override {
    log_.current = current;
    log_.previous = previous;
    log_.progress.push_back(progress);
    return log_.drawAnswer;
  }

 private:
  KindLog& log_;
};

class CFakeDXKind final : public CDXTransitionType {
 public:
  explicit CFakeDXKind(KindLog& log) : log_(log) {}
  ~CFakeDXKind() override { ++log_.destroyed; }
  bool Init(IGraphEngine* engine, int32_t width, int32_t height) override {
    log_.initEngine = engine;
    log_.initWidth = width;
    log_.initHeight = height;
    return log_.initAnswer;
  }
  bool Release() override {
    ++log_.releases;
    return log_.releaseAnswer;
  }
  bool Draw(IGraphEngine*, IRenderTexture* current, IRenderTexture* previous,
            float progress) override {
    log_.currentTexture = current;
    log_.previousTexture = previous;
    log_.progress.push_back(progress);
    return log_.drawAnswer;
  }

 private:
  KindLog& log_;
};

// Both lambdas hold the log by reference and stay installed after this returns. A fixture must
// therefore reset the makers with nulls before its log is destroyed.
void UseFakeKinds(KindLog& log) {
  SetKindMakersForTesting(
      [&log](int32_t type, TransitionContext* context, ISurfaceFactory* factory) {
        log.made.push_back(type);
        return std::make_unique<CFakeKind>(log, context, factory);
      },
      [&log](int32_t type) {
        log.made.push_back(type);
        return std::make_unique<CFakeDXKind>(log);
      });
}

// Progress as the kinds must see it.
const struct {
  // The expected values are compared exactly, which works because 0, 1 and 0.25 have exact float
  // forms. NaN must become a real number, since it is unequal even to itself and slips through
  // plain range comparisons.
  float given, seen;
} kProgressCases[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}, {NAN, 0.0f}, {0.25f, 0.25f}};

class SoftwareDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    UseFakeKinds(log_);
    // The casts step from the returned base through the interface to the concrete class. They are
    // unchecked, so the id must be the one for this driver; a null result stays null and is caught
    // by the assertion below.
    driver_ = static_cast<CTransition*>(
        static_cast<IViewTransition*>(CreateViewTransition(kViewTransitionGuid)));
    ASSERT_NE(driver_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so the driver may still be null
    // here.
    if (driver_ != nullptr) {
      // Zero shows that the test left no extra reference. The driver goes before the makers, graph
      // and factories, so a kind still running can write to the log as it is destroyed.
      EXPECT_EQ(driver_->Release(), 0);
    }
    SetKindMakersForTesting(nullptr, nullptr);
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }
  // The caller owns the surface and must release it.
  ISurface* MakeTarget(int32_t w, int32_t h) {
    return surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)
        ->CreatePixelOnly(w, h, 32);
  }

  KindLog log_;
  CTransition* driver_ = nullptr;
};

TEST(TransitionFactoryTest, IdsSelectTheDrivers) {
  IInterface* software = CreateViewTransition(kViewTransitionGuid);
  IInterface* direct3d = CreateViewTransition(kViewTransitionD3D9Guid);
  ASSERT_NE(software, nullptr);
  ASSERT_NE(direct3d, nullptr);
  EXPECT_FALSE(static_cast<IViewTransition*>(software)->IsRunning());
  EXPECT_EQ(static_cast<IViewTransition*>(software)->GetCurrentViewSurface(), nullptr);
  EXPECT_EQ(static_cast<IViewTransition*>(software)->GetPreviousViewSurface(), nullptr);
  EXPECT_FALSE(static_cast<IViewTransitionD3D9*>(direct3d)->IsRunning());
  // A new driver starts with one reference, so AddRef answers 2 and the two releases answer 1 and
  // then 0.
  EXPECT_EQ(software->AddRef(), 2);
  EXPECT_EQ(software->Release(), 1);
  EXPECT_EQ(software->Release(), 0);
  EXPECT_EQ(direct3d->Release(), 0);
  // A real id, but one that names a surface factory and no driver, so the answer is null.
  EXPECT_EQ(CreateViewTransition(common::kLockedSurfaceFactoryGuid), nullptr);
}

TEST_F(SoftwareDriverTest, InitMakesBothViewsAndRefusesBadSizes) {
  ASSERT_TRUE(driver_->Init(8, 3));
  ISurface* a = driver_->GetCurrentViewSurface();
  ISurface* b = driver_->GetPreviousViewSurface();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (ISurface* s : {a, b}) {
    EXPECT_EQ(s->GetWidth(), 8);
    EXPECT_EQ(s->GetHeight(), 3);
    EXPECT_EQ(s->GetBitsPerPixel(), 32);
    EXPECT_FALSE(s->HasAlpha());
  }
  const struct {
    int32_t w, h;
  } bad[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 4}, {surfacefactory::kMaxSurfaceSide + 1, 1}};
  for (const auto& c : bad) {
    // A good Init comes first in each pass, so the null views below prove that the failed one
    // dropped the existing surfaces and did not merely fail to make new ones.
    ASSERT_TRUE(driver_->Init(4, 4));
    EXPECT_FALSE(driver_->Init(c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_EQ(driver_->GetCurrentViewSurface(), nullptr);
    EXPECT_EQ(driver_->GetPreviousViewSurface(), nullptr);
    EXPECT_FALSE(driver_->Begin(1));  // no surfaces: nothing to start
  }
  EXPECT_TRUE(log_.made.empty());
}

// The same driver fails without a graph and succeeds once a new one exists, so Init has to look
// the graph up each time and not rely on one found at creation.
TEST_F(SoftwareDriverTest, InitFailsWithoutTheProcessComponents) {
  graph::DestroyGraph();
  EXPECT_FALSE(driver_->Init(4, 4));
  ASSERT_TRUE(graph::CreateGraph());
  EXPECT_TRUE(driver_->Init(4, 4));
}

TEST_F(SoftwareDriverTest, TypesOutsideTheTableAnswerFalse) {
  ASSERT_TRUE(driver_->Init(4, 4));
  // Both ends of the table are probed, 0 below and 61 above, and the integer extremes catch index
  // arithmetic that would overflow.
  for (int32_t type : {0, -1, 61, INT32_MIN, INT32_MAX}) EXPECT_FALSE(driver_->Begin(type)) << type;
  EXPECT_TRUE(log_.made.empty());
  EXPECT_FALSE(driver_->IsRunning());
  EXPECT_TRUE(driver_->Begin(53));  // a plain cross fade in software
  EXPECT_EQ(log_.made, std::vector<int32_t>{53});
}

TEST_F(SoftwareDriverTest, BeginRunsTheKindAndEndReturnsToIdle) {
  ASSERT_TRUE(driver_->Init(6, 2));
  EXPECT_FALSE(driver_->End());  // idle
  ISurface* target = MakeTarget(6, 2);
  // The target is valid, so the refusal comes from the idle state alone.
  EXPECT_FALSE(driver_->Draw(target, 0.5f));
  ASSERT_TRUE(driver_->Begin(7));
  EXPECT_EQ(log_.initWidth, 6);
  EXPECT_EQ(log_.initHeight, 2);
  EXPECT_TRUE(driver_->IsRunning());
  // Twice: refused, the first keeps running.
  EXPECT_FALSE(driver_->Begin(8));
  EXPECT_EQ(log_.made, std::vector<int32_t>{7});
  EXPECT_TRUE(driver_->IsRunning());

  for (const auto& c : kProgressCases) {
    // Emptied on each pass so that a size of one proves a single Draw reaches the kind once.
    log_.progress.clear();
    ASSERT_TRUE(driver_->Draw(target, c.given));
    ASSERT_EQ(log_.progress.size(), 1u);
    EXPECT_EQ(log_.progress[0], c.seen) << c.given;
  }
  EXPECT_EQ(log_.current, driver_->GetCurrentViewSurface());
  EXPECT_EQ(log_.previous, driver_->GetPreviousViewSurface());
  // One frame for each row of kProgressCases; adding a row changes this number. The failed Draw
  // below must leave it at 4.
  EXPECT_EQ(driver_->FrameCount(), 4);
  log_.drawAnswer = false;
  EXPECT_FALSE(driver_->Draw(target, 0.5f));
  EXPECT_EQ(driver_->FrameCount(), 4);
  EXPECT_TRUE(driver_->IsRunning());

  // A kind that will not let go keeps the driver running.
  log_.releaseAnswer = false;
  EXPECT_FALSE(driver_->End());
  EXPECT_TRUE(driver_->IsRunning());
  EXPECT_EQ(log_.destroyed, 0);
  log_.releaseAnswer = true;
  EXPECT_TRUE(driver_->End());
  EXPECT_FALSE(driver_->IsRunning());
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_FALSE(driver_->End());
  EXPECT_FALSE(driver_->Draw(target, 0.5f));

  // A new run starts its frame count again.
  ASSERT_TRUE(driver_->Begin(1));
  EXPECT_EQ(driver_->FrameCount(), 0);
  target->Release();
}

TEST_F(SoftwareDriverTest, DrawRefusesTargetsTheKindsCannotAddress) {
  ASSERT_TRUE(driver_->Init(5, 5));
  ASSERT_TRUE(driver_->Begin(1));
  EXPECT_FALSE(driver_->Draw(nullptr, 0.5f));
  ISurface* smaller = MakeTarget(4, 5);
  ISurface* shorter = MakeTarget(5, 4);
  // Has the full 5x5 size, so it can only be refused for lacking pixels, while the other two are
  // one short in width or in height.
  ISurface* alphaOnly =
      surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)->CreateAlphaOnly(5, 5);
  for (ISurface* s : {smaller, shorter, alphaOnly}) {
    EXPECT_FALSE(driver_->Draw(s, 0.5f));
    s->Release();
  }
  // No progress was recorded, so the refusals came from the driver before the kind was called.
  EXPECT_TRUE(log_.progress.empty());
}

TEST_F(SoftwareDriverTest, FailedKindInitLeavesTheDriverIdle) {
  ASSERT_TRUE(driver_->Init(4, 4));
  log_.initAnswer = false;
  EXPECT_FALSE(driver_->Begin(24));
  EXPECT_FALSE(driver_->IsRunning());
  EXPECT_EQ(log_.destroyed, 1);
  log_.initAnswer = true;
  // Succeeds without another Init: a kind's failure costs only that kind, not the view surfaces.
  EXPECT_TRUE(driver_->Begin(25));
}

TEST_F(SoftwareDriverTest, InitEndsTheRunAndTheKindSharesTheContext) {
  ASSERT_TRUE(driver_->Init(4, 4));
  TransitionContext* seen = nullptr;
  // This maker writes to a local of the test and stays installed until TearDown, so no Begin may
  // run after the body returns.
  SetKindMakersForTesting(
      [&](int32_t, TransitionContext* context, ISurfaceFactory* factory) {
        seen = context;
        EXPECT_EQ(factory, surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
        return std::make_unique<CFakeKind>(log_, context, factory);
      },
      nullptr);
  ASSERT_TRUE(driver_->Begin(3));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->graph, graph::GetGraph());
  EXPECT_EQ(seen->table, &driver_->Table());
  // Even a kind that refuses to let go goes with a new Init.
  log_.releaseAnswer = false;
  // Unlike End, which keeps a refusing kind running, Init replaces the surfaces the kind was set
  // up for and so destroys it regardless.
  ASSERT_TRUE(driver_->Init(2, 2));
  EXPECT_FALSE(driver_->IsRunning());
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_EQ(driver_->GetCurrentViewSurface()->GetWidth(), 2);
  log_.releaseAnswer = true;
  ASSERT_TRUE(driver_->Begin(3));
  // The last reference ends the run too (the fixture releases it).
}

// ---- Direct3D driver on the recording device

class DXDriverTest : public graphtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine_->CreateDevice());
    UseFakeKinds(log_);
    driver_ = static_cast<CDXTransition*>(
        static_cast<IViewTransitionD3D9*>(CreateViewTransition(kViewTransitionD3D9Guid)));
    ASSERT_NE(driver_, nullptr);
  }
  // The driver is released before the base fixture takes the engine down, because its render
  // textures were made with that engine.
  void TearDown() override {
    if (driver_ != nullptr) {
      EXPECT_EQ(driver_->Release(), 0);
    }
    SetKindMakersForTesting(nullptr, nullptr);
    EngineTest::TearDown();
  }

  KindLog log_;
  CDXTransition* driver_ = nullptr;
};

TEST_F(DXDriverTest, InitMakesBothRenderTexturesOnce) {
  EXPECT_FALSE(driver_->Begin(1));  // not ready
  EXPECT_FALSE(driver_->Init(engine_, 0, 0, 0));
  EXPECT_FALSE(driver_->Init(engine_, 16, 0, 0));
  EXPECT_FALSE(driver_->IsReady());
  ASSERT_TRUE(driver_->Init(engine_, 16, 8, 3));
  EXPECT_TRUE(driver_->IsReady());
  IRenderTexture* a = driver_->CurrentViewTexture();
  IRenderTexture* b = driver_->PreviousViewTexture();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetWidth(), 16);
  EXPECT_EQ(b->GetHeight(), 8);

  ASSERT_TRUE(driver_->Begin(12));
  EXPECT_EQ(log_.initEngine, engine_);
  EXPECT_EQ(log_.initWidth, 16);
  EXPECT_EQ(log_.initHeight, 8);
  // The same size and key keep the textures and the running transition.
  EXPECT_TRUE(driver_->Init(engine_, 16, 8, 3));
  EXPECT_TRUE(driver_->IsRunning());
  EXPECT_EQ(driver_->CurrentViewTexture(), a);
  EXPECT_EQ(log_.releases, 0);

  // A new width or key ends the run first and makes new textures.
  const struct { int32_t w, h, key; } changes[] = {{32, 8, 3}, {32, 8, 0}, {32, 4, 0}};
  // Each row differs from the state before it in one value: width 16 to 32, then key 3 to 0, then
  // height 8 to 4. A comparison that skipped one of them would fail on its row.
  for (const auto& c : changes) {
    // The first pass finds the run begun above still going; later passes must begin again, since
    // the Init before them ended it.
    ASSERT_TRUE(driver_->IsRunning() || driver_->Begin(12));
    const int32_t releases = log_.releases;
    ASSERT_TRUE(driver_->Init(engine_, c.w, c.h, c.key));
    EXPECT_FALSE(driver_->IsRunning());
    EXPECT_EQ(log_.releases, releases + 1);
    EXPECT_EQ(driver_->CurrentViewTexture()->GetWidth(), c.w);
    EXPECT_EQ(driver_->PreviousViewTexture()->GetHeight(), c.h);
  }
  // A failed Init leaves it not ready; the next one retries.
  EXPECT_FALSE(driver_->Init(engine_, -1, 4, 0));
  EXPECT_FALSE(driver_->IsReady());
  EXPECT_FALSE(driver_->Begin(1));
  // Repeats the last good size and key. If the failed Init left those remembered, this call could
  // pass for an unchanged one and make no textures.
  EXPECT_TRUE(driver_->Init(engine_, 32, 4, 0));
  EXPECT_TRUE(driver_->IsReady());
}

TEST_F(DXDriverTest, TypesAndStates) {
  ASSERT_TRUE(driver_->Init(engine_, 8, 8, 0));
  // 53 is refused here although the software driver accepts it, so the two drivers do not share
  // one set of types.
  for (int32_t type : {0, -1, 61, 53}) EXPECT_FALSE(driver_->Begin(type)) << type;
  EXPECT_TRUE(log_.made.empty());
  EXPECT_FALSE(driver_->End());
  EXPECT_FALSE(driver_->Draw(engine_));
  EXPECT_FALSE(driver_->BeginCurrentViewCapture(engine_));
  EXPECT_FALSE(driver_->EndCurrentViewCapture());
  EXPECT_FALSE(driver_->BeginPreviousViewCapture(engine_));
  EXPECT_FALSE(driver_->EndPreviousViewCapture());

  log_.initAnswer = false;
  // The kind made here is destroyed when its Init fails, which is the first of the two counted
  // near the end of the test.
  EXPECT_FALSE(driver_->Begin(1));
  EXPECT_FALSE(driver_->IsRunning());
  log_.initAnswer = true;
  ASSERT_TRUE(driver_->Begin(45));
  EXPECT_FALSE(driver_->Begin(45));
  EXPECT_TRUE(driver_->IsRunning());

  // The frame order of the sprite engine; captures clear to transparent black,
  // the frame to opaque black.
  Log().Clear();
  EXPECT_TRUE(driver_->BeginPreviousViewCapture(engine_));
  EXPECT_TRUE(driver_->EndPreviousViewCapture());
  EXPECT_TRUE(driver_->BeginCurrentViewCapture(engine_));
  // Must be refused before it clears anything, or the count of six below would be seven.
  EXPECT_FALSE(driver_->BeginCurrentViewCapture(engine_));  // already capturing
  EXPECT_TRUE(driver_->EndCurrentViewCapture());
  for (const auto& c : kProgressCases) {
    log_.progress.clear();
    driver_->SetProgress(c.given);
    ASSERT_TRUE(driver_->Draw(engine_));
    ASSERT_EQ(log_.progress.size(), 1u);
    EXPECT_EQ(log_.progress[0], c.seen) << c.given;
  }
  const std::vector<std::string> clears = Log().Lines("Clear");
  // Two captures and four draws, one for each progress case, in that order: entries 0 and 1 are
  // the captures and entry 2 is the first frame.
  ASSERT_EQ(clears.size(), 6u);
  EXPECT_NE(clears[0].find(", 0, 1"), std::string::npos) << clears[0];
  EXPECT_NE(clears[1].find(", 0, 1"), std::string::npos) << clears[1];
  // The value is searched for in decimal, 4278190080, as to_string writes it.
  EXPECT_NE(clears[2].find(std::to_string(0xFF000000u)), std::string::npos) << clears[2];
  EXPECT_EQ(log_.currentTexture, driver_->CurrentViewTexture());
  EXPECT_EQ(log_.previousTexture, driver_->PreviousViewTexture());
  EXPECT_FALSE(driver_->Draw(nullptr));

  // End always returns to idle and answers the kind's Release.
  log_.releaseAnswer = false;
  // The software driver would stay running on this answer; this one drops the kind and only passes
  // the false on.
  EXPECT_FALSE(driver_->End());
  EXPECT_FALSE(driver_->IsRunning());
  // One from the Begin whose kind failed Init and one from this End. The refused second Begin(45)
  // adds none.
  EXPECT_EQ(log_.destroyed, 2);
  log_.releaseAnswer = true;
  ASSERT_TRUE(driver_->Begin(2));
  EXPECT_TRUE(driver_->End());
}

}  // namespace
}  // namespace transition_driver_test
}  // namespace viewtrans
