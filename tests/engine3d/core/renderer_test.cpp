// The renderer on the recording device, with instance views whose draw objects are
// test doubles that note every pass they are drawn in.
#include "engine3d/core/renderer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/draw_instance.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/instance.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/device_fixture.h"

namespace harroengine {
namespace {

// Notes "name@pass" into the trace at every draw.
class FakeDraw final : public CDrawInstance {
 public:
  // The trace is held by reference and shared by all drawables of one maker, so it shows the order
  // of draws across objects. It must outlive them.
  FakeDraw(char name, float depth, std::string& trace)
      : name_(name), depth_(depth), trace_(trace) {}
  ~FakeDraw() override = default;
  bool Draw(int32_t pass, CDrawContext*, IGraphEngine*) override {
    trace_ += name_;
    trace_ += static_cast<char>('0' + pass);
    trace_ += ' ';
    // The draw is noted before the result is decided, so a failing draw still shows in the trace
    // as its last entry.
    return pass != failPass;
  }
  float GetDepth() override {
    ++depthAsked;
    return depth_;
  }
  uint32_t Passes() override { return passes; }

  int32_t failPass = -1;
  // One bit per pass, bit n for pass n; 0xFF lets the drawable into passes 0 to 7. Tests narrow
  // it, as with 1u << 1 | 1u << 6 for passes 1 and 6.
  uint32_t passes = 0xFFu;
  int32_t depthAsked = 0;

 private:
  char name_;
  float depth_;
  std::string& trace_;
};

// One drawable per object, named by the instance's first name byte, depth from
// the instance's position x.
class FakeObject final : public CViewObject {
 public:
  FakeObject(const CInstance& instance, const ViewSettings& settings, std::string& trace,
             std::string& events, int32_t loadFrames, bool finishes)
      : draw_(instance.name[0], instance.position.x, trace),
        name_(instance.name),
        blend_(settings.vertexBlendMode),
        events_(events),
        loadFrames_(loadFrames),
        finishes_(finishes) {
    events_ += "make " + name_ + ";";
  }
  ~FakeObject() override { events_ += "free " + name_ + ";"; }

  // Compares with the name and blend mode kept at construction. Once either differs from the
  // instance, the view list has to replace the object, which shows in the events as a free
  // followed by a make.
  bool Fits(const CInstance& instance, const ViewSettings& settings) override {
    return instance.name == name_ && settings.vertexBlendMode == blend_;
  }
  // Every call uses up one load frame. With loadFrames 2 the first two calls answer true and the
  // third false; with 0 the first call already answers false.
  bool IsLoading() override { return loadFrames_-- > 0; }
  bool Finish(IGraphEngine*) override { return finishes_; }
  bool Build(CInstance&, const ViewFrame& frame, IGraphEngine*) override {
    events_ += "build " + name_ + ";";
    seenView = frame.view;
    return true;
  }
  bool BuildCamera(harroengine::CSQT& pose) override {
    // With no camera position and no failure asked for, the object acts as one without an emitter
    // and leaves no event. A failure is noted even without a position, and a position is written
    // to the pose even when the call then fails.
    if (cameraAt == nullptr && cameraBuilds) return true;  // no camera emitter
    events_ += "camera " + name_ + ";";
    if (cameraAt != nullptr) pose.translation = *cameraAt;
    return cameraBuilds;
  }
  // The pointer leads into this object, so a gathered list is good only as long as the object
  // lives.
  void CollectDrawInstances(std::vector<CDrawInstance*>& out) override { out.push_back(&draw_); }
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, int32_t shaderDebugMode) override {
    prepared += std::to_string(specularMode) + std::to_string(lightMapMode) +
                std::to_string(shaderDebugMode) + ";";
  }
  // Every object reports a bound, so the number of bounds collected equals the number of views
  // that were asked.
  bool GetShadowBound(ShadowBound& bound) override {
    bound.radius = 1.0f;
    return true;
  }

  FakeDraw draw_;
  std::string prepared;                    // the draw modes of each PrepareDraw, as digits
  const common::Vec3* cameraAt = nullptr;  // where the camera is put, if anywhere
  bool cameraBuilds = true;
  common::Matrix4 seenView = common::MatrixIdentity();

 private:
  std::string name_;
  int32_t blend_;
  std::string& events_;
  int32_t loadFrames_;
  bool finishes_;
};

// Makes the fake objects and owns the trace and event strings they write to, so one place shows
// what happened to all of them in order.
class FakeMaker final : public IViewObjectMaker {
 public:
  std::unique_ptr<CViewObject> Make(CInstance& instance, const ViewSettings& settings,
                                    const ViewObjectSources& sources, IGraphEngine*) override {
    // Other types and unnamed instances get no object. This also means that FakeObject can take
    // name[0] as its drawable's letter.
    if (instance.type != kInstanceStaticModel || instance.name.empty()) return nullptr;
    // Load frames count only for threaded sources; otherwise the object is ready at the first
    // question, whatever loadFrames says.
    auto object = std::make_unique<FakeObject>(instance, settings, trace, events,
                                               sources.threaded ? loadFrames : 0, finishes);
    // A plain pointer to an object the caller now owns. It is good until the view list frees that
    // object, and it names the latest one made, not a given slot.
    last = object.get();
    return object;
  }

