// The render-mode, draw-option, mode, texture, post-effect, background-CG, glare and
// SSAO functions through the dispatcher on the shell's own plug-ins: what a new view
// answers, values set and read back, and the edges of every indexed list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "engine3d/core/engine_core.h"
#include "tests/engine3d/script/harro_script_support.h"

namespace harrotest {
namespace harro_scene_functions_test {
namespace {

// A string object that gives no text at all.
class NoText final : public IString {
 public:
  const char* Get() const override { return nullptr; }
  void Set(const char*) override {}
};

class HarroSceneFunctionsTest : public ScriptWorld {
 protected:
  void SetUp() override {
    ScriptWorld::SetUp();
    p_ = NewPlugin();
  }
  harroengine::CScene& Scene() { return harroengine::GetApp()->GetEngine(p_)->Scene(); }

  int32_t p_ = -1;
};

// Every int mode: its setter stores any value (negative too) and answers true.
TEST_F(HarroSceneFunctionsTest, IntModesStoreAnyValue) {
  const char* kModes[] = {
      "Shadow",      "Bump",     "HDR",         "VertexBlend", "Fog",
      "Specular",    "LightMap", "SoftFogEdge", "SSAO",        "ShaderPrecision",
      "ShaderDebug", "Bloom",    "Glare"};
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const std::string set = std::string("Set") + mode + "Mode";
    const std::string get = std::string("Get") + mode + "Mode";
    EXPECT_EQ(Call(get, {W(p_)}), 0u) << "a new view";
    for (int32_t value : {7, -5, 0x7FFFFFFF}) {
      EXPECT_EQ(Call(set, {W(p_), W(value)}), 1u);
      EXPECT_EQ(Call(get, {W(p_)}), W(value));
    }
  }
  // Two modes never share a field.
  Call("SetShadowMode", {W(p_), W(3)});
  Call("SetBumpMode", {W(p_), W(4)});
  EXPECT_EQ(Scene().shadowMode, 3);
  EXPECT_EQ(Scene().bumpMode, 4);
  EXPECT_EQ(Call("GetShadowMode", {W(p_)}), 3u);
}

TEST_F(HarroSceneFunctionsTest, ANewViewAnswersItsDefaults) {
  const struct {
    const char* name;
    std::vector<uintptr_t> words;
    uintptr_t expected;
  } kCases[] = {
      {"GetDrawOption", {W(p_), W(0)}, 1},
      {"GetDrawOption", {W(p_), W(1)}, 1},
      {"GetDrawOption", {W(p_), W(2)}, 0},
      {"GetTextureFilterMode", {W(p_)}, 1},
      {"GetTextureResolutionLevel", {W(p_)}, 0},
      {"GetRenderMode", {W(p_)}, 0},
      {"GetBrightness", {W(p_)}, F(0.0f)},
      {"GetUsePower2Texture", {W(p_)}, 0},
      {"GetPostEffectFilterY", {W(p_)}, F(1.0f)},
      {"GetPostEffectFilterCb", {W(p_)}, F(1.0f)},
      {"GetPostEffectFilterCr", {W(p_)}, F(1.0f)},
      {"GetBackCGNum", {W(p_), W(0)}, W(-1)},
      {"GetBackCGShow", {W(p_), W(0)}, 1},
      {"GetBackCGBlendRate", {W(p_), W(0)}, F(1.0f)},
      {"GetBackCGMag", {W(p_), W(15)}, F(1.0f)},
      {"GetBackCGQuakeMag", {W(p_), W(15)}, F(1.0f)},
      {"GetBackCGDestPosX", {W(p_), W(15)}, F(0.0f)},
      {"GetGlareBrightnessParam", {W(p_), W(3)}, F(0.0f)},
      {"GetSSAOParam", {W(p_), W(8)}, F(0.0f)},
      {"GetDebugMode", {W(p_), W(3)}, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Call(c.name, c.words), c.expected) << c.name << " word " << c.words.back();
}

// Indexed lists: the last index stores, the next one (and -1) answers the miss.
TEST_F(HarroSceneFunctionsTest, IndexedSettingsStopAtTheirEnds) {
  const struct {
    const char* set;
    const char* get;
    int32_t count;
    bool isFloat;
    uintptr_t setterPastTheEnd;
  } kLists[] = {
      {"SetDrawOption", "GetDrawOption", 3, false, 0},
      {"SetDebugMode", "GetDebugMode", 4, false, 0},
      {"SetGlareBrightnessParam", "GetGlareBrightnessParam", 4, true, 0},
      // Answers true and stores nothing.
      {"SetSSAOParam", "GetSSAOParam", 9, true, 1},
  };
  for (const auto& l : kLists) {
    SCOPED_TRACE(l.set);
    auto value = [&](int32_t index) { return l.isFloat ? F(0.5f + index) : W(40 + index); };
    for (int32_t i = 0; i < l.count; ++i) {
      EXPECT_EQ(Call(l.set, {W(p_), W(i), value(i)}), 1u) << i;
    }
    for (int32_t i = 0; i < l.count; ++i) EXPECT_EQ(Call(l.get, {W(p_), W(i)}), value(i)) << i;
    for (int32_t i : {l.count, -1}) {
      EXPECT_EQ(Call(l.set, {W(p_), W(i), value(0)}), l.setterPastTheEnd) << i;
      EXPECT_EQ(Call(l.get, {W(p_), W(i)}), l.isFloat ? F(0.0f) : 0u) << i;
    }
  }
  EXPECT_EQ(Scene().drawOptions.size(), 3u) << "no key is added past the end";
  EXPECT_EQ(Scene().ssaoParams.size(), 9u);
}

TEST_F(HarroSceneFunctionsTest, ValuesAndColoursComeBack) {
  EXPECT_EQ(Call("SetBrightness", {W(p_), F(-2.25f)}), 1u);
  EXPECT_EQ(Call("GetBrightness", {W(p_)}), F(-2.25f));
  EXPECT_EQ(Call("SetTextureResolutionLevel", {W(p_), W(2)}), 1u);
  EXPECT_EQ(Call("GetTextureResolutionLevel", {W(p_)}), 2u);
  EXPECT_EQ(Call("SetTextureFilterMode", {W(p_), W(-4)}), 1u);
  EXPECT_EQ(Call("GetTextureFilterMode", {W(p_)}), W(-4));
  const struct {
    const char* set;
    const char* get;
  } kFilters[] = {{"SetPostEffectFilterY", "GetPostEffectFilterY"},
                  {"SetPostEffectFilterCb", "GetPostEffectFilterCb"},
                  {"SetPostEffectFilterCr", "GetPostEffectFilterCr"}};
  float v = 0.25f;
  for (const auto& f : kFilters) EXPECT_EQ(Call(f.set, {W(p_), F(v += 1.0f)}), 1u);
  v = 0.25f;
  for (const auto& f : kFilters) EXPECT_EQ(Call(f.get, {W(p_)}), F(v += 1.0f)) << f.get;

  // The global ambient's alpha is 0 whatever it was.
  Scene().globalAmbient.a = 9.0f;
  EXPECT_EQ(Call("SetGlobalAmbient", {W(p_), F(0.2f), F(0.4f), F(0.6f)}), 1u);
  float rgb[3] = {-1, -1, -1};
  EXPECT_EQ(Call("GetGlobalAmbient", {W(p_), P(&rgb[0]), P(&rgb[1]), P(&rgb[2])}), 1u);
  EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(Scene().globalAmbient.a, 0.0f);
  // A bad plug-in still answers true, with black.
  EXPECT_EQ(Call("GetGlobalAmbient", {W(p_ + 1), P(&rgb[0]), P(&rgb[1]), P(&rgb[2])}), 1u);
  EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(HarroSceneFunctionsTest, RenderModeOffKeepsTheModeAndBadPluginsFail) {
  EXPECT_EQ(Call("SetRenderMode", {W(p_), W(0)}), 1u);
  EXPECT_EQ(Call("GetRenderMode", {W(p_)}), 0u);
  EXPECT_EQ(Call("SetRenderMode", {W(p_), W(-3)}), 1u);
  EXPECT_EQ(Call("GetRenderMode", {W(p_)}), W(-3)) << "the mode as set";
  EXPECT_EQ(Call("SetRenderMode", {W(p_ + 1), W(1)}), 0u);
  EXPECT_EQ(Call("SetRenderMode", {W(-1), W(0)}), 0u);
}

TEST_F(HarroSceneFunctionsTest, BackgroundLayersKeepANameOrANumber) {
  common::CStringWrapper name("\x94\x77\x8c\x69"), out("old");
  IString* in = &name;
  IString* read = &out;
  // Name then number: the name is emptied.
  EXPECT_EQ(Call("SetBackCGName", {W(p_), W(2), P(in)}), 1u);
  EXPECT_EQ(Call("GetBackCGNum", {W(p_), W(2)}), W(-1));
  EXPECT_EQ(Call("GetBackCGName", {W(p_), W(2), P(read)}), 1u);
  EXPECT_EQ(out.Text(), "\x94\x77\x8c\x69");
  EXPECT_EQ(Call("SetBackCGNum", {W(p_), W(2), W(5)}), 1u);
  EXPECT_EQ(Call("GetBackCGNum", {W(p_), W(2)}), 5u);
  EXPECT_EQ(Call("GetBackCGName", {W(p_), W(2), P(read)}), 1u);
  EXPECT_EQ(out.Text(), "");
  // Number then name: the number is -1 again.
  EXPECT_EQ(Call("SetBackCGName", {W(p_), W(2), P(in)}), 1u);
  EXPECT_EQ(Call("GetBackCGNum", {W(p_), W(2)}), W(-1));
  // No string, or one without text, is the empty name.
  EXPECT_EQ(Call("SetBackCGName", {W(p_), W(2), 0}), 1u);
  EXPECT_EQ(Scene().backgroundCGLayers[2].name, "");
  Call("SetBackCGName", {W(p_), W(2), P(in)});
  NoText none;
  EXPECT_EQ(Call("SetBackCGName", {W(p_), W(2), P(static_cast<IString*>(&none))}), 1u);
  EXPECT_EQ(Scene().backgroundCGLayers[2].name, "");

  EXPECT_EQ(Call("SetBackCGDestPos", {W(p_), W(15), F(3.5f), F(-4.0f)}), 1u);
  EXPECT_EQ(Call("GetBackCGDestPosX", {W(p_), W(15)}), F(3.5f));
  EXPECT_EQ(Call("GetBackCGDestPosY", {W(p_), W(15)}), F(-4.0f));
  EXPECT_EQ(Scene().backgroundCGLayers[15].position.z, 0.0f);
  const struct {
    const char* set;
    const char* get;
    uintptr_t value;
  } kFields[] = {{"SetBackCGBlendRate", "GetBackCGBlendRate", F(0.25f)},
                 {"SetBackCGMag", "GetBackCGMag", F(2.5f)},
                 {"SetBackCGQuakeMag", "GetBackCGQuakeMag", F(0.75f)},
                 {"SetBackCGShow", "GetBackCGShow", 0}};
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.set);
    EXPECT_EQ(Call(f.set, {W(p_), W(7), f.value}), 1u);
    EXPECT_EQ(Call(f.get, {W(p_), W(7)}), f.value);
    EXPECT_NE(Call(f.get, {W(p_), W(6)}), f.value) << "one layer only";
  }
}

// A bad layer of a good view answers the layer defaults; a bad view answers the
// failure values, which differ for the blend rate and both magnifications.
TEST_F(HarroSceneFunctionsTest, BadLayersAndBadPluginsAnswerDifferently) {
  const int32_t bad = p_ + 1;
  const struct {
    const char* name;
    uintptr_t badLayer;
    uintptr_t badPlugin;
  } kGetters[] = {
      {"GetBackCGNum", W(-1), W(-1)},
      {"GetBackCGBlendRate", F(1.0f), F(0.0f)},
      {"GetBackCGDestPosX", F(0.0f), F(0.0f)},
      {"GetBackCGDestPosY", F(0.0f), F(0.0f)},
      {"GetBackCGMag", F(1.0f), F(0.0f)},
      {"GetBackCGQuakeMag", F(1.0f), F(0.0f)},
      {"GetBackCGShow", 0, 0},
  };
  for (const auto& g : kGetters) {
    for (int32_t layer : {16, -1, 1000}) {
      EXPECT_EQ(Call(g.name, {W(p_), W(layer)}), g.badLayer) << g.name << " layer " << layer;
    }
    EXPECT_EQ(Call(g.name, {W(bad), W(0)}), g.badPlugin) << g.name;
  }
  for (const char* setter : {"SetBackCGNum", "SetBackCGBlendRate", "SetBackCGMag",
                             "SetBackCGQuakeMag", "SetBackCGShow", "SetBackCGDestPos"}) {
    EXPECT_EQ(Call(setter, {W(p_), W(16), W(1), W(1)}), 0u) << setter;
    EXPECT_EQ(Call(setter, {W(p_), W(-1), W(1), W(1)}), 0u) << setter;
  }
  common::CStringWrapper out("old");
  IString* read = &out;
  EXPECT_EQ(Call("SetBackCGName", {W(p_), W(16), P(read)}), 0u);
  EXPECT_EQ(Call("GetBackCGName", {W(p_), W(16), P(read)}), 1u);
  EXPECT_EQ(out.Text(), "") << "a bad layer empties the text";
  out.Set("old");
  EXPECT_EQ(Call("GetBackCGName", {W(bad), W(0), P(read)}), 0u);
  EXPECT_EQ(out.Text(), "old") << "a bad plug-in leaves it";
}

TEST_F(HarroSceneFunctionsTest, LightParametersSuspensionAndLoadingState) {
  const uintptr_t firstDefault = Call("GetLightParam", {W(p_), W(0)});
  EXPECT_EQ(Call("SetLightParam", {W(p_), W(0), F(-7.5f)}), 1u);
  EXPECT_EQ(Call("SetLightParam", {W(p_), W(40), F(3.25f)}), 1u);
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(0)}), F(-7.5f));
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(40)}), F(3.25f));
  for (int32_t index : {41, -1}) {
    EXPECT_EQ(Call("SetLightParam", {W(p_), W(index), F(1.0f)}), 0u) << index;
    EXPECT_EQ(Call("GetLightParam", {W(p_), W(index)}), F(0.0f)) << index;
  }
  EXPECT_EQ(Call("ResetLightParam", {W(p_)}), 1u);
  EXPECT_EQ(Call("GetLightParam", {W(p_), W(0)}), firstDefault);

  // Suspending twice is one suspension; resuming ends it.
  EXPECT_EQ(Call("IsSuspend", {W(p_)}), 0u);
  EXPECT_EQ(Call("Suspend", {W(p_)}), 1u);
  EXPECT_EQ(Call("IsSuspend", {W(p_)}), 1u);
  EXPECT_EQ(Call("Suspend", {W(p_)}), 1u);
  EXPECT_EQ(Call("Resume", {W(p_)}), 1u);
  EXPECT_EQ(Call("IsSuspend", {W(p_)}), 0u);
  EXPECT_EQ(Call("Resume", {W(p_)}), 1u);

  EXPECT_EQ(Call("IsThreadLoadingMode", {W(p_)}), 1u) << "a new view loads on threads";
  EXPECT_EQ(Call("SetThreadLoadingMode", {W(p_), W(0)}), 1u);
  EXPECT_EQ(Call("IsThreadLoadingMode", {W(p_)}), 0u);
  EXPECT_FALSE(harroengine::GetApp()->GetEngine(p_)->ThreadLoadingMode());
  EXPECT_EQ(Call("SetDebugInfoMode", {W(p_), W(2)}), 1u);
  EXPECT_EQ(Call("GetDebugInfoMode", {W(p_)}), 2u);
  EXPECT_EQ(Call("IsLoading", {W(p_)}), 0u);
  EXPECT_EQ(Call("ClearCache", {W(p_)}), 1u);
  EXPECT_EQ(Call("GetNumofInstance", {W(p_)}), 0u);
}

}  // namespace
}  // namespace harro_scene_functions_test
}  // namespace harrotest
