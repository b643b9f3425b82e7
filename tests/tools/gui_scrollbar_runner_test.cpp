// Scroll bars of the GUI engine driven through zorna-tool libcall on the virtual
// clock: a held arrow steps at the press, then past 500 ms and every 80 ms more, one
// message 19 per change; the bar follows a drag and centres on a press held on the
// background; a script's change posts nothing; and the frames show the bar and the
// horizontal thumb where the layout puts them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/gui_engine_library.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/gui_runner_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"

namespace gui_scrollbar_runner_test {
namespace {

using guirunner::Frame;
using tooltest::Outcome;

// Type, GUI number and first int of a queued message.
struct ScrollbarMessage {
  int32_t type = 0, number = 0, value = 0;
  bool operator==(const ScrollbarMessage&) const = default;
};
void PrintTo(const ScrollbarMessage& m, std::ostream* os) {
  *os << m.type << "@" << m.number << ":" << m.value;
}

class GUIScrollbarRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Bars", 300, 280);
  }

  // Lines that read `count` messages (past the end they answer 0), then release them.
  static std::string ReadMessages(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      const std::string at = std::to_string(i);
      lines += "GUIEngine.GetMessageType " + at + "\nGUIEngine.GetMessageGUINumber " + at +
               "\nGUIEngine.GetMessageVariableInt " + at + " 0\n";
    }
    return lines + "GUIEngine.ReleaseMessage\n";
  }
  // The answers of one function, in order.
  static std::vector<int32_t> Answers(const std::string& out, const std::string& function) {
    std::vector<int32_t> answers;
    std::istringstream in(out);
    const std::string head = "GUIEngine." + function + " -> ";
    for (std::string line; std::getline(in, line);)
      if (line.rfind(head, 0) == 0) answers.push_back(std::stoi(line.substr(head.size())));
    return answers;
  }
  // The messages of type `type` that ReadMessages printed.
  static std::vector<ScrollbarMessage> MessagesOf(const std::string& out, int32_t type) {
    const std::vector<int32_t> types = Answers(out, "GetMessageType");
    const std::vector<int32_t> numbers = Answers(out, "GetMessageGUINumber");
    const std::vector<int32_t> values = Answers(out, "GetMessageVariableInt");
    std::vector<ScrollbarMessage> kept;
    for (size_t i = 0; i < types.size() && i < numbers.size() && i < values.size(); ++i)
      if (types[i] == type) kept.push_back({types[i], numbers[i], values[i]});
    return kept;
  }
};

// The vertical bar at (20, 10): arrows 10..33 and 242..265, the track 34..241.
const char* const kVerticalBar =
    "PartsEngine.Init\n"
    "PartsEngine.BeginInput\n"
    "GUIEngine.SetVScrollbarPos 1 20 10\n"
    "GUIEngine.Join 1\n"
    "GUIEngine.UpdateView 20\n"
    "PartsEngine.Update 20 0 1\n"
    "mouse 290 270\n"
    "PartsEngine.UpdateGUIController 20\n";

// The first row from `from` on where column x is light: the plain bar's top bevel
// (the background is a flat grey 200 and the bar's gradient darker still).
int32_t LightRow(const testsupport::Picture& frame, int32_t x, int32_t from, int32_t to) {
  for (int32_t y = from; y < to; ++y)
    if (frame.Channel(x, y, 1) >= 225) return y;
  return -1;
}

// The rows from `from` on where column x is dark: the plain bar's bottom bevel.
std::vector<int32_t> DarkRows(const testsupport::Picture& frame, int32_t x, int32_t from,
                              int32_t to) {
  std::vector<int32_t> rows;
  for (int32_t y = from; y < to; ++y)
    if (frame.Channel(x, y, 1) <= 110) rows.push_back(y);
  return rows;
}

TEST_F(GUIScrollbarRunnerTest, HeldDownArrowStepsAtThePressThenPast500AndEvery80) {
  // Range 3: three steps reach the end, after which the held arrow changes nothing.
  constexpr int32_t kMs = 20;
  constexpr int kFrames = 50;
  std::string script = std::string(kVerticalBar) +
                       "GUIEngine.SetVScrollbarTotalSize 1 4\n"
                       "GUIEngine.UpdateView 20\n"
                       "PartsEngine.Update 20 0 1\n"
                       "shot before.png\n"
                       "mouse 30 250\n"
                       "PartsEngine.UpdateGUIController 20\n"
                       "GUIEngine.ReleaseMessage\n"
                       "press left\n";
  for (int i = 0; i <= kFrames; ++i)
    script += (i == 0 ? std::string("PartsEngine.UpdateGUIController 0\nGUIEngine.UpdateView 0\n")
                      : Frame(kMs)) +
              "GUIEngine.GetVScrollbarScrollPos 1\n";
  script += "shot after.png\n" + ReadMessages(10 * (kFrames + 1)) + "release left\n";
  const Outcome o = Run(script);
  ASSERT_EQ(o.rc, 0) << o.err << o.out;

  // When the position changed: at the press, on the first frame past 500 ms, then on
  // each first frame past 80 ms more, until the end.
  const std::vector<int32_t> positions = Answers(o.out, "GetVScrollbarScrollPos");
  ASSERT_EQ(positions.size(), static_cast<size_t>(kFrames + 1));
  std::vector<int32_t> changedAt;
  for (int i = 0; i <= kFrames; ++i)
    if (positions[i] != (i == 0 ? 0 : positions[i - 1])) changedAt.push_back(i * kMs);
  EXPECT_EQ(changedAt, (std::vector<int32_t>{0, 520, 620}));
  EXPECT_EQ(positions.back(), 3);
  // One message 19 per change, for the bar, never for its children.
  EXPECT_EQ(MessagesOf(o.out, 19),
            (std::vector<ScrollbarMessage>{{19, 1, 1}, {19, 1, 2}, {19, 1, 3}}));
  // The key repeats go on at the end, the bar's only: its arrow's number is private.
  const std::vector<ScrollbarMessage> repeats = MessagesOf(o.out, 9);
  EXPECT_EQ(std::count(repeats.begin(), repeats.end(), ScrollbarMessage{9, 1, 1}), 6);
  EXPECT_EQ(repeats.size(), 6u);

  // The bar, 208 / 4 = 52 long, went from the top of the track (34) to its end.
  EXPECT_EQ(LightRow(Shot("before.png"), 32, 34, 242), 34);
  EXPECT_EQ(LightRow(Shot("after.png"), 32, 34, 242), 242 - 52);
}