  std::string trace;
  std::string events;
  int32_t loadFrames = 0;
  bool finishes = true;
  FakeObject* last = nullptr;
};

class RendererTest : public testsupport::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    // The screen passes' filters compile from the game's shader sources.
    namespace fs = std::filesystem;
    // The recursive copy makes the Shader folder itself but not its missing parent, so Data has to
    // exist first.
    fs::create_directories(game_.path() / "Data");
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data" / "Shader", fs::copy_options::recursive);
    scene_.Reset();
    // A small view that the tests rely on: target widths, quad sizes and the logged viewport are
    // checked against 64 by 32.
    scene_.viewport = {0, 0, 64, 32};
    scene_.renderMode = 2;
    renderer_.SetThreadLoadingMode(false);
    renderer_.SetResourceManager(&resources_);
    ASSERT_TRUE(renderer_.Init(engine_, &scene_));
  }
  void TearDown() override {
    // The renderer is a member and outlives TearDown, so it must let go of its device objects
    // here, before the base fixture takes the device down.
    renderer_.ReleaseDeviceObjects();
    EngineDeviceTest::TearDown();
  }

  // Appends to the scene, so the order of Add calls is the slot order that ViewList().View(n)
  // uses. The depth travels in position.x, from which FakeObject takes it.
  CInstance& Add(const char* name, float depth, int32_t type = kInstanceStaticModel) {
    auto* instance = new CInstance(&scene_.instances);
    instance->type = type;
    instance->name = name;
    instance->position.x = depth;
    scene_.instances.push_back(instance);
    return *instance;
  }
  // One instance and every screen pass on: shadows (mode 1), SSAO and depth of field.
  void EveryScreenPass() {
    Add("a", 1.0f);
    scene_.renderMode = 3;
    scene_.shadowMode = 1;
    scene_.ssaoMode = 1;
    scene_.drawOptions[2] = 1;
    scene_.dofEnabled = true;
  }
  // Drawn inside a scene, as the host draws its plug-ins.
  bool Frame() {
    // A failed Build returns before BeginScene, so no scene is left open.
    if (!renderer_.Build(16) || !engine_->BeginScene()) return false;
    const bool drawn = renderer_.Draw();
    // EndScene stands first in the condition so that it runs even when Draw failed; the other way
    // round a failed draw would leave the scene open for the next frame.
    return engine_->EndScene() && drawn;
  }

  surfacefactory::CSurfaceFactory factory_{true};
  CResourceManager resources_{nullptr, nullptr, &factory_, nullptr};
  FakeMaker maker_;
  CScene scene_;
  // Declared last and so destroyed first: the objects it owns write their "free" events into
  // maker_, and it points to scene_ and resources_. Keep this order of members.
  CRenderer renderer_{&maker_};
};

TEST(RenderModes, FallByShaderModel) {
  struct Case {
    int32_t scene;
    bool sm2, sm3;
    int32_t expected;
  };
  // Mode 3 needs both shader models, mode 2 needs the first flag, and without either the result is
  // 1. Modes above 3 fall the same way, so 4 gives 3 and 5 without shader models gives 1, while 1,
  // 0 and negative modes pass unchanged.
  const Case cases[] = {{3, true, true, 3},   {3, true, false, 2},        {3, false, false, 1},
                        {2, true, false, 2},  {2, false, false, 1},       {1, true, true, 1},
                        {0, false, false, 0}, {-7, true, true, -7},       {4, true, true, 3},
                        {5, false, false, 1}, {INT32_MAX, true, false, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveRenderMode(c.scene, c.sm2, c.sm3), c.expected)
        << c.scene << " " << c.sm2 << c.sm3;
  }
}

TEST(RenderModes, FilterModeFallsToWhatTheDeviceOffers) {
  struct Case {
    int32_t mode;
    bool anisotropy;
    int32_t maxAnisotropy;
    int32_t expected;
  };
  // In these cases mode 4 holds at an anisotropy of 16, 3 at 8 and 2 at 4, and a mode falls until
  // the device's maximum suffices: 4 with a maximum of 8 gives 3, and 2 with a maximum of 3 gives
  // 1. Without anisotropy 4 gives 1. Modes 0 and 9 come back as they are.
  const Case cases[] = {{4, true, 16, 4}, {4, true, 8, 3}, {4, true, 4, 2},   {4, true, 2, 1},
                        {3, true, 4, 2},  {2, true, 3, 1}, {4, false, 16, 1}, {0, false, 1, 0},
                        {1, true, 1, 1},  {9, true, 16, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClampFilterMode(c.mode, c.anisotropy, c.maxAnisotropy), c.expected)
        << c.mode << " " << c.anisotropy << " " << c.maxAnisotropy;
  }
}

