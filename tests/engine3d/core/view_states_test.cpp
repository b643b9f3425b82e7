// A 3D view drawn after whatever device state the drawing before it left, and sprites
// drawn after whatever a view left. The cases come from the device's own table of
// states and defaults: every state set off its default just before the view (as the
// sprite engine, a transition, text or a flat may leave it), all at once at each of
// their values, under every effect a view draws with (a frame that differs is taken
// apart state by state to name the culprit); then the real sprite engine's draw
// methods with and without add colour, alpha and multiply colour, anywhere on the
// screen. Each frame must be the frame drawn without them, pixel for pixel, and each
// reference frame must show the effect it is drawn with.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/resource/light_param_list.h"
#include "graphics/device/device_state_cache.h"
#include "platform/gpu/device.h"
#include "tests/engine3d/core/game_view_host.h"

namespace viewstates {
namespace {

namespace gpu = platform::gpu;
using gamehost::Picture;
using gamehost::Pixel;
using gamehost::ViewRect;

constexpr int kScreenW = 112;
constexpr int kScreenH = 84;
const ViewRect kRect{24, 8, 64, 48};
constexpr Pixel kBackdrop{200, 40, 10};
constexpr int32_t kViewSprite = 2;
constexpr int32_t kViewZ = 10;
// The background picture: one colour, 16 texels a side, shown twice as large at the
// view's corner.
constexpr Pixel kLayerColour{20, 150, 230};
constexpr int kLayerSide = 32;

// What the view draws with beyond its models.
struct Effects {
  std::string name;
  int32_t shadowMode = 0;
  int32_t shadowMapType = 0;
  bool ssao = false;
  bool dof = false;
  bool fog = false;
  float layerRate = 0.0f;  // 0: no background layer
};

const Effects kNone{"none"};
const Effects kAll{"all together", 3, 1, true, true, true, 0.7f};

std::vector<Effects> EveryEffect() {
  std::vector<Effects> list{kNone};
  for (int32_t mode = 1; mode <= 3; ++mode) {
    for (int32_t type = 0; type <= 1; ++type) {
      list.push_back({"shadow mode " + std::to_string(mode) + ", map type " + std::to_string(type),
                      mode, type});
    }
  }
  list.push_back({"occlusion", 0, 0, true});
  list.push_back({"depth of field", 0, 0, false, true});
  list.push_back({"fog", 0, 0, false, false, true});
  list.push_back({"background layer at rate 1.0", 0, 0, false, false, false, 1.0f});
  list.push_back({"background layer at rate 0.7", 0, 0, false, false, false, 0.7f});
  list.push_back(kAll);
  return list;
}

// Values a state may be left at: every value of the device's enumerations (compare
// functions, blend factors and operations, cull and fill modes, stage operations,
// arguments and their modifier bits, filters, addressing), a colour and all bits set.
std::vector<uint32_t> Candidates() {
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v <= 32; ++v) values.push_back(v);
  values.insert(values.end(), {0x80402010u, 0xFFFFFFFFu});
  return values;
}
// The k-th of them other than `base`, round about.
uint32_t OffDefault(uint32_t base, size_t k) {
  std::vector<uint32_t> values = Candidates();
  std::erase(values, base);
  return values[k % values.size()];
}
// Each state at each of its values off its default: k from 0 to this.
const size_t kOffDefaultValues = Candidates().size() - 1;
// A few of them for each effect alone: the smallest and the widest.
constexpr size_t kFewValues[] = {0, 1, 2, 3, 32, 33};

constexpr float kMovedTransform[16] = {2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0.5f, 0, 3, -2, 1, 1};

using Setter = std::function<void(graphengine::CDeviceStateCache&)>;

// One way to leave the device: a name and what it sets, through the state cache, as
// every drawer of the engine sets states.
struct Leftover {
  std::string name;
  Setter set;
};

// Each state of the table (on every stage) alone off its default, at its k-th value.
std::vector<Leftover> EachStateAlone(size_t k) {
  std::vector<Leftover> list;
  for (const gpu::RenderStateDefault& d : gpu::kRenderStateDefaults) {
    const uint32_t v = OffDefault(d.value, k);
    list.push_back({"render state " + std::to_string(d.state) + " = " + std::to_string(v),
                    [d, v](auto& cache) { cache.SetRenderState(d.state, v); }});
  }
  for (const gpu::StageStateDefault& d : gpu::kStageStateDefaults) {
    list.push_back({"stage state " + std::to_string(d.type) + ", value " + std::to_string(k),
                    [d, k](auto& cache) {
                      for (uint32_t stage = 0; stage < gpu::kTextureStageCount; ++stage) {
                        cache.SetTextureStageState(stage, d.type, OffDefault(d.On(stage), k));
                      }
                    }});
  }
  for (const gpu::SamplerStateDefault& d : gpu::kSamplerStateDefaults) {
    const uint32_t v = OffDefault(d.value, k);
    list.push_back({"sampler state " + std::to_string(d.type) + " = " + std::to_string(v),
                    [d, v](auto& cache) {
                      for (uint32_t stage = 0; stage < gpu::kSamplerStageCount; ++stage) {
                        cache.SetSamplerState(stage, d.type, v);
                      }
                    }});
  }
  list.push_back({"every transform", [](auto& cache) {
                    for (const uint32_t state : gpu::kTransformStates) {
                      cache.SetTransform(state, kMovedTransform);
                    }
                  }});
  return list;
}

// Every state of the table off its default at once, at its k-th value.
Leftover EveryStateAtOnce(size_t k) {
  return {"every state, value " + std::to_string(k), [k](auto& cache) {
            for (const gpu::RenderStateDefault& d : gpu::kRenderStateDefaults) {
              cache.SetRenderState(d.state, OffDefault(d.value, k));
            }
            for (uint32_t stage = 0; stage < gpu::kTextureStageCount; ++stage) {
              for (const gpu::StageStateDefault& d : gpu::kStageStateDefaults) {
                cache.SetTextureStageState(stage, d.type, OffDefault(d.On(stage), k));
              }
            }
            for (uint32_t stage = 0; stage < gpu::kSamplerStageCount; ++stage) {
              for (const gpu::SamplerStateDefault& d : gpu::kSamplerStateDefaults) {
                cache.SetSamplerState(stage, d.type, OffDefault(d.value, k));
              }
            }
            for (const uint32_t state : gpu::kTransformStates) {
              cache.SetTransform(state, kMovedTransform);
            }
          }};
}

// A plug-in in another's place: sets the leftover states, then lets the other draw.
// Without another it only sets them, as a drawer before the sprites after it.
class CLeavesStates final : public fenno::IDrawD3DPlugin {
 public:
  CLeavesStates(fenno::IDrawD3DPlugin* view, graphengine::CDeviceStateCache& cache)
      : view_(view), cache_(cache) {
    if (view_ != nullptr) view_->AddRef();
  }
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    if (--count_ > 0) return count_;
    delete this;
    return 0;
  }
  bool BuildView() override { return view_ == nullptr || view_->BuildView(); }
  bool DrawView() override {
    if (leftover) leftover(cache_);
    return view_ == nullptr || view_->DrawView();
  }

