#include "debugger/parts_list.h"
#include "debugger/sprite_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "parts/contents/cg_sprite.h"
#include "platform/files/settings_store.h"
#include "tests/parts/parts_test_support.h"

namespace {

using dpparts::PartsListRow;
using dpparts::ViewItemFlags;

ViewItemFlags OnlyColumn(int32_t column) {
  ViewItemFlags flags{};
  flags[static_cast<size_t>(column)] = true;
  return flags;
}

std::vector<int32_t> Numbers(const std::vector<PartsListRow>& rows) {
  std::vector<int32_t> numbers;
  for (const PartsListRow& row : rows) numbers.push_back(row.number);
  return numbers;
}

TEST(PartsListColumns, CaptionsAreAsWideAsTheirRowTexts) {
  // A row of zeros and empty names, one column at a time: its text (without the
  // shown mark) is as wide as that column's captions.
  PartsListRow row;
  row.kind = 1;
  row.drawFilter = 0;
  row.originMode = 1;
  for (int32_t c = 0; c < dpparts::kColumnCount; ++c) {
    const dpparts::ListColumn& column = dpparts::ListColumns()[static_cast<size_t>(c)];
    size_t captions = 0;
    for (int32_t k = 0; k < column.captionCount; ++k) {
      EXPECT_EQ(dpparts::CaptionColumn(column.firstCaption + k), c);
      captions += dpparts::CaptionText(column.firstCaption + k).size();
    }
    EXPECT_EQ(dpparts::FormatPartsRow(row, OnlyColumn(c)).size(), captions + 1)
        << column.settingName;
    EXPECT_EQ(dpparts::RowWidthInChars(OnlyColumn(c)), static_cast<int32_t>(captions));
  }
  EXPECT_EQ(dpparts::CaptionColumn(29), -1);
  EXPECT_EQ(dpparts::CaptionColumn(-1), -1);
  EXPECT_EQ(dpparts::CaptionText(29), "");
}

TEST(PartsListColumns, RowTextsOfSingleColumns) {
  struct Case {
    int32_t column;
    void (*fill)(PartsListRow&);
    const char* text;  // Shift-JIS, the shown mark included
  };
  namespace m = messages::debugger;
  const std::string on = m::kPartsMarkOn, off = m::kPartsMarkOff;
  const Case cases[] = {
      {0, [](PartsListRow& r) { r.number = -7; }, "         -70"},
      {1, [](PartsListRow& r) { r.kind = 0; }, "      ???0"},
      {1, [](PartsListRow& r) { r.kind = 12; }, "      ???0"},
      {1, [](PartsListRow& r) { r.kind = 8; }, "      swf0"},
      {3, [](PartsListRow& r) { r.width = 70000, r.height = 70000; }, "   [70000,70000]6050327040"},
      {8, [](PartsListRow& r) { r.drawFilter = 4; }, "   ???0"},
      {11, [](PartsListRow& r) { r.originMode = 0; }, "  ???0"},
      // True values: one sign, the whole integer part, four decimals.
      {19, [](PartsListRow& r) { r.magX = 1.5f, r.magY = -1.5f; }, "     [ 1.5000,-1.5000]0"},
      {20, [](PartsListRow& r) { r.rotX = 350.25f, r.rotY = -0.5f, r.rotZ = 0; },
       "     [ 350.2500,  -0.5000,   0.0000]0"},
      {20, [](PartsListRow& r) { r.rotX = -12345.5f; }, "     [-12345.5000,   0.0000,   0.0000]0"},
      // Values no field can hold print "???".
      {19,
       [](PartsListRow& r) {
         r.magX = std::numeric_limits<float>::quiet_NaN();
         r.magY = std::numeric_limits<float>::infinity();
       },
       "     [???,???]0"},
      {0, [](PartsListRow& r) { r.shown = 1; }, "          01"},
  };
  for (const Case& c : cases) {
    PartsListRow row;
    c.fill(row);
    EXPECT_EQ(dpparts::FormatPartsRow(row, OnlyColumn(c.column)), c.text) << c.column;
  }
  PartsListRow marks;
  marks.group = 3;
  marks.groupDecidesOnCursor = true;
  EXPECT_EQ(dpparts::FormatPartsRow(marks, OnlyColumn(12)),
            " [         3,     " + on + ",   " + off + "]0");
  // Every column off: only the shown mark is left.
  EXPECT_EQ(dpparts::FormatPartsRow(marks, ViewItemFlags{}), "0");
}

TEST(PartsListSort, KeysOrdersAndTies) {
  std::vector<PartsListRow> rows(5);
  const int32_t widths[] = {4, 9, 4, 1, 4};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].number = static_cast<int32_t>(i + 1);
    rows[i].width = widths[i];
    rows[i].height = 2;
  }
  uint32_t key = dpparts::kListSortByNumber;
  key = dpparts::NextSortKey(key, 4);  // "   [   幅,"
  EXPECT_EQ(key, 16u);
  dpparts::SortPartsRows(rows, key);
  EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{4, 1, 3, 5, 2}));
  key = dpparts::NextSortKey(key, 4);
  EXPECT_EQ(key, 16u | dpparts::kListSortDescending);
  dpparts::SortPartsRows(rows, key);
  EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{2, 5, 3, 1, 4}));
  // The area sorts by the 32-bit product the row prints.
  dpparts::SortPartsRows(rows, dpparts::NextSortKey(key, 6));
  EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{4, 1, 3, 5, 2}));
  // A click outside every caption keeps the key.
  EXPECT_EQ(dpparts::NextSortKey(key, 29), key);
  EXPECT_EQ(dpparts::NextSortKey(key, -1), key);

  // " 透過" has no order: the rows stand; its second click gives descending
  // numbers, the same on every tick.
  key = dpparts::NextSortKey(key, 12);
  dpparts::SortPartsRows(rows, key);
  EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{4, 1, 3, 5, 2}));
  key = dpparts::NextSortKey(key, 12);
  for (int tick = 0; tick < 3; ++tick) {
    dpparts::SortPartsRows(rows, key);
    EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  }
}