TEST_F(RendererTest, SamplerFilterModeReachesStagesZeroToFourAndClampsStageSeven) {
  CRenderConfig& config = renderer_.DrawContext().renderConfig;
  // Written straight into the draw context, so the limit under test does not depend on what the
  // recording device reports.
  config.anisotropySupported = true;
  config.maxAnisotropy = 8;
  Log().Clear();
  EXPECT_TRUE(SetSamplerFilterMode(renderer_.DrawContext(), engine_, 4));
  const auto lines = Log().Lines("SetSamplerState");
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (int stage = 0; stage < 5; ++stage) {
    // Anisotropy 8: mode 4 fell to 3.
    EXPECT_TRUE(has("SetSamplerState(" + std::to_string(stage) + ", 10, 8)")) << stage;
  }
  // Stage 5 must not get the value, which shows that the filter range ends at stage 4.
  EXPECT_FALSE(has("SetSamplerState(5, 10, 8)"));
  EXPECT_TRUE(has("SetSamplerState(7, 1, 3)"));
  EXPECT_TRUE(has("SetSamplerState(7, 2, 3)"));
}

TEST_F(RendererTest, EffectiveModeFollowsTheDeviceEachBuild) {
  scene_.renderMode = 3;
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(renderer_.EffectiveMode(), 3);
  Log().caps.pixelShaderVersion = platform::gpu::PixelShaderVersion(2, 0);
  // The changed capabilities take effect through a new Init; the Build after it then settles the
  // effective mode from them.
  ASSERT_TRUE(renderer_.Init(engine_, &scene_));
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(renderer_.EffectiveMode(), 2);
  Log().caps.pixelShaderVersion = platform::gpu::PixelShaderVersion(1, 4);
  ASSERT_TRUE(renderer_.Init(engine_, &scene_));
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(renderer_.EffectiveMode(), 1);
  EXPECT_EQ(renderer_.DrawContext().renderConfig.renderMode, 0);  // set by Draw
  ASSERT_TRUE(renderer_.Draw());
  EXPECT_EQ(renderer_.DrawContext().renderConfig.renderMode, 1);
}

TEST_F(RendererTest, PassesRunInOrderWithEqualDepthsKeptAndLatePassesReversed) {
  Add("a", 2.0f);
  Add("b", 1.0f);
  Add("c", 1.0f);
  Add("d", 0.5f).draw = false;
  scene_.drawOptions[2] = 1;  // Z map wanted
  ASSERT_TRUE(Frame());
  // By depth the order is b, c, a, with b before c because equal depths keep the order of adding.
  // Passes 4, 0, 1 and 2 run front to back, 6 and 7 run the same list backwards, so c comes before
  // b there. The hidden d appears nowhere.
  EXPECT_EQ(maker_.trace, "b4 c4 a4 b0 c0 a0 b1 c1 a1 b2 c2 a2 a6 c6 b6 a7 c7 b7 ");

  maker_.trace.clear();
  scene_.debugInfoMode = 1;
  scene_.drawOptions[2] = 0;
  ASSERT_TRUE(Frame());
  // Pass 4 goes with the Z map option, and passes 2, 6 and 7 go with the debug information mode.
  EXPECT_EQ(maker_.trace, "b0 c0 a0 b1 c1 a1 ");
}

TEST_F(RendererTest, DrawablesAreDrawnOnlyInTheirPassesAndAskedTheirDepthOnce) {
  Add("a", 2.0f);
  Add("b", 1.0f);
  Add("c", 3.0f);
  // The objects are made by the first build, so one frame has to run before their drawables can be
  // reached and changed.
  ASSERT_TRUE(Frame());
  maker_.trace.clear();
  std::vector<FakeDraw*> draws;
  for (size_t slot = 0; slot < 3; ++slot)
    draws.push_back(&dynamic_cast<FakeObject*>(renderer_.ViewList().View(slot)->Object())->draw_);
  draws[0]->passes = 1u << 1 | 1u << 6;  // a: the main pass after shadows, back to front
  draws[1]->passes = 0;                  // b: none
  for (FakeDraw* draw : draws) draw->depthAsked = 0;
  ASSERT_TRUE(Frame());
  // Pass 1 goes front to back, so a at depth 2 comes before c at 3; pass 6 turns this round to c,
  // a. The other passes hold c alone.
  EXPECT_EQ(maker_.trace, "c0 a1 c1 c2 c6 a6 c7 ");
  // One question per frame, not one per comparison or per pass; b is asked too, although it is in
  // no pass.
  for (FakeDraw* draw : draws) EXPECT_EQ(draw->depthAsked, 1);
}

