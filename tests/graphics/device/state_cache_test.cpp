/*
 * Tests the cache that stands between drawing code and the device and passes on a state only when
 * it differs from what it has recorded. The device used here writes its calls as text to a log
 * shared with the fixture, so a test runs some setters and compares the lines they caused, order
 * included. Naming a call in the log's failing set makes the device refuse it, which shows what
 * the cache records after a failure. The last tests check the recording device and its adapter on
 * their own, since the others rely on their answers.
 */
#include "graphics/device/device_state_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/recording_device.h"

namespace state_cache_test {
namespace {

namespace gpu = platform::gpu;
using Lines = std::vector<std::string>;

// Rebuilds a log line, so its text must match the device's format exactly. Numbers are decimal:
// the factor 0x80FF0000 appears as 2164195328.
std::string RenderState(uint32_t type, uint32_t value) {
  return "SetRenderState(" + std::to_string(type) + ", " + std::to_string(value) + ")";
}
std::string Sampler(uint32_t stage, uint32_t type, uint32_t value) {
  return "SetSamplerState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " +
         std::to_string(value) + ")";
}
std::string Stage(uint32_t stage, uint32_t type, uint32_t value) {
  return "SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " +
         std::to_string(value) + ")";
}

// The fixture owns the device and lends the cache a plain pointer, so the cache must let go of it
// first. TearDown does this, and the member order helps: cache_ is declared last and destroyed
// first.
class StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = gpu::CreateRecordingDevice(log_);
    cache_.SetDevice(device_.get());
  }
  void TearDown() override { cache_.Release(); }

  // The calls made by `action` alone.
  template <typename F>
  Lines CallsOf(F action) {
    // Clearing first keeps earlier calls out of the result. Checks placed inside the action still
    // run, so one call can test both the answers and the lines.
    log_->Clear();
    action();
    return log_->Lines();
  }

  std::shared_ptr<gpu::RecordingLog> log_ = std::make_shared<gpu::RecordingLog>();
  std::unique_ptr<gpu::IDevice> device_;
  graphengine::CDeviceStateCache cache_;
};

// A row holds the enable flag, source factor and destination factor, and its index is the mode.
// Mode 4, for instance, sends enable 1, then kInvDestColor, then kOne.
TEST_F(StateCacheTest, EveryBlendModeSendsItsThreeStatesOnce) {
  using namespace gpu::blend;
  const uint32_t table[][3] = {
      {0, kOne, kZero},         {1, kSrcAlpha, kInvSrcAlpha}, {1, kOne, kOne},
      {1, kSrcAlpha, kOne},     {1, kInvDestColor, kOne},     {1, kZero, kSrcColor},
      {1, kZero, kInvSrcColor},
  };
  for (int32_t mode = 0; mode < 7; ++mode) {
    // The reset makes the cache forget, so all three states go out even where two modes share a
    // value. Mode 0 shows it best: it asks for just what the reset has sent, and still gives three
    // lines.
    cache_.Reset();
    const Lines expected = {RenderState(gpu::rs::kAlphaBlendEnable, table[mode][0]),
                            RenderState(gpu::rs::kSrcBlend, table[mode][1]),
                            RenderState(gpu::rs::kDestBlend, table[mode][2])};
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBlendMode(mode)); }), expected) << mode;
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBlendMode(mode)); }), Lines{}) << mode;
  }
  // After a reset the same mode is sent again.
  cache_.Reset();
  EXPECT_EQ(CallsOf([&] { cache_.SetBlendMode(6); }).size(), 3u);
}

// Each argument is just outside its range: blend modes run from 0 to 6, filter kinds from 0 to 4,
// operations from 0 to 8, and cull modes end at 2. A negative stage is refused too.
TEST_F(StateCacheTest, UnknownKindsAnswerFalseAndSendNothing) {
  const Lines none = CallsOf([&] {
    EXPECT_FALSE(cache_.SetBlendMode(7));
    EXPECT_FALSE(cache_.SetBlendMode(-1));
    EXPECT_FALSE(cache_.SetTextureFilter(0, 5, false));
    EXPECT_FALSE(cache_.SetTextureFilter(-1, 0, false));
    EXPECT_FALSE(cache_.SetColorOp(0, 9));
    EXPECT_FALSE(cache_.SetAlphaOp(0, 9));
    EXPECT_FALSE(cache_.SetColorOp(-1, 0));
    EXPECT_FALSE(cache_.SetCullMode(3));
    EXPECT_FALSE(cache_.SetTextureClamp(-1, true));
  });
  EXPECT_EQ(none, Lines{});
}

