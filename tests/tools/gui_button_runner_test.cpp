// Buttons and labels of the GUI engine driven through zorna-tool libcall with the
// mouse of the virtual input: the messages of cursor, click and drag, and the frames
// of a button in its four looks and of a label with and without clipping, sampled
// where the plain look's formulas put their colours.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"

namespace gui_button_runner_test {
namespace {

using tooltest::Outcome;

// One queued message: its type and int variables.
struct Message {
  int32_t type = 0;
  std::vector<int32_t> ints;
  bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* os) {
  *os << m.type << ":";
  for (int32_t value : m.ints) *os << " " << value;
}

class GUIButtonRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Buttons", 200, 160);
  }

  // Lines that read the first `count` messages: type, variable count, then each of
  // up to three variables.
  static std::string ReadMessages(int count) {
    std::string lines = "GUIEngine.GetMessageCount\n";
    for (int i = 0; i < count; ++i) {
      lines += "GUIEngine.GetMessageType " + std::to_string(i) + "\n";
      lines += "GUIEngine.GetMessageVariableCount " + std::to_string(i) + "\n";
      for (int j = 0; j < 3; ++j)
        lines +=
            "GUIEngine.GetMessageVariableInt " + std::to_string(i) + " " + std::to_string(j) + "\n";
    }
    return lines;
  }
  // The messages those lines printed, from the answers in order.
  static std::vector<Message> Messages(const std::string& out) {
    std::vector<int32_t> answers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("GUIEngine.GetMessage", 0) != 0) continue;
      answers.push_back(std::stoi(line.substr(line.find("-> ") + 3)));
    }
    std::vector<Message> messages;
    if (answers.empty()) return messages;
    const int32_t count = answers[0];
    for (int32_t i = 0; i < count && 1 + 5 * i + 4 < static_cast<int32_t>(answers.size()); ++i) {
      const int32_t* a = &answers[static_cast<size_t>(1 + 5 * i)];
      Message m{a[0], {}};
      for (int32_t j = 0; j < std::min(a[1], 3); ++j) m.ints.push_back(a[2 + j]);
      messages.push_back(m);
    }
    return messages;
  }
  // The types of `messages` that are among `wanted`, in order.
  static std::vector<Message> Only(const std::vector<Message>& messages,
                                   std::initializer_list<int32_t> wanted) {
    std::vector<Message> kept;
    for (const Message& m : messages)
      if (std::find(wanted.begin(), wanted.end(), m.type) != wanted.end()) kept.push_back(m);
    return kept;
  }
};

// A 60 x 30 button at (20, 20); the cursor presses on it, leaves and comes back to
// release in one update.
std::string ClickScript(bool enabled) {
  return std::string(
             "PartsEngine.Init\n"
             "PartsEngine.BeginInput\n"
             "GUIEngine.SetButtonPos 1 20 20\n"
             "GUIEngine.SetButtonWidth 1 60\n"
             "GUIEngine.SetButtonEnable 1 ") +
         (enabled ? "1" : "0") +
         "\n"
         "GUIEngine.Join 1\n"
         "GUIEngine.UpdateView 16\n"
         "PartsEngine.Update 16 0 1\n"
         "mouse 150 150\n"
         "PartsEngine.UpdateGUIController 16\n"
         "mouse 30 30\n"
         "press left\n"
         "PartsEngine.UpdateGUIController 16\n"
         "mouse 150 150\n"
         "PartsEngine.UpdateGUIController 16\n"
         "GUIEngine.ReleaseMessage\n"
         "mouse 32 33\n"
         "release left\n"
         "PartsEngine.UpdateGUIController 16\n";
}

TEST_F(GUIButtonRunnerTest, CursorInMoveAndClickInOneUpdate) {
  const Outcome o = Run(ClickScript(true) + ReadMessages(8));
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const std::vector<Message> all = Messages(o.out);
  EXPECT_EQ(Only(all, {1, 2, 3, 4, 5}),
            (std::vector<Message>{{1, {32, 33}}, {2, {32, 33}}, {5, {32, 33}}}))
      << o.out;
}

TEST_F(GUIButtonRunnerTest, DisabledButtonPostsNoClick) {
  const Outcome o = Run(ClickScript(false) + ReadMessages(8));
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const std::vector<Message> all = Messages(o.out);
  EXPECT_EQ(Only(all, {1, 2, 3, 4, 5}), (std::vector<Message>{{1, {32, 33}}, {2, {32, 33}}}))
      << o.out;
}