// A build gathers the drawables with the scene's draw modes; its draw gathers them
// again only when the modes changed between, or when it is a second draw.
TEST_F(RendererTest, DrawablesGatheredByTheBuildServeItsDraw) {
  Add("a", 2.0f);
  Add("b", 1.0f);
  ASSERT_TRUE(Frame());
  auto* a = dynamic_cast<FakeObject*>(renderer_.ViewList().View(0)->Object());
  ASSERT_NE(a, nullptr);
  // With a in pass 1 alone, the expected traces show that the pass bits survive a second
  // gathering.
  a->draw_.passes = 1u << 1;
  struct Case {
    int32_t specularMode;  // set between the build and the first draw
    int32_t draws;
    const char* prepared;
    const char* trace;
  };
  // Each "000;" or "100;" is one gathering, its first digit the specular mode. The first case
  // gathers in the build alone, the second again because the mode went from 0 to 1, the third
  // again for its second draw.
  const Case cases[] = {
      {0, 1, "000;", "b0 b1 a1 b2 b6 b7 "},
      {1, 1, "000;100;", "b0 b1 a1 b2 b6 b7 "},
      {0, 2, "000;000;", "b0 b1 a1 b2 b6 b7 b0 b1 a1 b2 b6 b7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prepared);
    scene_.specularMode = 0;
    a->prepared.clear();
    maker_.trace.clear();
    ASSERT_TRUE(renderer_.Build(16));
    // Changed after the build on purpose: the draw has to notice that its gathered list was
    // prepared with another mode.
    scene_.specularMode = c.specularMode;
    ASSERT_TRUE(engine_->BeginScene());
    for (int32_t i = 0; i < c.draws; ++i) EXPECT_TRUE(renderer_.Draw());
    ASSERT_TRUE(engine_->EndScene());
    EXPECT_EQ(a->prepared, c.prepared);
    EXPECT_EQ(maker_.trace, c.trace);
  }
}

TEST_F(RendererTest, MainPassClearsDepthOnlyInsideTheSavedViewportAndResetsStatesLast) {
  Add("a", 1.0f);
  ASSERT_TRUE(renderer_.Build(0));
  engine_->ResetRenderStates();
  Log().Clear();
  engine_->SetZEnable(false);
  Log().Clear();
  // The reset that is recorded starts from the defaults with only the Z state changed, and the log
  // is cleared before it, so the list holds this one reset's calls in their order.
  engine_->ResetRenderStates();
  const std::vector<std::string> reset = Log().Lines();
  Log().Clear();
  ASSERT_TRUE(renderer_.Draw());

  const std::vector<std::string> lines = Log().Lines();
  const auto viewports = Log().Lines("SetViewport");
  // The frame sets the scene's view and then puts the earlier viewport back. The second must
  // differ from the view, otherwise the test could not tell a restore from a repeated set.
  ASSERT_EQ(viewports.size(), 2u);
  EXPECT_NE(viewports[0].find("0, 0, 64, 32"), std::string::npos) << viewports[0];
  EXPECT_EQ(viewports[1].find("0, 0, 64, 32"), std::string::npos) << viewports[1];
  // One clear, of depth only (flag 2).
  const auto clears = Log().Lines("Clear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].find("Clear(2,"), 0u) << clears[0];
  // The frame ends with the viewport restored, then the default states: those of the
  // reset that the frame did not leave in force already, and the shaders and depth
  // states every reset sends.
  const auto restored = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
    return line.find("SetViewport") == 0;
  });
  ASSERT_NE(restored, lines.rend());
  // base() of a reverse iterator points one past the element found, so the tail starts just after
  // the last SetViewport.
  const std::vector<std::string> tail(restored.base(), lines.end());
  auto next = reset.begin();
  for (const std::string& line : tail) {
    // The search goes on from the last match, so the tail may leave out calls of the reset but may
    // not change their order.
    next = std::find(next, reset.end(), line);
    ASSERT_NE(next, reset.end()) << line << " is not the reset's, or out of its order";
  }
  ASSERT_GE(tail.size(), 4u);
  // The last four calls must be those of the full reset, whatever the frame had left in force; the
  // size check above keeps the iterators in range.
  EXPECT_TRUE(std::equal(tail.end() - 4, tail.end(), reset.end() - 4));
}

TEST_F(RendererTest, TargetsFollowTheSettings) {
  struct Case {
    int32_t renderMode;
    int32_t drawOption2;
    bool halfFloatTargets;
    bool dof, zMap;
  };
  // The depth of field target needs render mode 2 or more and draw option 2. The Z map needs the
  // half-float format as well, so without it the third case in pairs, {2, 1, false}, keeps the
  // first target and loses the second.
  const Case cases[] = {{2, 1, true, true, true},   {2, 0, true, false, false},
                        {1, 1, true, false, false}, {2, 1, false, true, false},
                        {3, 1, true, true, true},   {2, 0, true, false, false}};
  for (const Case& c : cases) {
    Log().unsupportedFormats.clear();
    if (!c.halfFloatTargets) {
      Log().unsupportedFormats.insert(platform::gpu::fmt::kA16B16G16R16F);
    }
    // Init comes after the list of unsupported formats is changed, so each case starts with what
    // the device now offers.
    ASSERT_TRUE(renderer_.Init(engine_, &scene_));
    scene_.renderMode = c.renderMode;
    scene_.drawOptions[2] = c.drawOption2;
    ASSERT_TRUE(renderer_.Build(0));
    EXPECT_EQ(renderer_.DofTarget().created, c.dof) << c.renderMode << c.drawOption2;
    EXPECT_EQ(renderer_.ZMapTarget().created, c.zMap) << c.renderMode << c.drawOption2;
    if (c.zMap) {
      EXPECT_EQ(renderer_.ZMapTarget().width, 64);
    }
  }
  // Made once: a further frame creates no texture.
  scene_.drawOptions[2] = 1;
  // The option has just been switched back on, so this build makes the targets; counting starts
  // after it and the next frame must add nothing.
  ASSERT_TRUE(renderer_.Build(0));
  const size_t made = Log().Count("CreateTexture");
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Log().Count("CreateTexture"), made);
  // Drawing into the DOF target leaves the host's viewport alone.
  scene_.dofEnabled = true;
  Log().Clear();
  ASSERT_TRUE(Frame());
  // An even count fits calls in pairs, each change of viewport or target followed by its return.
  EXPECT_EQ(Log().Count("SetViewport") % 2, 0u);
  EXPECT_EQ(Log().Count("SetRenderTarget") % 2, 0u);
  // Released once unwanted.
  scene_.drawOptions[2] = 0;
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_FALSE(renderer_.DofTarget().created);
  EXPECT_FALSE(renderer_.ZMapTarget().created);
}

