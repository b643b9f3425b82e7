// The "PartsEngine" rows of the text and numeral contents, called through the
// dispatcher with argument words as the VM passes them.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts_engine_library.h"
#include "parts/parts_engine_library_internal.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"

namespace {

using partsengine::CNumeralSprite;
using partsengine::CTextSprite;
using Texts = std::vector<std::string>;

// The tests call rows by number, as a script would, and then look into the part's content to see
// what the call did. Text is measured with the box glyphs, so widths are known.
class TextLibraryTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    partsengine::SetTextGlyphSource(&glyphs_);
  }
  void TearDown() override {
    // The source is a member of this fixture, so it is taken out before the base fixture is torn
    // down.
    partsengine::SetTextGlyphSource(nullptr);
    PartsTest::TearDown();
  }
  // One argument word: an int, a float's bits or a string wrapper's address.
  struct Word {
    // The cast through uint32_t keeps the upper half of a 64-bit word zero: -1 becomes FFFFFFFF
    // and is not sign-extended.
    Word(int32_t v) : bits(static_cast<uint32_t>(v)) {}  // NOLINT: argument lists read as calls
    Word(float v) : bits(std::bit_cast<uint32_t>(v)) {}  // NOLINT
    // Only the address is passed, so the wrapper must live until the call has returned.
    Word(common::CStringWrapper* s) : bits(reinterpret_cast<uintptr_t>(s)) {}  // NOLINT
    uintptr_t bits;
  };
  // The result word, through the dispatcher; -1 when it refused the number.
  static int64_t Call(uint32_t number, const std::vector<Word>& words) {
    trov3vm::HLLArgumentBlock block;
    for (size_t at = 0; at < words.size(); ++at) block.words[at] = words[at].bits;
    uintptr_t result = 0;
    // A refused number gives -1, which keeps it apart from the 0 of a row that ran and returned
    // false.
    if (!partsengine::DispatchPartsEngine(number, &block, &result)) return -1;
    return static_cast<int64_t>(result);
  }
  static CTextSprite& Text(int32_t part, int32_t state = 1) {
    // The cast is unchecked, so the state must already hold a text. Tests fetch the content again
    // after a call that may replace it.
    return *static_cast<CTextSprite*>(Part(part).GetContent(state));
  }
  static CNumeralSprite& Numeral(int32_t part, int32_t state = 1) {
    return *static_cast<CNumeralSprite*>(Part(part).GetContent(state));
  }

  partstest::BoxGlyphs glyphs_;
};

