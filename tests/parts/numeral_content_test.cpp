// The numeral content kind: digit lists, glyph sources, placement and saved state.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "parts/contents/numeral_sprite.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"

namespace {

using partsengine::CNumeralSprite;
using partsengine::SurfaceArea;
using partstest::BoxGlyphs;
using partstest::PartsTest;
using Ints = std::vector<int32_t>;

// Three tables drive the pure helpers behind a numeral's glyphs. In an index list 0 to 9 are the
// digits, 10 the minus sign and 11 the comma; the same index picks a glyph's name or its cut.
TEST(NumeralDigits, IndexListsNamesAndCuts) {
  struct Case {
    int32_t number;
    bool comma;
    int32_t length;
    Ints glyphs;
  };
  // The sign is not counted in the length: -42 at length 5 gives the sign and then 00042. INT_MIN
  // is listed because its magnitude, 2147483648, does not fit an int32.
  const Case cases[] = {
      {1234567, true, 0, {1, 11, 2, 3, 4, 11, 5, 6, 7}},
      {1234567, false, 0, {1, 2, 3, 4, 5, 6, 7}},
      {-42, false, 5, {10, 0, 0, 0, 4, 2}},
      {0, false, 0, {0}},
      {0, true, 3, {0, 0, 0}},
      {-5, false, 3, {10, 0, 0, 5}},
      {1234, true, 6, {0, 1, 11, 2, 3, 4}},  // the comma counts, the zeros get none
      {INT_MIN, true, 0, {10, 2, 11, 1, 4, 7, 11, 4, 8, 3, 11, 6, 4, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partsengine::MakeDigitIndexList(c.number, c.comma, c.length), c.glyphs)
        << c.number << " " << c.comma << " " << c.length;
  }
  struct Name {
    const char* pattern;
    int32_t index;
    const char* name;
  };
  // Only the first integer conversion takes the index, so "%d%d" with 5 keeps its second "%d".
  // Other conversions and a lone "%" at the end are copied through, while "%%" becomes "%".
  const Name names[] = {{"num_%02d", 3, "num_03"},  {"num_%02d", 11, "num_11"},
                        {"%s%d", 1, "%s1"},         {"%d%d", 5, "5%d"},
                        {"100%%_%x", 10, "100%_a"}, {"plain", 4, "plain"},
                        {"end%", 2, "end%"}};
  for (const Name& n : names) {
    EXPECT_EQ(partsengine::FormatGlyphName(n.pattern, n.index), n.name) << n.pattern;
  }
  const Ints widths = {10, 12, 12, 12, 12, 12, 12, 12, 12, 12, 8, 6};
  struct Cut {
    Ints widths;
    int32_t index;
    SurfaceArea cut;
  };
  // A cut starts at the sum of the widths before its index: index 11 begins at 10 + 9 * 12 + 8 =
  // 126. An index past the list lands after all widths, 10 + 12 = 22, with width 0.
  const Cut cuts[] = {{widths, 2, {22, 0, 12, 65535}},
                      {widths, 0, {0, 0, 10, 65535}},
                      {widths, 11, {126, 0, 6, 65535}},
                      {{10, 12}, 5, {22, 0, 0, 65535}}};
  for (const Cut& c : cuts) EXPECT_EQ(partsengine::LinkedGlyphCut(c.widths, c.index), c.cut);
}

class NumeralTest : public PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    factory_ = Factory();
    graph_ = graph::GetGraph();
    partsengine::SetTextGlyphSource(&glyphs_);
  }
  void TearDown() override {
    // The numerals are released first, while the glyph source and the base fixture's set-up still
    // stand.
    for (CNumeralSprite* n : made_) n->Release();
    // The source points at a member of this fixture, so it must not stay set once the fixture is
    // gone.
    partsengine::SetTextGlyphSource(nullptr);
    PartsTest::TearDown();
  }
  CNumeralSprite& Make() {
    // The numeral is given the addresses of fixture members, so those must outlive it and be
    // filled by SetUp first. The fixture keeps the pointer for the release in TearDown.
    made_.push_back(new CNumeralSprite({&base_, &factory_, &graph_}));
    return *made_.back();
  }
  static const fenno::CSpriteRecord* Glyph(CNumeralSprite& n, size_t i) {
    // Null when the current view has no record of that number; Row reads the result unchecked, so
    // it suits only glyphs that have sprites.
    return fenno::FindSprite(n.Glyphs()[i]->Number(), View().current);
  }
  // Each glyph's x and its surface area's width.
  static std::vector<std::pair<int32_t, int32_t>> Row(CNumeralSprite& n) {
    std::vector<std::pair<int32_t, int32_t>> row;
    for (size_t i = 0; i < n.Glyphs().size(); ++i) {
      row.emplace_back(Glyph(n, i)->x, Glyph(n, i)->Look().surfaceArea.w);
    }
    return row;
  }

  BoxGlyphs glyphs_;
  int32_t base_ = 8000;
  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  std::vector<CNumeralSprite*> made_;
};