// Only kind 1 is shown to follow the mip flag. Kind 0 stays without mips although the flag is
// true, and kinds 2 to 4 use linear mips although it is false, differing only in their anisotropy
// of 4, 8 and 16.
TEST_F(StateCacheTest, TextureFilterKinds) {
  using namespace gpu::texf;
  using gpu::samp::kMagFilter, gpu::samp::kMinFilter, gpu::samp::kMipFilter,
      gpu::samp::kMaxAnisotropy;
  struct Case {
    int32_t kind;
    bool mip;
    uint32_t mag, min, mipFilter, anisotropy;
  };
  const Case cases[] = {
      {0, true, kPoint, kPoint, kNone, 1},           {1, false, kLinear, kLinear, kNone, 1},
      {1, true, kLinear, kLinear, kLinear, 1},       {2, false, kLinear, kAnisotropic, kLinear, 4},
      {3, false, kLinear, kAnisotropic, kLinear, 8}, {4, false, kLinear, kAnisotropic, kLinear, 16},
  };
  for (const Case& c : cases) {
    // Without this, values shared with the previous case, such as a linear magnification filter,
    // would already be recorded and their lines missing.
    cache_.Reset();
    const Lines expected = {Sampler(2, kMagFilter, c.mag), Sampler(2, kMinFilter, c.min),
                            Sampler(2, kMipFilter, c.mipFilter),
                            Sampler(2, kMaxAnisotropy, c.anisotropy)};
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetTextureFilter(2, c.kind, c.mip)); }), expected)
        << c.kind;
  }
}

TEST_F(StateCacheTest, ColourAndAlphaOperations) {
  using namespace gpu::ta;
  using namespace gpu::top;
  // Marks an argument the mode does not set. The wider signed type keeps -1 apart from every
  // 32-bit state value.
  constexpr int64_t kUnset = -1;
  struct Op {
    uint32_t op;
    int64_t arg1, arg2;
  };
  // Indexed by mode. Selecting one argument leaves the other unsent, so mode 1 gives two lines and
  // mode 4 gives three.
  const Op colour[] = {
      {kDisable, kTexture, kCurrent},
      {kSelectArg1, kTexture, kUnset},
      {kSelectArg2, kUnset, kDiffuse},
      {kSelectArg2, kUnset, kTFactor},
      {kAdd, kTFactor, kCurrent},
      {kModulate, kTexture, kDiffuse},
      {kModulate, kTexture, kTFactor},
      {kBlendCurrentAlpha, kCurrent, kTexture},
      {kModulate, kCurrent | kAlphaReplicate, kCurrent},
  };
  // Matches the colour table up to mode 4 and then parts from it: mode 5 selects the current value
  // here but modulates texture and diffuse there.
  const Op alpha[] = {
      {kDisable, kTexture, kCurrent},  {kSelectArg1, kTexture, kUnset},
      {kSelectArg2, kUnset, kDiffuse}, {kSelectArg2, kUnset, kTFactor},
      {kAdd, kTFactor, kCurrent},      {kSelectArg2, kUnset, kCurrent},
      {kModulate, kTexture, kDiffuse}, {kModulate, kTexture, kTFactor},
      {kModulate, kTFactor, kCurrent},
  };
  // Relies on the two argument types following the operation's type directly, as first + 1 and
  // first + 2, for colour and alpha alike.
  auto expected = [](const Op& o, uint32_t first) {
    Lines lines = {Stage(1, first, o.op)};
    if (o.arg1 != kUnset) lines.push_back(Stage(1, first + 1, static_cast<uint32_t>(o.arg1)));
    if (o.arg2 != kUnset) lines.push_back(Stage(1, first + 2, static_cast<uint32_t>(o.arg2)));
    return lines;
  };
  for (int32_t mode = 0; mode < 9; ++mode) {
    // A fresh cache: a reset would record the disabled stage and hide some calls.
    graphengine::CDeviceStateCache fresh;
    fresh.SetDevice(device_.get());
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(fresh.SetColorOp(1, mode)); }),
              expected(colour[mode], gpu::tss::kColorOp))
        << mode;
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(fresh.SetAlphaOp(1, mode)); }),
              expected(alpha[mode], gpu::tss::kAlphaOp))
        << mode;
    // Let go while the device is still there; the next round starts with another empty cache.
    fresh.Release();
  }
}

TEST_F(StateCacheTest, SingleStateSettings) {
  using namespace gpu::rs;
  // With the test off the reference given is ignored: 99 goes out as 0, with a comparison that
  // passes everything.
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetAlphaTest(false, 99)); }),
            (Lines{RenderState(kAlphaTestEnable, 0), RenderState(kAlphaFunc, gpu::cmp::kAlways),
                   RenderState(kAlphaRef, 0)}));
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetAlphaTest(true, 192)); }),
            (Lines{RenderState(kAlphaTestEnable, 1),
                   RenderState(kAlphaFunc, gpu::cmp::kGreaterEqual), RenderState(kAlphaRef, 192)}));
  // One flag drives both directions, so U and V are each sent.
  EXPECT_EQ(CallsOf([&] { cache_.SetTextureClamp(0, false); }),
            (Lines{Sampler(0, gpu::samp::kAddressU, gpu::taddress::kWrap),
                   Sampler(0, gpu::samp::kAddressV, gpu::taddress::kWrap)}));
  // None of these states has been recorded yet, so each first call goes out whatever its value.
  // Colour writes are all or nothing: 15 has the four channel bits set (1 + 2 + 4 + 8), and 0 has
  // none.
  EXPECT_EQ(
      CallsOf([&] {
        cache_.SetZEnable(true);
        cache_.SetZWriteEnable(true);
        cache_.SetColorWriteEnable(true);
        cache_.SetColorWriteEnable(false);
        cache_.SetLighting(false);
        cache_.SetWireframe(true);
        cache_.SetTextureFactor(0x80FF0000);
        cache_.SetCullMode(0);
        cache_.SetCullMode(2);
      }),
      (Lines{RenderState(kZEnable, 1), RenderState(kZWriteEnable, 1),
             RenderState(kColorWriteEnable, 15), RenderState(kColorWriteEnable, 0),
             RenderState(kLighting, 0), RenderState(kFillMode, gpu::fill::kWireframe),
             RenderState(kTextureFactor, 0x80FF0000), RenderState(kCullMode, gpu::cull::kNone),
             RenderState(kCullMode, gpu::cull::kCcw)}));
}