TEST_F(RendererTest, UnsupportedAntialiasingIsReportedOncePerMode) {
  scene_.drawOptions[2] = 1;
  // The device offers no multisampling, so the target is made with multisample 0. The three builds
  // leave one message, and changing the option from 2 to 3 earns one more.
  Log().multiSampleCounts = 0;
  options_.values[IDXOption::kAntiAlias] = 2;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(TakeMessages().size(), 1u);
  EXPECT_EQ(renderer_.DofTarget().multisample, 0);
  options_.values[IDXOption::kAntiAlias] = 3;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(TakeMessages().size(), 1u);
}

TEST_F(RendererTest, AFailingDrawStopsThePassAndTheFrameStillResets) {
  Add("a", 1.0f);
  Add("b", 2.0f);
  ASSERT_TRUE(renderer_.Build(0));
  // The last object made is b, as objects are made in slot order. It fails in pass 1, so the trace
  // ends with b1 and passes 2, 6 and 7 do not run.
  maker_.last->draw_.failPass = 1;
  EXPECT_FALSE(renderer_.Draw());
  EXPECT_EQ(maker_.trace, "a0 b0 a1 b1 ");
  // The viewport calls stay paired after the failure, so the way out of a failed pass still
  // restores it.
  EXPECT_EQ(Log().Count("SetViewport") % 2, 0u);
}

TEST_F(RendererTest, CameraEmittersMoveTheViewBeforeTheViewsAreBuilt) {
  scene_.camera.position = {0.0f, 0.0f, -5.0f};
  CInstance& hidden = Add("h", 1.0f);
  hidden.draw = false;  // still moves the camera
  Add("b", 2.0f);
  ASSERT_TRUE(renderer_.Build(0));
  // Taken right after the first build, where b is the last object made; h sits in slot 0 and is
  // fetched through the view list.
  FakeObject* shown = maker_.last;
  const common::Vec3 emitter{1.0f, 2.0f, 3.0f};
  auto* first = dynamic_cast<FakeObject*>(renderer_.ViewList().View(0)->Object());
  ASSERT_NE(first, nullptr);
  first->cameraAt = &emitter;
  struct Case {
    int32_t debugMode3;
    bool builds;
    const char* events;
    common::Vec3 eye;
  };
  // An emitter puts the eye at its own position before b is built. Debug mode 3 set to 1 skips it
  // and the scene camera holds. When the emitter fails, Build returns false before any view is
  // built, so "build b" is absent.
  const Case cases[] = {
      {0, true, "camera h;build b;", emitter},
      {1, true, "build b;", scene_.camera.position},
      {0, false, "camera h;", emitter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    scene_.debugModes[3] = c.debugMode3;
    first->cameraBuilds = c.builds;
    maker_.events.clear();
    EXPECT_EQ(renderer_.Build(0), c.builds);
    EXPECT_EQ(maker_.events, c.events);
    if (!c.builds) {
      const auto messages = TakeMessages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], messages::engine3d::kViewListCameraFailed);
      // No view was built in this case, so seenView still holds an earlier frame's matrix and is
      // not compared.
      continue;
    }
    // No turn: the view matrix only moves the eye to the origin.
    EXPECT_NEAR(shown->seenView.at(3, 0), -c.eye.x, 1e-6f);
    EXPECT_NEAR(shown->seenView.at(3, 1), -c.eye.y, 1e-6f);
    EXPECT_NEAR(shown->seenView.at(3, 2), -c.eye.z, 1e-6f);
  }
}