TEST_F(GUIScrollbarRunnerTest, BarFollowsADragAndCentresOnAHeldBackground) {
  const Outcome o =
      Run(std::string(kVerticalBar) + "shot start.png\n" +
          "# grab the bar 6 below its top and drag it to the middle\n"
          "mouse 30 40\n" +
          Frame(20) + Frame(20) + "press left\n" + Frame(20) + "mouse 30 136\n" + Frame(20) +
          Frame(20) +
          "GUIEngine.GetVScrollbarScrollPos 1\n"
          "release left\n" +
          Frame(20) + "shot dragged.png\n" + ReadMessages(100) +
          "# hold the left button on the background at 200\n"
          "mouse 30 200\n" +
          Frame(20) + "press left\n" + Frame(20) + Frame(20) + Frame(20) +
          "shot held.png\n"
          "GUIEngine.GetVScrollbarScrollPos 1\n"
          "release left\n" +
          Frame(20) + ReadMessages(100) +
          "# the script's own change\n"
          "GUIEngine.SetVScrollbarScrollPos 1 10\n" +
          Frame(20) + Frame(20) + "GUIEngine.GetVScrollbarScrollPos 1\n" + ReadMessages(100));
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  // (136 - 24 - 10 - 6) / 192 = 0.5: 49 of 99, the bar's top at 34 + 96. The held
  // background: (200 - 8 - 24 - 10) / 192, the bar's centre on the cursor.
  EXPECT_EQ(Answers(o.out, "GetVScrollbarScrollPos"), (std::vector<int32_t>{49, 81, 10}));
  EXPECT_EQ(MessagesOf(o.out, 19), (std::vector<ScrollbarMessage>{{19, 1, 49}, {19, 1, 81}}));
  // The defaults: a track of 208 and a bar of 16 at its top, 24 below the control's.
  EXPECT_EQ(LightRow(Shot("start.png"), 32, 34, 242), 34);
  EXPECT_EQ(DarkRows(Shot("start.png"), 32, 34, 242), (std::vector<int32_t>{48, 49}));
  EXPECT_EQ(LightRow(Shot("dragged.png"), 32, 34, 242), 130);
  EXPECT_EQ(LightRow(Shot("held.png"), 32, 34, 242), 192);
}

TEST_F(GUIScrollbarRunnerTest, HorizontalThumbOfAFifthAtHalfway) {
  const Outcome o =
      Run("PartsEngine.Init\n"
          "GUIEngine.SetHScrollbarPos 1 10 20\n"
          "GUIEngine.SetHScrollbarViewSize 1 20\n"
          "GUIEngine.SetHScrollbarScrollPos 1 40\n"
          "GUIEngine.Join 1\n"
          "GUIEngine.UpdateView 20\n"
          "PartsEngine.Update 20 0 1\n"
          "shot thumb.png\n"
          "GUIEngine.GetHScrollbarScrollPos 1\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetHScrollbarScrollPos -> 40\n"), std::string::npos) << o.out;
  // Thumb 41 wide at x + 24 + trunc(167 x 0.5): light left edge at 117, dark right
  // edge at 157, the same flat grey track either side.
  const testsupport::Picture frame = Shot("thumb.png");
  const int32_t row = 20 + 12;
  std::vector<int32_t> light, dark;
  for (int32_t x = 34; x < 242; ++x) {
    const int g = frame.Channel(x, row, 1);
    if (g >= 225) light.push_back(x);
    if (g <= 110) dark.push_back(x);
  }
  EXPECT_EQ(light, (std::vector<int32_t>{117, 118}));
  EXPECT_EQ(dark, (std::vector<int32_t>{156, 157}));
  EXPECT_EQ(frame.Channel(100, row, 1), frame.Channel(200, row, 1));
  EXPECT_NEAR(frame.Channel(100, row, 1), 200, 4);
}

}  // namespace
}  // namespace gui_scrollbar_runner_test