  Setter leftover;

 private:
  ~CLeavesStates() {
    if (view_ != nullptr) view_->Release();
  }
  fenno::IDrawD3DPlugin* view_;
  graphengine::CDeviceStateCache& cache_;
  int32_t count_ = 1;
};

// The first pixel where `a` and `b` differ, or empty.
std::string FirstDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return "another size";
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
             ::testing::PrintToString(a.At(x, y)) + " against " +
             ::testing::PrintToString(b.At(x, y));
    }
  }
  return {};
}

int CountDifferences(const Picture& a, const Picture& b) {
  int count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    count += a.pixels[i] != b.pixels[i] ? 1 : 0;
  }
  return count;
}

// One sprite as the sprite engine draws it: a draw method, a rate, an add colour, an
// alpha channel or none, a multiply colour.
struct SpriteLook {
  int32_t method = fenno::kDrawNormal;
  bool add = false;
  bool alpha = false;
  bool multiply = false;
};

std::string Describe(const SpriteLook& look) {
  return "method " + std::to_string(look.method) + (look.add ? ", add colour" : "") +
         (look.alpha ? ", alpha" : "") + (look.multiply ? ", multiply colour" : "");
}

// Every draw method the script may give (4 and 5 draw nothing), with and without each
// of the three.
std::vector<SpriteLook> EveryLook() {
  std::vector<SpriteLook> looks;
  for (int32_t method = 0; method <= 5; ++method) {
    for (const bool add : {false, true}) {
      for (const bool alpha : {false, true}) {
        for (const bool multiply : {false, true}) looks.push_back({method, add, alpha, multiply});
      }
    }
  }
  return looks;
}

// The game-like host with a drawer that leaves states (`leaves_`, set by the fixture)
// and sprites of any look.
class StatesHost : public gamehost::GameViewHost {
 protected:
  // One frame with `leftover` set where the drawer draws; it must draw without a word.
  Picture Frame(const Setter& leftover) {
    leaves_->leftover = leftover;
    EXPECT_TRUE(DrawFrame());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    leaves_->leftover = nullptr;
    return Screen();
  }