TEST_F(TextLibraryTest, TextRowsReplaceAppendAndCutText) {
  common::CStringWrapper ab("AB\nC"), more("D");
  // The state starts out as a CG, so that the next call has to replace the content by one of
  // another type.
  ASSERT_TRUE(Part(5).GetCGSprite(1)->SetCG("a", 0));
  EXPECT_EQ(Call(11, {5, &ab, 1}), 1);  // SetText over a CG
  EXPECT_EQ(Part(5).GetContent(1)->GetType(), partsengine::kContentText);
  EXPECT_EQ(Call(12, {5, &more, 1}), 1);  // AddPartsText
  EXPECT_EQ(Text(5).Runs().size(), 2u);
  // The flag is cleared so that only the next call can set it.
  Text(5).ClearChanged();
  EXPECT_EQ(Call(11, {5, &more, 1}), 1);  // the same text still rebuilds
  EXPECT_TRUE(Text(5).IsChanged());
  EXPECT_EQ(Text(5).Runs().size(), 1u);
  // The runs are now "D" and "AB\nC", so the top line spans both of them.
  EXPECT_EQ(Call(12, {5, &ab, 1}), 1);
  EXPECT_EQ(Call(13, {5, 1}), 1);  // DeletePartsTopTextLine: "DAB" goes, "C" stays
  ASSERT_EQ(Text(5).Runs().size(), 1u);
  EXPECT_EQ(Text(5).Runs()[0].text, "C");
  EXPECT_EQ(Call(14, {5, 0, 2, 30, 10, 1}), 1);   // SetPartsTextSurfaceArea
  EXPECT_EQ(Call(14, {5, 0, -1, 30, 10, 1}), 1);  // a negative value is ignored
  // The refused call also returned 1, so only the area shows that nothing was stored.
  EXPECT_EQ(Text(5).Area(), (partsengine::SurfaceArea{0, 2, 30, 10}));
  Call(15, {5, 2, 3, 1, 2, 3, 1});  // SetPartsTextHighlight
  Call(16, {5, 9, 0, 4, 5, 6, 1});  // AddPartsTextHighlight, covering nothing
  ASSERT_EQ(Text(5).Highlights().size(), 2u);
  // The last position is first + length - 1: 2 + 3 - 1 = 4. A length of 0 gives 9 + 0 - 1 = 8,
  // which is before its first position, yet the range is still kept in the list.
  EXPECT_EQ(Text(5).Highlights()[0].last, 4);
  EXPECT_EQ(Text(5).Highlights()[1].last, 8);
  Call(17, {5, 1});  // ClearPartsTextHighlight
  EXPECT_TRUE(Text(5).Highlights().empty());
  Call(18, {5, 2, 1});  // SetPartsTextCountReturn with a bool given as 2
  EXPECT_EQ(Call(19, {5, 1}), 1);
  EXPECT_EQ(Call(27, {5, 3, 1}), 1);
  EXPECT_EQ(Call(28, {5, 4, 1}), 1);
  EXPECT_EQ(std::pair(Text(5).CharSpace(), Text(5).LineSpace()), std::pair(3, 4));
  Part(5).SetPos(20, 30);
  Part(5).SetZ(7);
  // Until now the calls have only changed the content. The engine's update builds it, places its
  // sprites and clears the part's changed flag.
  Engine().Update(0, false, true);
  EXPECT_FALSE(Part(5).IsChangedFlag());
  // Only "C" is left, one box of 10, which is narrower than the window's 30.
  EXPECT_EQ(Part(5).GetPartsWidth(1), 10);
  // The frame's update placed the character: the window's top at the part's position.
  const fenno::CSpriteRecord* c =
      fenno::FindSprite(Text(5).Segments()[0]->Sprite(0).Number(), View().current);
  ASSERT_NE(c, nullptr);
  // The window starts 2 lines down, so the character's area begins at y 2 and keeps 10 of its 16
  // lines, while the sprite itself stands at the part's position (20, 30).
  EXPECT_EQ((std::vector<int32_t>{c->x, c->y, c->z, c->show, c->Look().surfaceArea.y,
                                  c->Look().surfaceArea.h}),
            (std::vector<int32_t>{20, 30, 7, 1, 2, 10}));
  // No string, a state out of range, part 0: false; part 0 reported once.
  EXPECT_EQ(Call(11, {5, static_cast<common::CStringWrapper*>(nullptr), 1}), 0);
  // The string is valid here and the state 4 is what makes the call fail.
  EXPECT_EQ(Call(12, {5, &more, 4}), 0);
  EXPECT_EQ(Call(13, {0, 1}), 0);
  EXPECT_EQ(ErrorTexts(), Texts{common::FormatString(messages::parts::kInvalidPartsNumber, 0)});
}