// The reset clears a stream, indices or a texture only if one is set, so these are put in place
// first to make it send every line it can.
TEST_F(StateCacheTest, ResetSendsTheFrameStartStatesAndForgetsThem) {
  const gpu::TextureHandle texture = device_->CreateTexture(4, 4, 1, 0, gpu::fmt::kA8R8G8B8, 1);
  const gpu::VertexBufferHandle buffer = device_->CreateVertexBuffer(64, 0, 0, 0);
  const gpu::IndexBufferHandle indices = device_->CreateIndexBuffer(12, 0, gpu::fmt::kIndex16, 0);
  ASSERT_TRUE(cache_.SetTexture(3, texture));
  ASSERT_TRUE(cache_.SetStreamSource(buffer, 16));
  ASSERT_TRUE(cache_.SetIndices(indices));
  ASSERT_TRUE(cache_.SetFVF(gpu::fvf::kXyzRhw));

  // The order matters, as the whole list is compared. The vertex format has no line of its own;
  // only its getter shows that it was dropped.
  Lines expected = {"SetStreamSource(0, 0, 0, 0)", "SetIndices(0)",
                    RenderState(gpu::rs::kAlphaBlendEnable, 0),
                    RenderState(gpu::rs::kSrcBlend, gpu::blend::kOne),
                    RenderState(gpu::rs::kDestBlend, gpu::blend::kZero)};
  // The colour operations of all three stages come before the alpha ones, three lines a stage, 18
  // in all.
  for (uint32_t first : {gpu::tss::kColorOp, gpu::tss::kAlphaOp}) {
    for (uint32_t stage = 0; stage < 3; ++stage) {
      expected.push_back(Stage(stage, first, gpu::top::kDisable));
      expected.push_back(Stage(stage, first + 1, gpu::ta::kTexture));
      expected.push_back(Stage(stage, first + 2, gpu::ta::kCurrent));
    }
  }
  expected.insert(expected.end(),
                  {RenderState(gpu::rs::kTextureFactor, 0xFFFFFFFF), "SetTexture(3, 0)",
                   Sampler(0, gpu::samp::kAddressU, gpu::taddress::kClamp),
                   Sampler(0, gpu::samp::kAddressV, gpu::taddress::kClamp), "SetVertexShader(0)",
                   "SetPixelShader(0)", RenderState(gpu::rs::kZEnable, 0),
                   RenderState(gpu::rs::kZWriteEnable, 0)});
  EXPECT_EQ(CallsOf([&] { cache_.Reset(); }), expected);
  // The getters must answer as on an unused cache, or a caller would take the old buffer and
  // stride to be still set.
  EXPECT_FALSE(cache_.GetStreamSource());
  EXPECT_EQ(cache_.GetStreamStride(), 0);
  EXPECT_EQ(cache_.GetFVF(), 0u);

  // Z states are sent by the reset but not recorded: the next request goes out.
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetZEnable(false)); }),
            Lines{RenderState(gpu::rs::kZEnable, 0)});
  // Everything else was forgotten too, so the frame-start values go out again.
  EXPECT_EQ(CallsOf([&] { cache_.SetBlendMode(0); }).size(), 3u);
  // The first reset made 31 calls. Now SetBlendMode(0) has recorded the three blend states at the
  // reset's own values, and the stream, indices and texture are already clear: 31 - 3 - 3 = 25. Z
  // enable is among the 25 although SetZEnable(false) has just recorded it, so the reset sends
  // that one without looking.
  EXPECT_EQ(CallsOf([&] { cache_.Reset(); }).size(),
            25u);  // blend states already in force; no stream, indices or texture
}

