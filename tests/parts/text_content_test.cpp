// The text font record, the text layout on boxes of known sizes, the text content
// kind, and one frame of real rendered text against the sprite engine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "parts/contents/text_sprite.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_manager.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"

namespace {

using partsengine::CTextSprite;
using partsengine::TextFont;
using partsengine::TextSegment;
using partstest::BoxGlyphs;
using partstest::PartsTest;
using Strings = std::vector<std::string>;

// NaN never equals itself, which the tests below use to tell a comparison of float values from one
// of raw bytes, and to see what a NaN weight does to a line height.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using partstest::kBar;

TEST(TextFont, LineHeightsEqualityAndClamps) {
  struct Case {
    int32_t size;
    float bold, edge;
    int32_t height;
  };
  // Each expected height is even, also where the size is odd: 15 gives 18 and 17 gives 22. A
  // negative size is not raised to zero, so -3 comes out as -2, and a NaN bold weight leaves the
  // 16 as it is.
  const Case cases[] = {{15, 0.5f, 1.0f, 18}, {16, 0, 1.5f, 20}, {-3, 0, 0, -2},
                        {16, kNaN, 0, 16},    {17, 2, 0.1f, 22}, {16, -4, -1, 14}};
  for (const Case& c : cases) {
    TextFont font;
    font.size = c.size;
    font.boldWeight = c.bold;
    font.edgeWeight = c.edge;
    EXPECT_EQ(partsengine::GetFontLineHeight(font), c.height) << c.size << " " << c.bold;
  }
  TextFont a, b;
  EXPECT_TRUE(partsengine::TextFontEquals(a, b));
  // The fourth colour component counts in the comparison too: a difference there alone makes the
  // fonts unequal.
  b.edgeColor[3] = 254;
  EXPECT_FALSE(partsengine::TextFontEquals(a, b));
  b = a;
  // After the copy both fonts hold the same bytes, so a bytewise comparison would call them equal.
  // Comparing the floats by value makes a NaN weight unequal even to itself.
  a.boldWeight = b.boldWeight = kNaN;
  EXPECT_FALSE(partsengine::TextFontEquals(a, b));
  // Colour components are clamped to 0..255, so 300 becomes 255 and -5 becomes 0, and the fourth
  // component is filled in as 255. The type is no colour and keeps its 256.
  const TextFont made = partsengine::MakeTextFont(256, 20, 300, -5, 7, 1, 2, -1, 256, 9);
  const int32_t color[4] = {255, 0, 7, 255}, edge[4] = {0, 255, 9, 255};
  EXPECT_TRUE(std::equal(color, color + 4, made.color));
  EXPECT_TRUE(std::equal(edge, edge + 4, made.edgeColor));
  EXPECT_EQ(made.type, 256);
}

TEST(TextLayout, SplitsIntoSegmentsAndCharacters) {
  struct Case {
    std::string text;
    bool countReturn;
    Strings segments;
  };
  // A line feed is a segment of its own, and no empty segment stands before, between or after line
  // feeds. With countReturn, a space is added to the text before each line feed, so an otherwise
  // empty row gets the segment " ". A carriage return is an ordinary character.
  const Case cases[] = {
      {"AB\nC", false, {"AB", "\n", "C"}},
      {"AB\nC", true, {"AB ", "\n", "C"}},
      {"\n\n", false, {"\n", "\n"}},
      {"\n", true, {" ", "\n"}},
      {"", true, {}},
      {"A\r\nB", false, {"A\r", "\n", "B"}},
      {"\x81\nA", false, {"\x81\nA"}},  // a line feed after a lead byte is its trail
      {"A\x81", false, {"A\x81"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partsengine::SplitTextIntoSegments(c.text, c.countReturn), c.segments) << c.text;
  }
  // The line feed is dropped, a lead byte and its trail stay together as one character, and a lead
  // byte at the very end is kept as a character of one byte.
  EXPECT_EQ(partsengine::SplitTextIntoChars("a\x82\xA0\nb\x81"),
            (Strings{"a", "\x82\xA0", "b", "\x81"}));
  // The bytes are 81, line feed, A, line feed, B. The first line feed belongs to the lead byte
  // before it, so the search goes on to index 3.
  EXPECT_EQ(partsengine::FindLineFeed("\x81\nA\nB"), 3u);
  EXPECT_EQ(partsengine::FindLineFeed("AB"), std::string::npos);
}

// Each test makes its texts through Make(), lays them out with Build() and reads the results back
// from the sprite records. Glyphs come from BoxGlyphs, so every expected position can be worked
// out by hand from the box sizes.
class TextContentTest : public PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    factory_ = Factory();
    graph_ = graph::GetGraph();
    // The glyph source is set globally and points at a member of the fixture, so TearDown has to
    // take it out again before the fixture goes.
    partsengine::SetTextGlyphSource(&glyphs_);
  }
  void TearDown() override {
    // The texts go first, while the glyph source and the base fixture's state are still in place.
    for (CTextSprite* text : made_) text->Release();
    partsengine::SetTextGlyphSource(nullptr);
    PartsTest::TearDown();
  }
  CTextSprite& Make() {
    // The text is given the addresses of the fixture's members, so it must not outlive the
    // fixture. The vector holds pointers, so a reference returned earlier stays good when a later
    // Make() grows it.
    made_.push_back(new CTextSprite({&base_, &factory_, &graph_}));
    return *made_.back();
  }
  // Mode 1 puts the top left corner of the text at (x, y). The remaining arguments are the same
  // for each test that goes through here.
  static void Build(CTextSprite& text, int32_t x = 0, int32_t y = 0, int32_t mode = 1) {
    text.Build(x, y, mode, 1, 1, 0, 0, 0);
  }
  // The record is looked up by number on each call, and a handle whose sprite is not in the table
  // gives null.
  static fenno::CSpriteRecord* At(const partsengine::SpriteHandle& h) {
    return fenno::FindSprite(h.Number(), View().current);
  }
  // Where character i of segment s was placed.
  static std::pair<int32_t, int32_t> Pos(CTextSprite& text, size_t s, size_t i) {
    const fenno::CSpriteRecord* r = At(text.Segments()[s]->Sprite(i));
    // A missing record reads as (-1, -1), so the comparison fails instead of the test
    // dereferencing null.
    return r != nullptr ? std::pair{r->x, r->y} : std::pair{-1, -1};
  }
  // The segment's highlight ranges as (first, last) pairs.
  static std::vector<std::pair<int32_t, int32_t>> Ranges(CTextSprite& text, size_t s) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& h : text.Segments()[s]->Highlights()) out.emplace_back(h.first, h.last);
    return out;
  }

  BoxGlyphs glyphs_;
  int32_t base_ = 8000;
  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  std::vector<CTextSprite*> made_;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(TextContentTest, CharacterPositionsCountReturnSpacesAndBarRuns) {
  struct Case {
    std::string text;
    bool countReturn;
    int32_t first, length;
    std::vector<Pairs> perSegment;  // character segments only, in order
  };
  // Highlight positions run through the whole text, while the ranges read back are indices within
  // one segment. In "AB\nCD" the line feed takes no position, so positions 1 and 2 are B and C:
  // index 1 of the first segment and index 0 of the second. With countReturn, "A\nB" has A at 0,
  // the space at 1 and B at 2. A highlight past the end leaves the ranges empty.
  const Case cases[] = {
      {"A\nB", false, 1, 1, {{}, {{0, 0}}}},
      {"A\nB", true, 1, 1, {{{1, 1}}, {}}},  // the space after A, not B
      {"A\nB", true, 2, 1, {{}, {{0, 0}}}},
      {kBar + kBar + "A", false, 1, 1, {{{1, 1}}}},  // the bar run holds one position
      {"AAAA", false, 1, 2, {{{1, 2}}}},
      {"AB\nCD", false, 1, 2, {{{1, 1}}, {{0, 0}}}},
      {"AB", false, 5, 1, {{}}},
  };
  for (const Case& c : cases) {
    CTextSprite& text = Make();
    text.SetCountReturn(c.countReturn);
    text.AddText(c.text);
    text.SetHighlight(c.first, c.length, 255, 0, 0);
    Build(text);
    std::vector<Pairs> got;
    for (size_t s = 0; s < text.Segments().size(); ++s) {
      // Line feed segments are left out, so that the entries of got line up with perSegment.
      if (!text.Segments()[s]->IsLineFeed()) got.push_back(Ranges(text, s));
    }
    EXPECT_EQ(got, c.perSegment) << c.text << " cr " << c.countReturn << " from " << c.first;
  }
}