using Placed = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(NumeralTest, FontGlyphsAreLaidOutAndCutByTheArea) {
  CNumeralSprite& n = Make();
  n.SetFont(partsengine::MakeTextFont(0, 16, 1, 2, 3, 0, 0, 0, 0, 0), false);
  n.SetShowComma(true);
  n.SetSpace(4);
  n.SetNumber(1234567);
  EXPECT_EQ(glyphs_.rendered,
            (std::vector<std::string>{"1", ",", "2", "3", "4", ",", "5", "6", "7"}));
  // Nine glyphs of 10 with a gap of 4 between neighbours: 90 + 32 = 122, with no gap after the
  // last.
  EXPECT_EQ(n.GetWidth(), 9 * 10 + 8 * 4);
  EXPECT_EQ(n.GetHeight(), 16);
  n.Build(10, 5, 1, 2, 2, 0, 0, 45);  // magnification and rotation play no part
  EXPECT_EQ(Row(n)[1], std::pair(24, 10));
  EXPECT_EQ(Glyph(n, 8)->x, 10 + 8 * 14);
  EXPECT_EQ(Glyph(n, 8)->y, 5);
  // An area from (0, 0) cuts the row at its width.
  n.SetNumber(-42);
  n.SetSurfaceArea(0, 0, 25, 8);
  n.Build(0, 0, 1, 1, 1, 0, 0, 0);
  // Each width is held to what the area has left: 25 - 14 = 11 leaves the second glyph its full
  // 10, while the third, at 28, gets 25 - 28 = -3.
  EXPECT_EQ(Row(n), (Placed{{0, 10}, {14, 10}, {28, -3}}));
  EXPECT_EQ(Glyph(n, 0)->Look().surfaceArea.h, 8);
  // The origin goes by the area's width of 25, not the row's 38: 100 - 25 = 75.
  EXPECT_EQ(n.GetOriginX(100, 0, 3, 1, 1, 0, 0, 0), 75);
  glyphs_.rendered.clear();
  // Changing the font renders nothing by itself; the list cleared above receives just the two
  // glyphs of -1, now as two-byte characters.
  n.SetFont(n.Font(), true);
  n.SetNumber(-1);
  EXPECT_EQ(glyphs_.rendered, (std::vector<std::string>{"\x81\x7C", "\x82\x50"}));
}

TEST_F(NumeralTest, SourcesChangeAtTheNextRebuild) {
  CNumeralSprite& n = Make();
  n.SetCG("%c");  // no integer conversion: every glyph is the CG named "%c", missing
  n.SetNumber(7);
  ASSERT_EQ(n.Glyphs().size(), 1u);
  EXPECT_FALSE(n.Glyphs()[0]->HasSprite());
  EXPECT_EQ(n.GetWidth(), 0);
  // Linked: glyph 2 of "a" (5 x 7, red 10 per column) after widths 1 and 2.
  n.SetLinkedCG("a", {1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(n.GlyphIndices(), (Ints{7}));  // the old glyph stays
  n.SetNumber(2);
  const fenno::CSpriteRecord* g = Glyph(n, 0);
  ASSERT_NE(g, nullptr);
  // Glyph 2 starts at column 1 + 2 = 3 and is 2 wide; the cut's height ends at the CG's 7 rows.
  // Column 3 has red 30.
  EXPECT_EQ(std::pair(g->width, g->height), std::pair(2, 7));
  EXPECT_EQ(g->surface->GetPixelAddress(0, 0)[2], 30);
  n.ClearChanged();
  // A negative length is ignored and 0 is the length already set, so neither marks a change.
  n.SetLength(-1);
  n.SetLength(0);
  EXPECT_FALSE(n.IsChanged());
  n.SetNumber(2);  // the same number still rebuilds
  EXPECT_TRUE(n.IsChanged());
  // Unlike a new source, a new length rebuilds the glyphs at once.
  n.SetLength(3);
  EXPECT_EQ(n.GlyphIndices(), (Ints{0, 0, 2}));
  std::vector<int32_t> numbers;
  n.CollectSpriteNumbers(numbers);
  EXPECT_EQ(numbers.size(), 3u);
}

TEST_F(NumeralTest, SavedNumeralsLoadBackAndBadDataFails) {
  CNumeralSprite& n = Make();
  n.SetFont(partsengine::MakeTextFont(2, 18, 10, 20, 30, 1, 2, 40, 50, 60), true);
  n.SetShowComma(true);
  n.SetSpace(4);
  n.SetLength(6);
  n.SetSurfaceArea(0, 0, 50, 9);
  n.SetNumber(1234);
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(n.Save(maker));
  const std::vector<uint8_t> bytes = maker.bytes;
  CNumeralSprite& back = Make();
  auto cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(back.Load(cursor));
  EXPECT_EQ(back.GlyphIndices(), (Ints{0, 1, 11, 2, 3, 4}));
  EXPECT_EQ(back.GetWidth(), n.GetWidth());
  EXPECT_TRUE(back.FullWidth());
  EXPECT_TRUE(partsengine::TextFontEquals(back.Font(), n.Font()));
  // Saving the loaded numeral again and comparing bytes also covers saved fields that are not
  // checked one by one above.
  fileimage::CFileImageMaker again;
  back.Save(again);
  EXPECT_EQ(again.bytes, bytes);
  // Every proper prefix of the data must be refused, from no bytes up to one short of the whole.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(Make().Load(shortCursor)) << cut;
  }
  // An unknown mode fails after the area was applied.
  std::vector<uint8_t> bad = bytes;
  bad[1] = 7;  // the mode follows the empty name's NUL
  CNumeralSprite& refused = Make();
  auto badCursor = common::FileImageCursor::Over(bad);
  EXPECT_FALSE(refused.Load(badCursor));
  EXPECT_EQ(refused.Area(), (SurfaceArea{0, 0, 50, 9}));
  EXPECT_TRUE(refused.Glyphs().empty());
}

}  // namespace
