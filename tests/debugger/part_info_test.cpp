// The parts inspector's listings on the real parts engine: every content kind and
// every construction step in its exact lines, the listing pane's sprite choice, the
// parent chains, and bad part numbers that list nothing and make nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/compression.h"
#include "debugger/part_children.h"
#include "debugger/part_info.h"
#include "debugger/part_listing.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/detection_sprite.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/flat_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "platform/text.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/swf_writer.h"
#include "tools/writers/yip_writer.h"

namespace part_info_test {
namespace {

using namespace partsengine;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Listings come back in Shift-JIS while this file's literals are UTF-8, so the comparison converts
// the listing and leaves the expected lines as they stand.
Lines Utf8(const Lines& sjis) {
  Lines out;
  for (const std::string& line : sjis) out.push_back(platform::SjisToUtf8Lossy(line));
  return out;
}

// Line by line, so a failure names the first line that differs.
void ExpectLines(const Lines& sjis, const Lines& expected) {
  const Lines actual = Utf8(sjis);
  // Compares just the part both lists share. Missing or extra lines at the end are left to the
  // size check below.
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "line " << i << ": \"" << actual[i] << "\", expected \"" << expected[i]
                    << "\"";
      return;
    }
  }
  // Reached when the shared lines all match, so a failure here means one list merely runs on
  // longer than the other.
  EXPECT_EQ(actual.size(), expected.size());
}

// "#1", "#2", … stand for the content's first, second, … drawing sprite.
Lines WithSprites(Lines lines, const std::vector<int32_t>& sprites) {
  for (std::string& line : lines) {
    // Goes from the highest token down because "#1" is also the front of "#12". Going upward with
    // sprite 1 numbered 57 would turn "#12" into "572".
    for (size_t i = sprites.size(); i > 0; --i) {
      const std::string token = "#" + std::to_string(i);
      // Searches from the start again after each replacement. This ends because the inserted
      // number contains no '#', and "#W x #H" is left alone because no digit follows its signs.
      for (size_t at = line.find(token); at != std::string::npos; at = line.find(token)) {
        line.replace(at, token.size(), std::to_string(sprites[i - 1]));
      }
    }
  }
  return lines;
}

// The content's drawing sprites; the engine's -1 for none is no sprite.
std::vector<int32_t> SpritesOf(CSprite* content) {
  std::vector<int32_t> numbers;
  content->CollectSpriteNumbers(numbers);
  // The ordinals and counts expected below come from this list, so a -1 left in it would shift
  // every later ordinal.
  std::erase(numbers, -1);
  return numbers;
}

// The lines that close a listing of several sprites.
Lines SpriteBlock(const std::vector<int32_t>& sprites) {
  Lines lines;
  for (size_t i = 0; i < sprites.size(); ++i) {
    char ordinal[64];
    std::snprintf(ordinal, sizeof ordinal, "----- %3zu 枚目 -----", i + 1);
    // Three lines per sprite: an empty one, the ordinal padded to three places, and the number.
    // Two sprites therefore add six lines, and an empty list adds none.
    lines.insert(lines.end(), {"", ordinal, "スプライト番号   : " + std::to_string(sprites[i])});
  }
  return lines;
}

// Three frames of a 2 x 2 bitmap shape.
Bytes PartInfoMovie() {
  // Four pixels of four bytes each, which is what the 2 x 2 bitmap below takes.
  const Bytes raw = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
  tools::SwfPlacement place;
  place.character = 2;
  place.matrix = tools::SwfMatrixFields{};
  Bytes tags;
  // The order matters: bitmap 1 and shape 2 are defined before the placement that draws character
  // 2. The shape's bounds are in twips, so 40 means 2 pixels. The three ShowFrame tags produce the
  // frame count of 3 that the movie test checks.
  for (const Bytes& tag : {tools::SwfDefineBitsLossless(1, 5, 2, 2, raw, true),
                           tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1, 0, 0, 0}}),
                           tools::SwfPlaceObject2(place), tools::SwfShowFrame(),
                           tools::SwfShowFrame(), tools::SwfShowFrame(), tools::SwfEnd()}) {
    tags.insert(tags.end(), tag.begin(), tag.end());
  }
  return tools::WriteSwf({}, tags, false);
}

// Ten frames of a 6 x 4 image.
Bytes PartInfoAnimation() {
  tools::FlatDocument document;
  document.header = {30, partstest::kViewW, partstest::kViewH, 100.0f, 64.0f, 20, 16};
  tools::FlatLayer layer;
  layer.item = "img";
  // One key per frame, each with its own x from 0 to 9. The last frame index is therefore 9, which
  // the animation listing shows as its end frame.
  for (int32_t i = 0; i < 10; ++i) layer.graphicKeys.push_back({.x = i});
  document.main = tools::FlatTimeLine{{layer}, {}};
  tools::ImagePixels pixels{6, 4, Bytes(6 * 4 * 4, 0xC0)};
  // The entry's name has to equal the layer's item, "img", since that is how the layer refers to
  // its picture.
  document.library = std::vector<tools::FlatEntry>{{"img", 2, tools::WriteQNT(pixels), {}}};
  return tools::WriteFlat(document);
}

// Created on first use and then shared by every content made in this program, so a new engine for
// each test does not bring a new decompressor with it.
IDecompressor* PartInfoDecompressor() {
  static IDecompressor* decompressor = selk::CreateDecompressor();
  return decompressor;
}