// Stream buffer and stride are compared together, so the same buffer at 32 instead of 28 is sent
// again. Clearing a stage is a change like another: it goes out once as handle 0, and not at all
// on a stage that had no texture.
TEST_F(StateCacheTest, TexturesAndVertexInputAreSentOnlyWhenTheyChange) {
  const gpu::TextureHandle texture = device_->CreateTexture(4, 4, 1, 0, gpu::fmt::kA8R8G8B8, 1);
  const gpu::VertexBufferHandle buffer = device_->CreateVertexBuffer(64, 0, 0, 0);
  EXPECT_EQ(CallsOf([&] {
              EXPECT_TRUE(cache_.SetTexture(5, {}));  // never used: nothing to clear
              EXPECT_TRUE(cache_.SetTexture(0, texture));
              EXPECT_TRUE(cache_.SetTexture(0, texture));
              EXPECT_TRUE(cache_.SetStreamSource(buffer, 28));
              EXPECT_TRUE(cache_.SetStreamSource(buffer, 28));
              EXPECT_TRUE(cache_.SetStreamSource(buffer, 32));  // another stride
              EXPECT_TRUE(cache_.SetFVF(gpu::fvf::kXyz));
              EXPECT_TRUE(cache_.SetFVF(gpu::fvf::kXyz));
              EXPECT_TRUE(cache_.SetTexture(0, {}));
              EXPECT_TRUE(cache_.SetTexture(0, {}));
            }),
            (Lines{"SetTexture(0, " + std::to_string(texture.id) + ")",
                   "SetStreamSource(0, " + std::to_string(buffer.id) + ", 0, 28)",
                   "SetStreamSource(0, " + std::to_string(buffer.id) + ", 0, 32)", "SetFVF(2)",
                   "SetTexture(0, 0)"}));
  // After the clear the cache must answer with the empty handle, not the last texture set.
  EXPECT_EQ(cache_.GetTexture(0), gpu::TextureHandle{});
}

// Stages and types at the edges of the cache's in-place tables and past them: each
// value is sent once, a change again, and Reset forgets them all.
TEST_F(StateCacheTest, StatesAtEveryStageAndTypeAreSentOnceUntilReset) {
  // Neighbours such as 63 and 64 or 127 and 128 would expose two types sharing a slot, or one
  // falling between a table and whatever holds the types beyond it.
  const uint32_t renderTypes[] = {0, 63, 64, 127, 128, 255};
  // Each pair is a stage and a type.
  const uint32_t samplerPlaces[][2] = {{0, 1}, {7, 13}, {8, 1}, {15, 13}};
  const uint32_t stagePlaces[][2] = {{0, 1}, {7, 32}};
  const gpu::TextureHandle texture = device_->CreateTexture(4, 4, 1, 0, gpu::fmt::kA8R8G8B8, 1);
  // Must set things in the same order as expected lists them, since the lines are compared in
  // sequence.
  const auto setAll = [&](uint32_t value) {
    for (const uint32_t type : renderTypes) cache_.SetRenderState(type, value);
    for (const auto& p : samplerPlaces) cache_.SetSamplerState(p[0], p[1], value);
    for (const auto& p : stagePlaces) cache_.SetTextureStageState(p[0], p[1], value);
    for (const uint32_t stage : {0u, 7u, 8u, 15u}) cache_.SetTexture(stage, texture);
  };
  // The texture is the same whatever the value, so a second pass with another number changes the
  // states but not the textures; the flag leaves those lines out.
  const auto expected = [&](uint32_t value, bool textures) {
    Lines lines;
    for (const uint32_t type : renderTypes) lines.push_back(RenderState(type, value));
    for (const auto& p : samplerPlaces) lines.push_back(Sampler(p[0], p[1], value));
    for (const auto& p : stagePlaces) lines.push_back(Stage(p[0], p[1], value));
    if (textures) {
      for (const uint32_t stage : {0u, 7u, 8u, 15u})
        lines.push_back("SetTexture(" + std::to_string(stage) + ", " + std::to_string(texture.id) +
                        ")");
    }
    return lines;
  };
  // Sixteen calls the first time (6 render, 4 sampler, 2 stage, 4 texture), none for the same
  // values, then twelve for the new value.
  EXPECT_EQ(CallsOf([&] { setAll(5); }), expected(5, true));
  EXPECT_EQ(CallsOf([&] { setAll(5); }), Lines{});
  EXPECT_EQ(CallsOf([&] { setAll(6); }), expected(6, false));
  for (const uint32_t stage : {0u, 7u, 8u, 15u}) EXPECT_EQ(cache_.GetTexture(stage), texture);
  cache_.Reset();
  for (const uint32_t stage : {0u, 7u, 8u, 15u})
    EXPECT_EQ(cache_.GetTexture(stage), gpu::TextureHandle{});
  // The same 6 as before the reset, yet everything goes out, textures included.
  EXPECT_EQ(CallsOf([&] { setAll(6); }), expected(6, true));
}

// Every row of the device's table as the base state sends it, in the table's order.
Lines EveryBaseState() {
  Lines lines;
  for (const gpu::RenderStateDefault& d : gpu::kRenderStateDefaults) {
    lines.push_back(RenderState(d.state, d.value));
  }
  // All types of one stage come before the next stage, and the samplers follow in the same way.
  for (uint32_t stage = 0; stage < gpu::kTextureStageCount; ++stage) {
    for (const gpu::StageStateDefault& d : gpu::kStageStateDefaults) {
      // The default can depend on the stage: further down, the colour operation of stage 0 goes
      // back to modulate and that of stage 1 to disable.
      lines.push_back(Stage(stage, d.type, d.On(stage)));
    }
  }
  for (uint32_t stage = 0; stage < gpu::kSamplerStageCount; ++stage) {
    for (const gpu::SamplerStateDefault& d : gpu::kSamplerStateDefaults) {
      lines.push_back(Sampler(stage, d.type, d.value));
    }
  }
  return lines;
}