TEST_F(GUIButtonRunnerTest, DraggingWritesThePositionBack) {
  const Outcome o =
      Run("PartsEngine.Init\n"
          "PartsEngine.BeginInput\n"
          "GUIEngine.SetButtonPos 1 20 20\n"
          "GUIEngine.SetButtonDrag 1 1\n"
          "GUIEngine.Join 1\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "mouse 30 30\n"
          "PartsEngine.UpdateGUIController 16\n"
          "# the layer measures moves from here on\n"
          "PartsEngine.UpdateGUIController 16\n"
          "press left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.ReleaseMessage\n"
          "mouse 40 35\n"
          "PartsEngine.UpdateGUIController 16\n" +
          ReadMessages(6) +
          "GUIEngine.GetButtonX 1\n"
          "GUIEngine.GetButtonY 1\n"
          "release left\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  EXPECT_EQ(Only(Messages(o.out), {11, 12}), (std::vector<Message>{{11, {}}, {12, {40, 35}}}))
      << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetButtonX -> 30\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetButtonY -> 25\n"), std::string::npos) << o.out;
}

// Where the black text lies inside a 60 x 30 plain button in grey g at (x, y), from its
// corner (left, top, right, bottom): the pixels darker than half their row's gradient,
// that is covered more than half, whatever the grey behind.
std::vector<int32_t> TextBox(const testsupport::Picture& frame, int32_t x, int32_t y, int32_t g) {
  std::vector<int32_t> box = {1000, 1000, -1, -1};
  for (int32_t row = 3; row < 27; ++row) {
    const int32_t behind = std::min(g - 40 * row / 30, 255);
    for (int32_t column = 3; column < 57; ++column) {
      if (2 * frame.Channel(x + column, y + row, 1) >= behind) continue;
      box = {std::min(box[0], column), std::min(box[1], row), std::max(box[2], column),
             std::max(box[3], row)};
    }
  }
  return box;
}

// The right-most column of a light pixel in rows y .. y + 29; -1 without one.
int32_t LightRight(const testsupport::Picture& frame, int32_t y) {
  int32_t right = -1;
  for (int32_t py = y; py < y + 30; ++py)
    for (int32_t px = 0; px < frame.width; ++px)
      if (frame.Channel(px, py, 1) > 128) right = std::max(right, px);
  return right;
}

TEST_F(GUIButtonRunnerTest, FramesOfTheFourLooksAndOfClippedText) {
  const Outcome o =
      Run("PartsEngine.Init\n"
          "PartsEngine.BeginInput\n"
          "# normal at (10, 10), the one the cursor visits at (80, 10), disabled at (10, 50)\n"
          "GUIEngine.SetButtonPos 1 10 10\n"
          "GUIEngine.SetButtonPos 2 80 10\n"
          "GUIEngine.SetButtonPos 3 10 50\n"
          "GUIEngine.SetButtonEnable 3 0\n"
          "GUIEngine.SetButtonWidth 1 60\nGUIEngine.SetButtonWidth 2 60\nGUIEngine.SetButtonWidth "
          "3 60\n"
          "# labels: the same text whole at (10, 95), cut to 20 x 30 at (10, 125)\n"
          "GUIEngine.SetLabelPos 4 10 95\n"
          "GUIEngine.SetLabelPos 5 10 125\n"
          "GUIEngine.SetLabelClip 5 1\n"
          "GUIEngine.SetLabelWidth 5 20\n"
          "GUIEngine.SetLabelText 4 \"WWWWWWWW\"\n"
          "GUIEngine.SetLabelText 5 \"WWWWWWWW\"\n"
          "GUIEngine.SetButtonText 1 \"Ab\"\n"
          "GUIEngine.SetButtonText 2 \"Ab\"\n"
          "GUIEngine.SetButtonText 3 \"Ab\"\n"
          "GUIEngine.Join 1\nGUIEngine.Join 2\nGUIEngine.Join 3\nGUIEngine.Join 4\n"
          "GUIEngine.Join 5\n"
          "GUIEngine.UpdateView 16\n"
          "mouse 190 150\n"
          "PartsEngine.UpdateGUIController 16\n"
          "mouse 100 25\n"
          "PartsEngine.UpdateGUIController 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot over.png\n"
          "press left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot pressed.png\n"
          "release left\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  testsupport::Picture over, pressed;
  ASSERT_TRUE(testsupport::ReadPng(out_.path() / "over.png", over));
  ASSERT_TRUE(testsupport::ReadPng(out_.path() / "pressed.png", pressed));

  // A 60 x 30 plain state in grey g: rows from g towards g - 40 (row i: g - 40 i / 30),
  // two light rows (g + 30) on top, two dark ones (g - 100) at the bottom, light left
  // and dark right columns; the fills clamp to 0..255.
  const struct {
    const char* name;
    const testsupport::Picture* frame;
    int32_t x, y, grey;
  } kLooks[] = {
      {"normal", &over, 10, 10, 200},
      {"cursor over", &over, 80, 10, 220},
      {"pressed", &pressed, 80, 10, 180},
      {"disabled", &over, 10, 50, 250},
  };
  for (const auto& l : kLooks) {
    SCOPED_TRACE(l.name);
    const int32_t g = l.grey;
    const struct {
      int32_t dx, dy, value;
    } kSamples[] = {
        {10, 0, std::min(g + 30, 255)},
        {10, 1, std::min(g + 30, 255)},
        {52, 5, g - 40 * 5 / 30},
        {52, 20, g - 40 * 20 / 30},
        {0, 10, std::min(g + 30, 255)},
        {59, 10, g - 100},
        {10, 28, g - 100},
        {10, 29, g - 100},
    };
    for (const auto& s : kSamples) {
      SCOPED_TRACE(testing::Message() << "(" << s.dx << "," << s.dy << ")");
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(l.frame->Channel(l.x + s.dx, l.y + s.dy, c), s.value, 1);
    }
  }
  // The black text: the pressed look draws it one pixel right and down.
  const std::vector<int32_t> hovered = TextBox(over, 80, 10, 220);
  ASSERT_GT(hovered[2], hovered[0]);
  EXPECT_EQ(TextBox(pressed, 80, 10, 180),
            (std::vector<int32_t>{hovered[0] + 1, hovered[1] + 1, hovered[2] + 1, hovered[3] + 1}));
  EXPECT_EQ(TextBox(over, 10, 10, 200), hovered);
  EXPECT_EQ(TextBox(over, 10, 50, 250), hovered);  // the disabled look never moves it

  // White 16-point text: the whole line is wider than 20, the clipped one is not.
  EXPECT_GT(LightRight(over, 95), 10 + 40);
  const int32_t clipped = LightRight(over, 125);
  EXPECT_GE(clipped, 10);
  EXPECT_LT(clipped, 10 + 20);
}

}  // namespace
}  // namespace gui_button_runner_test