// The maker table in the fixture stores function addresses, and a maker gets no argument for the
// kind. The kind is therefore a template parameter, with one instance per table entry.
template <int32_t Kind>
CSprite* MakePartInfoKind(const SpriteHandleContext& context, const PartsProjection* projection) {
  // The engine is looked up at each call, not remembered, because SetUp replaces it for every
  // test.
  CPartsEngine& engine = *GetPartsEngine();
  return MakeContentOfKind(Kind, context, projection,
                           {&engine.SoundPool(), swf::CurrentFlashEngine(), PartInfoDecompressor(),
                            &engine.FlatEngine()});
}

// Adds to the parts fixture one movie archive, one animation archive and a glyph source, plus
// access to a part's content by kind. Tests work on the engine that SetUp creates last, after both
// archives are on disk.
class PartInfoTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    const Bytes movies = tools::WriteUZO({{"m.swf", tools::WriteYIP(PartInfoMovie())}});
    const Bytes animations = tools::WriteUZO({{"walk.flat", PartInfoAnimation()}});
    game_.Write("codeYIP.uzo", std::string(movies.begin(), movies.end()));
    game_.Write("codeFLA.uzo", std::string(animations.begin(), animations.end()));
    // Done after both writes and before the engine is created, so path lookups made earlier cannot
    // hide the new archives.
    platform::Paths().InvalidateAll();
    // A fresh engine sees the archives written above.
    ASSERT_TRUE(CreatePartsEngine());
    ASSERT_TRUE(Engine().Init());
    SetTextGlyphSource(&glyphs_);
  }
  void TearDown() override {
    // The glyph source points at a member of this fixture. It is cleared here so that the pointer
    // does not outlive the object.
    SetTextGlyphSource(nullptr);
    PartsTest::TearDown();
  }
  template <typename Kind>
  static Kind& Content(int32_t kind, int32_t part, int32_t state = 1) {
    // Indexed directly by content kind. Kinds start at 1, so entry 0 is a null filler, and a kind
    // must lie between 1 and 11.
    static constexpr CParts::ContentMaker kMakers[] = {nullptr,
                                                       &MakePartInfoKind<1>,
                                                       &MakePartInfoKind<2>,
                                                       &MakePartInfoKind<3>,
                                                       &MakePartInfoKind<4>,
                                                       &MakePartInfoKind<5>,
                                                       &MakePartInfoKind<6>,
                                                       &MakePartInfoKind<7>,
                                                       &MakePartInfoKind<8>,
                                                       &MakePartInfoKind<9>,
                                                       &MakePartInfoKind<10>,
                                                       &MakePartInfoKind<11>};
    // The cast is unchecked: the class named by the caller has to be the one that belongs to the
    // kind constant passed along with it.
    return *static_cast<Kind*>(Part(part).GetContentOfKind(state, kind, kMakers[kind]));
  }
  // The numbers of the parts that exist now. Tests compare this before and after a query to show
  // that asking about a part did not create it.
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    List().GetPartsNumbers(numbers);
    return numbers;
  }

  partstest::BoxGlyphs glyphs_;
};

// The twelve font lines of a font whose colours are 10, 20, 30 and edge 40, 50, 60.
Lines FontBlock(const char* face, int32_t size, int32_t charSpace, int32_t lineSpace) {
  // The lines go red, blue, green, so 30 stands before 20 and 60 before 50. Character and line
  // spacing are parameters because they are set on the text, not in the font.
  return {std::string("フォント   : ") + face,
          "サイズ     : " + std::to_string(size),
          "文字色  赤 : 10",
          "文字色  青 : 30",
          "文字色  緑 : 20",
          "文字幅     : 1.500000",
          "縁取り幅   : 2.000000",
          "縁取り色赤 : 40",
          "縁取り色青 : 60",
          "縁取り色緑 : 50",
          "文字間     : " + std::to_string(charSpace),
          "行間       : " + std::to_string(lineSpace)};
}

// The colours, the width 1.5 and the edge width 2.0 are written out as text in FontBlock, so the
// two functions have to be changed together.
TextFont ColouredFont(int32_t type, int32_t size) {
  return MakeTextFont(type, size, 10, 20, 30, 1.5f, 2.0f, 40, 50, 60);
}