// Transforms are only counted, not compared by text. Searching backwards from position 0 can match
// at the start alone, which makes rfind a prefix test.
size_t TransformLines(const Lines& lines) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("SetTransform(", 0) == 0;
  }));
}

// Takes the lines by value, so erasing leaves the caller's list as it was.
Lines WithoutTransforms(Lines lines) {
  std::erase_if(lines, [](const std::string& l) { return l.rfind("SetTransform(", 0) == 0; });
  return lines;
}

// The base state: every state of the device's table at its default. On a new device
// each goes out once; then a state at its default costs no call, and only the ones set
// off it since go back, whichever setter (or a reset) moved them.
TEST_F(StateCacheTest, TheBaseStateSendsEachTableStateOnlyWhenItIsOffItsDefault) {
  // Nothing is known of the device yet, so even states that are already at their default are sent
  // once.
  const Lines first = CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); });
  EXPECT_EQ(WithoutTransforms(first), EveryBaseState());
  EXPECT_EQ(TransformLines(first), std::size(gpu::kTransformStates));
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }), Lines{});

  // What a sprite, a composite and a mesh leave: the same states go back, no others.
  const float moved[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // Eleven calls: three for blending; two for the operation, whose second argument is already
  // kCurrent; two for the filter, whose mip and anisotropy are at their defaults; two for
  // clamping; none for Z; one for state 300 and one for the transform.
  EXPECT_EQ(CallsOf([&] {
              cache_.SetBlendMode(5);
              cache_.SetColorOp(1, 4);
              cache_.SetTextureFilter(7, 1, false);
              cache_.SetTextureClamp(12, true);
              cache_.SetZEnable(true);        // at its default: nothing to send
              cache_.SetRenderState(300, 9);  // outside the table: left alone
              cache_.SetTransform(gpu::ts::kWorld, moved);
            }).size(),
            11u);
  // Ten of the eleven are undone, state 300 being outside the table. They go back in the table's
  // order, not the order they were set in: the blend enable was sent first but returns after the
  // two factors.
  const Lines back = CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); });
  EXPECT_EQ(WithoutTransforms(back),
            (Lines{RenderState(gpu::rs::kSrcBlend, gpu::blend::kOne),
                   RenderState(gpu::rs::kDestBlend, gpu::blend::kZero),
                   RenderState(gpu::rs::kAlphaBlendEnable, 0),
                   Stage(1, gpu::tss::kColorOp, gpu::top::kDisable),
                   Stage(1, gpu::tss::kColorArg1, gpu::ta::kTexture),
                   Sampler(7, gpu::samp::kMagFilter, gpu::texf::kPoint),
                   Sampler(7, gpu::samp::kMinFilter, gpu::texf::kPoint),
                   Sampler(12, gpu::samp::kAddressU, gpu::taddress::kWrap),
                   Sampler(12, gpu::samp::kAddressV, gpu::taddress::kWrap)}));
  EXPECT_EQ(TransformLines(back), 1u);
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }), Lines{});

  // A state set off and back before the base state is not sent again.
  cache_.SetLighting(false);
  // Both lighting calls reach the device, but the second puts the state back at its default, so
  // the base state finds nothing to do.
  cache_.SetLighting(true);
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }), Lines{});

  // A refused call leaves the state unknown: the next base state sends every one.
  cache_.SetCullMode(0);
  // Of the render states only the cull mode is off its default at this point, so it is the one
  // call refused, and one refusal makes the whole answer false.
  log_->failing.insert("SetRenderState");
  EXPECT_FALSE(cache_.SetBaseStates());
  log_->failing.clear();
  // The refused cull mode must not count as restored. It goes out now, while the states still
  // known to be at their defaults stay quiet.
  EXPECT_EQ(WithoutTransforms(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); })),
            Lines{RenderState(gpu::rs::kCullMode, gpu::cull::kCcw)});
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }), Lines{});

  // A reset forgets what it sent, but not what the device holds: what it left off the
  // defaults goes back, and nothing else.
  cache_.Reset();
  // The reset turned Z off, disabled stage 0 and clamped sampler 0, all away from the defaults.
  // What else it sent, such as the disabled stages 1 and 2 or the blend states, agrees with the
  // table and costs nothing.
  EXPECT_EQ(
      CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }),
      (Lines{RenderState(gpu::rs::kZEnable, gpu::zb::kTrue), RenderState(gpu::rs::kZWriteEnable, 1),
             Stage(0, gpu::tss::kColorOp, gpu::top::kModulate),
             Stage(0, gpu::tss::kAlphaOp, gpu::top::kSelectArg1),
             Sampler(0, gpu::samp::kAddressU, gpu::taddress::kWrap),
             Sampler(0, gpu::samp::kAddressV, gpu::taddress::kWrap)}));
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); }), Lines{});

  // Another device knows nothing of this one: every state goes out again.
  cache_.Release();
  // It is the same device object, but Release dropped all that was known about it, so the cache
  // must treat it as a new one.
  cache_.SetDevice(device_.get());
  EXPECT_EQ(WithoutTransforms(CallsOf([&] { EXPECT_TRUE(cache_.SetBaseStates()); })),
            EveryBaseState());
}