TEST_F(RendererTest, ViewsFollowTheirInstances) {
  CInstance& a = Add("a", 1.0f);
  CInstance& b = Add("b", 2.0f);
  b.draw = false;
  ASSERT_TRUE(renderer_.Build(0));
  // A hidden instance keeps its object but is neither built nor drawn.
  EXPECT_EQ(maker_.events, "make a;make b;build a;");
  std::vector<CDrawInstance*> list;
  renderer_.ViewList().CollectDrawInstances(list);
  EXPECT_EQ(list.size(), 1u);
  std::vector<ShadowBound> bounds;
  renderer_.ViewList().CollectShadowBounds(bounds);
  EXPECT_EQ(bounds.size(), 1u);

  // Another model: the old object goes before the new one is made.
  maker_.events.clear();
  a.name = "c";
  // The view list compares without changing anything, so the mismatch lasts until the next build
  // syncs the views.
  EXPECT_FALSE(renderer_.ViewListMatches());
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(maker_.events, "free a;make c;build c;");
  EXPECT_TRUE(renderer_.ViewListMatches());

  // Another vertex blend mode: stale until the next sync.
  scene_.vertexBlendMode = 1;
  EXPECT_FALSE(renderer_.ViewListMatches());
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_TRUE(renderer_.ViewListMatches());

  // Another type releases the object; an emptied slot drops the view.
  maker_.events.clear();
  // The maker gives no object for this type, yet the view stays in its slot and takes the new
  // type.
  a.type = kInstanceBillboard;
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(maker_.events, "free c;");
  EXPECT_EQ(renderer_.ViewList().View(0)->Type(), kInstanceBillboard);
  scene_.instances[1]->Release();
  // The slot is emptied, not erased, so the numbers of other slots would hold and view 1 can be
  // seen to go.
  scene_.instances[1] = nullptr;
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(renderer_.ViewList().View(1), nullptr);
}

TEST_F(RendererTest, ThreadedLoadsAreWaitedForAndAFailedTakeIsRetried) {
  renderer_.SetThreadLoadingMode(true);
  // Set before the first frame because the object takes its load frames when it is made.
  maker_.loadFrames = 2;
  Add("a", 1.0f);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(renderer_.IsThreadLoading());
  EXPECT_EQ(maker_.trace, "");
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(renderer_.IsThreadLoading());
  // These are the passes of one frame, so the two frames spent loading drew nothing and the third
  // drew the object at once.
  EXPECT_EQ(maker_.trace, "a0 a1 a2 a6 a7 ");

  // A take whose device objects fail: the object goes, nothing stays loading, and
  // the next sync makes it anew.
  scene_.instances[0]->name = "b";
  // Loading is over at the first question, so the build goes straight to Finish, which now fails.
  maker_.loadFrames = 0;
  maker_.finishes = false;
  maker_.events.clear();
  EXPECT_FALSE(renderer_.Build(0));
  EXPECT_EQ(TakeMessages().size(), 1u);
  EXPECT_FALSE(renderer_.IsThreadLoading());
  // Reported once: a further failure only retries.
  EXPECT_TRUE(renderer_.Build(0));
  EXPECT_TRUE(TakeMessages().empty());
  maker_.finishes = true;
  ASSERT_TRUE(renderer_.Build(0));
  // Read by build: the first frees a, makes b and frees it when Finish fails; the second makes and
  // frees b again without a message; the third keeps b and builds it.
  EXPECT_EQ(maker_.events, "free a;make b;free b;make b;free b;make b;build b;");
}

TEST_F(RendererTest, HistogramCountsThreeChannelsOfEveryPixel) {
  struct Case {
    int32_t width, height;
    int32_t total;
  };
  // Width times height times three: 2 * 1 * 3 = 6 and 4 * 4 * 3 = 48.
  for (const Case& c : {Case{2, 1, 6}, Case{4, 4, 48}}) {
    scene_.viewport = {0, 0, c.width, c.height};
    std::vector<int32_t> counts(256, 0);
    counts[0] = 5;  // added to, never reset
    ASSERT_TRUE(renderer_.RenderHistogram(counts)) << c.width;
    int32_t total = 0;
    for (int32_t n : counts) total += n;
    EXPECT_EQ(total, c.total + 5) << c.width;
    // The picture is black, so every sample falls into bin 0, on top of the 5 put there: 11 in the
    // first case, 53 in the second.
    EXPECT_EQ(counts[0], c.total + 5) << c.width;  // cleared to black
  }
  // A renderer that had no Init has no device to render with and reports failure.
  CRenderer bare{&maker_};
  std::vector<int32_t> counts(256, 0);
  EXPECT_FALSE(bare.RenderHistogram(counts));
}

TEST_F(RendererTest, NothingHappensWithoutGraphicsEngine) {
  Add("a", 1.0f);
  renderer_.ReleaseDeviceObjects();
  // Build and Draw both count as successful without an engine, yet no object is made, and the
  // effective mode is 1 although the scene asks for 2.
  EXPECT_TRUE(Frame());
  EXPECT_EQ(maker_.events, "");
  EXPECT_EQ(renderer_.EffectiveMode(), 1);
}