Lines Join(std::initializer_list<Lines> blocks) {
  Lines out;
  for (const Lines& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Each case starts from an empty parts list, builds part 1, runs one tick and then fills the real
// sprite numbers and sizes into the expected lines. Sprite numbers are handed out by the engine,
// so the table holds tokens in their place.
TEST_F(PartInfoTest, EveryContentKindListsItsLinesAndSprites) {
  // How a kind lists its sprites: the first only, every one in its own lines, every
  // one in the closing sprite block, or none.
  enum Listed { kFirst, kInline, kBlock, kNone };
  struct Case {
    const char* what;
    std::function<void()> make;  // builds part 1's state 1
    Lines expected;              // "#n": the n-th drawing sprite
    Listed listed;
  };
  const Case cases[] = {
      {"a CG drawn mirrored",
       [] { ASSERT_TRUE(Part(1).GetCGSprite(1)->SetCG("a", 1)); },
       {"種類             : ＣＧ", "ＣＧ名           : a", "スプライト番号   : #1",
        "変形タイプ       : 左右反転"},
       kFirst},
      {"a loop of three CGs",
       [] { ASSERT_TRUE(Content<CLoopCGSprite>(kContentLoopCG, 1).SetLoopCG("a", 4, 3, 250)); },
       {"種類             : ループＣＧ", "切り替わり間隔   : 250 CG/秒", "ＣＧ枚数         : 3", "",
        "-----   1 枚目 -----", "ＣＧ名           : a", "スプライト番号   : #1", "",
        "-----   2 枚目 -----", "ＣＧ名           : a", "スプライト番号   : #2", "",
        "-----   3 枚目 -----", "ＣＧ名           : a", "スプライト番号   : #3"},
       kInline},
      {"a horizontal gauge",
       [] {
         CHGaugeSprite& gauge = Content<CHGaugeSprite>(kContentHGauge, 1);
         ASSERT_TRUE(gauge.SetCG("b"));
         // The two arguments are listed as they are, numerator then denominator, and not reduced
         // to 0.25.
         gauge.SetRate(50, 200);
       },
       {"種類             : 水平ゲージ", "ＣＧ名           : b", "スプライト番号   : #1",
        "分子             : 50.000000", "分母             : 200.000000", ""},
       kFirst},
      {"a vertical gauge",
       [] {
         CVGaugeSprite& gauge = Content<CVGaugeSprite>(kContentVGauge, 1);
         ASSERT_TRUE(gauge.SetCG("b"));
         gauge.SetRate(0.25f, 1);
       },
       {"種類             : 垂直ゲージ", "ＣＧ名           : b", "スプライト番号   : #1",
        "分子             : 0.250000", "分母             : 1.000000", ""},
       kFirst},
      {"a numeral cut from one CG with twelve widths",
       [] {
         CNumeralSprite& numeral = Content<CNumeralSprite>(kContentNumeral, 1);
         // Ten digit widths, then the minus sign and the comma. Each width equals its index, so a
         // line that read the wrong entry would show a wrong number.
         numeral.SetLinkedCG("b", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         numeral.SetSpace(3);
         numeral.SetShowComma(false);
         numeral.SetNumber(12);
       },
       {"種類             : 数字", "数値             : 12",    "コンマ           : 表示",
        "文字間隔         : 3",    "文字間隔         : 3",     "トータルサイズ   : #W x #H",
        "ＣＧ名           : b",    "ＣＧタイプ       : 一枚",  "===== 各ＣＧ幅 =====",
        "0                : 0 px", "1                : 1 px",  "2                : 2 px",
        "3                : 3 px", "4                : 4 px",  "5                : 5 px",
        "6                : 6 px", "7                : 7 px",  "8                : 8 px",
        "9                : 9 px", "-                : 10 px", ",                : 11 px"},
       kBlock},
      {"a numeral with eleven widths lists none",
       [] {
         CNumeralSprite& numeral = Content<CNumeralSprite>(kContentNumeral, 1);
         // One width short of the twelve above: the listing then leaves out the whole width table,
         // heading included, and does not print a partial one.
         numeral.SetLinkedCG("b", std::vector<int32_t>(11, 4));
         numeral.SetNumber(7);
       },
       {"種類             : 数字", "数値             : 7", "コンマ           : 表示",
        "文字間隔         : 0", "文字間隔         : 0", "トータルサイズ   : #W x #H",
        "ＣＧ名           : b", "ＣＧタイプ       : 一枚"},
       kBlock},
      {"a numeral of one CG per digit",
       [] {
         CNumeralSprite& numeral = Content<CNumeralSprite>(kContentNumeral, 1);
         // The same CG name given through SetCG instead of SetLinkedCG changes the listed CG type
         // from a single image to several.
         numeral.SetCG("b");
         numeral.SetNumber(5);
       },
       {"種類             : 数字", "数値             : 5", "コンマ           : 表示",
        "文字間隔         : 0", "文字間隔         : 0", "トータルサイズ   : #W x #H",
        "ＣＧ名           : b", "ＣＧタイプ       : 複数"},
       kBlock},
      {"a rectangle detection",
       [] {
         Content<CRectangleDetectionSprite>(kContentRectangleDetection, 1).SetSize(5, 6);
         // The listed position is the part's, while the listed size is the content's, so the case
         // sets both. The negative x checks that the sign survives.
         Part(1).SetPos(-7, 9);
       },
       {"種類        : 矩形判定", "Ｘ          : -7", "Ｙ          : 9", "幅          : 5",
        "高さ        : 6"},
       kNone},
      {"a CG detection",
       [] {
         // No size is set here: the listed 5 by 7 comes from the CG itself.
         ASSERT_TRUE(Content<CCGDetectionSprite>(kContentCGDetection, 1).SetCG("a"));
         Part(1).SetPos(3, 4);
       },
       {"種類        : ＣＧ判定", "ＣＧ名      : a", "Ｘ          : 3", "Ｙ          : 4",
        "幅          : 5", "高さ        : 7"},
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, part 1 would carry the content and the position of the case before.
    List().ReleaseAllParts();
    c.make();
    Engine().Update(0, false, true);
    CSprite* content = Part(1).GetContent(1);
    // Read after the tick, so that these are the same sprites that the listing below will find.
    const std::vector<int32_t> sprites = SpritesOf(content);
    Lines expected = WithSprites(c.expected, sprites);
    // The tokens are already replaced at this point, and the closing block is built from the real
    // numbers, so the order of these two steps has to stay.
    if (c.listed == kBlock) expected = Join({expected, SpriteBlock(sprites)});
    // The total size depends on the loaded CG and the digits shown, so it is taken from the
    // content. The 7 below is the length of "#W x #H".
    for (std::string& line : expected) {
      if (const size_t at = line.find("#W x #H"); at != std::string::npos) {
        line.replace(
            at, 7,
            std::to_string(content->GetWidth()) + " x " + std::to_string(content->GetHeight()));
      }
    }
    dpparts::PartListing listing;
    // A stale value on purpose: a kind that lists no sprite has to set the count back to 0, not
    // leave it untouched.
    listing.listedSpriteCount = 99;
    dpparts::DescribePartState(&List(), 1, 1, listing);
    ExpectLines(listing.lines, expected);
    const int32_t every = static_cast<int32_t>(sprites.size());
    // Inline and block listings both count every sprite. A first-only listing counts 1 however
    // many sprites the content draws.
    EXPECT_EQ(listing.listedSpriteCount, c.listed == kNone ? 0 : c.listed == kFirst ? 1 : every);
    EXPECT_EQ(listing.firstListedSprite, c.listed == kNone || sprites.empty() ? 0 : sprites[0]);
    EXPECT_EQ(dpparts::GetPartsStateKind(&List(), 1, 1), content->GetType());
  }
}

TEST_F(PartInfoTest, TextListsItsFontAndEveryRunInOrder) {
  CTextSprite& text = Content<CTextSprite>(kContentText, 1);
  text.SetCharSpace(2);
  text.SetLineSpace(5);
  // SetFont applies to the text added after it, so each run keeps its own font. The spacing set
  // above is not changed again and shows as 2 and 5 in every block.
  text.SetFont(ColouredFont(300, 20));
  text.AddText("T");
  text.SetFont(ColouredFont(1, 16));
  text.AddText("i");
  text.SetFont(ColouredFont(-1, 12));
  text.AddText("W");
  Engine().Update(0, false, true);
  const std::vector<int32_t> sprites = SpritesOf(&text);
  // One letter per run, so at least three sprites are expected. Stopping here also protects the
  // access to sprites[0] below.
  ASSERT_GE(sprites.size(), 3u);

  // The block at the top shows the font set last, type -1 and size 12, and not that of the first
  // run. The runs then follow in the order they were added.
  const Lines expected = Join({
      {"種類       : テキスト", "", "----- フォント情報 -----"},
      FontBlock("不明", 12, 2, 5),
      {"", "----- テキスト1情報 -----", "テキスト　 : T"},
      FontBlock("外部フォント", 20, 2, 5),
      {"", "----- テキスト2情報 -----", "テキスト　 : i"},
      FontBlock("明朝", 16, 2, 5),
      {"", "----- テキスト3情報 -----", "テキスト　 : W"},
      FontBlock("不明", 12, 2, 5),
      {""},  // each run block ends in an empty line, and the sprite block starts with one
      SpriteBlock(sprites),
  });
  dpparts::PartListing listing;
  dpparts::DescribePartState(&List(), 1, 1, listing);
  ExpectLines(listing.lines, expected);
  EXPECT_EQ(listing.listedSpriteCount, static_cast<int32_t>(sprites.size()));
  EXPECT_EQ(listing.firstListedSprite, sprites[0]);
}

TEST_F(PartInfoTest, MoviesAndAnimationsListTheirPlayState) {
  CFlashSprite& flash = Content<CFlashSprite>(kContentFlash, 1);
  ASSERT_TRUE(flash.Load("m.swf"));
  CFlatSprite& flat = Content<CFlatSprite>(kContentFlat, 2);
  ASSERT_TRUE(flat.LoadName("walk"));
  // Paused, the animation still lists its play state as playing. The pause has a line of its own,
  // which reads stopped.
  flat.View().SetPaused(true);
  Engine().Update(0, false, true);

  dpparts::PartListing listing;
  dpparts::DescribePartState(&List(), 1, 1, listing);
  const std::vector<int32_t> movieSprites = SpritesOf(&flash);
  // The state and the current frame are read from the movie itself, because the tick above may
  // have advanced it.
  const Lines movie = {"種類             : フラッシュ",
                       "フラッシュ名     : m.swf",
                       std::string("再生状態         : ") + (flash.IsEnded() ? "停止" : "再生"),
                       "終了フレーム     : " + std::to_string(flash.FrameCount()),
                       "現在フレーム     : " + std::to_string(flash.FrameCounter()),
                       "画像枚数         : " + std::to_string(movieSprites.size()),
                       "サウンド数       : 0"};
  ExpectLines(listing.lines, Join({movie, SpriteBlock(movieSprites)}));
  // The expected line takes the count from the same object, so the number is also checked against
  // the three frames written into the movie.
  EXPECT_EQ(flash.FrameCount(), 3);

  // At the final frame the state line, index 2, has to read stopped. The listing object is reused,
  // so each call must also replace the lines of the call before.
  ASSERT_TRUE(flash.StepToFinalFrame());
  dpparts::DescribePartState(&List(), 1, 1, listing);
  EXPECT_EQ(Utf8(listing.lines).at(2), "再生状態         : 停止");

  dpparts::DescribePartState(&List(), 2, 1, listing);
  const std::vector<int32_t> flatSprites = SpritesOf(&flat);
  // The end frame here is the index of the last of ten frames, 9, whereas the movie above lists
  // its frame count, 3.
  const Lines animation = {"種類             : フラット",
                           "フラット名     : walk",
                           "再生状態         : 再生",
                           "停止状態         : 停止",
                           "終了フレーム     : 9",
                           "現在フレーム     : " + std::to_string(flat.View().GetCurrentFrame()),
                           "画像枚数         : " + std::to_string(flatSprites.size())};
  ExpectLines(listing.lines, Join({animation, SpriteBlock(flatSprites)}));
  EXPECT_EQ(listing.listedSpriteCount, static_cast<int32_t>(flatSprites.size()));

  // The reverse of the first check: at the final frame and no longer paused, the play state reads
  // ended while the pause line reads playing.
  flat.View().GoFinalFrame();
  flat.View().SetPaused(false);
  dpparts::DescribePartState(&List(), 2, 1, listing);
  EXPECT_EQ(Utf8(listing.lines).at(2), "再生状態         : 終了");
  EXPECT_EQ(Utf8(listing.lines).at(3), "停止状態         : 再生");
}

TEST_F(PartInfoTest, ConstructionListsEveryStepKind) {
  // Adds sixteen steps, one or two for each kind, mostly with different values per argument so
  // that swapped fields would show in the listing.
  CConstructionSprite& built = Content<CConstructionSprite>(kContentConstruction, 1);
  built.AddCreate(6, 5);
  // Red 255, green 128, blue 0. The fill steps list red, blue, green, so the expected values read
  // 255, 0, 128.
  built.AddFill(1, 2, 3, 4, 255, 128, 0);
  built.AddFillAlphaColor(1, 2, 3, 4, 10, 20, 30, 40);
  built.AddFillAMap(1, 2, 3, 4, 77);
  built.AddFillWithAlpha(1, 2, 3, 4, 11, 21, 31, 41);
  built.AddDrawText(7, 8, "Ti", 2, 5, ColouredFont(0, 16));
  built.AddCopyText(9, 10, "W", 3, 6, ColouredFont(256, 24));
  built.AddFillGradationHorizon(1, 2, 3, 4, 1, 2, 3, 4, 5, 6);
  built.AddDrawRect(1, 2, 3, 4, 12, 22, 32);
  // The destination comes first (10, 20, 5, 6), then the source (30, 40, 5, 6). The listing prints
  // both positions but the size just once.
  built.AddDrawCutCG("a", 10, 20, 5, 6, 30, 40, 5, 6, 1);
  built.AddCopyCutCG("b", 11, 21, 3, 2, 31, 41, 3, 2, 1);
  // The boolean selects the title of a filter step: true gives the title with the added "全", false
  // the plain one. The rectangle is listed either way.
  built.AddGrayFilter(1, 2, 3, 4, true);
  built.AddGrayFilter(5, 6, 7, 8, false);
  built.AddAddFilter(1, 2, 3, 4, 13, 23, 33, false);
  built.AddMulFilter(1, 2, 3, 4, 14, 24, 34, true);
  built.AddDrawLine(1, 2, 3, 4, 15, 25, 35, 45);
  built.Build();  // some steps fail on the small surface: the listing shows them all

  // The creating steps (0 to 2) clear the steps before them: each is listed apart.
  const Lines rect = {"Ｘ        ：1", "Ｙ        ：2", "幅        ：3", "高さ      ：4"};
  // Filters pad their labels two columns wider than fills do, so the same rectangle needs a second
  // set of lines.
  const Lines wideRect = {"Ｘ          ：1", "Ｙ          ：2", "幅          ：3",
                          "高さ        ：4"};
  // The colour order depends on the step: fills and rectangles list red, blue, green, while
  // filters and lines list red, green, blue. Step 1 was given just a size and lists black with
  // alpha 255.
  const Lines expected = Join({
      {"種類           : 構築", "スプライト番号 : #1", "工程数         : 16"},
      {"", "===== 工程：1", "工程名    ：作成", "幅        ：6", "高さ      ：5", "赤        ：0",
       "青        ：0", "緑        ：0", "α        ：255"},
      {"", "===== 工程：2", "工程名    ：色塗り"},
      rect,
      {"赤        ：255", "青        ：0", "緑        ：128"},
      {"", "===== 工程：3", "工程名    ：アルファ塗り"},
      rect,
      {"赤        ：10", "青        ：30", "緑        ：20", "α        ：40"},
      {"", "===== 工程：4", "工程名    ：アルファマップ塗り"},
      rect,
      {"α        ：77"},
      {"", "===== 工程：5", "工程名    ：ブレンド塗り"},
      rect,
      {"赤        ：11", "青        ：31", "緑        ：21", "α        ：41"},
      {"", "===== 工程：6", "工程名    ：テキストブレンド", "Ｘ        ：7", "Ｙ        ：8",
       "テキスト  ：Ti"},
      FontBlock("ゴシック", 16, 2, 5),
      {"", "===== 工程：7", "工程名    ：テキストコピー", "Ｘ        ：9", "Ｙ        ：10",
       "テキスト  ：W"},
      FontBlock("外部フォント", 24, 3, 6),
      {"", "===== 工程：8", "工程名    ：ブレンド塗り"},
      rect,
      {"開始赤    ：1", "開始青    ：3", "開始緑    ：2", "終了赤    ：4", "終了青    ：6",
       "終了緑    ：5"},
      {"", "===== 工程：9", "工程名    ：矩形"},
      rect,
      {"赤        ：12", "青        ：32", "緑        ：22"},
      {"", "===== 工程：10", "工程名    ：ＣＧ部分ブレンド", "ＣＧ名      ：a", "貼り付け先Ｘ：10",
       "貼り付け先Ｙ：20", "切り取り元Ｘ：30", "切り取り元Ｙ：40", "幅          ：5",
       "高さ        ：6"},
      {"", "===== 工程：11", "工程名    ：ＣＧ部分コピー", "ＣＧ名      ：b", "貼り付け先Ｘ：11",
       "貼り付け先Ｙ：21", "切り取り元Ｘ：31", "切り取り元Ｙ：41", "幅          ：3",
       "高さ        ：2"},
      {"", "===== 工程：12", "工程名    ：白黒フィルタ全"},
      wideRect,
      {"", "===== 工程：13", "工程名    ：白黒フィルタ", "Ｘ          ：5", "Ｙ          ：6",
       "幅          ：7", "高さ        ：8"},
      {"", "===== 工程：14", "工程名    ：加算フィルタ"},
      wideRect,
      {"赤          ：13", "緑          ：23", "青          ：33"},
      {"", "===== 工程：15", "工程名    ：乗算フィルタ全"},
      wideRect,
      {"赤          ：14", "緑          ：24", "青          ：34"},
      {"", "===== 工程：16", "工程名    ：線", "開始Ｘ      ：1", "開始Ｙ      ：2",
       "終了Ｘ      ：3", "終了Ｙ      ：4", "赤          ：15", "緑          ：25",
       "青          ：35", "α          ：45"},
  });
  dpparts::PartListing listing;
  dpparts::DescribePartState(&List(), 1, 1, listing);
  const std::vector<int32_t> sprites = SpritesOf(&built);
  ASSERT_EQ(sprites.size(), 1u);
  ExpectLines(listing.lines, WithSprites(expected, sprites));
  EXPECT_EQ(listing.listedSpriteCount, 1);
  EXPECT_EQ(listing.firstListedSprite, sprites.at(0));

  // The two other creating steps, and a list without steps (before any build: no sprite).
  CConstructionSprite& other = Content<CConstructionSprite>(kContentConstruction, 2);
  // Described before any build, the construction still prints its sprite line with number 0. That
  // line counts as one listed sprite, hence a count of 1 with first sprite 0.
  dpparts::DescribePartState(&List(), 2, 1, listing);
  ExpectLines(listing.lines,
              (Lines{"種類           : 構築", "スプライト番号 : 0", "工程数         : 0"}));
  EXPECT_EQ(listing.listedSpriteCount, 1);
  EXPECT_EQ(listing.firstListedSprite, 0);
  // This creating step lists width and height without the colour lines that AddCreate has.
  other.AddCreatePixelOnly(3, 4);
  dpparts::DescribePartState(&List(), 2, 1, listing);
  ExpectLines(listing.lines, (Lines{"種類           : 構築", "スプライト番号 : 0",
                                    "工程数         : 1", "", "===== 工程：1",
                                    "工程名    ：ピクセル作成", "幅        ：3", "高さ      ：4"}));
  // The step count stays at 1 because this creating step removes the pixel-only one before it.
  other.AddCreateCG("a");
  dpparts::DescribePartState(&List(), 2, 1, listing);
  ExpectLines(listing.lines,
              (Lines{"種類           : 構築", "スプライト番号 : 0", "工程数         : 1", "",
                     "===== 工程：1", "工程名    ：ＣＧ設定", "ＣＧ名     ：a"}));
}

TEST(PartInfoNames, FontTransformAndFixedPointTexts) {
  // 255 and 256 stand on either side of the boundary where external fonts begin. Below it just 0
  // and 1 have names, and negative types count as unknown.
  const std::map<int32_t, std::string> fonts = {
      {0, "ゴシック"}, {1, "明朝"},           {2, "不明"},          {-1, "不明"},
      {255, "不明"},   {256, "外部フォント"}, {300, "外部フォント"}};
  for (const auto& [type, name] : fonts) {
    EXPECT_EQ(platform::SjisToUtf8Lossy(dpparts::GetFontTypeName(type)), name) << type;
  }
  // Types 0 to 5 have names. The entries 6, 7 and -1 check both ends of that range.
  const std::map<int32_t, std::string> transforms = {{0, "通常"},
                                                     {1, "左右反転"},
                                                     {2, "上下反転"},
                                                     {3, "引き伸ばし"},
                                                     {4, "引き伸ばし／バイリニア"},
                                                     {5, "引き伸ばし／バイキュービック"},
                                                     {6, "未定義"},
                                                     {7, "未定義"},
                                                     {-1, "未定義"}};
  for (const auto& [type, name] : transforms) {
    EXPECT_EQ(platform::SjisToUtf8Lossy(dpparts::GetTransformTypeName(type)), name) << type;
  }

  // A value, the least width of its whole part with the sign included, and the expected text.
  struct Fixed {
    float value;
    int32_t width;
    const char* text;
  };
  const Fixed fixed[] = {
      {1.0f, 2, " 1.0000"},
      {1.5f, 2, " 1.5000"},
      {-1.5f, 2, "-1.5000"},
      {-0.25f, 4, "  -0.2500"},
      {350.25f, 4, " 350.2500"},
      {2.3f, 2, " 2.3000"},
      {123.5f, 2, "123.5000"},
      {0.99999f, 2, " 1.0000"},
      {-0.00001f, 2, " 0.0000"},
      {-1234.5f, 4, "-1234.5000"},
      {1e20f, 2, "???"},
      {std::numeric_limits<float>::quiet_NaN(), 2, "???"},
      {std::numeric_limits<float>::infinity(), 4, "???"},
  };
  for (const Fixed& f : fixed)
    EXPECT_EQ(dpparts::FormatFixed4(f.value, f.width), f.text) << f.value;
}

TEST_F(PartInfoTest, BadPartsListNothingAndMakeNothing) {
  // Part 3 exists with content on state 1, so the two asks with states 4 and -1 fail because of
  // the state and not for want of a part.
  ASSERT_TRUE(Part(3).GetCGSprite(1)->SetCG("a", 0));
  const std::vector<int32_t> before = Numbers();
  dpparts::PartListing listing;
  struct Ask {
    CPartsList* list;
    int32_t part;
    int32_t state;
  };
  for (const Ask& ask : {Ask{nullptr, 3, 1}, Ask{&List(), 0, 1}, Ask{&List(), -3, 1},
                         Ask{&List(), 999, 1}, Ask{&List(), 3, 4}, Ask{&List(), 3, -1}}) {
    SCOPED_TRACE(::testing::Message() << ask.part << " state " << ask.state);
    // Old content is put in first, so the checks prove that a failed query clears the listing and
    // does not just return early.
    listing.lines = {"old"};
    listing.listedSpriteCount = 5;
    dpparts::DescribePartState(ask.list, ask.part, ask.state, listing);
    EXPECT_TRUE(listing.lines.empty());
    EXPECT_EQ(listing.listedSpriteCount, 0);
    EXPECT_EQ(dpparts::GetPartsStateKind(ask.list, ask.part, ask.state), 0);
  }
  // Asking for part 999 must not have created it, nor may any of the bad asks have logged an
  // error.
  EXPECT_EQ(Numbers(), before);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(PartInfoTest, ListingPaneFollowsTabsClicksAndParts) {
  // Part 1: three sprites on state 1, a gauge on state 2; part 2: one CG.
  CTextSprite& text = Content<CTextSprite>(kContentText, 1);
  text.AddText("TiW");
  ASSERT_TRUE(Content<CHGaugeSprite>(kContentHGauge, 1, 2).SetCG("b"));
  ASSERT_TRUE(Part(2).GetCGSprite(1)->SetCG("a", 0));
  Engine().Update(0, false, true);
  const std::vector<int32_t> sprites = SpritesOf(&text);
  ASSERT_GE(sprites.size(), 3u);
  // The number of part 2's one sprite, kept to tell its selection apart from those of part 1.
  const int32_t single = SpritesOf(Part(2).GetContent(1)).at(0);

  dpparts::PartListingModel pane;
  EXPECT_EQ(platform::SjisToUtf8Lossy(dpparts::PartListingModel::TabCaption(0)), " 通常 ");
  EXPECT_EQ(platform::SjisToUtf8Lossy(dpparts::PartListingModel::TabCaption(1)), " ｵﾝｶｰｿﾙ ");
  EXPECT_EQ(platform::SjisToUtf8Lossy(dpparts::PartListingModel::TabCaption(2)), " ｷｰﾀﾞｳﾝ ");
  // Describe stands for one tick of the pane. With nothing clicked yet, the selection falls on the
  // first listed sprite.
  pane.Describe(&List(), 1);
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[0]);

  // A click on the third sprite's line picks it on the next tick, and it stays.
  const Lines lines = Utf8(pane.Lines());
  const std::string third = "スプライト番号   : " + std::to_string(sprites[2]);
  // If the line is not found, the distance equals the number of lines, which the assertion below
  // rejects before the row is used for a click.
  const auto row = std::find(lines.begin(), lines.end(), third) - lines.begin();
  ASSERT_LT(static_cast<size_t>(row), lines.size());
  pane.ClickLine(static_cast<int32_t>(row));
  pane.Describe(&List(), 1);
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[2]);
  pane.Describe(&List(), 1);
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[2]);
  // A click on any other line changes nothing.
  pane.ClickLine(0);
  pane.Describe(&List(), 1);
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[2]);

  // The on-cursor tab lists state 2's kind.
  pane.SelectTab(1);
  // There is no tab 7, so this call has to leave tab 1 selected. Tabs count from 0 and states from
  // 1, hence the listed state 2.
  pane.SelectTab(7);
  EXPECT_EQ(pane.ListedState(), 2);
  pane.Describe(&List(), 1);
  EXPECT_EQ(Utf8(pane.Lines()).at(0), "種類             : 水平ゲージ");
  pane.SelectTab(0);

  // Another part: its one sprite, whatever was clicked; back to part 1: its first.
  pane.Describe(&List(), 2);
  // The sprite clicked in part 1 is not carried over. A change of part drops the choice, so going
  // back to part 1 below starts at its first sprite again.
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), single);
  pane.Describe(&List(), 1);
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[0]);

  // The part is deleted: an empty listing, the sprite values kept.
  List().ReleaseParts(1);
  pane.Describe(&List(), 1);
  EXPECT_TRUE(pane.Lines().empty());
  // These values come from the last listing that succeeded: the failed one empties the lines but
  // does not reset the pane's count or selection.
  EXPECT_EQ(pane.ListedSpriteCount(), static_cast<int32_t>(sprites.size()));
  EXPECT_EQ(pane.GetSelectedSpriteNumber(), sprites[0]);
  pane.ClickLine(40);  // past the end
  pane.Describe(&List(), 0);
  EXPECT_EQ(pane.SelectedLineText(), "");
  // Describing the deleted part 1 and part 0 created neither of them, so part 2 alone is left.
  EXPECT_EQ(Numbers(), std::vector<int32_t>{2});
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST(PartListingLines, SpriteNumberOfALine) {
  // The label must match and digits must follow, otherwise the result is 0. The minus sign is
  // skipped, so -12 reads as 12. Eleven nines do not fit in 32 bits, so reading starts at the
  // third one, where the remaining nine do.
  const std::pair<std::string, int32_t> cases[] = {
      {"スプライト番号   : 57", 57},
      {"スプライト番号 : 8", 8},
      {"スプライト番号   : 0", 0},
      {"スプライト番号   : -12", 12},
      // Read from the first place where the digits fit.
      {"スプライト番号   : 99999999999", 999999999},
      {"スプライト番号", 0},
      {"ＣＧ名           : 57", 0},
      {"", 0},
  };
  // The function reads lines as the listing holds them, in Shift-JIS, so the literals are
  // converted first.
  for (const auto& [utf8, number] : cases) {
    EXPECT_EQ(dpparts::SpriteNumberOfLine(platform::Utf8ToSjisLossy(utf8)), number) << utf8;
  }
}