TEST(PartsListSummary, CountsKindsOneToTen) {
  dpparts::KindCounts counts;
  counts.shown = {{1, 2}, {6, 1}, {10, 4}, {11, 5}, {0, 3}};
  counts.hidden = {{1, 1}, {9, 2}};
  EXPECT_EQ(
      dpparts::BuildPartsSummary(counts),
      common::FormatString(messages::debugger::kPartsSummary, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 2, 4, 0, 4, 7, 3, 10));
  EXPECT_EQ(dpparts::BuildPartsSummary({}).rfind(":0/0(0)"),
            dpparts::BuildPartsSummary({}).size() - 7);
}

TEST(PartsListFlags, StoredFlagsAndDialogAnswers) {
  const ViewItemFlags defaults = dpparts::DefaultViewItemFlags();
  for (size_t c = 0; c < defaults.size(); ++c) EXPECT_EQ(defaults[c], c < 6) << c;
  // Values that do not read as numbers keep the defaults.
  for (const auto& column : dpparts::ListColumns())
    ASSERT_TRUE(
        platform::WriteSetting(dpparts::kPartsSettingsKey, column.settingName, std::string("x")));
  EXPECT_EQ(dpparts::LoadViewItemFlags(), defaults);
  // Only 1 turns a column on.
  ASSERT_TRUE(platform::WriteSetting(dpparts::kPartsSettingsKey, "CListWindowShowsNo", 2u));
  ASSERT_TRUE(platform::WriteSetting(dpparts::kPartsSettingsKey, "CListWindowShowsAngle", 1u));
  ViewItemFlags expected = defaults;
  expected[0] = false;
  expected[20] = true;
  EXPECT_EQ(dpparts::LoadViewItemFlags(), expected);
  ViewItemFlags saved{};
  saved[3] = saved[12] = true;
  dpparts::SaveViewItemFlags(saved);
  EXPECT_EQ(dpparts::LoadViewItemFlags(), saved);

  ViewItemFlags parsed = defaults;
  EXPECT_TRUE(dpparts::ParseFlagsText(dpparts::FlagsText(saved), parsed));
  EXPECT_EQ(parsed, saved);
  for (const char* bad : {"", "1", "10101010101010101010x", "1010101010101010101010"}) {
    ViewItemFlags kept = defaults;
    EXPECT_FALSE(dpparts::ParseFlagsText(bad, kept)) << bad;
    EXPECT_EQ(kept, defaults);
  }
}