  fenno::CSpriteRecord* PutLook(int32_t number, int x, int y, int z, const SpriteLook& look) {
    // A surface with an alpha channel half see-through; without one, opaque.
    fenno::CSpriteRecord* r =
        PutPicture(number, x, y, z, 7, 5,
                   {60, 170, 110, static_cast<uint8_t>(look.alpha ? 140 : 255)}, look.alpha);
    r->drawMethod = look.method;
    fenno::SetSpriteAddColor(*r, look.add ? 90 : 0, look.add ? 20 : 0, look.add ? 50 : 0,
                             look.add ? 60 : 0);
    if (look.multiply) fenno::SetSpriteMultiplyColor(*r, 250, 120, 40);
    return r;
  }

  CLeavesStates* leaves_ = nullptr;
};

class ViewStatesTest : public StatesHost {
 protected:
  void SetUp() override {
    StatesHost::SetUp();
    SetScreen(kScreenW, kScreenH);
    WriteScene();
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
  }

  // An opaque, a translucent and a skinned cube, an alpha-tested card and a wall
  // behind them that takes their shadows; a background picture.
  void WriteScene() {
    gamehost::ModelRecipe solid{"solid", gamehost::SolidTexture(40, 90, 210, 255)};
    gamehost::ModelRecipe glass{"glass", gamehost::SolidTexture(200, 160, 40, 110), true};
    gamehost::ModelRecipe leaf{"leaf", gamehost::SolidTexture(30, 200, 60, 255), false, true, true};
    for (int i = 0; i < 16; ++i) leaf.texture.bgra[static_cast<size_t>(i) * 4 * 4 + 3] = 40;
    gamehost::ModelRecipe wall{"wall", gamehost::SolidTexture(180, 180, 180, 255)};
    wall.card = true;
    WriteModels({solid, glass, leaf, wall},
                {{"back.bmp",
                  tools::WriteBMP(gamehost::SolidTexture(
                      static_cast<uint8_t>(kLayerColour[0]), static_cast<uint8_t>(kLayerColour[1]),
                      static_cast<uint8_t>(kLayerColour[2]), 255, 16))}});
  }

  void StartView() {
    view_ = AddView(kRect, kViewSprite, kViewZ);
    ASSERT_NE(view_, nullptr);
    struct Placed {
      const char* model;
      common::Vec3 at;
      float scale;
      int32_t type;
      bool receives;
    };
    const Placed models[] = {
        {"wall", {2.0f, 0.0f, 10.0f}, 7.0f, harroengine::kInstanceStaticModel, true},
        {"solid", {-3.0f, -1.0f, 6.0f}, 1.5f, harroengine::kInstanceStaticModel, true},
        {"glass", {2.5f, 1.5f, 4.0f}, 1.5f, harroengine::kInstanceStaticModel, true},
        {"solid", {3.0f, -2.5f, 7.5f}, 1.2f, harroengine::kInstanceSkinnedModel, false},
        {"glass", {-2.0f, 3.0f, 3.0f}, 1.0f, harroengine::kInstanceSkinnedModel, false},
        {"leaf", {-5.5f, 2.5f, 2.0f}, 1.5f, harroengine::kInstanceStaticModel, true},
    };
    for (const Placed& m : models) {
      const int32_t n = AddModel(*view_, m.model, m.at, m.scale, m.type);
      ASSERT_GE(n, 0) << m.model;
      harroengine::CInstance& instance = *view_->Scene().instances[static_cast<size_t>(n)];
      instance.heading = 25.0f;
      instance.pitch = 15.0f;
      instance.drawShadow = m.receives;
      instance.drawMakeShadow = true;
    }
    harroengine::CScene& scene = view_->Scene();
    scene.renderMode = 3;
    scene.shadowLightDirection = {0.4f, -0.5f, 1.0f};
    scene.shadowMapResolutionLevel = 5;  // 128 x 128: enough for these shadows
    leaves_ = new CLeavesStates(PluginOf(kViewSprite), engine_->GetStateCache());
    ASSERT_TRUE(pluginManager_->SetPlugin(kViewSprite, leaves_));
    leaves_->Release();  // the sprite holds it
  }

