// What a large or hostile ".3de" text may cost: at most so many emitters and bytes,
// each refused with the engine's message; a fault the parse reads past reported a
// few times, not once per occurrence; texture frames probed once per emitter.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/load_time.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace effect_bounds_test {
namespace {

namespace msg = messages::engine3d;
using harroengine::CParticleEffect;
using testsupport::EffectRef;
using testsupport::Sjis;

class EffectBoundsTest : public testsupport::EngineErrorTest {};

std::string Objects(int count, const std::string& body = "") {
  const std::string one = Sjis("オブジェクト a = { " + body + " }\n");
  std::string text;
  text.reserve(one.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text += one;
  return text;
}

TEST_F(EffectBoundsTest, TheMostEmittersParseAndOneMoreIsRefused) {
  EffectRef most;
  ASSERT_TRUE(most.ParseBytes(Objects(CParticleEffect::kMaxEmitters)));
  EXPECT_EQ(most->emitters.size(), static_cast<size_t>(CParticleEffect::kMaxEmitters));
  EXPECT_EQ(most->revision, 1);
  EXPECT_TRUE(TakeMessages().empty());

  EffectRef more;
  EXPECT_FALSE(more.ParseBytes(Objects(CParticleEffect::kMaxEmitters + 1)));
  // As after any failed object: the emitters before it stay, the revision does not move.
  EXPECT_EQ(more->emitters.size(), static_cast<size_t>(CParticleEffect::kMaxEmitters));
  EXPECT_EQ(more->revision, 0);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                msg::kFxTooManyEmitters, CParticleEffect::kMaxEmitters, "fx")});
}

TEST_F(EffectBoundsTest, TheLargestTextParsesAndOneByteMoreIsRefused) {
  const std::string most =
      Objects(1) + std::string(CParticleEffect::kMaxTextSize - Objects(1).size(), ' ');
  EffectRef fits;
  ASSERT_TRUE(fits.ParseBytes(most));
  EXPECT_EQ(fits->emitters.size(), 1u);
  EXPECT_TRUE(TakeMessages().empty());

  EffectRef large;
  EXPECT_FALSE(large.ParseBytes(most + " "));
  EXPECT_TRUE(large->emitters.empty());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                msg::kFxTextTooLarge, CParticleEffect::kMaxTextSize, "fx")});
}

// Unknown direction and attitude words are reported and read past: in one text the
// first sixteen of them get their boxes, the rest none; the emitters all load.
TEST_F(EffectBoundsTest, AFaultReadPastIsReportedAFewTimesOnly) {
  const std::string body = "方向タイプ = 上 姿勢タイプ = 斜め 個数 = 2";
  for (int objects : {1, 7, 300}) {
    SCOPED_TRACE(objects);
    EffectRef effect;
    ASSERT_TRUE(effect.ParseBytes(Objects(objects, body)));
    ASSERT_EQ(effect->emitters.size(), static_cast<size_t>(objects));
    EXPECT_EQ(effect->emitters.back().count, 2);
    std::vector<std::string> want;
    for (int i = 0; i < objects && want.size() < 16; ++i) {
      want.push_back(common::FormatString(msg::kFxBadDirectionType, Sjis("上").c_str()));
      want.push_back(Sjis("斜め"));
    }
    EXPECT_EQ(TakeMessages(), want);
  }
}

class EffectTextureProbeTest : public testsupport::EngineErrorTest {};

// An object's texture lists leave the last one's first name and its numbered frames,
// probed once the object is read and once per name in the text: 200 emitters of
// 200 lists each over a name with all 31 frames on disk probe the disk 93 times,
// not 3,720,000.
TEST_F(EffectTextureProbeTest, TheLastTextureListOfAnObjectIsProbedOnce) {
  for (int i = 1; i <= 31; ++i) game_.Write(common::FormatString("fx/fire_%02d.png", i), "x");
  game_.Write("fx/smoke_01.tga", "x");
  EffectRef effect;
  ASSERT_TRUE(
      effect.ParseUtf8("オブジェクト a = { テクスチャ = \"fire\", \"x\" テクスチャ = \"smoke\" }"
                       "オブジェクト b = { テクスチャ = \"smoke\" テクスチャ = \"fire\" }"
                       "オブジェクト c = { 個数 = 3 }"));
  ASSERT_EQ(effect->emitters.size(), 3u);
  const harroengine::CEmitter& a = effect->emitters[0];
  EXPECT_EQ(a.GetTextureName(0), "smoke");
  EXPECT_EQ(a.GetTextureName(1), "smoke_01");
  EXPECT_EQ(a.GetTextureName(2), "");
  const harroengine::CEmitter& b = effect->emitters[1];
  EXPECT_EQ(b.GetTextureName(0), "fire");
  EXPECT_EQ(b.GetTextureName(31), "fire_31");
  for (int slot = 0; slot < harroengine::kEmitterTextureSlots; ++slot)
    EXPECT_EQ(effect->emitters[2].GetTextureName(slot), "") << slot;

  std::string lists;
  for (int k = 0; k < 200; ++k) lists += "テクスチャ = \"fire\" ";
  const std::string text = Objects(200, lists);
  EffectRef many;
  bool parsed = false;
  EXPECT_LT(testsupport::ThreadSecondsOf([&] { parsed = many.ParseBytes(text); }), 1.0);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(many->emitters.back().GetTextureName(31), "fire_31");
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace effect_bounds_test