TEST_F(TextContentTest, BarRunsAreOneSpriteAndCharactersShareABottomLine) {
  CTextSprite& bars = Make();
  bars.SetCharSpace(4);
  TextFont font;
  font.edgeWeight = 1;
  // Spacing and font are set before AddText, as the glyphs of the run are made from them there:
  // the dash is already recorded before any Build.
  bars.SetFont(font);
  bars.AddText(kBar + kBar);
  ASSERT_EQ(bars.Segments().size(), 1u);
  ASSERT_EQ(bars.Segments()[0]->SpriteCount(), 1u);
  // One dash is drawn for both bars: 2 * 16 wide plus the spacing of 4 between them makes 36. The
  // height of 18 is more than the font size because of the edge weight of 1.
  EXPECT_EQ(glyphs_.dashes, (std::vector<std::pair<int32_t, int32_t>>{{36, 18}}));
  EXPECT_EQ(bars.GetWidth(), 36);

  CTextSprite& mixed = Make();
  mixed.AddText("AT");
  Build(mixed, 3, 5);
  // The row is as high as the T, 20, and the A is 16 high, so the A starts at 5 + 20 - 16 = 9. The
  // T starts where the A's 10 pixels end, at 3 + 10 = 13.
  EXPECT_EQ(Pos(mixed, 0, 0), std::pair(3, 9));  // 4 lower than the taller T
  EXPECT_EQ(Pos(mixed, 0, 1), std::pair(13, 5));
  EXPECT_EQ(mixed.GetHeight(), 20);

  // Two runs in different fonts on one row: both start at the row's top.
  CTextSprite& runs = Make();
  runs.AddText("A");
  font = TextFont();
  font.size = 24;
  runs.SetFont(font);
  runs.AddText("i");
  Build(runs);
  EXPECT_EQ(Pos(runs, 0, 0), std::pair(0, 0));
  // The bottom line is worked out per segment and not per row. The second run's line is 24 high
  // and its box 16, which puts the box at 24 - 16 = 8, while the A of the first run stays at 0.
  EXPECT_EQ(Pos(runs, 1, 0), std::pair(10, 8));
  EXPECT_EQ(glyphs_.sizes.back(), 24);
}