TEST_F(TextLibraryTest, FontRowsStoreOnlyRealChanges) {
  EXPECT_EQ(Call(20, {6, 256, 20, 300, -4, 7, 1.5f, 1, 2, 3, 2.0f, 1}), 1);
  const partsengine::TextFont& font = Text(6).Font();
  // Colours pass through the same clamping as in MakeTextFont: 300 is stored as 255 and -4 as 0,
  // with 255 as the fourth component. The type 256 is kept.
  EXPECT_EQ((std::vector<int32_t>{font.type, font.size, font.color[0], font.color[1], font.color[2],
                                  font.color[3], font.edgeColor[2]}),
            (std::vector<int32_t>{256, 20, 255, 0, 7, 255, 3}));
  EXPECT_EQ(std::pair(font.boldWeight, font.edgeWeight), std::pair(1.5f, 2.0f));
  struct Row {
    uint32_t number;
    std::vector<Word> args;
    bool changes;
  };
  // The rows build on each other and must stay in this order. For each number the first call
  // repeats the stored value and must not mark the text as changed, and the second brings a new
  // one. The -1 in row 25 is stored as 0, which differs from the 1 before it.
  const Row rows[] = {
      {21, {6, 256, 1}, false},     {21, {6, 3, 1}, true},          {22, {6, 20, 1}, false},
      {22, {6, 15, 1}, true},       {23, {6, 255, 0, 7, 1}, false}, {23, {6, 9, 9, 9, 1}, true},
      {24, {6, 1.5f, 1}, false},    {24, {6, 0.5f, 1}, true},       {25, {6, 1, 2, 3, 1}, false},
      {25, {6, -1, 2, 3, 1}, true}, {26, {6, 2.0f, 1}, false},      {26, {6, 1.0f, 1}, true},
  };
  for (const Row& row : rows) {
    Text(6).ClearChanged();
    // The result is 1 whether or not anything changed.
    EXPECT_EQ(Call(row.number, row.args), 1) << row.number;
    EXPECT_EQ(Text(6).IsChanged(), row.changes) << row.number;
  }
  // The single-value rows together leave this font, so the height also shows that each value went
  // to its own field.
  EXPECT_EQ(partsengine::GetFontLineHeight(Text(6).Font()), 18);  // size 15, bold 0.5, edge 1
  EXPECT_EQ(Text(6).Font().edgeColor[0], 0);
  EXPECT_EQ(Text(6).Font().color[1], 9);
}

TEST_F(TextLibraryTest, NumeralRows) {
  common::CStringWrapper pattern("num_%02d"), linked("a");
  EXPECT_EQ(Call(37, {7, 0, 16, 1, 2, 3, 0.0f, 0, 0, 0, 0.0f, 0, 1}), 1);  // SetNumeralFont
  EXPECT_EQ(Part(7).GetContent(1)->GetType(), partsengine::kContentNumeral);
  EXPECT_EQ(Call(39, {7, 1, 1}), 1);  // commas
  EXPECT_EQ(Call(40, {7, 2, 1}), 1);  // space
  EXPECT_EQ(Call(38, {7, 1234567, 1}), 1);
  // Digits are their own glyph indices and 11 is the comma, so 1,234,567 becomes nine glyphs.
  EXPECT_EQ(Numeral(7).GlyphIndices(), (std::vector<int32_t>{1, 11, 2, 3, 4, 11, 5, 6, 7}));
  // Nine boxes of 10 and eight gaps of 2 make 106; the spacing is not added after the last glyph.
  EXPECT_EQ(Numeral(7).GetWidth(), 9 * 10 + 8 * 2);
  EXPECT_EQ(Call(41, {7, -1, 1}), 1);  // a negative length: true, unchanged
  EXPECT_EQ(Numeral(7).Length(), 0);
  EXPECT_EQ(Call(41, {7, 10, 1}), 1);
  EXPECT_EQ(Numeral(7).Glyphs().size(), 10u);
  EXPECT_EQ(Call(42, {7, 0, 0, 20, 8, 1}), 1);
  EXPECT_EQ(Numeral(7).Area(), (partsengine::SurfaceArea{0, 0, 20, 8}));
  EXPECT_EQ(Call(35, {7, &pattern, 1}), 1);
  // Giving a CG name switches the same content from font glyphs to CG mode, and the name is kept
  // as the unformatted pattern.
  EXPECT_EQ(Numeral(7).Mode(), CNumeralSprite::kModeCG);
  EXPECT_EQ(Numeral(7).GetCGName(), "num_%02d");
  // The twelve numbers between the string and the state are the widths of the glyphs in one linked
  // picture.
  EXPECT_EQ(Call(36, {7, &linked, 10, 12, 12, 12, 12, 12, 12, 12, 12, 12, 8, 6, 1}), 1);
  EXPECT_EQ(Numeral(7).Widths().size(), 12u);
  // A glyph's left edge is the sum of the widths before it: for index 2 that is 10 + 12 = 22.
  EXPECT_EQ(partsengine::LinkedGlyphCut(Numeral(7).Widths(), 2),
            (partsengine::SurfaceArea{22, 0, 12, 65535}));
  // Both calls return 0: the first has no string, the second a state outside the range.
  EXPECT_EQ(Call(35, {7, static_cast<common::CStringWrapper*>(nullptr), 1}), 0);
  EXPECT_EQ(Call(38, {7, 5, 9}), 0);
}

}  // namespace
