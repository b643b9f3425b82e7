#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/particles/particle_simulation.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

using harroengine::CEmitter;
using harroengine::ParticleState;

class ParticleSimulationTest : public testsupport::EngineErrorTest {
 protected:
  std::vector<ParticleState> Simulate(const char* utf8, float frame) {
    testsupport::EffectRef effect;
    EXPECT_TRUE(effect.ParseUtf8(utf8)) << utf8;
    std::vector<ParticleState> states;
    EXPECT_TRUE(harroengine::SimulateEffect(*effect.get(), frame, states)) << utf8;
    return states;
  }
};

TEST_F(ParticleSimulationTest, LifeMotionAndFade) {
  const char* straightUp = "方向タイプ = 指定方向 方向 = 0, 2, 0";
  struct Case {
    std::string keys;
    float frame;
    int particle;
    bool active;
    float spawn, y, size, alpha;
  };
  const std::string up = straightUp;
  const Case cases[] = {
      {"個数 = 3 位置 = { 10, 0, 0, 0 }, { 50, 0, 0, 0 } 子フレーム = 20", 30, 1, true, 30, 0, 1,
       1},
      {"個数 = 3 位置 = { 10, 0, 0, 0 }, { 50, 0, 0, 0 } 子フレーム = 20", 49.99f, 1, true, 30, 0,
       1, 1},
      {"個数 = 3 位置 = { 10, 0, 0, 0 }, { 50, 0, 0, 0 } 子フレーム = 20", 50, 1, false, 30, 0, 0,
       0},
      {"個数 = 3 位置 = { 10, 0, 0, 0 }, { 50, 0, 0, 0 } 子フレーム = 0", -40, 2, true, 50, 0, 1,
       1},
      // The distance grows until T = 2 (age 66.7) and then stays at 10.
      {up + " 速度 = 10 加速度 = -5 子フレーム = 200", 200.0f / 3, 0, true, 0, 10, 1, 1},
      {up + " 速度 = 10 加速度 = -5 子フレーム = 200", 150, 0, true, 0, 10, 1, 1},
      {up + " 移動距離 = 4 移動カーブ = 2 子フレーム = 40", 20, 0, true, 0, 1, 1, 1},
      {up + " 移動距離 = 4 移動カーブ = -2 子フレーム = 40", 20, 0, true, 0, 3, 1, 1},
      {up + " 移動距離 = 4 移動カーブ = 0.5 子フレーム = 40", 20, 0, true, 0, 2, 1, 1},
      {up + " 自由落下 = 1 子フレーム = 200", 100, 0, true, 0, -9.80665f * 4.5f, 1, 1},
      {"アルファフェードインフレーム = 10 子フレーム = 40", 5, 0, true, 0, 0, 1, 0.5f},
      {"アルファフェードアウトフレーム = 10 子フレーム = 40", 35, 0, true, 0, 0, 1, 0.5f},
      {"アルファフェードアウトフレーム = 10 子フレーム = 40", 20, 0, true, 0, 0, 1, 1},
      {"開始サイズ = 2 終了サイズ = 4 子フレーム = 40 サイズリスト = { 0, 3 }", 20, 0, true, 0, 0,
       9, 1},
  };
  for (const Case& c : cases) {
    const std::string text = "オブジェクト a = { " + c.keys + " }";
    const std::vector<ParticleState> states = Simulate(text.c_str(), c.frame);
    ASSERT_GT(states.size(), static_cast<size_t>(c.particle)) << c.keys;
    const ParticleState& s = states[c.particle];
    EXPECT_EQ(s.active, c.active) << c.keys << " @" << c.frame;
    EXPECT_FLOAT_EQ(s.spawnFrame, c.spawn) << c.keys;
    EXPECT_NEAR(s.world.y, c.y, 1e-4f) << c.keys << " @" << c.frame;
    EXPECT_NEAR(s.size, c.size, 1e-5f) << c.keys;
    EXPECT_NEAR(s.alpha, c.alpha, 1e-5f) << c.keys << " @" << c.frame;
  }
}