// ---- Screen passes: SSAO, depth of field, background layers ----

TEST_F(RendererTest, ScreenPassesFollowTheDevice) {
  // Draws are the screen passes' own (the fake objects draw none): SSAO 1 + 2 blur
  // + 1 composite into the DOF target, depth of field the host's pixels under the
  // view + 2 cover + 2 blur + the game's shader once + the composite.
  struct Case {
    const char* name;
    int32_t renderMode;
    bool halfFloatTargets, shaderModel3;
    bool ssao, dofFrame;
    size_t draws;
  };
  // SSAO takes 1 + 2 + 1 = 4 draws and depth of field 1 + 2 + 2 + 1 + 1 = 7, together 11. Without
  // shader model 3 the 7 remain; without the Z map or in mode 1 neither pass draws.
  const Case cases[] = {
      {"both", 3, true, true, true, true, 11},
      {"model 2: no SSAO", 3, true, false, false, true, 7},
      {"no float targets: no Z map, both skipped", 3, false, true, false, true, 0},
      {"mode 1", 1, true, true, false, false, 0},
  };
  Add("a", 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().unsupportedFormats.clear();
    if (!c.halfFloatTargets) Log().unsupportedFormats.insert(platform::gpu::fmt::kA16B16G16R16F);
    Log().caps.pixelShaderVersion = platform::gpu::PixelShaderVersion(c.shaderModel3 ? 3 : 2, 0);
    Log().caps.vertexShaderVersion = platform::gpu::VertexShaderVersion(c.shaderModel3 ? 3 : 2, 0);
    ASSERT_TRUE(renderer_.Init(engine_, &scene_));
    scene_.renderMode = c.renderMode;
    scene_.ssaoMode = 1;
    scene_.ssaoParams = {0.1f, 0.2f, 0.3f, 1.0f, 1.0f, 0.5f, 2.0f, 0.5f, 2.0f};
    scene_.drawOptions[2] = 1;
    scene_.dofEnabled = true;
    scene_.dofL = 20.0f, scene_.dofF = 2.8f, scene_.dofSmallF = 50.0f;
    ASSERT_TRUE(renderer_.Build(0)) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(renderer_.Ssao() != nullptr, c.ssao);
    EXPECT_EQ(renderer_.HasDofFrame(), c.dofFrame);
    // Cleared after the build, so the count covers one whole frame and none of the setup.
    Log().Clear();
    maker_.trace.clear();
    ASSERT_TRUE(Frame()) << ::testing::PrintToString(TakeMessages());
    EXPECT_EQ(Log().Count("DrawPrimitive"), c.draws);
    // The scene's own passes 0 and 1 run in every case, whatever becomes of the screen passes.
    EXPECT_NE(maker_.trace.find("a0 a1"), std::string::npos) << maker_.trace;
  }
  scene_.ssaoMode = 0;
  scene_.drawOptions[2] = 0;
  ASSERT_TRUE(renderer_.Build(0));
  EXPECT_EQ(renderer_.Ssao(), nullptr);
  EXPECT_FALSE(renderer_.HasDofFrame());
}

// A view away from the host target's corner: every composite quad lies on the view,
// each pass's own quad on its target's corner; moving the view moves the composites.
// Under depth of field the shadow and occlusion composites lie on the DOF target's
// corner, and the depth of field's own composite on the view.
TEST_F(RendererTest, CompositesLieWhereTheViewLies) {
  EveryScreenPass();
  for (const bool dof : {false, true}) {
    scene_.dofEnabled = dof;
    for (const CViewportRect& view : {CViewportRect{344, 124, 64, 32}, {10, 300, 64, 32}}) {
      SCOPED_TRACE(std::string(dof ? "DOF " : "") + std::to_string(view.x));
      scene_.viewport = view;
      ASSERT_TRUE(Frame()) << ::testing::PrintToString(TakeMessages());
      ASSERT_TRUE(renderer_.ShadowsActive());
      ASSERT_NE(renderer_.Ssao(), nullptr);
      // Holds with dofEnabled off too: the frame is kept ready by the other settings, and
      // dofEnabled decides whether the picture goes through it.
      ASSERT_TRUE(renderer_.HasDofFrame());
      const CSSAOFrame& ssao = *renderer_.Ssao();
      const CShadowFrame& shadow = renderer_.ShadowFrame();
      const CDOFFrame& frame = renderer_.DofFrame();
      // Under depth of field the scene is drawn into a target as large as the view, so its corner
      // is 0, 0. Otherwise the quads lie at the view's place in the host target, such as 344, 124.
      const float x = dof ? 0.0f : static_cast<float>(view.x);
      const float y = dof ? 0.0f : static_cast<float>(view.y);
      for (const CScreenQuad* quad : {&shadow.quad, &ssao.compositeQuad}) {
        EXPECT_EQ(quad->x, x);
        EXPECT_EQ(quad->y, y);
        EXPECT_EQ(quad->width, 64.0f);
        EXPECT_EQ(quad->height, 32.0f);
      }
      if (dof) {
        EXPECT_EQ(frame.compositeQuad.x, static_cast<float>(view.x));
        EXPECT_EQ(frame.compositeQuad.y, static_cast<float>(view.y));
      }
      for (const CScreenQuad* quad : {&ssao.quad, &ssao.blur.quad, &frame.quad, &frame.blur.quad,
                                      &frame.coverQuad, &shadow.blur.quad}) {
        EXPECT_EQ(quad->x, 0.0f);
        EXPECT_EQ(quad->y, 0.0f);
      }
    }
  }
}

