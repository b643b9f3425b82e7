/*
 * Checks the particle effect text parser and writer against each other. Test texts are written in
 * UTF-8, turned into Shift-JIS and parsed into an effect, whose fields, revision and error
 * messages are then compared. The second half goes the other way: effects are written out,
 * compared with a fixed layout, parsed again and written once more, and the two outputs must match
 * byte for byte. Messages pile up in the fixture until TakeMessages collects them, so a test that
 * provokes one has to take it before checking for others.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/particles/effect_fixture.h"

namespace {

namespace msg = messages::engine3d;
using harroengine::CEmitter;
using testsupport::EffectRef;
using testsupport::Sjis;

class EffectFormatTest : public testsupport::EngineErrorTest {};

// A message with its one "%s" filled.
std::string Msg(const char* format, const char* utf8) {
  // The format must contain "%s": without it find returns npos and replace throws
  // std::out_of_range. Only the argument is converted, because the format already holds the
  // engine's own bytes.
  std::string text = format;
  text.replace(text.find("%s"), 2, Sjis(utf8));
  return text;
}

TEST_F(EffectFormatTest, EveryParseMessageWordForWord) {
  const std::string objectFailed = msg::kFxObjectFailed;
  // Made only of letters, so its length alone turns it into a token failure; a short unknown word
  // such as ほげ gets the bad top-level token message instead.
  const std::string longToken(16384, 'a');
  // `messages` lists every expected message in order, and `ok` also decides the expected revision.
  struct Case {
    std::string text;  // UTF-8, inside "オブジェクト a = { ... }" unless `whole`
    bool whole;
    bool ok;
    std::vector<std::string> messages;
  };
  // A fault inside an object gives its own message first, if it has one, and then the general
  // object failure; a fault at top level gives a single message. Unknown direction and attitude
  // words are the exceptions: they are reported but the parse succeeds, and the attitude message
  // is just the word itself. The two bad numbers are out of range: 99999999999 does not fit 32
  // bits, and fifty nines exceed the largest float, about 3.4e38.
  const std::vector<Case> cases = {
      {"", true, true, {}},
      {"  // only a comment\n ; and another\n", true, true, {}},
      {"ほげ", true, false, {Msg(msg::kFxBadTopToken, "ほげ")}},
      {"_", true, false, {msg::kFxTokenFailed}},
      {longToken, true, false, {msg::kFxTokenFailed}},
      {"オブジェクト a { }", true, false, {Msg(msg::kFxTokenMissing, "="), objectFailed}},
      {"オブジェクト a = 種類", true, false, {Msg(msg::kFxTokenMissing, "{"), objectFailed}},
      {"オブジェクト a = { 種類 = ビルボード", true, false, {objectFailed}},
      {"オブジェクト", true, false, {objectFailed}},
      {"個数 1", false, false, {Msg(msg::kFxTokenMissing, "="), objectFailed}},
      {"色 = 1", false, false, {Msg(msg::kFxBadObjectToken, "色"), objectFailed}},
      {"種類 = 木", false, false, {Msg(msg::kFxBadKind, "木"), objectFailed}},
      {"移動タイプ = 曲線", false, false, {Msg(msg::kFxBadMoveType, "曲線"), objectFailed}},
      {"生成位置タイプ = 箱", false, false, {Msg(msg::kFxBadSpawnType, "箱"), objectFailed}},
      {"位置リスト = { 0, 1, 2, 3, 曲 }",
       false,
       false,
       {Msg(msg::kFxBadInterpolation, "曲"), objectFailed}},
      {"位置リスト = { 0, 1, 2, 3, なし, 5 }",
       false,
       false,
       {Msg(msg::kFxTokenMissing, ","), objectFailed}},
      {"回転リスト = { 0, 1, 2, 3 }", false, false, {Msg(msg::kFxTokenMissing, ","), objectFailed}},
      {"サイズリスト = 個数 = 1", false, false, {Msg(msg::kFxTokenMissing, "{"), objectFailed}},
      {"ブレンドタイプ = 乗算", false, false, {Msg(msg::kFxBadBlendType, "乗算"), objectFailed}},
      {"方向タイプ = 上", false, true, {Msg(msg::kFxBadDirectionType, "上")}},
      {"姿勢タイプ = 斜め", false, true, {Sjis("斜め")}},
      {"フレーム参照 = 自分", false, false, {objectFailed}},
      {"フレーム参照 = ターゲット 3 ]",
       false,
       false,
       {Msg(msg::kFxTokenMissing, "["), objectFailed}},
      {"フレーム参照 = ターゲット [ 3 )",
       false,
       false,
       {Msg(msg::kFxTokenMissing, "]"), objectFailed}},
      {"個数 = 1.5", false, false, {objectFailed}},
      {"アルファフェードイン時間 = 500.0", false, false, {objectFailed}},
      {"個数 = 99999999999", false, false, {Msg(msg::kFxBadNumber, "99999999999"), objectFailed}},
      {"速度 = " + std::string(50, '9') + ".5",
       false,
       false,
       {Msg(msg::kFxBadNumber, (std::string(50, '9') + ".5").c_str()), objectFailed}},
      {"ポリゴン = \"open", false, false, {objectFailed}},
      {"方向 = 1, 2", false, false, {Msg(msg::kFxTokenMissing, ","), objectFailed}},
      {"ダメージ = ", false, false, {objectFailed}},
      {"Ｘ軸自転角度 = 1 2", false, false, {Msg(msg::kFxTokenMissing, ","), objectFailed}},
  };
  for (const Case& c : cases) {
    EffectRef effect;
    // The closing brace is added after the case's text, so the unterminated quote in the "open
    // case swallows it too, and the empty ダメージ meets the brace where its value should be.
    const std::string text = c.whole ? c.text : "オブジェクト a = { " + c.text + " }";
    EXPECT_EQ(effect.ParseUtf8(text), c.ok) << c.text;
    EXPECT_EQ(TakeMessages(), c.messages) << c.text;
    // The revision starts at 0 and a successful parse moves it to 1, even for a text with no
    // objects in it.
    EXPECT_EQ(effect->revision, c.ok ? 1 : 0) << c.text;
  }
}

// A failed parse is not rolled back: a was complete and stays, b is dropped, and the revision
// stands still although the emitter list has changed.
TEST_F(EffectFormatTest, AFailedObjectKeepsTheOnesBeforeIt) {
  EffectRef effect;
  EXPECT_FALSE(effect.ParseUtf8("オブジェクト a = { } オブジェクト b = { 種類 = 木 }"));
  ASSERT_EQ(effect->emitters.size(), 1u);
  EXPECT_EQ(effect->emitters[0].name, "a");
  EXPECT_EQ(effect->revision, 0);
  TakeMessages();
}

TEST_F(EffectFormatTest, KeysSetTheirFields) {
  EffectRef effect;
  // Several keys appear twice on purpose, to show which ones add to the earlier value and which
  // replace it.
  ASSERT_TRUE(effect.ParseUtf8(
      "オブジェクト \"a_1\" = {"
      " 位置 = { 0, 1, 2, 3 } 位置リスト = { 10, 4, 5, 6, なし, 7, 8 }, { 20, 0, 0, 0, 球面線形 }"
      " アルファフェードイン時間 = 500 テクスチャアニメ時間 = 100 アルファフェードアウト時間 = 50"
      " 姿勢タイプ = 0 速度 = 2 自由落下 = 7 ダメージ = 4, 5, 6 ダメージ = 9"
      " フレーム参照 = ターゲット [ 3 ] 方向タイプ = 任意平面 方向タイプ = 上"
      " ポリゴン = rock サイズリスト = { 5, 2 }, { 6, 3, なし } }"
      "オブジェクト b = { 姿勢タイプ = 1 フレーム参照 = エフェクト }"));
  // Discards the message for the unknown direction word 上, which does not stop the parse.
  TakeMessages();
  ASSERT_EQ(effect->emitters.size(), 2u);
  const CEmitter& a = effect->emitters[0];
  EXPECT_EQ(a.name, "a_1");
  // 位置 and 位置リスト fill the same list and append to it: one key from the first plus two from the
  // second.
  ASSERT_EQ(a.positionKeys.size(), 3u);
  // A key without an interpolation word is linear, and its radius defaults to 0; なし means step.
  EXPECT_EQ(a.positionKeys[0].interpolation, harroengine::kKeyLinear);
  EXPECT_EQ(a.positionKeys[0].value.z, 3.0f);
  EXPECT_EQ(a.positionKeys[0].value.radius, 0.0f);
  EXPECT_EQ(a.positionKeys[1].frame, 10);
  EXPECT_EQ(a.positionKeys[1].interpolation, harroengine::kKeyStep);
  EXPECT_EQ(a.positionKeys[1].value.angle, 8.0f);
  EXPECT_EQ(a.positionKeys[2].interpolation, harroengine::kKeySpherical);
  // Values of the 時間 keys are scaled by 0.03 into frames, as milliseconds at 30 frames a second:
  // 500 gives 15, 100 gives 3 and 50 gives 1.5.
  EXPECT_EQ(a.alphaFadeInFrames, 15.0f);
  EXPECT_EQ(a.textureAnimeFrames, 3.0f);
  EXPECT_EQ(a.alphaFadeOutFrames, 1.5f);
  // A numeric attitude is stored one higher than written: 0 becomes 1 here, and 1 becomes 2 in
  // emitter b.
  EXPECT_EQ(a.attitudeType, 1);
  EXPECT_EQ(a.speed, 2.0f);
  // Any nonzero number turns the flag on; the text has 7.
  EXPECT_TRUE(a.freeFall);
  // Unlike the position keys, a second damage list replaces the first, so 4, 5, 6 is gone.
  EXPECT_EQ(a.damage, (std::vector<int32_t>{9}));
  EXPECT_EQ(a.frameReference, 1);
  EXPECT_EQ(a.frameReferenceTargets[0], 3);
  // Still the value of 任意平面: the unknown word after it leaves the field as it was.
  EXPECT_EQ(a.directionType, 5);
  EXPECT_EQ(a.polygonName, "rock");
  ASSERT_EQ(a.sizeKeys.size(), 2u);
  EXPECT_EQ(a.sizeKeys[1].interpolation, harroengine::kKeyStep);
  EXPECT_EQ(effect->emitters[1].attitudeType, 2);
  EXPECT_EQ(effect->emitters[1].frameReference, 0);
}

// The 26 pieces of an emitter, as the writer lays them out for a default one.
std::string DefaultEmitterText() {
  // The expected bytes are spelled out by hand, so any change of the writer's order, tabs, blank
  // lines or six decimals shows up here. Line ends are CRLF.
  std::string t = "オブジェクト \"a\" = {\r\n";
  t += "\t種類 =\r\n\t\tビルボード\r\n\r\n\t移動タイプ =\r\n\t\t直線\r\n\r\n";
  t += "\t生成位置タイプ =\r\n\t\t標準\r\n\r\n\tアップベクトルタイプ = 0\r\n\r\n";
  t += "\t生成距離 = 0.000000\r\n\r\n\t移動距離 = 0.000000\r\n\r\n\t移動カーブ = 1.000000\r\n\r\n";
  // The position list is written with one key at frame 0 even though the source text names none.
  // The size, rotation and alpha lists are absent from the default layout.
  t += "\t位置リスト =\r\n\t\t{ 0, 0.000000, 0.000000, 0.000000, 線形, 0.000000, 0.000000 }"
       "\r\n\r\n";
  for (const char* key :
       {"開始サイズ", "終了サイズ", "開始Ｘサイズ", "終了Ｘサイズ", "開始Ｙサイズ", "終了Ｙサイズ"})
    t += std::string("\t") + key + " = 1.000000\r\n\r\n";
  t += "\tテクスチャ =\r\n";
  // All 32 slots are written, empty ones included. The comma goes before each slot but the first,
  // giving 31 commas and none at the end.
  for (int i = 0; i < 32; ++i) t += i > 0 ? ",\r\n\t\t\"\"" : "\t\t\"\"";
  t += "\r\n\tブレンドタイプ =\r\n\t\t加算\r\n\r\n\tテクスチャアニメフレーム = 1.000000\r\n\r\n";
  t += "\tポリゴン =\r\n\t\t\"\"\r\n\r\n\t停止フレーム = 0\r\n\r\n";
  t += "\tフレーム参照 =\r\n\t\tエフェクト\r\n\r\n\t個数 = 1\r\n\r\n";
  // Fades are written under the フレーム keys, not the 時間 ones, so reading them back does not scale
  // them a second time.
  t += "\tアルファフェードインフレーム = 0.000000\r\n\r\n"
       "\tアルファフェードアウトフレーム = 0.000000\r\n\r\n";
  for (const char* key :
       {"Ｘ軸自転角度", "Ｙ軸自転角度", "Ｚ軸自転角度", "Ｘ軸公転角度", "Ｙ軸公転角度",
        "Ｚ軸公転角度", "Ｘ軸公転距離", "Ｙ軸公転距離", "Ｚ軸公転距離"})
    t += std::string("\t") + key + " =\r\n\t\t0.000000,\r\n\t\t0.000000\r\n";
  t += "\tカーブＸ距離 = 0.000000\r\n\r\n\tカーブＹ距離 = 0.000000\r\n\r\n"
       "\tカーブＺ距離 = 0.000000\r\n\r\n\t子フレーム = 0\r\n\r\n";
  t += "\t速度 = 0.000000\r\n\r\n\t加速度 = 0.000000\r\n\r\n\t自由落下 = 0\r\n\r\n";
  t += "\t質量 = 0.000000\r\n\r\n\t空気抵抗係数 = 0.000000\r\n\r\n\t子傾き = 1.000000\r\n\r\n"
       "\t子傾き２ = 1.000000\r\n\r\n\t子移動方向タイプ = 0\r\n\r\n";
  t += "\t姿勢タイプ =\r\n\t\tカメラ\r\n\tエミッタ連動タイプ =\r\n\t\t0\r\n";
  t += "\t方向タイプ =\r\n\t\tランダム\r\n\t方向 =\r\n\t\t0.000000, 0.000000, 0.000000\r\n";
  t += "\t方向角度 = 0.000000\r\n\r\n\tダメージ =\r\n\t\t0,\r\n\t\t0\r\n";
  t += "\tオフセットＸ = 0.000000\r\n\r\n\tオフセットＹ = 0.000000\r\n\r\n"
       "\tオフセットＺ = 0.000000\r\n\r\n}\r\n\r\n";
  // Converted as a whole, since the writer's output is Shift-JIS.
  return Sjis(t);
}

TEST_F(EffectFormatTest, ADefaultEmitterIsWrittenInTheFixedLayout) {
  EffectRef effect;
  ASSERT_TRUE(effect.ParseUtf8("オブジェクト a = { }"));
  EXPECT_EQ(effect.Written(), DefaultEmitterText());
  // Written gives "" both for a refusal and for an effect without emitters, so Write is called
  // directly to tell them apart. The vector starts with one byte to prove that Write clears old
  // content.
  EffectRef none;
  EXPECT_EQ(none.Written(), "");
  std::vector<uint8_t> bytes{1};
  EXPECT_TRUE(harroengine::CParticleEffect::Write(*none.get(), bytes));
  EXPECT_TRUE(bytes.empty());
}

// Texts that between them use every key, every word and every item layout.
std::vector<std::string> RoundTripCorpus() {
  // Each string is parsed as an effect of its own. The last holds four objects, because a field
  // keeps one word at a time and the alternatives need separate emitters.
  return {
      "オブジェクト a = { }",
      "オブジェクト \"炎\" = { 種類 = ポリゴンオブジェクト 移動タイプ = ベジェ 生成位置タイプ = 球"
      " 生成距離 = 2.5 アップベクトルタイプ = 3 移動距離 = -1.25 移動カーブ = -2"
      " 位置 = { 0, 1, 2, 3 }, { 10, 4, 5, 6, なし }, { 20, 7, 8, 9, 球面線形, 1.5, 45 }"
      " サイズリスト = { 0, 1 }, { 30, 2, なし } Ｘサイズリスト = { 5, 0.5, 球面線形 }"
      " Ｙサイズリスト = { 6, 0.25 } 回転リスト = { 0, 0, 0, 0, 線形 }, { 30, 0, 90, 0, 球面線形 }"
      " アルファリスト = { 0, 0 }, { 10, 1, なし } 開始サイズ = 2 終了サイズ = 3 開始Ｘサイズ = 4"
      " 終了Ｘサイズ = 5 開始Ｙサイズ = 6 終了Ｙサイズ = 7 テクスチャ = fire, \"x\""
      " ブレンドタイプ = 標準 ポリゴン = \"rock\" 停止フレーム = 9 フレーム参照 = ターゲット [ 2 ]"
      " 個数 = 4 アルファフェードイン時間 = 100 アルファフェードアウト時間 = 200"
      " テクスチャアニメ時間 = 50 Ｘ軸自転角度 = 1, 2 Ｙ軸自転角度 = 3, 4 Ｚ軸自転角度 = 5, 6"
      " Ｘ軸公転角度 = 7, 8 Ｙ軸公転角度 = 9, 10 Ｚ軸公転角度 = 11, 12 Ｘ軸公転距離 = 13, 14"
      " Ｙ軸公転距離 = 15, 16 Ｚ軸公転距離 = 17, 18 カーブＸ距離 = 1 カーブＹ距離 = 2"
      " カーブＺ距離 = 3 子フレーム = 40 速度 = 10 加速度 = -5 自由落下 = 1 質量 = 2"
      " 空気抵抗係数 = 0.5 子傾き = 0.75 子傾き２ = 0.125 方向タイプ = 指定方向 方向 = 0, 1, 0"
      " 方向角度 = 30 子移動方向タイプ = 2 姿勢タイプ = 移動＆飛行方向 エミッタ連動タイプ = 3"
      " ダメージ = 1, 2, 3 オフセットＸ = 0.5 オフセットＹ = -0.5 オフセットＺ = 1 }",
      "オブジェクト b = { 種類 = カメラ 生成位置タイプ = 水平面 方向タイプ = エミッタ方向"
      " 姿勢タイプ = なし アルファフェードインフレーム = 3.5 アルファフェードアウトフレーム = 4.5"
      " テクスチャアニメフレーム = 0 }"
      "オブジェクト c = { 種類 = カメラ振動 方向タイプ = エミッタ逆方向 姿勢タイプ = 移動方向 }"
      "オブジェクト d = { 方向タイプ = エミッタ座標系 姿勢タイプ = カメラ ブレンドタイプ = 加算 }"
      "オブジェクト e = { 方向タイプ = 任意平面 方向タイプ = ランダム 移動タイプ = 直線"
      " 生成位置タイプ = 標準 種類 = ビルボード }",
  };
}

TEST_F(EffectFormatTest, SaveParseSaveIsByteIdentical) {
  game_.Write("fx/fire_01.png", "x");  // probed frames are written back as slots too
  for (const std::string& text : RoundTripCorpus()) {
    EffectRef first;
    ASSERT_TRUE(first.ParseUtf8(text)) << text;
    // The first output, not the source text, is the reference: parsing already normalises the text
    // by filling in defaults and turning times into frames.
    const std::string written = first.Written();
    // Without this check a refusal would go unnoticed, as two empty outputs compare equal.
    ASSERT_FALSE(written.empty()) << text;
    EffectRef second;
    ASSERT_TRUE(second.ParseBytes(written)) << text;
    EXPECT_EQ(second.Written(), written) << text;
  }
  // Needed besides the parse results: a misspelt direction or attitude word still parses and would
  // show only as a message.
  EXPECT_TRUE(TakeMessages().empty());
}

// Names and file names whose bytes a quoted token could not hold as they stand: a
// NUL taken as the pair of a lead byte (0xFD-0xFF walk as lead bytes) cuts the name,
// and the lead byte left without its pair must not swallow the closing quote.
TEST_F(EffectFormatTest, WrittenNamesReadBackWhateverTheirBytes) {
  using namespace std::string_literals;
  // The keys are converted separately so that the raw bytes between them reach the parser
  // untouched by the UTF-8 conversion.
  const std::string object = Sjis("オブジェクト ");
  const std::string texture = Sjis(" テクスチャ = ");
  const std::string polygon = Sjis(" ポリゴン = ");
  struct Case {
    const char* what;
    std::string text;
  };
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first one. In the
  // first case the nine 0xFF bytes walk as four pairs, and the ninth takes the NUL as its pair;
  // with an even run the NUL would stand alone.
  const Case cases[] = {
      {"odd run of 0xFF then NUL in a name",
       object + "c\xff\xff\xff\xff\xff\xff\xff\xff\xff\0\xff\xff = { }"s},
      {"lead byte then NUL in a name", object + "a\x81\0b = { }"s},
      {"NUL in a texture name", object + "a = {"s + texture + "\"t\x88\0x\" }"s},
      {"NUL in a polygon name", object + "a = {"s + polygon + "\"p\xfd\0q\" }"s},
  };
  for (const Case& c : cases) {
    EffectRef first;
    ASSERT_TRUE(first.ParseBytes(c.text)) << c.what;
    const std::string written = first.Written();
    ASSERT_FALSE(written.empty()) << c.what;
    EffectRef second;
    ASSERT_TRUE(second.ParseBytes(written)) << c.what;
    // The names may be cut on the way in, so only the two outputs are compared, not the output
    // with the source.
    EXPECT_EQ(second.Written(), written) << c.what;
  }
}

TEST_F(EffectFormatTest, SaveRefusesWhatItCannotWriteAndKeepsTheOldFile) {
  game_.Write("fx/fx.3de", "old");
  struct Case {
    const char* what;
    void (*spoil)(CEmitter&);
  };
  // Each entry spoils one field of a fresh emitter. The speed overflows to infinity, since 1e39 is
  // beyond the float range, and the NaN sits in the second half of a pair, so checking only the
  // first would miss it.
  const Case cases[] = {
      {"kind 7", [](CEmitter& e) { e.kind = 7; }},
      {"blend -1", [](CEmitter& e) { e.blendType = -1; }},
      {"attitude 4", [](CEmitter& e) { e.attitudeType = 4; }},
      {"direction 6", [](CEmitter& e) { e.directionType = 6; }},
      {"frame reference 2", [](CEmitter& e) { e.frameReference = 2; }},
      {"interpolation 3",
       [](CEmitter& e) {
         e.alphaKeys.push_back({0, 3, {}});
       }},
      {"infinite speed", [](CEmitter& e) { e.speed = 1e38f * 10.0f; }},
      {"NaN in a pair", [](CEmitter& e) { e.spinAngleY[1] = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    // The path takes a backslash while the fixture uses a slash; both name the same file.
    EffectRef effect("fx", "fx\\fx.3de");
    effect->emitters.emplace_back();
    c.spoil(effect->emitters.back());
    EXPECT_FALSE(harroengine::CParticleEffect::Save(effect.get())) << c.what;
    // The old content must survive, so a refused save may not have truncated or replaced the file.
    EXPECT_EQ(game_.Read("fx/fx.3de"), "old") << c.what;
  }
  EffectRef nameless("", "fx\\fx.3de");
  EXPECT_FALSE(harroengine::CParticleEffect::Save(nameless.get()));
  // No emitters is not an error: with a name set, Save succeeds and replaces "old" with an empty
  // file.
  EffectRef empty("fx", "fx\\fx.3de");
  EXPECT_TRUE(harroengine::CParticleEffect::Save(empty.get()));
  EXPECT_EQ(game_.Read("fx/fx.3de"), "");
  // Refused saves are reported by the return value alone, with no message.
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