TEST_F(ParticleSimulationTest, TexturesCycleAndNonPositiveLengthsDrawNothing) {
  const int cycle[] = {0, 0, 1, 1, 2, 2, 0};
  for (int age = 0; age <= 6; ++age)
    EXPECT_EQ(harroengine::TextureFrameIndex(static_cast<float>(age), 2, 3), cycle[age]) << age;
  EXPECT_EQ(harroengine::TextureFrameIndex(-4, 2, 3), 0);
  EXPECT_EQ(harroengine::TextureFrameIndex(5, 0, 3), -1);
  EXPECT_EQ(harroengine::TextureFrameIndex(5, -2, 3), -1);
  EXPECT_EQ(harroengine::TextureFrameIndex(5, std::nanf(""), 3), -1);
  EXPECT_EQ(harroengine::TextureFrameIndex(5, 2, 0), -1);
  EXPECT_EQ(harroengine::TextureFrameIndex(1e30f, 1e-30f, 3), 0);
}

TEST_F(ParticleSimulationTest, DirectionsAndSpawnPointsFollowTheirTypes) {
  const std::vector<ParticleState> given = Simulate(
      "オブジェクト a = { 個数 = 9 子フレーム = 90 速度 = 1 方向タイプ = 指定方向 方向 = 3, 0, 4 }",
      30);
  for (const ParticleState& s : given) {
    EXPECT_NEAR(s.world.x, 0.6f * 0.9f, 1e-5f);
    EXPECT_NEAR(s.world.z, 0.8f * 0.9f, 1e-5f);
  }
  const char* disc =
      "オブジェクト a = { 個数 = 20 生成位置タイプ = 水平面 生成距離 = 5 方向タイプ = 指定方向 }";
  const std::vector<ParticleState> first = Simulate(disc, 0);
  const std::vector<ParticleState> again = Simulate(disc, 0);
  float spread = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].world.y, 0.0f);
    EXPECT_LE(first[i].world.x * first[i].world.x + first[i].world.z * first[i].world.z, 25.0f);
    EXPECT_EQ(first[i].world.x, again[i].world.x);
    EXPECT_EQ(first[i].world.z, again[i].world.z);
    spread += std::fabs(first[i].world.x);
  }
  EXPECT_GT(spread, 1.0f);
}

TEST_F(ParticleSimulationTest, BadTypesAndTooManyParticlesFail) {
  struct Case {
    const char* text;
    std::vector<std::string> messages;
  };
  const std::string tooMany = common::FormatString(
      messages::engine3d::kFxTooManyParticles, harroengine::CParticleEffect::kParticleLimit, "fx");
  const Case cases[] = {
      {"オブジェクト a = { エミッタ連動タイプ = 4 }", {}},
      {"オブジェクト a = { エミッタ連動タイプ = -1 }", {}},
      {"オブジェクト a = { 個数 = 100001 }", {tooMany}},
      {"オブジェクト a = { 個数 = 60000 } オブジェクト b = { 個数 = 40001 }", {tooMany}},
      {"オブジェクト a = { 個数 = 2147483647 } オブジェクト b = { 個数 = 2147483647 }", {tooMany}},
  };
  for (const Case& c : cases) {
    testsupport::EffectRef effect;
    ASSERT_TRUE(effect.ParseUtf8(c.text)) << c.text;
    std::vector<ParticleState> states;
    EXPECT_FALSE(harroengine::SimulateEffect(*effect.get(), 0, states)) << c.text;
    EXPECT_EQ(TakeMessages(), c.messages) << c.text;
  }
  testsupport::EffectRef effect;
  ASSERT_TRUE(effect.ParseUtf8("オブジェクト a = { 子フレーム = 5 }"));
  effect->emitters[0].attitudeType = 4;
  std::vector<ParticleState> states;
  EXPECT_FALSE(harroengine::SimulateEffect(*effect.get(), 0, states));
  EXPECT_TRUE(harroengine::SimulateEffect(*effect.get(), 10, states));  // inactive: not placed
}

}  // namespace