TEST_F(TextContentTest, EmptyRowsMeasureAndPlaceAsTheyDo) {
  CTextSprite& text = Make();
  text.SetLineSpace(2);
  // This gives four segments: A, two line feeds and B, so B is segment 3.
  text.AddText("A\n\nB");
  Build(text, 0, 4);
  // The empty row adds only its line spacing to the measured height, but placing it moves the next
  // row down by a full line of 16 as well. B therefore lies below the bounds, which follow the
  // measured height. Both results are expected here, so a change to one must not pull the other
  // along.
  EXPECT_EQ(text.GetHeight(), 36);  // 16 + 2 + 2 + 16
  EXPECT_EQ(Pos(text, 0, 0), std::pair(0, 4));
  EXPECT_EQ(Pos(text, 3, 0), std::pair(0, 40));  // 16 + 2 + 16 + 2 below A
  EXPECT_EQ(text.Bounds(), (partsengine::SurfaceArea{0, 4, 10, 36}));
  // A new line spacing moves the rows at the next Build.
  text.SetLineSpace(0);
  EXPECT_TRUE(text.IsChanged());
  Build(text, 0, 4);
  // Without line spacing B is two lines of 16 below A: 4 + 16 + 16 = 36.
  EXPECT_EQ(Pos(text, 3, 0), std::pair(0, 36));
}

