// What the debugger pages show of a line and of their splits, tabs and scrolling.
#include "debugger/kit_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using debugger::Rgb;

std::vector<std::string> Tokens(std::string_view sjis) {
  std::vector<std::string> out;
  for (const debugger::TextToken& t : debugger::SplitTokens(sjis))
    out.emplace_back(sjis.substr(t.begin, t.size));
  return out;
}

TEST(KitLayout, TokensAreWordsOrSingleBytes) {
  struct Case {
    std::string sjis;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"abc123_x", {"abc", "1", "2", "3", "_x"}},
      {"a.b c", {"a", ".", "b", " ", "c"}},
      // Two-byte characters join words; a trail byte that looks like a letter stays
      // inside its character ("\x83\x41" is katakana A).
      {"\x95\xcf\x90\x94x1", {"\x95\xcf\x90\x94x", "1"}},
      {"1\x83\x41", {"1", "\x83\x41"}},
      // Half-width katakana is a byte of its own; a lead byte at the end stands alone.
      {"\xb1\xb2", {"\xb1", "\xb2"}},
      {"a\x82", {"a", "\x82"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.sjis), c.tokens) << c.sjis;
}

TEST(KitLayout, ColumnsCountFullWidthTwiceAndTabsToStopsOfFour) {
  struct Case {
    std::string sjis;
    int32_t columns;
  };
  const Case cases[] = {
      {"abc", 3},         {"\t", 4},       {"abc\t", 4}, {"abcd\t", 8},
      {"\x82\xa0\tx", 5}, {"\x81\x40", 2}, {"\xb1", 1},  {"a\tb\tc", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(debugger::LineColumns(c.sjis), c.columns) << c.sjis;

  EXPECT_EQ(debugger::CellWidth(U'a'), 1);
  EXPECT_EQ(debugger::CellWidth(U'\uff71'), 1);  // half-width katakana
  EXPECT_EQ(debugger::CellWidth(U'\u3042'), 2);
  EXPECT_EQ(debugger::CellWidth(U'\u3000'), 2);  // the full-width space
}

TEST(KitLayout, RowRunsCountCharactersAndMergeEqualNeighbours) {
  // Each token its own colour: abc, 1, 2, 3, _x.
  Rgb next = 0;
  const auto cycle = [&next](std::string_view) { return next += 0x10; };
  const nlohmann::json row = debugger::ColouredRow("abc123_x", cycle);
  EXPECT_EQ(row["text"], "abc123_x");
  EXPECT_EQ(row["runs"], nlohmann::json::parse(R"([
      {"n":3,"fg":"#000010"},{"n":1,"fg":"#000020"},{"n":1,"fg":"#000030"},
      {"n":1,"fg":"#000040"},{"n":2,"fg":"#000050"}])"));

  // Keywords blue, the rest black: neighbours of one colour become one run, and a
  // run counts characters, not bytes.
  const auto keywords = [](std::string_view token) -> Rgb {
    return token == "if" ? 0x0000FF : 0x000000;
  };
  const nlohmann::json mixed = debugger::ColouredRow("if \x95\xcf\x90\x94=1", keywords);
  EXPECT_EQ(mixed["text"], "if \u5909\u6570=1");
  EXPECT_EQ(mixed["runs"],
            nlohmann::json::parse(R"([{"n":2,"fg":"#0000ff"},{"n":5,"fg":"#000000"}])"));
  EXPECT_EQ(debugger::ColouredRow("", keywords)["runs"], nlohmann::json::array());
}

TEST(KitLayout, SplitsAndBordersKeepTheirMinimums) {
  struct Case {
    int32_t x, width, left;
  };
  const Case splits[] = {
      {1, 200, 4},     {-50, 200, 4},   {100, 200, 100},
      {199, 200, 194}, {500, 200, 194}, {7, 8, 4},  // too narrow for both: the left keeps 4
  };
  for (const Case& c : splits)
    EXPECT_EQ(debugger::ClampSplitLeft(c.x, c.width), c.left) << c.x << " in " << c.width;

  EXPECT_EQ(debugger::ClampBorder(5, 20, 100), 20);
  EXPECT_EQ(debugger::ClampBorder(150, 20, 100), 100);
  EXPECT_EQ(debugger::ClampBorder(60, 20, 100), 60);
  EXPECT_EQ(debugger::ClampBorder(60, 50, 30), 50);  // crossed limits: the lower one wins
  EXPECT_EQ(debugger::ClampBorder(int64_t{1} << 40, 0, 10), 10);
}

TEST(KitLayout, ScrollingStopsShortOfTheEnd) {
  struct Case {
    int64_t position;
    int32_t count, page, first;
  };
  const Case cases[] = {
      {-3, 100, 10, 0},  {50, 100, 10, 50}, {95, 100, 10, 90}, {99, 100, 10, 90}, {99, 100, 1, 98},
      {500, 100, 1, 98}, {98, 100, 1, 98},  {0, 0, 10, 0},     {5, 1, 10, 0},     {3, 5, 40, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debugger::ClampScroll(c.position, c.count, c.page), c.first)
        << c.position << " of " << c.count << " by " << c.page;

  EXPECT_EQ(debugger::ScrollToShow(15, 10, 20), 10);  // in sight: unchanged
  EXPECT_EQ(debugger::ScrollToShow(50, 10, 20), 40);  // mid-page
  EXPECT_EQ(debugger::ScrollToShow(3, 10, 20), 0);
}

TEST(KitLayout, TabsHitSelectAndLoneTabIsSelected) {
  const std::vector<int32_t> widths = {10, 20};  // tabs 14 and 24 px wide, from x = 2
  struct Case {
    int32_t x, y, tab;
  };
  const Case cases[] = {{1, 5, -1}, {2, 5, 0},   {15, 5, 0},  {16, 5, 1},
                        {39, 5, 1}, {40, 5, -1}, {5, 23, -1}, {5, -1, -1}};
  for (const Case& c : cases) EXPECT_EQ(debugger::TabAt(widths, c.x, c.y), c.tab) << c.x;

  EXPECT_EQ(debugger::SelectedTab(-1, 1), 0);
  EXPECT_EQ(debugger::SelectedTab(-1, 2), -1);
  EXPECT_EQ(debugger::SelectedTab(1, 2), 1);
  EXPECT_EQ(debugger::SelectedTab(5, 2), -1);
}

TEST(KitLayout, SelectionCellsAndSurfacePitch) {
  // 16 px text: cells 8 x 17.
  const debugger::CellRange range = debugger::SelectionCells(40, 35, 7, 0, 16);
  EXPECT_EQ(range.row, 0);
  EXPECT_EQ(range.col, 0);
  EXPECT_EQ(range.lastRow, 2);
  EXPECT_EQ(range.lastCol, 5);
  EXPECT_EQ(debugger::SelectionCells(-9, -9, 8, 17, 16).row, 0);

  EXPECT_EQ(debugger::SurfacePitch24(1), 16);
  EXPECT_EQ(debugger::SurfacePitch24(5), 16);
  EXPECT_EQ(debugger::SurfacePitch24(6), 32);
  EXPECT_EQ(debugger::SurfacePitch24(160), 480);
}

}  // namespace