// The plain model of the child view: every node linked against every other, then
// the chains depth first from each root.
Lines ModelHierarchy(const std::vector<dpparts::HierarchyNode>& nodes) {
  // Holds indexes into nodes and not part numbers, because the same number may occur more than
  // once.
  std::vector<std::vector<size_t>> children(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (size_t j = 0; j < nodes.size(); ++j) {
      // A parent of 0 marks a root. A node whose parent number is not in the list is linked
      // nowhere and so appears in no chain.
      if (nodes[i].parent != 0 && nodes[j].part == nodes[i].parent) {
        children[j].push_back(i);
        break;  // the first part of that number
      }
    }
  }
  Lines lines;
  // The path is passed by value, so each child extends its own copy and siblings do not see each
  // other's steps. The walk ends even on cyclic input: each node has at most one parent link, so a
  // cycle cannot be reached from a root.
  std::function<void(size_t, std::string, int32_t)> add = [&](size_t node, std::string path,
                                                              int32_t depth) {
    char step[64];
    std::snprintf(step, sizeof step, " - %010d", nodes[node].part);
    path += step;
    lines.push_back(path);
    // Checked after the line is added, with roots at depth 0, so the deepest chain printed has
    // kMaxParentDepth + 1 parts.
    if (depth >= kMaxParentDepth) return;
    for (const size_t child : children[node]) add(child, path, depth + 1);
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent == 0) add(i, "", 0);
  }
  return lines;
}