TEST_F(TextContentTest, HighlightsFillBehindTheirCharactersAndGaps) {
  CTextSprite& text = Make();
  text.SetCharSpace(2);
  text.AddText("AAAA");
  // First position 1 and length 2 cover the second and third characters.
  text.AddHighlight(1, 2, 200, 10, 20);
  Build(text, 5, 6);
  text.SetZ(3);
  const TextSegment& segment = *text.Segments()[0];
  const fenno::CSpriteRecord* h = At(segment.HighlightSprite());
  ASSERT_NE(h, nullptr);
  // The highlight sprite spans the whole segment and not just the range: four boxes of 10 and
  // three gaps of 2 make 46. It takes the text's own z of 3, and the characters are put one above
  // it.
  EXPECT_EQ((std::vector<int32_t>{h->x, h->y, h->width, h->height, h->z}),
            (std::vector<int32_t>{5, 6, 46, 16, 3}));
  EXPECT_EQ(At(segment.Sprite(0))->z, 4);
  struct Probe {
    int32_t x;
    uint8_t alpha, red;
  };
  // Characters start every 12 pixels, so positions 1 and 2 fill x from 12 to 35, the gap after the
  // last highlighted character included. Pixels outside the range have alpha 0 with red 255, which
  // means they are cleared to a transparent colour that is not black.
  for (const Probe& p : {Probe{11, 0, 255}, Probe{12, 255, 200}, Probe{35, 255, 200},
                         Probe{36, 0, 255}, Probe{0, 0, 255}}) {
    const uint8_t* px = h->surface->GetPixelAddress(p.x, 8);
    EXPECT_EQ(px[3], p.alpha) << p.x;
    EXPECT_EQ(px[2], p.red) << p.x;
  }
  // The same size is cleared in place; no ranges, no highlight sprite.
  const int32_t number = segment.HighlightSprite().Number();
  // SetHighlight replaces the earlier range. The fill now runs from 0 to 11, so x 20, coloured
  // before, must be transparent and x 9 opaque. The segment keeps its size and so its sprite,
  // which lets h be read again without a new lookup.
  text.SetHighlight(0, 1, 1, 2, 3);
  Build(text, 5, 6);
  EXPECT_EQ(segment.HighlightSprite().Number(), number);
  EXPECT_EQ(h->surface->GetPixelAddress(20, 0)[3], 0);
  EXPECT_EQ(h->surface->GetPixelAddress(9, 0)[3], 255);
  text.ClearHighlight();
  Build(text);
  EXPECT_FALSE(segment.HighlightSprite().HasSprite());
  std::vector<int32_t> numbers;
  text.CollectSpriteNumbers(numbers);
  // Four characters and one place for the segment's highlight. That place is kept when there is no
  // highlight sprite and then holds -1, so users of the list must expect it.
  EXPECT_EQ(numbers.size(), 5u);
  EXPECT_EQ(numbers.back(), -1);
}

TEST_F(TextContentTest, AWindowCutsAndScrolls) {
  CTextSprite& text = Make();
  text.SetLineSpace(4);
  text.AddText("A\nB");
  // The rows start at 0 and at 16 + 4 = 20, so the window from 20 with height 10 leaves out A and
  // shows the upper 10 lines of B.
  text.SetSurfaceArea(0, 20, 100, 10);
  text.SetSurfaceArea(-1, 0, 5, 5);  // ignored
  Build(text, 7, 9);
  const fenno::CSpriteRecord* a = At(text.Segments()[0]->Sprite(0));
  const fenno::CSpriteRecord* b = At(text.Segments()[2]->Sprite(0));
  // The window's top left corner lands on the Build position, so B is at (7, 9) although its row
  // starts at 20 in the text. The window is 100 wide, but the area is cut to the box's own 10.
  EXPECT_EQ((std::vector<int32_t>{b->x, b->y, b->Look().surfaceArea.x, b->Look().surfaceArea.y,
                                  b->Look().surfaceArea.w, b->Look().surfaceArea.h}),
            (std::vector<int32_t>{7, 9, 0, 0, 10, 10}));
  // Outside the window: an area past its own surface, whatever its position.
  EXPECT_EQ((std::vector<int32_t>{a->Look().surfaceArea.x, a->Look().surfaceArea.y,
                                  a->Look().surfaceArea.w}),
            (std::vector<int32_t>{11, 17, 1}));
  EXPECT_EQ(text.GetHeight(), 10);
  EXPECT_EQ(text.GetWidth(), 10);
  EXPECT_EQ(text.Bounds(), (partsengine::SurfaceArea{7, 9, 10, 10}));
  // Hit tests by bounds, and by character pixels.
  EXPECT_TRUE(text.IsPointIn(16, 18, 7, 9, 1, 1, 1, 0, 0, 0, false));
  EXPECT_FALSE(text.IsPointIn(17, 9, 7, 9, 1, 1, 1, 0, 0, 0, false));
  // Origin mode 5 centres by the visible area.
  Build(text, 50, 40, 5);
  // The visible area is 10 by 10, giving 50 - 5 = 45 and 40 - 5 = 35. The whole text is 16 + 4 +
  // 16 = 36 high, and centring by that would put the top at 22.
  EXPECT_EQ(text.Bounds(), (partsengine::SurfaceArea{45, 35, 10, 10}));
  EXPECT_EQ(text.GetOriginX(50, 40, 5, 1, 1, 0, 0, 0), 45);
}