  void Apply(const Effects& e) {
    harroengine::CScene& scene = view_->Scene();
    scene.shadowMode = e.shadowMode;
    scene.shadowMapType = e.shadowMapType;
    scene.ssaoMode = e.ssao ? 1 : 0;
    scene.ssaoParams = {0.1f, 0.1f, 0.2f, 4.0f, 1.0f, 0.2f, 2.0f, 0.0f, 4.0f};
    scene.drawOptions[2] = e.dof ? 1 : 0;
    scene.dofEnabled = e.dof;
    scene.dofL = 12.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
    scene.fogMode = e.fog ? 1 : 0;
    scene.fogType = 1;
    scene.lightParams->ResetToDefaults();
    // Colour (0.3, 0.5, 0.8), full strength, all hidden from 50 ahead.
    const std::pair<size_t, float> fog[] = {{0, 0.3f}, {1, 0.5f},          {2, 0.8f},
                                            {3, 1.0f}, {4, 70.0f / 50.0f}, {5, 0.0f}};
    for (const auto& [index, value] : fog) scene.lightParams->values[index] = value;
    harroengine::BackgroundCGLayer& layer = scene.backgroundCGLayers[0];
    layer.name = e.layerRate > 0.0f ? "back" : "";
    layer.blendRate = e.layerRate;
    layer.position = {0.0f, 0.0f, 0.0f};
    layer.magnification = 2.0f;
  }

  // The frame without leftovers, with the checks that it shows what `e` draws.
  Picture Reference(const Effects& e, const Picture& plain) {
    Apply(e);
    const Picture frame = Frame(nullptr);
    harroengine::CRenderer& renderer = *view_->Renderer();
    EXPECT_EQ(renderer.ShadowsActive(), e.shadowMode != 0);
    EXPECT_EQ(renderer.Ssao() != nullptr, e.ssao);
    EXPECT_EQ(renderer.HasDofFrame(), e.dof);
    // Round the view the backdrop stays; inside it the models show.
    int outside = 0, drawn = 0;
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        const bool in =
            x >= kRect.x && x < kRect.x + kRect.width && y >= kRect.y && y < kRect.y + kRect.height;
        if (!in) outside += frame.At(x, y) != kBackdrop ? 1 : 0;
        if (in) drawn += frame.At(x, y) != kBackdrop ? 1 : 0;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(drawn, kRect.width * kRect.height / 3);
    if (e.name != kNone.name) {
      EXPECT_GT(CountDifferences(frame, plain), 20) << e.name << " shows";
    }
    if (e.layerRate > 0.0f && !e.fog && !e.dof && !e.ssao && e.shadowMode == 0) {
      // Where nothing else draws, the picture over the backdrop at its rate.
      const int alpha = e.layerRate >= 1.0f ? 255 : static_cast<int>(e.layerRate * 255.0f);
      int shown = 0, wrong = 0;
      for (int y = kRect.y; y < kRect.y + kLayerSide; ++y) {
        for (int x = kRect.x; x < kRect.x + kLayerSide; ++x) {
          if (plain.At(x, y) != kBackdrop) continue;
          ++shown;
          for (int c = 0; c < 3; ++c) {
            const int expected = (kLayerColour[c] * alpha + kBackdrop[c] * (255 - alpha)) / 255;
            if (std::abs(frame.At(x, y)[c] - expected) > 1 && wrong++ == 0) {
              ADD_FAILURE() << "layer at " << x << "," << y << ": "
                            << ::testing::PrintToString(frame.At(x, y));
            }
          }
        }
      }
      EXPECT_GT(shown, 100);
      EXPECT_EQ(wrong, 0);
    }
    return frame;
  }

  // Under `e`, every state left off its default at once, at each of `values`, draws
  // the reference frame. The first frame that does not is taken apart state by state
  // to name what it depends on.
  template <typename Values>
  void ExpectUnchanged(const Effects& e, const Picture& plain, const Values& values) {
    SCOPED_TRACE(e.name);
    const Picture reference = Reference(e, plain);
    for (const size_t k : values) {
      const std::string difference = FirstDifference(Frame(EveryStateAtOnce(k).set), reference);
      EXPECT_EQ(difference, "") << "every state at its value " << k;
      if (difference.empty() || named_) continue;
      named_ = true;
      for (const Leftover& alone : EachStateAlone(k)) {
        EXPECT_EQ(FirstDifference(Frame(alone.set), reference), "") << alone.name;
      }
    }
  }

  bool named_ = false;  // a failure was taken apart already
  harroengine::CGossaEngine* view_ = nullptr;
};