TEST(PartChildren, ChainsFromEachRoot) {
  struct Case {
    const char* what;
    std::vector<dpparts::HierarchyNode> nodes;
    Lines expected;
  };
  // Each step is 13 characters: the separator of three and ten digits. A chain is simply its steps
  // joined.
  const std::string p3 = " - 0000000003", p4 = " - 0000000004", p5 = " - 0000000005",
                    p8 = " - 0000000008", p9 = " - 0000000009", p12 = " - 0000000012",
                    p20 = " - 0000000020";
  // Lines follow the chains and not the input order, so a child may come before its parent.
  // Orphans and cycles vanish together with everything below them: with 7 absent, part 9 and its
  // child 12 are not listed.
  const Case cases[] = {
      {"a chain of three", {{5, 0}, {12, 5}, {20, 12}}, {p5, p5 + p12, p5 + p12 + p20}},
      {"children follow their own root",
       {{3, 0}, {4, 8}, {8, 0}, {9, 3}},
       {p3, p3 + p9, p8, p8 + p4}},
      {"a child listed before its parent",
       {{20, 12}, {12, 5}, {5, 0}},
       {p5, p5 + p12, p5 + p12 + p20}},
      {"an orphan and its child", {{5, 0}, {9, 7}, {12, 9}}, {p5}},
      {"a cycle and a part its own parent", {{3, 4}, {4, 3}, {8, 8}, {5, 0}}, {p5}},
      {"no parts", {}, {}},
  };
  for (const Case& c : cases) {
    // Preset to a wrong value, so the case without parts proves that 0 is written.
    size_t longest = 99;
    EXPECT_EQ(dpparts::BuildHierarchyLines(c.nodes, &longest), c.expected) << c.what;
    size_t widest = 0;
    // The reported length is one more than the longest line: a chain of three has 39 characters
    // and reports 40. Without lines it is 0.
    for (const std::string& line : c.expected) widest = std::max(widest, line.size() + 1);
    EXPECT_EQ(longest, widest) << c.what;
  }

  // A chain deeper than the engine follows ends there.
  std::vector<dpparts::HierarchyNode> chain;
  // Part 1 has parent 0 and is the root, and each later part hangs on the one before. The chain is
  // five parts longer than the limit, and the excess gives no lines.
  for (int32_t i = 1; i <= kMaxParentDepth + 5; ++i) chain.push_back({i, i - 1});
  const Lines deep = dpparts::BuildHierarchyLines(chain);
  EXPECT_EQ(deep.size(), static_cast<size_t>(kMaxParentDepth) + 1);
}