TEST_F(StateCacheTest, WithoutADeviceOnlyCallsThatNeedNoDeviceSucceed) {
  graphengine::CDeviceStateCache idle;
  // Clearing a stage that has no texture is already done, so it succeeds; setting a real handle
  // needs a device and fails.
  EXPECT_TRUE(idle.SetTexture(0, {}));
  EXPECT_FALSE(idle.SetTexture(0, gpu::TextureHandle{42}));
  EXPECT_FALSE(idle.SetTextureStageState(0, gpu::tss::kColorOp, gpu::top::kDisable));
  EXPECT_FALSE(idle.SetZEnable(true));
  EXPECT_TRUE(idle.SetBlendMode(1));  // the group answers true whatever its setters say
  // Both must be harmless on a cache that never had a device.
  idle.Reset();
  idle.Release();
}

// The second call asks for the same value. Had the refused one been recorded, it would look
// unchanged, and the device would keep its old lighting.
TEST_F(StateCacheTest, AFailedDeviceCallRecordsNothing) {
  log_->failing.insert("SetRenderState");
  EXPECT_FALSE(cache_.SetLighting(false));
  log_->failing.clear();
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(cache_.SetLighting(false)); }),
            Lines{RenderState(gpu::rs::kLighting, 0)});
}

TEST_F(StateCacheTest, AHeldRunStaysHeldUntilAStateChanges) {
  // Answers true if the setters ran and false if the key was still held and they were skipped. The
  // hold is taken after the setters, so that it covers the values they leave.
  const auto run = [&](uint32_t key) {
    if (cache_.StatesHeld(key)) return false;
    cache_.SetTextureClamp(0, false);
    cache_.SetColorOp(0, 5);
    cache_.SetZEnable(true);
    cache_.HoldStates(key);
    return true;
  };
  struct Case {
    const char* name;
    std::function<void()> between;
    // Whether the hold survives the action in between. Calls that send nothing keep it; a changed
    // state, a reset or a new SetDevice ends it, even with the same device.
    bool heldAfter;
  };
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"equal values",
       [&] {
         cache_.SetZEnable(true);
         cache_.SetColorOp(0, 5);
       },
       true},
      {"a texture", [&] { cache_.SetTexture(0, {}); }, true},
      {"a render state", [&] { cache_.SetLighting(true); }, false},
      {"a sampler state", [&] { cache_.SetTextureClamp(3, true); }, false},
      {"a stage state", [&] { cache_.SetAlphaOp(1, 2); }, false},
      {"a reset", [&] { cache_.Reset(); }, false},
      {"a device", [&] { cache_.SetDevice(device_.get()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the previous case left behind, key 1 is held after this line; the next one proves
    // it.
    run(1);
    EXPECT_FALSE(run(1));
    c.between();
    // The run takes place again only if the action broke the hold, hence the negation.
    EXPECT_EQ(run(1), !c.heldAfter);
  }
  // There is one hold at a time: running key 2 replaces key 1 although both set equal values, so
  // key 1 has to run once more.
  run(1);
  EXPECT_TRUE(run(2));  // another key's values are not the held ones
  EXPECT_FALSE(run(2));
  EXPECT_TRUE(run(1));

  // A run with a failed setter is not held: the next one sends what failed.
  cache_.Reset();
  // Only the Z setter makes a render-state call here. The sampler and stage states get through and
  // are recorded, so the repeated run sends the single line that was refused.
  log_->failing.insert("SetRenderState");
  EXPECT_TRUE(run(1));
  log_->failing.clear();
  EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(run(1)); }),
            Lines{RenderState(gpu::rs::kZEnable, gpu::zb::kTrue)});
  EXPECT_FALSE(run(1));
}