// Every state of the table off its default: at each of its values under all the
// effects at once, at the smallest and widest under each effect alone.
TEST_F(ViewStatesTest, StatesLeftOffTheirDefaultsLeaveEveryEffectAsOnAFreshDevice) {
  ASSERT_NO_FATAL_FAILURE(StartView());
  Apply(kNone);
  const Picture plain = Frame(nullptr);  // the first frame of a fresh device
  std::vector<size_t> every(kOffDefaultValues);
  for (size_t k = 0; k < every.size(); ++k) every[k] = k;
  for (const Effects& e : EveryEffect()) {
    if (e.name == kAll.name) {
      ExpectUnchanged(e, plain, every);
    } else {
      ExpectUnchanged(e, plain, kFewValues);
    }
  }
}

// The real sprite engine's drawing just before the view, anywhere on the screen,
// under all the effects at once. Outside the view the view's rectangle is the frame's
// without the sprite; inside it, the frame equals the one where a plain sprite is
// drawn between it and the view (leaving what any plain sprite leaves).
TEST_F(ViewStatesTest, TheSpriteEnginesDrawingJustBeforeTheViewChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartView());
  Apply(kAll);
  const Picture alone = Frame(nullptr);
  // Below the view, left of it, across its right edge and inside it.
  constexpr std::array<std::array<int, 2>, 4> kPlaces{{{40, 66}, {4, 20}, {84, 40}, {40, 30}}};
  constexpr int32_t kSprite = 20, kPlain = 21;
  const std::vector<SpriteLook> looks = EveryLook();
  for (size_t i = 0; i < looks.size(); ++i) {
    const SpriteLook& look = looks[i];
    const auto& [x, y] = kPlaces[i % kPlaces.size()];
    SCOPED_TRACE(Describe(look) + " at " + std::to_string(x) + "," + std::to_string(y));
    PutLook(kSprite, x, y, 5, look);
    const bool inside = x + 7 > kRect.x && x < kRect.x + kRect.width && y + 5 > kRect.y &&
                        y < kRect.y + kRect.height;
    if (!inside) {
      EXPECT_EQ(FirstDifference(ViewPixels(Frame(nullptr), kRect), ViewPixels(alone, kRect)), "");
      continue;
    }
    // The plain sprite in a corner no other drawing reaches, after the sprite and
    // then before it.
    PutPicture(kPlain, kScreenW - 4, kScreenH - 4, 6, 3, 3, {10, 200, 10, 255});
    const Picture reference = Frame(nullptr);
    PutPicture(kPlain, kScreenW - 4, kScreenH - 4, 4, 3, 3, {10, 200, 10, 255});
    EXPECT_EQ(FirstDifference(Frame(nullptr), reference), "");
  }
}

// Sprites drawn after a drawer that leaves states off their defaults (as a view or
// any plug-in may): every look of every draw method draws as without it.
class SpritesAfterStatesTest : public StatesHost {
 protected:
  void SetUp() override {
    StatesHost::SetUp();
    SetScreen(kScreenW, kScreenH);
    Backdrop(kBackdrop[0], kBackdrop[1], kBackdrop[2]);
    PutSprite(kDrawer, 1);
    leaves_ = new CLeavesStates(nullptr, engine_->GetStateCache());
    ASSERT_TRUE(pluginManager_->SetPlugin(kDrawer, leaves_));
    leaves_->Release();
    const std::vector<SpriteLook> looks = EveryLook();
    for (size_t i = 0; i < looks.size(); ++i) {
      const int x = 2 + static_cast<int>(i % 12) * 9, y = 2 + static_cast<int>(i / 12) * 7;
      PutLook(10 + static_cast<int32_t>(i), x, y, 2, looks[i]);
    }
  }

  static constexpr int32_t kDrawer = 3;
};

TEST_F(SpritesAfterStatesTest, EveryLookDrawsAsWithoutWhateverWasLeftBefore) {
  const Picture reference = Frame(nullptr);
  EXPECT_GT(
      CountDifferences(reference, Picture{reference.width, reference.height,
                                          std::vector<Pixel>(reference.pixels.size(), kBackdrop),
                                          reference.present}),
      20 * 35)
      << "the sprites show";
  bool named = false;
  for (size_t k = 0; k < kOffDefaultValues; ++k) {
    const std::string difference = FirstDifference(Frame(EveryStateAtOnce(k).set), reference);
    EXPECT_EQ(difference, "") << "every state at its value " << k;
    if (difference.empty() || named) continue;
    named = true;
    for (const Leftover& alone : EachStateAlone(k)) {
      EXPECT_EQ(FirstDifference(Frame(alone.set), reference), "") << alone.name;
    }
  }
}

}  // namespace
}  // namespace viewstates