TEST(PartChildren, MatchesThePlainModelOnRandomForests) {
  // The fixed seed and plain remainders give the same forests on every run, so the trial number in
  // a failure is enough to repeat it.
  std::mt19937 random(65);
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t count = static_cast<int32_t>(random() % 120);
    std::vector<dpparts::HierarchyNode> nodes;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t number = 1 + static_cast<int32_t>(random() % 150);  // repeats too
      const uint32_t pick = random() % 4;
      // About a quarter of the nodes are roots. Parents reach 160 while part numbers stop at 150,
      // so some nodes are certain to be orphans. Cycles and self-parents can come up as well.
      const int32_t parent = pick == 0 ? 0 : 1 + static_cast<int32_t>(random() % 160);
      nodes.push_back({number, parent});
    }
    ASSERT_EQ(dpparts::BuildHierarchyLines(nodes), ModelHierarchy(nodes)) << trial;
  }
}

TEST_F(PartInfoTest, ParentsAreReadWithoutMakingParts) {
  // Calling Part is enough to create the part, which is why the queries below go through the list
  // instead.
  Part(5);
  Part(12).SetParentPartsNumber(5);
  Part(20).SetParentPartsNumber(12);
  Part(30);
  const std::vector<int32_t> before = Numbers();
  // Numbers below 1 are dropped, so seven requests give five nodes. Part 44 does not exist, yet it
  // keeps its place with parent 0, just like a root.
  const std::vector<dpparts::HierarchyNode> nodes =
      dpparts::ReadPartParents(&List(), {-1, 0, 5, 12, 20, 30, 44});
  EXPECT_EQ(nodes.size(), 5u);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {5, 0}, {12, 5}, {20, 12}, {30, 0}, {44, 0}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(std::make_pair(nodes[i].part, nodes[i].parent), expected[i]);
  }
  // Without a list the number still gets a node, with parent 0.
  EXPECT_EQ(dpparts::ReadPartParents(nullptr, {5}).at(0).parent, 0);
  // Reading part 44 must not have created it.
  EXPECT_EQ(Numbers(), before);
  EXPECT_TRUE(ErrorTexts().empty());
}

}  // namespace
}  // namespace part_info_test