class PartsListEngineTest : public partstest::PartsTest {
 protected:
  // Part `number` at (x, y) showing CG "a" (5 x 7) in its normal state.
  void AddCGPart(int32_t number, int32_t x, int32_t y, bool shown = true) {
    partsengine::CParts& part = Part(number);
    ASSERT_TRUE(part.GetCGSprite(1)->SetCG("a", 0));
    part.SetPos(x, y);
    part.SetShow(shown);
  }
};

TEST_F(PartsListEngineTest, DefaultRowOfAShownCGPart) {
  AddCGPart(5, 10, 20);
  Part(5).SetZ(1);
  dpparts::CDPPartsList list;
  list.Tick(&Engine());
  ASSERT_EQ(list.Rows().size(), 1u);
  EXPECT_EQ(list.RowTexts(0, 10),
            std::vector<std::string>{"          5       CG   (   10,   20)   [    5,    7]      35"
                                     "     255          11"});
}

TEST_F(PartsListEngineTest, FilterCountsAndVanishedParts) {
  AddCGPart(3, 0, 0);
  AddCGPart(8, 0, 0, false);
  Part(9);  // a new part: an empty CG content of size 0 by 0
  Engine().GetGroupSettings(4).decideOnClick = 0;
  Part(3).SetGroupNumber(4);

  dpparts::KindCounts counts;
  std::vector<PartsListRow> rows;
  dpparts::CollectPartsRows(Engine(), {-1, 0, 3, 8, 9, 77}, true, rows, counts);
  EXPECT_EQ(Numbers(rows), (std::vector<int32_t>{3, 9}));
  EXPECT_TRUE(rows[0].groupDecidesOnCursor);
  EXPECT_FALSE(rows[0].groupDecidesOnClick);
  // A group without an entry reads as both off, and none is made for it.
  EXPECT_FALSE(rows[1].groupDecidesOnCursor);
  EXPECT_EQ(Engine().FindGroupSettings(0), nullptr);
  EXPECT_EQ(rows[1].width, 0);
  EXPECT_EQ(counts.shown[1], 2);
  EXPECT_EQ(counts.hidden[1], 1);
  // Numbers without part made nothing and reported nothing.
  EXPECT_EQ(List().FindParts(77), nullptr);
  EXPECT_TRUE(ErrorTexts().empty());

  dpparts::CDPPartsList list;
  list.SetHideInvisible(true);
  list.Tick(&Engine());
  EXPECT_EQ(list.PartCount(), 3);
  EXPECT_EQ(list.Rows().size(), 2u);
  EXPECT_NE(dpparts::BuildPartsSummary(list.Counts()).find("CG:2/1(3)"), std::string::npos);
}

TEST_F(PartsListEngineTest, RebuildsEveryThirtyFirstTickAndKeepsTheSelection) {
  AddCGPart(1, 0, 0);
  AddCGPart(2, 5, 0);
  dpparts::CDPPartsList list;
  list.Tick(&Engine());
  EXPECT_EQ(list.SelectRow(1), 2);
  list.ClickCaption(2);  // x
  list.ClickCaption(2);  // x, descending
  EXPECT_EQ(list.SelectedRow(), 0);

  Part(1).SetPos(50, 0);
  AddCGPart(4, 9, 9);
  for (int tick = 1; tick <= dpparts::CDPPartsList::kRefreshPeriod; ++tick) {
    list.Tick(&Engine());
    ASSERT_EQ(list.Rows().size(), 2u) << tick;
  }
  list.Tick(&Engine());
  EXPECT_EQ(Numbers(list.Rows()), (std::vector<int32_t>{1, 4, 2}));
  EXPECT_EQ(list.SelectedRow(), 2);
  EXPECT_EQ(list.SelectRow(7), 0);
  EXPECT_EQ(list.SelectedRow(), -1);

  // Parts gone: the next rebuild lists none; no engine lists none.
  List().ReleaseAllParts();
  list.RequestRefresh();
  list.Tick(&Engine());
  EXPECT_TRUE(list.Rows().empty());
  list.RequestRefresh();
  list.Tick(nullptr);
  EXPECT_EQ(list.PartCount(), 0);
}

}  // namespace