// Rows of boxes on their bottom lines, against a plain model, across Builds between
// which the sprites' sizes are changed from outside the text: sizes and records the
// text keeps between Builds must follow.
TEST_F(TextContentTest, PlacementFollowsSizesChangedFromOutside) {
  // The seed is fixed, so that a failing round can be repeated.
  std::mt19937 random(11);
  const auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  const std::string letters = "AiTW";
  // In the order of letters, and equal to the box sizes BoxGlyphs returns. The two must be changed
  // together.
  const std::pair<int32_t, int32_t> letterSize[] = {{10, 16}, {4, 16}, {10, 20}, {16, 16}};
  for (int32_t round = 0; round < 24; ++round) {
    // Rows of 1 to 120 characters, none empty: a row is one segment.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rows(pick(1, 4));
    std::string source;
    for (auto& row : rows) {
      if (!source.empty()) source += '\n';
      // The first eight rounds keep the rows at four characters or fewer, where a failure is easy
      // to follow. Later rounds use long rows.
      row.resize(pick(1, round < 8 ? 4 : 120));
      for (auto& size : row) {
        const int32_t letter = pick(0, 3);
        source += letters[letter];
        size = letterSize[letter];
      }
    }
    CTextSprite& text = Make();
    // Negative spacings are included: characters and rows may overlap.
    const int32_t charSpace = pick(-3, 5), lineSpace = pick(-2, 4);
    text.SetCharSpace(charSpace);
    text.SetLineSpace(lineSpace);
    text.AddText(source);
    const std::vector<TextSegment*>& segments = text.Segments();
    // Between n rows there are n - 1 line feed segments, so row r is always segment 2 * r.
    ASSERT_EQ(segments.size(), 2 * rows.size() - 1);
    for (int32_t step = 0; step < 4; ++step) {
      if (step > 0) {
        // A few characters get other sizes straight through the sprite engine.
        for (int32_t n = pick(1, 3); n > 0; --n) {
          const size_t r = static_cast<size_t>(pick(0, static_cast<int32_t>(rows.size()) - 1));
          const size_t i = static_cast<size_t>(pick(0, static_cast<int32_t>(rows[r].size()) - 1));
          const std::pair<int32_t, int32_t> size{pick(1, 30), pick(1, 30)};
          ISurface* box = BoxGlyphs::Box(size.first, size.second);
          fenno::SetSpriteSurface(*At(segments[2 * r]->Sprite(i)), box);
          box->Release();
          // The model takes the same size. If a character is picked twice in one step, the last
          // size counts on both sides.
          rows[r][i] = size;
        }
      }
      const int32_t x = pick(-20, 20), y = pick(-20, 20);
      Build(text, x, y);
      int64_t top = y, widest = 0, total = 0;
      for (size_t r = 0; r < rows.size(); ++r) {
        // A row never gets lower than the font size, even when all its characters have shrunk
        // below it.
        int32_t height = TextFont().size;
        // The spacing lies between characters, so n characters have n - 1 gaps, and a single
        // character has none.
        int64_t width = charSpace * static_cast<int64_t>(rows[r].size() - 1);
        for (const auto& [w, h] : rows[r]) {
          height = std::max(height, h);
          width += w;
        }
        int64_t pen = x;
        for (size_t i = 0; i < rows[r].size(); ++i) {
          ASSERT_EQ(Pos(text, 2 * r, i),
                    std::pair(static_cast<int32_t>(pen),
                              static_cast<int32_t>(top + height - rows[r][i].second)))
              << "round " << round << " step " << step << " row " << r << " character " << i;
          pen += rows[r][i].first + charSpace;
        }
        top += height + lineSpace;
        widest = std::max(widest, width);
        // Line spacing counts between rows only, and the last row adds none to the height.
        total += height + (r + 1 < rows.size() ? lineSpace : 0);
      }
      EXPECT_EQ(text.GetWidth(), widest);
      EXPECT_EQ(text.GetHeight(), total);
    }
    // A character's sprite gone from the table counts no more.
    ASSERT_TRUE(fenno::DeleteSprite(segments[0]->Sprite(0).Number(), View()));
    Build(text);
    if (rows[0].size() > 1) {
      // The missing character has no width any more, but the spacing after it is still applied, so
      // the second character starts at 0 + charSpace.
      EXPECT_EQ(Pos(text, 0, 1).first, charSpace);
    }
  }
}