// Each part of the logged line reads offset/type/usage/usage index. The stride is the last offset
// plus that element's size: 36 + 8 = 44 for the first list and 16 + 4 = 20 for the second.
TEST_F(StateCacheTest, VertexDeclarationsAreSharedAndPurgedWhenUnused) {
  int32_t stride = 0;
  const std::vector<int32_t> elements = {1, 2, 3, 6};
  gpu::VertexDeclarationHandle first;
  EXPECT_EQ(CallsOf([&] { first = cache_.GetVertexDeclaration(elements, stride); }),
            Lines{"CreateVertexDeclaration(0/2/0/0, 12/2/3/0, 24/2/6/0, 36/1/5/0)"});
  EXPECT_TRUE(first);
  EXPECT_EQ(stride, 44);
  const std::vector<int32_t> colours = {1, 4, 5};
  gpu::VertexDeclarationHandle second;
  EXPECT_EQ(CallsOf([&] {
              // An equal list gives back the same handle without a device call and adds a user, so
              // this declaration now needs two releases.
              EXPECT_EQ(cache_.GetVertexDeclaration(elements, stride), first);
              second = cache_.GetVertexDeclaration(colours, stride);
            }),
            Lines{"CreateVertexDeclaration(0/2/0/0, 12/4/10/0, 16/4/10/1)"});
  EXPECT_EQ(stride, 20);
  // Two distinct lists, although three requests were made.
  EXPECT_EQ(cache_.GetVertexDeclarationCount(), 2u);

  // The element codes 0 and 11 are refused, and so is an empty list. The stride is set to 0, so
  // that the one from an earlier call can't be taken for theirs.
  for (const std::vector<int32_t>& bad :
       {std::vector<int32_t>{0, 3}, std::vector<int32_t>{1, 11}, std::vector<int32_t>{}}) {
    EXPECT_FALSE(cache_.GetVertexDeclaration(bad, stride));
    EXPECT_EQ(stride, 0);
  }

  cache_.ReleaseVertexDeclaration(first);  // one of its two users
  cache_.ReleaseVertexDeclaration(second);
  // Giving up a use only lowers the count; the purge makes the device call. The second has no user
  // left and goes, while the first still has one and stays.
  EXPECT_EQ(CallsOf([&] { cache_.PurgeVertexDeclarations(); }),
            Lines{"ReleaseVertexDeclaration(" + std::to_string(second.id) + ")"});
  cache_.ReleaseVertexDeclaration(first);
  cache_.PurgeVertexDeclarations();
  EXPECT_EQ(cache_.GetVertexDeclarationCount(), 0u);
}

// The declaration is still in use and also set on the device; Release drops it all the same, as
// its last device call.
TEST_F(StateCacheTest, ReleaseDropsDeclarationsAndTheDevice) {
  int32_t stride = 0;
  const gpu::VertexDeclarationHandle declaration = cache_.GetVertexDeclaration({1, 5}, stride);
  ASSERT_TRUE(declaration);
  ASSERT_TRUE(cache_.SetVertexDeclaration(declaration));
  const Lines calls = CallsOf([&] { cache_.Release(); });
  EXPECT_EQ(calls.back(), "ReleaseVertexDeclaration(" + std::to_string(declaration.id) + ")");
  EXPECT_FALSE(cache_.HasDevice());
  EXPECT_EQ(cache_.GetVertexDeclarationCount(), 0u);
  EXPECT_EQ(cache_.GetVertexDeclaration(), gpu::VertexDeclarationHandle{});
}

// The recording device itself: a capable device that keeps real bytes.
TEST(RecordingDeviceTest, LocksClearsAndReadBackKeepBytes) {
  auto log = std::make_shared<gpu::RecordingLog>();
  gpu::PresentParameters parameters;
  // A back buffer of 4 by 2, unrelated to the texture below, which gets its own size.
  parameters.backBufferWidth = 4;
  parameters.backBufferHeight = 2;
  const auto device = gpu::CreateRecordingDevice(log, parameters);
  // Asking for 0 levels gives the full chain down to 1 by 1.
  const gpu::TextureHandle texture =
      device->CreateTexture(8, 4, 0, gpu::usage::kRenderTarget, gpu::fmt::kA8R8G8B8, 0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(device->GetLevelCount(texture), 4u);  // 8x4, 4x2, 2x1, 1x1
  // A render target can't live in the managed pool, so this one is refused.
  EXPECT_FALSE(device->CreateTexture(8, 4, 1, gpu::usage::kRenderTarget, gpu::fmt::kA8R8G8B8,
                                     gpu::pool::kManaged));

  // Level 1 is 4 by 2 pixels, so a row is 16 bytes, the pitch used when reading back.
  const gpu::SurfaceHandle target = device->GetSurfaceLevel(texture, 1);
  ASSERT_TRUE(device->SetRenderTarget(0, target));
  // Covers columns 1 and 2 of both rows, which are bytes 4 to 11 of each.
  ASSERT_TRUE(device->SetViewport({1, 0, 2, 2, 0.0f, 1.0f}));
  ASSERT_TRUE(device->Clear(gpu::clear::kTarget, 0x80112233, 1.0f, 0));
  uint8_t pixels[2][16] = {};
  ASSERT_TRUE(device->ReadRenderTarget(target, pixels, 16));
  // The clear colour is written as ARGB but stored lowest byte first: 0x80112233 becomes 33 22 11
  // 80.
  const uint8_t cleared[4] = {0x33, 0x22, 0x11, 0x80};
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(pixels[y][0], 0);  // outside the viewport
    EXPECT_EQ(std::memcmp(&pixels[y][4], cleared, 4), 0);
    EXPECT_EQ(std::memcmp(&pixels[y][8], cleared, 4), 0);
  }
  // A viewport past the target's edges clears the target's part of it; past the
  // device's range it is refused.
  ASSERT_TRUE(device->SetViewport({-1, 1, 5, 2, 0.0f, 1.0f}));
  // The viewport spans columns -1 to 3 and rows 1 to 2. On a target of 4 by 2 that leaves the
  // whole of row 1, and row 0 keeps what it had.
  ASSERT_TRUE(device->Clear(gpu::clear::kTarget, 0xFF445566, 1.0f, 0));
  ASSERT_TRUE(device->ReadRenderTarget(target, pixels, 16));
  const uint8_t second[4] = {0x66, 0x55, 0x44, 0xFF};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(std::memcmp(&pixels[1][x * 4], second, 4), 0) << x;
    EXPECT_NE(std::memcmp(&pixels[0][x * 4], second, 4), 0) << x;
  }
  // Signed, so that -limit is really negative. Positions may go from -limit to limit inclusive,
  // and a side may be as long as the limit; one step further is refused each time.
  const auto limit = static_cast<int32_t>(gpu::kMaxViewportSide);
  EXPECT_TRUE(device->SetViewport({-limit, limit, gpu::kMaxViewportSide, 1, 0.0f, 1.0f}));
  EXPECT_FALSE(device->SetViewport({-limit - 1, 0, 2, 2, 0.0f, 1.0f}));
  EXPECT_FALSE(device->SetViewport({0, limit + 1, 2, 2, 0.0f, 1.0f}));
  EXPECT_FALSE(device->SetViewport({0, 0, gpu::kMaxViewportSide + 1, 2, 0.0f, 1.0f}));

  gpu::LockedRect locked;
  ASSERT_TRUE(device->LockTexture(texture, 0, nullptr, 0, locked));
  // Level 0 is 8 pixels wide at 4 bytes each.
  EXPECT_EQ(locked.pitch, 32);
  EXPECT_FALSE(device->LockTexture(texture, 0, nullptr, 0, locked));  // already locked
  EXPECT_TRUE(device->UnlockTexture(texture, 0));
  // The one lock has been given back, so there is nothing left to unlock.
  EXPECT_FALSE(device->UnlockTexture(texture, 0));
}