// A view that grows or shrinks gets every screen pass's targets at its new size, and
// each composite covers it; a frame at an unchanged size makes no texture.
TEST_F(RendererTest, ScreenPassesFollowTheViewSize) {
  EveryScreenPass();
  // The sizes grow, shrink and then change by one pixel, so targets cannot be kept just because
  // they are large enough or nearly right.
  for (const CViewportRect& view :
       {CViewportRect{0, 0, 64, 32}, {8, 4, 96, 48}, {0, 0, 40, 24}, {0, 0, 41, 25}}) {
    SCOPED_TRACE(::testing::PrintToString(view.width) + "x" +
                 ::testing::PrintToString(view.height));
    scene_.viewport = view;
    ASSERT_TRUE(Frame()) << ::testing::PrintToString(TakeMessages());
    ASSERT_NE(renderer_.Ssao(), nullptr);
    ASSERT_TRUE(renderer_.HasDofFrame());
    const CSSAOFrame& ssao = *renderer_.Ssao();
    const CDOFFrame& dof = renderer_.DofFrame();
    const CShadowFrame& shadow = renderer_.ShadowFrame();
    // The Z map reaches its band past the view, the occlusion the blur's margin.
    const int32_t band = renderer_.ZMapBand();
    EXPECT_GE(band, harroengine::kSsaoBlurMargin);
    EXPECT_EQ(band % 4, 0);
    const int32_t margin = harroengine::kSsaoBlurMargin;
    const struct {
      const CRenderTarget* target;
      int32_t past;
    } targets[] = {{&renderer_.DofTarget(), 0}, {&renderer_.ZMapTarget(), band},
                   {&dof.blur.targetA, 0},      {&dof.blur.targetB, 0},
                   {&dof.result, 0},            {&ssao.occlusion, margin},
                   {&ssao.blur.targetA, margin}, {&ssao.blur.targetB, margin}};
    for (const auto& [target, past] : targets) {
      // The extra lies on both sides, hence twice. The noted size and the texture's own are both
      // checked, so a resize that changed one alone would fail.
      EXPECT_EQ(target->width, view.width + 2 * past);
      EXPECT_EQ(target->height, view.height + 2 * past);
      EXPECT_EQ(target->renderTexture->GetWidth(), view.width + 2 * past);
      EXPECT_EQ(target->renderTexture->GetHeight(), view.height + 2 * past);
    }
    // The shadow blur works at half size, rounded down: a view of 41 by 25 gives 20 by 12.
    EXPECT_EQ(shadow.blur.targetB.width, view.width / 2);
    EXPECT_EQ(shadow.blur.targetB.height, view.height / 2);
    for (const CScreenQuad* quad : {&shadow.quad, &ssao.compositeQuad, &dof.quad,
                                    &dof.compositeQuad, &dof.blur.quad}) {
      EXPECT_EQ(quad->width, static_cast<float>(view.width));
      EXPECT_EQ(quad->height, static_cast<float>(view.height));
    }
    for (const CScreenQuad* quad : {&ssao.quad, &ssao.blur.quad}) {
      EXPECT_EQ(quad->width, static_cast<float>(view.width + 2 * margin));
      EXPECT_EQ(quad->height, static_cast<float>(view.height + 2 * margin));
    }
    const size_t made = Log().Count("CreateTexture");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Log().Count("CreateTexture"), made);
  }
}

TEST_F(RendererTest, MissingBackgroundPictureIsReportedOnceAndTheFrameGoesOn) {
  CTextureCache cache;
  cache.SetResourceManager(&resources_);
  renderer_.SetTextureCache(&cache);
  Add("a", 1.0f);
  scene_.backgroundCGLayers[2].name = "bg\\nothing";
  ASSERT_TRUE(Frame());
  // The name in the message has a forward slash where the layer's name has a backslash. Taking the
  // messages here lets the next check show that three more frames add none.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kBackgroundCGNameFailed, "bg/nothing")});
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(Frame());
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(renderer_.Background().LayerCount(), 16u);
  ASSERT_TRUE(renderer_.Init(engine_, &scene_));  // released with the device objects
  EXPECT_EQ(renderer_.Background().LayerCount(), 0u);
  // The cache is local and ends with this test, while the renderer lives on into TearDown, so it
  // must be detached here.
  renderer_.SetTextureCache(nullptr);
}

}  // namespace
}  // namespace harroengine