TEST_F(TextContentTest, DeletingTheTopLine) {
  struct Case {
    Strings runs;
    Strings left;
    int32_t leftSize;  // font size of the first run left
  };
  // The top line reaches through as many runs as it takes to find a line feed, which goes with it.
  // For "A" and "B\nC" the whole first run and "B\n" are removed, and the remaining "C" keeps the
  // font of its own run, size 21. Without a line feed the text becomes empty, and a run left with
  // no text is dropped.
  const Case cases[] = {
      {{"AB"}, {}, 0},
      {{"A", "B\nC"}, {"C"}, 21},
      {{"A\n"}, {}, 0},
      {{"A\nB\nC", "D"}, {"B\nC", "D"}, 20},
  };
  for (const Case& c : cases) {
    CTextSprite& text = Make();
    int32_t size = 20;
    for (const std::string& run : c.runs) {
      TextFont font;
      // Each run gets another size, so that the size left at the end tells which run it came from.
      font.size = size++;
      text.SetFont(font);
      text.AddText(run);
    }
    // Adding text has already marked the content as changed; the flag must come from the deletion
    // alone.
    text.ClearChanged();
    text.DeleteTopLine();
    EXPECT_TRUE(text.IsChanged());
    Strings left;
    for (const auto& run : text.Runs()) left.push_back(run.text);
    EXPECT_EQ(left, c.left) << c.runs[0];
    if (!left.empty()) {
      EXPECT_EQ(text.Runs()[0].font.size, c.leftSize);
      EXPECT_EQ(text.Segments()[0]->Font().size, c.leftSize);
    } else {
      EXPECT_FALSE(text.HasContent());
    }
  }
}

TEST_F(TextContentTest, SavedTextLoadsBackAndShortDataFails) {
  CTextSprite& text = Make();
  TextFont font = partsengine::MakeTextFont(3, 18, 10, 20, 30, 1.5f, 2, 40, 50, 60);
  text.SetFont(font);
  text.SetCharSpace(2);
  text.AddText("A\nB");
  // The run was added with a spacing of 2. The change to 5 afterwards is what the loaded run must
  // show.
  text.SetCharSpace(5);
  text.SetLineSpace(3);
  text.SetCountReturn(true);
  text.SetSurfaceArea(1, 2, 30, 40);
  text.AddHighlight(0, 2, 7, 8, 9);
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(text.Save(maker));
  const std::vector<uint8_t> bytes = maker.bytes;

  CTextSprite& back = Make();
  auto cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(back.Load(cursor));
  EXPECT_TRUE(partsengine::TextFontEquals(back.Font(), font));
  EXPECT_EQ(back.CharSpace(), 5);
  EXPECT_EQ(back.LineSpace(), 3);
  EXPECT_TRUE(back.CountReturn());
  ASSERT_EQ(back.Runs().size(), 1u);
  EXPECT_EQ(back.Runs()[0].charSpace, 5);  // every run keeps the content's spacing
  EXPECT_EQ(back.Runs()[0].text, "A\nB");
  EXPECT_EQ(back.Area(), (partsengine::SurfaceArea{1, 2, 30, 40}));
  ASSERT_EQ(back.Highlights().size(), 1u);
  // Ranges keep their last position and not their length: 0 + 2 - 1 = 1.
  EXPECT_EQ(back.Highlights()[0].last, 1);
  EXPECT_EQ(back.Segments().size(), 3u);  // laid out again, with the count-return space
  fileimage::CFileImageMaker again;
  back.Save(again);
  // Saving the loaded text must give the same bytes, which also covers values not compared one by
  // one above.
  EXPECT_EQ(again.bytes, bytes);
  // Every shorter piece of the data, the empty one included, must be refused, wherever the cut
  // falls.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(Make().Load(shortCursor)) << cut;
  }
}