TEST(RecordingDeviceTest, ALostDeviceRefusesEverythingUntilReset) {
  auto log = std::make_shared<gpu::RecordingLog>();
  const auto device = gpu::CreateRecordingDevice(log);
  const gpu::VertexBufferHandle buffer = device->CreateVertexBuffer(16, 0, 0, 0);
  ASSERT_TRUE(buffer);
  device->ForceDeviceLoss();
  // The order counts: the first query after a loss says lost, and the next says that the device
  // can be reset.
  EXPECT_EQ(device->TestCooperativeLevel(), gpu::kErrDeviceLost);
  EXPECT_EQ(device->TestCooperativeLevel(), gpu::kErrDeviceNotReset);
  EXPECT_EQ(device->Present(), gpu::kErrDeviceLost);
  EXPECT_FALSE(device->CreateVertexBuffer(16, 0, 0, 0));
  EXPECT_FALSE(device->SetRenderState(gpu::rs::kLighting, 0));
  // Brings back a working device but none of its contents: handles made before are refused from
  // here on, so the owner must create its buffers again.
  EXPECT_TRUE(device->Reset());
  EXPECT_EQ(device->TestCooperativeLevel(), gpu::kOk);
  EXPECT_FALSE(device->SetStreamSource(0, buffer, 0, 16));  // the old handle is gone
  uint32_t value = 0;
  ASSERT_TRUE(device->GetRenderState(gpu::rs::kLighting, value));
  EXPECT_EQ(value, 1u);  // Direct3D's default again
  // Scenes must pair up: an end without a begin is refused, and so is a second begin inside an
  // open scene.
  EXPECT_FALSE(device->EndScene());
  EXPECT_TRUE(device->BeginScene());
  EXPECT_FALSE(device->BeginScene());
}

TEST(RecordingDeviceTest, AdapterAnswersFromItsLog) {
  auto log = std::make_shared<gpu::RecordingLog>();
  const auto adapter = gpu::CreateRecordingAdapter(log);
  EXPECT_TRUE(adapter->CheckDeviceMultiSampleType(gpu::fmt::kX8R8G8B8, 4));
  // The log doubles as the adapter's settings: with no sample counts offered, the check fails, and
  // so does creating a device that asks for 4 samples.
  log->multiSampleCounts = 0;
  EXPECT_FALSE(adapter->CheckDeviceMultiSampleType(gpu::fmt::kX8R8G8B8, 4));
  gpu::PresentParameters parameters;
  parameters.multiSampleType = 4;
  EXPECT_EQ(adapter->CreateDevice(parameters, gpu::create::kHardwareVertexProcessing), nullptr);
  // One failure is ordered. The hardware request uses it up, and the software request after it
  // succeeds.
  log->createDeviceFailures = 1;
  EXPECT_EQ(adapter->CreateDevice({}, gpu::create::kHardwareVertexProcessing), nullptr);
  EXPECT_NE(adapter->CreateDevice({}, gpu::create::kSoftwareVertexProcessing), nullptr);
  // Refused attempts are logged too, so all three count.
  EXPECT_EQ(log->Count("CreateDevice"), 3u);
  EXPECT_EQ(adapter->Name(), "recording");
}

}  // namespace
}  // namespace state_cache_test
