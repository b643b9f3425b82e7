// The plain look: each drawing routine's recorded steps, the figures' edge sizes, the
// plain look object, and the plain and CG states of a button.
#include "gui/base/plain_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/surface/surface_factory.h"
#include "gui/base/bridge.h"
#include "parts/message_texts.h"
#include "tests/gui/gui_look_test_support.h"

namespace guilooktest {
namespace gui_plain_look_test {
namespace {

using namespace guiengine;
using Lines = std::vector<std::string>;

constexpr int32_t kPart = 7;

// Lines is an alias of std::vector, so this operator is found by ordinary lookup inside this
// namespace and not through its arguments.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Recorded lines end in an alpha value, here 255, which the rectangles' steps do not have.
std::string Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t grey) {
  return common::FormatString("Line %d %d %d %d ", x1, y1, x2, y2) + Grey(grey) + ",255";
}

// A 10 x 10 frame: the gradient, then the bevel.
Lines Frame(int32_t first, int32_t second, int32_t light, int32_t dark) {
  // Seven steps: the gradient, the top and bottom bars of two rows, then two columns on the left
  // and two on the right. The outermost right column starts at row 1, one higher than its
  // neighbour, which cuts the corner at a slant.
  return {"Gradation 0 0 10 10 " + Grey(first) + ">" + Grey(second),
          "Rect 0 0 10 2 " + Grey(light),
          "Rect 0 8 10 2 " + Grey(dark),
          Line(0, 2, 0, 8, light),
          Line(1, 2, 1, 7, light),
          Line(8, 2, 8, 7, dark),
          Line(9, 1, 9, 7, dark)};
}
const Lines kNormal = Frame(210, 190, 240, 110);
const Lines kOnCursor = Frame(240, 220, 240, 110);
// Pressed puts the darker grey at the top left and the lighter one at the bottom right, which
// makes the frame look sunk.
const Lines kPressed = Frame(200, 180, 150, 240);
const Lines kDisabled = Frame(240, 230, 230, 240);

// The arrows of a 10 x 10 button: the rectangle 3, 3, 4, 4 (d = 1 when pressed),
// half-widths 0, 1, 1, 2 from the apex.
Lines Up(int32_t d, int32_t grey) {
  // The apex is the top row at the middle of the rectangle, 3 + 4 / 2 = 5. Each row runs from
  // right to left, from 5 plus the half-width to 5 minus it.
  return {Line(5 + d, 3 + d, 5 + d, 3 + d, grey), Line(6 + d, 4 + d, 4 + d, 4 + d, grey),
          Line(6 + d, 5 + d, 4 + d, 5 + d, grey), Line(7 + d, 6 + d, 3 + d, 6 + d, grey)};
}
Lines Down(int32_t d, int32_t grey) {
  // The apex is at 3 + 4 = 7, so the figure covers rows 4 to 7, one lower than Up with its rows 3
  // to 6.
  return {Line(5 + d, 7 + d, 5 + d, 7 + d, grey), Line(6 + d, 6 + d, 4 + d, 6 + d, grey),
          Line(6 + d, 5 + d, 4 + d, 5 + d, grey), Line(7 + d, 4 + d, 3 + d, 4 + d, grey)};
}
Lines Left(int32_t d, int32_t grey) {
  // Up with the axes exchanged: columns 3 to 6, each drawn from bottom to top.
  return {Line(3 + d, 5 + d, 3 + d, 5 + d, grey), Line(4 + d, 6 + d, 4 + d, 4 + d, grey),
          Line(5 + d, 6 + d, 5 + d, 4 + d, grey), Line(6 + d, 7 + d, 6 + d, 3 + d, grey)};
}
Lines Right(int32_t d, int32_t grey) {
  // Down with the axes exchanged: the apex is at column 7 and the figure covers columns 4 to 7.
  return {Line(7 + d, 5 + d, 7 + d, 5 + d, grey), Line(6 + d, 6 + d, 6 + d, 4 + d, grey),
          Line(5 + d, 6 + d, 5 + d, 4 + d, grey), Line(4 + d, 7 + d, 4 + d, 3 + d, grey)};
}
// In the rectangle 2, 2, 6, 6: one short column, then four rising ones.
Lines Check(int32_t d) {
  // Each column is two pixels high. The mark goes down for one column and then climbs one row per
  // column to the right, always in black.
  return {Line(2 + d, 5 + d, 2 + d, 6 + d, 0), Line(3 + d, 6 + d, 3 + d, 7 + d, 0),
          Line(4 + d, 5 + d, 4 + d, 6 + d, 0), Line(5 + d, 4 + d, 5 + d, 5 + d, 0),
          Line(6 + d, 3 + d, 6 + d, 4 + d, 0)};
}

// Runs a routine or a single figure on part 7 and compares the text of the construction steps it
// recorded; no pixels are looked at.
class PlainLookTest : public LookTest {
 protected:
  // The state's steps after the routine ran on an emptied state.
  static Lines Draw(PlainDrawRoutine routine, int32_t width, int32_t height, int32_t state = 1) {
    // Routines add their steps to those already there, so the state has to be emptied first.
    GUIBridge::ClearPartProcess(kPart, state);
    routine(kPart, width, height, state);
    return Steps(kPart, state);
  }
  using Figure = void (*)(int32_t, int32_t, float, float, float, float, int32_t, int32_t, int32_t);
  static Lines Figure1(Figure figure, float x, float y, float w, float h) {
    GUIBridge::ClearPartProcess(kPart, 1);
    // Always in black and on state 1, so the cases differ only in the rectangle.
    figure(kPart, 1, x, y, w, h, 0, 0, 0);
    return Steps(kPart);
  }
};

// Each expected list is a frame followed by a figure. A pressed button moves its figure by one
// pixel right and down; a disabled one draws its arrow in grey 180 and leaves it in place.
TEST_F(PlainLookTest, EveryRoutineRecordsItsFrameAndFigure) {
  struct Case {
    const char* name;
    PlainDrawRoutine routine;
    Lines steps;
  };
  const Case cases[] = {
      {"PlainFrameNormal", &PlainFrameNormal, kNormal},
      {"PlainFrameOnCursor", &PlainFrameOnCursor, kOnCursor},
      {"PlainFramePressed", &PlainFramePressed, kPressed},
      {"PlainFrameDisabled", &PlainFrameDisabled, kDisabled},
      {"PlainUpButtonNormal", &PlainUpButtonNormal, kNormal + Up(0, 0)},
      {"PlainUpButtonOnCursor", &PlainUpButtonOnCursor, kOnCursor + Up(0, 0)},
      {"PlainUpButtonPressed", &PlainUpButtonPressed, kPressed + Up(1, 0)},
      {"PlainUpButtonDisabled", &PlainUpButtonDisabled, kDisabled + Up(0, 180)},
      {"PlainDownButtonNormal", &PlainDownButtonNormal, kNormal + Down(0, 0)},
      {"PlainDownButtonOnCursor", &PlainDownButtonOnCursor, kOnCursor + Down(0, 0)},
      {"PlainDownButtonPressed", &PlainDownButtonPressed, kPressed + Down(1, 0)},
      {"PlainDownButtonDisabled", &PlainDownButtonDisabled, kDisabled + Down(0, 180)},
      {"PlainLeftButtonNormal", &PlainLeftButtonNormal, kNormal + Left(0, 0)},
      {"PlainLeftButtonOnCursor", &PlainLeftButtonOnCursor, kOnCursor + Left(0, 0)},
      {"PlainLeftButtonPressed", &PlainLeftButtonPressed, kPressed + Left(1, 0)},
      {"PlainLeftButtonDisabled", &PlainLeftButtonDisabled, kDisabled + Left(0, 180)},
      {"PlainRightButtonNormal", &PlainRightButtonNormal, kNormal + Right(0, 0)},
      {"PlainRightButtonOnCursor", &PlainRightButtonOnCursor, kOnCursor + Right(0, 0)},
      {"PlainRightButtonPressed", &PlainRightButtonPressed, kPressed + Right(1, 0)},
      {"PlainRightButtonDisabled", &PlainRightButtonDisabled, kDisabled + Right(0, 180)},
      {"PlainBoxNormal", &PlainBoxNormal, kNormal},
      {"PlainBoxOnCursor", &PlainBoxOnCursor, kOnCursor},
      {"PlainBoxPressed", &PlainBoxPressed, kPressed},
      {"PlainCheckedBoxNormal", &PlainCheckedBoxNormal, kNormal + Check(0)},
      {"PlainCheckedBoxOnCursor", &PlainCheckedBoxOnCursor, kOnCursor + Check(0)},
      {"PlainCheckedBoxPressed", &PlainCheckedBoxPressed, kPressed + Check(1)},
  };
  for (const Case& c : cases) {
    // State 2 as well: the routine draws where it is told.
    EXPECT_EQ(Draw(c.routine, 10, 10, 2), c.steps) << c.name;
    // Nothing may be recorded on state 1 when the routine was told to draw on state 2.
    EXPECT_TRUE(Steps(kPart, 1).empty()) << c.name;
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

// Below 8 pixels in either direction only the gradient is recorded. Sizes of zero or less still
// record it, with the size as given.
TEST_F(PlainLookTest, BevelsNeedEightPixelsEachWay) {
  struct Case {
    int32_t width, height;
    size_t steps;
  };
  const Case cases[] = {{7, 20, 1}, {20, 7, 1}, {8, 8, 7}, {0, 0, 1}, {-9, 30, 1}};
  for (const Case& c : cases) {
    const Lines steps = Draw(&PlainFramePressed, c.width, c.height);
    // Stops the test on a mismatch, because the first step is read by index right after.
    ASSERT_EQ(steps.size(), c.steps) << c.width << "x" << c.height;
    EXPECT_EQ(steps[0], common::FormatString("Gradation 0 0 %d %d ", c.width, c.height) +
                            Grey(200) + ">" + Grey(180));
  }
  // The last step is the outer right column: x = 8 - 1 and rows 1 to 9 - 3, the same rule as in
  // the 10 x 10 frame.
  EXPECT_EQ(Draw(&PlainFramePressed, 8, 9)[6], Line(7, 1, 7, 6, 240));
}

// Calls the figures directly with sizes that the buttons do not reach: zero, negative, not a
// number and below one pixel.
TEST_F(PlainLookTest, FiguresOfEdgeSizes) {
  struct Case {
    const char* name;
    Figure figure;
    float x, y, w, h;
    Lines steps;
  };
  // Comparisons with NaN are false, so a loop or check written the wrong way round would let it
  // through; the figure has to come out empty.
  const float nan = std::nanf("");
  // Coordinates lose their fraction when recorded: Down at y 5 with height 0.5 has its apex at 5.5
  // and is drawn on row 5, and the check mark from x 1.5 starts at column 1.
  const Case cases[] = {
      {"up, height 0", &PlainArrowUp, 0, 0, 4, 0, {}},
      {"down, height -2", &PlainArrowDown, 0, 0, 4, -2, {}},
      {"up, height NaN", &PlainArrowUp, 0, 0, 4, nan, {}},
      {"left, width 0", &PlainArrowLeft, 0, 0, 0, 4, {}},
      {"right, width -1", &PlainArrowRight, 0, 0, -1, 4, {}},
      // Height 0.5: i = 0 alone.
      {"up, height 0.5", &PlainArrowUp, 0, 0, 4, 0.5f, {Line(2, 0, 2, 0, 0)}},
      {"down, height 0.5", &PlainArrowDown, 0, 5, 4, 0.5f, {Line(2, 5, 2, 5, 0)}},
      {"left, width 0.5", &PlainArrowLeft, 0, 0, 0.5f, 4, {Line(0, 2, 0, 2, 0)}},
      // Up covers rows y to y + h - 1, down y + 1 to y + h.
      {"up, height 2", &PlainArrowUp, 0, 10, 4, 2, {Line(2, 10, 2, 10, 0), Line(3, 11, 1, 11, 0)}},
      {"down, height 2",
       &PlainArrowDown,
       0,
       10,
       4,
       2,
       {Line(2, 12, 2, 12, 0), Line(3, 11, 1, 11, 0)}},
      {"right, width 2",
       &PlainArrowRight,
       10,
       0,
       2,
       4,
       {Line(12, 2, 12, 2, 0), Line(11, 3, 11, 1, 0)}},
      // Narrower than 4 pixels of the box (0.3 w < 1): the long stroke alone, from x.
      {"check, width 3",
       &PlainCheckMark,
       1.5f,
       0,
       3,
       5,
       {Line(1, 4, 1, 5, 0), Line(2, 3, 2, 4, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Figure1(c.figure, c.x, c.y, c.w, c.h), c.steps) << c.name;
}

// A figure records one step per row or column, so without a cap a size of 1e9 would record a
// billion steps.
TEST_F(PlainLookTest, FiguresStopAtTheLargestSurface) {
  const Lines up = Figure1(&PlainArrowUp, 0, 0, 10, 1e9f);
  ASSERT_EQ(up.size(), static_cast<size_t>(surfacefactory::kMaxRequestedSide));
  const int32_t last = surfacefactory::kMaxRequestedSide - 1;
  // After so few of the 1e9 rows the half-width still rounds to 0, so the last line is a single
  // pixel at the middle, x = 5.
  EXPECT_EQ(up.back(), Line(5, last, 5, last, 0));
  // The cap applies to each of the mark's two strokes, hence twice the side.
  EXPECT_EQ(Figure1(&PlainCheckMark, 0, 0, 1e9f, 10).size(),
            2 * static_cast<size_t>(surfacefactory::kMaxRequestedSide));
  // Coordinates beyond int32 are held at its ends.
  const Lines far = Figure1(&PlainArrowLeft, 3e9f, -3e9f, 1, 2);
  // Converting a float outside the int32 range is undefined in C++, so the values have to be
  // clamped first. A width of 1 leaves a single column.
  EXPECT_EQ(far, (Lines{Line(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0)}));
}

// Goes through the process interface. Without a routine the look paints a white box; setting a
// different routine marks it changed, and AddProcess clears the mark.
TEST_F(PlainLookTest, PlainLookObjectRunsItsRoutineOrAWhiteBox) {
  CGUIPlainCG look;
  IAddConstructionPartsProcess& process = look;
  EXPECT_FALSE(process.IsChanged());
  for (int32_t state = 1; state <= 3; ++state) {
    GUIBridge::ClearPartProcess(kPart, state);
    process.AddProcess(kPart, 12, 6, state);
    EXPECT_EQ(Steps(kPart, state), Lines{"Gradation 0 0 12 6 " + Grey(255) + ">" + Grey(255)});
  }
  look.SetDrawRoutine(&PlainBoxNormal);
  EXPECT_TRUE(process.IsChanged());
  GUIBridge::ClearPartProcess(kPart, 1);
  process.AddProcess(kPart, 10, 10, 1);
  EXPECT_EQ(Steps(kPart), kNormal);
  EXPECT_FALSE(process.IsChanged());
  // Setting the same routine again is no change, so the look stays unmarked.
  look.SetDrawRoutine(&PlainBoxNormal);
  EXPECT_FALSE(process.IsChanged());
  look.SetDrawRoutine(&PlainBoxPressed);
  EXPECT_TRUE(process.IsChanged());
  look.SetDrawRoutine(nullptr);
  EXPECT_EQ(look.DrawRoutine(), nullptr);
}

// A step that finds no part or state is skipped and the routine carries on with the next one. A
// bad part number reports an error each time, a bad state none.
TEST_F(PlainLookTest, StepsWithoutAContentAreSkippedOneByOne) {
  PlainFrameNormal(0, 10, 10, 1);  // each of the seven steps asks for the part
  const std::string invalid = common::FormatString(messages::parts::kInvalidPartsNumber, 0);
  // Seven copies of the message, one for each step.
  EXPECT_EQ(ErrorTexts(), Lines(7, invalid));
  PlainUpButtonNormal(kPart, 10, 10, 4);  // no such state
  EXPECT_EQ(Steps(kPart, 1), Lines{});
  // Reading the error texts also empties them, so the seven from above do not show up again here.
  EXPECT_TRUE(ErrorTexts().empty());
}

// Bad sizes are accepted while steps are recorded and fail only when the part is built.
TEST_F(PlainLookTest, SizesNoSurfaceCanHaveFailTheirCreateStep) {
  struct Case {
    int32_t width, height;
  };
  const Case cases[] = {{0, 10}, {10, -5}, {1000000, 10}, {10, 1000000}, {1000000, 1000000}};
  for (const Case& c : cases) {
    // Returns true even for these sizes, since it only records the step.
    ASSERT_TRUE(GUIBridge::AddPartCreate(kPart, c.width, c.height));
    PlainUpButtonPressed(kPart, c.width, c.height, 1);
    PlainCheckedBoxPressed(kPart, c.width, c.height, 1);
    // The bound is the Create step, two frames of seven steps each, at most one capped run for the
    // arrow and two for the check mark.
    EXPECT_LE(Steps(kPart).size(),
              1 + 14 + 3 * static_cast<size_t>(surfacefactory::kMaxRequestedSide));
    EXPECT_FALSE(GUIBridge::BuildPart(1, kPart)) << c.width << "x" << c.height;
    EXPECT_FALSE(Construction(kPart)->HasContent());
    // Only the Create step is logged; the steps after it add no messages of their own.
    EXPECT_EQ(Log(),
              Lines{common::FormatString(messages::parts::kStepCreateFailed, c.width, c.height)});
  }
}

// A button's plain state of 200 x 30 in grey c, its empty text centred at x, y.
Lines PlainButton(int32_t c, int32_t x, int32_t y, const partsengine::TextFont& font) {
  // Top and left edges are 30 lighter than the button's grey, bottom and right 100 darker, and the
  // gradient falls by 40. Here the side columns are rectangles one pixel wide, not lines.
  return {"Create 200 30",
          "Gradation 0 0 200 30 " + Grey(c) + ">" + Grey(c - 40),
          "Rect 0 0 200 2 " + Grey(c + 30),
          "Rect 0 28 200 2 " + Grey(c - 100),
          "Rect 0 2 1 27 " + Grey(c + 30),
          "Rect 1 2 1 26 " + Grey(c + 30),
          "Rect 198 2 1 26 " + Grey(c - 100),
          "Rect 199 1 1 27 " + Grey(c - 100),
          common::FormatString("DrawText %d %d '' 0 0 ", x, y) + DescribeFont(font)};
}

// The text goes to (200 - 0) / 2 = 100 and (30 - 16) / 2 = 7. Only an enabled button in its
// pressed state moves it by one, to 101, 8.
TEST_F(PlainLookTest, ButtonPlainStatesBevelInTheirColourAndShiftThePressedText) {
  const partsengine::TextFont font = partsengine::MakeTextFont(0, 16, 0, 0, 0, 0, 0, 0, 0, 0);
  struct Case {
    int32_t state, grey;
    bool enabled;
    int32_t textX, textY;
  };
  // A fresh button's three states, and a disabled one's pressed state: the empty text
  // is one 16-pixel line, centred at 100, 7.
  const Case cases[] = {{1, 200, true, 100, 7},
                        {2, 220, true, 100, 7},
                        {3, 180, true, 101, 8},
                        {3, 250, false, 100, 7}};
  for (const Case& c : cases) {
    GUIBridge::AddPartLine(c.state, kPart, 0, 0, 1, 1, 9, 9, 9);  // replaced
    BuildButtonPlainState(kPart, c.state, 200, 30, c.grey, c.grey, c.grey, nullptr, c.enabled, "",
                          font);
    EXPECT_EQ(Steps(kPart, c.state), PlainButton(c.grey, c.textX, c.textY, font)) << c.state;
    EXPECT_EQ(Construction(kPart, c.state)->GetWidth(), 200);
    EXPECT_EQ(Construction(kPart, c.state)->GetHeight(), 30);
  }
  EXPECT_TRUE(Log().empty());

  // With a look the look draws the box.
  CGUIPlainCG look;
  look.SetDrawRoutine(&PlainBoxPressed);
  BuildButtonPlainState(kPart, 3, 10, 10, 0, 0, 0, &look, true, "", font);
  // Centred in 10 x 10 and moved by one for the press: 10 / 2 + 1 = 6 and (10 - 16) / 2 + 1 = -2.
  // A text taller than the button starts above it.
  EXPECT_EQ(Steps(kPart, 3),
            Lines{"Create 10 10"} + kPressed + Lines{"DrawText 6 -2 '' 0 0 " + DescribeFont(font)});
  // Drawing through the look clears the mark that SetDrawRoutine had set.
  EXPECT_FALSE(look.IsChanged());

  // No size: the state keeps what it had.
  for (const auto& [w, h] : {std::pair{0, 30}, std::pair{200, -1}}) {
    // A side of zero or less returns before the state is cleared, so the 10 x 10 steps from above
    // are still there.
    BuildButtonPlainState(kPart, 3, w, h, 200, 200, 200, nullptr, true, "", font);
    EXPECT_EQ(Steps(kPart, 3).front(), "Create 10 10");
  }
  // A positive size that is too large is not turned away like that: the old steps are replaced,
  // the Create step fails and the state ends up without content.
  BuildButtonPlainState(kPart, 1, 1000000, 30, 200, 200, 200, nullptr, true, "", font);
  EXPECT_EQ(Log(), Lines{common::FormatString(messages::parts::kStepCreateFailed, 1000000, 30)});
  EXPECT_FALSE(Construction(kPart, 1)->HasContent());
}

// The state takes its size from the CG, 5 x 7, and not from the button. The text is centred on
// that: x = 5 / 2 = 2, and y is negative because the line is taller than the CG.
TEST_F(PlainLookTest, ButtonCGStateTakesTheCGsSize) {
  const partsengine::TextFont font;
  BuildButtonCGState(kPart, 2, "a", "", font);  // 5 x 7
  EXPECT_EQ(Steps(kPart, 2), (Lines{"CreateCG a", "DrawText 2 -4 '' 0 0 " + DescribeFont(font)}));
  EXPECT_EQ(Construction(kPart, 2)->GetWidth(), 5);
  EXPECT_EQ(Construction(kPart, 2)->GetHeight(), 7);
  BuildButtonCGState(kPart, 2, "missing", "", font);
  // The step is recorded even for a CG that does not exist; the failure shows in the log.
  EXPECT_EQ(Steps(kPart, 2).front(), "CreateCG missing");
  EXPECT_EQ(Log(), Lines{common::FormatString(messages::parts::kStepCreateCGFailed, "missing")});
}

}  // namespace
}  // namespace gui_plain_look_test
}  // namespace guilooktest