// Real glyphs: the content's frame equals the sprite engine drawing the same
// characters where the layout puts them.
TEST_F(PartsTest, RenderedTextDrawsAsTheSpriteEngineDrawsIt) {
  int32_t base = 8000;
  ISurfaceFactory* factory = Factory();
  IGraph* graph = graph::GetGraph();
  auto* text = new CTextSprite({&base, &factory, &graph});
  const TextFont font = partsengine::MakeTextFont(0, 16, 250, 200, 40, 1, 1.5f, 10, 20, 200);
  text->SetFont(font);
  text->SetCharSpace(1);
  text->AddText("Ab");
  text->Build(3, 4, 1, 1, 1, 0, 0, 0);
  text->SetZ(1);
  text->SetShow(true);
  std::vector<int32_t> numbers;
  text->CollectSpriteNumbers(numbers);
  // Two characters and the place of the highlight.
  ASSERT_EQ(numbers.size(), 3u);
  fenno::CSpriteManager* manager = fenno::GetSpriteEngine()->Manager();
  std::vector<std::pair<int32_t, int32_t>> placed;
  for (int i = 0; i < 2; ++i) {
    const fenno::CSpriteRecord* r = fenno::FindSprite(numbers[i], View().current);
    ASSERT_NE(r, nullptr);
    // The positions are copied now, because the records are gone once the text is released.
    placed.emplace_back(r->x, r->y);
  }
  ASSERT_TRUE(manager->DrawFrame());
  const std::vector<uint8_t> byText = services_.surface.pixels;
  // The frame must not be blank, or the comparison at the end would also pass for two frames
  // without any text.
  EXPECT_NE(byText, std::vector<uint8_t>(byText.size(), 0));
  text->Release();
  // Releasing the text removes its sprites, which frees the numbers for the sprites made below.
  EXPECT_EQ(fenno::FindSprite(numbers[0], View().current), nullptr);

  std::fill(services_.surface.pixels.begin(), services_.surface.pixels.end(), 0);
  fenno::TextStyle& style = manager->Style();
  // The style is reset first and then given the colours and weights of the font above. Size and
  // type stay at the style's defaults.
  style = fenno::TextStyle();
  style.color[0] = 250, style.color[1] = 200, style.color[2] = 40;
  style.boldWeight = 1;
  style.edgeWeight = 1.5f;
  style.edgeColor[0] = 10, style.edgeColor[1] = 20, style.edgeColor[2] = 200;
  const char* chars[] = {"A", "b"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(fenno::SP_SetTextSprite(numbers[i], chars[i]));
    ASSERT_TRUE(fenno::SetSpritePos(numbers[i], placed[i].first, placed[i].second));
    ASSERT_TRUE(fenno::SetSpriteZ(numbers[i], 1));
  }
  const fenno::CSpriteRecord* a = fenno::FindSprite(numbers[0], View().current);
  const fenno::CSpriteRecord* b = fenno::FindSprite(numbers[1], View().current);
  // The same rule as for boxes, with real glyph heights: the row is the font size of 16 or the
  // taller glyph, and both glyphs stand on its bottom line.
  const int32_t row = std::max({16, a->height, b->height});
  EXPECT_EQ(placed[0], std::pair(3, 4 + row - a->height));
  // The b starts after the A's width and the character spacing of 1.
  EXPECT_EQ(placed[1], std::pair(3 + a->width + 1, 4 + row - b->height));
  ASSERT_TRUE(manager->DrawFrame());
  EXPECT_EQ(services_.surface.pixels, byText);
}

}  // namespace
