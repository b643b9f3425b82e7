// List boxes and combo boxes of the GUI engine driven through zorna-tool libcall with
// the mouse and wheel of the virtual input: which lines a list shows, what a click on
// a line selects and posts, the wheel's line a notch, and the frames of a combo box's
// face and arrow and of a list's selection highlight.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/gui_engine_library.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"

namespace gui_listbox_runner_test {
namespace {

using tooltest::Outcome;

// One queued message: the posting GUI number, its type and int variables.
struct ListboxMessage {
  int32_t number = 0;
  int32_t type = 0;
  std::vector<int32_t> ints;
  bool operator==(const ListboxMessage&) const = default;
};
void PrintTo(const ListboxMessage& m, std::ostream* os) {
  *os << m.number << " " << m.type << ":";
  for (int32_t value : m.ints) *os << " " << value;
}

class GUIListRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Lists", 240, 200);
  }

  // A press and release of the left button at (x, y), each seen by one input update.
  static std::string Click(int32_t x, int32_t y) {
    return "mouse " + std::to_string(x) + " " + std::to_string(y) +
           "\nPartsEngine.UpdateGUIController 16\npress left\n"
           "PartsEngine.UpdateGUIController 16\nrelease left\n"
           "PartsEngine.UpdateGUIController 16\n";
  }
  // Lines that read every queued message (up to `count`) and then release them.
  static std::string ReadMessages(int count = 40) {
    std::string lines = "GUIEngine.GetMessageCount\n";
    for (int i = 0; i < count; ++i) {
      const std::string at = std::to_string(i);
      lines += "GUIEngine.GetMessageGUINumber " + at + "\nGUIEngine.GetMessageType " + at +
               "\nGUIEngine.GetMessageVariableCount " + at + "\n";
      for (int j = 0; j < 2; ++j)
        lines += "GUIEngine.GetMessageVariableInt " + at + " " + std::to_string(j) + "\n";
    }
    return lines + "GUIEngine.ReleaseMessage\n";
  }
  // The messages of each ReadMessages block, in order; only those of the control
  // `number` (not its inner controls') with a type in `wanted`.
  static std::vector<std::vector<ListboxMessage>> Messages(const std::string& out, int32_t number,
                                                           std::initializer_list<int32_t> wanted) {
    std::vector<std::vector<ListboxMessage>> blocks;
    std::vector<int32_t> answers;
    std::istringstream in(out);
    auto flush = [&] {
      if (answers.empty()) return;
      std::vector<ListboxMessage> messages;
      for (int32_t i = 0; i < answers[0] && 1 + 5 * i + 4 < static_cast<int32_t>(answers.size());
           ++i) {
        const int32_t* a = &answers[static_cast<size_t>(1 + 5 * i)];
        ListboxMessage m{a[0], a[1], {}};
        for (int32_t j = 0; j < std::min(a[2], 2); ++j) m.ints.push_back(a[3 + j]);
        for (int32_t type : wanted)
          if (m.number == number && m.type == type) messages.push_back(m);
      }
      blocks.push_back(messages);
      answers.clear();
    };
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("GUIEngine.ReleaseMessage", 0) == 0) flush();
      if (line.rfind("GUIEngine.GetMessage", 0) != 0) continue;
      answers.push_back(std::stoi(line.substr(line.find("-> ") + 3)));
    }
    return blocks;
  }
};

// A list of 20 items "item 0" ... at (10, 10), `height` high.
std::string ListScript(int32_t height) {
  std::string script =
      "PartsEngine.Init\n"
      "PartsEngine.BeginInput\n"
      "GUIEngine.SetListBoxPos 1 10 10\n"
      "GUIEngine.SetListBoxHeight 1 " +
      std::to_string(height) + "\n";
  for (int i = 0; i < 20; ++i)
    script += "GUIEngine.AddListBoxItem 1 \"item " + std::to_string(i) + "\"\n";
  return script +
         "GUIEngine.Join 1\n"
         "GUIEngine.UpdateView 16\n"
         "PartsEngine.Update 16 0 1\n"
         "mouse 230 190\n"
         "PartsEngine.UpdateGUIController 16\n"
         "GUIEngine.ReleaseMessage\n";
}

// Line i of the list at (10, 10) has its middle at y = 10 + 16 i + 8.
int32_t LineY(int32_t line) {
  return 10 + 16 * line + 8;
}

TEST_F(GUIListRunnerTest, NineLinesOfAListOf150AndTheWheelsLine) {
  const Outcome o = Run(ListScript(150) + Click(50, LineY(8)) + ReadMessages() +
                        "# under the ninth line, still on the background\n" +
                        Click(50, 10 + 150 - 4) + ReadMessages() +
                        "# one notch towards the player over the list, counts cleared by\n"
                        "# the script before the views update\n"
                        "mouse 50 " +
                        std::to_string(LineY(0)) +
                        "\nPartsEngine.UpdateGUIController 16\n"
                        "GUIEngine.UpdateView 16\nGUIEngine.ReleaseMessage\n"
                        "wheel -1\nPartsEngine.UpdateGUIController 16\n"
                        "UmboInputEngine.MouseWheel_ClearCount\nGUIEngine.UpdateView 16\n" +
                        ReadMessages() + Click(50, LineY(3)) + ReadMessages());
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const auto blocks = Messages(o.out, 1, {4, 5, 21});
  ASSERT_EQ(blocks.size(), 4u) << o.out;
  EXPECT_EQ(blocks[0], (std::vector<ListboxMessage>{{1, 21, {8}}, {1, 5, {50, LineY(8)}}}));
  EXPECT_EQ(blocks[1], (std::vector<ListboxMessage>{{1, 5, {50, 156}}}));
  EXPECT_EQ(blocks[2], (std::vector<ListboxMessage>{{1, 4, {0, 1}}}));
  // Scrolled by 1, the fourth line holds item 4.
  EXPECT_EQ(blocks[3], (std::vector<ListboxMessage>{{1, 21, {4}}, {1, 5, {50, LineY(3)}}}));
}

TEST_F(GUIListRunnerTest, SelectingPastTheLastLineShowsTheLastPage) {
  const Outcome o = Run(ListScript(160) +
                        "GUIEngine.SetListBoxSelectIndex 1 15\n"
                        "GUIEngine.UpdateView 16\nPartsEngine.Update 16 0 1\nshot fifteen.png\n"
                        "GUIEngine.SetListBoxSelectIndex 1 10\n"
                        "GUIEngine.UpdateView 16\nPartsEngine.Update 16 0 1\nshot ten.png\n"
                        "GUIEngine.ReleaseMessage\n" +
                        Click(50, LineY(9)) + ReadMessages());
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  // Item 10 heads the last page either way: its last line holds item 19.
  const auto blocks = Messages(o.out, 1, {5, 21});
  ASSERT_EQ(blocks.size(), 1u) << o.out;
  EXPECT_EQ(blocks[0], (std::vector<ListboxMessage>{{1, 21, {19}}, {1, 5, {50, LineY(9)}}}));

  // The selection highlight (white tinted 255, 100, 100) on line 5, then on line 0,
  // right of the text; the other lines stay white.
  const testsupport::Picture fifteen = Shot("fifteen.png");
  const testsupport::Picture ten = Shot("ten.png");
  const struct {
    const testsupport::Picture* frame;
    int32_t line;
    bool marked;
  } kSamples[] = {{&fifteen, 5, true}, {&fifteen, 0, false}, {&ten, 0, true}, {&ten, 5, false}};
  for (const auto& s : kSamples) {
    SCOPED_TRACE(testing::Message() << "line " << s.line);
    const int32_t y = LineY(s.line);
    // The tint multiplies by c / 256: white reads 254.
    EXPECT_NEAR(s.frame->Channel(180, y, 2), 255, 1);  // red
    EXPECT_NEAR(s.frame->Channel(180, y, 1), s.marked ? 100 : 255, 1);
    EXPECT_NEAR(s.frame->Channel(180, y, 0), s.marked ? 100 : 255, 1);
  }
}

TEST_F(GUIListRunnerTest, AComboBoxIsAFaceAndAnArrowWhoseClickIsTheComboBoxs) {
  const Outcome o =
      Run("PartsEngine.Init\n"
          "PartsEngine.BeginInput\n"
          "GUIEngine.SetComboBoxPos 5 10 10\n"
          "GUIEngine.SetDelegateIndex 5 2\n"
          "GUIEngine.Join 5\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot combo.png\n"
          "mouse 230 190\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.ReleaseMessage\n" +
          Click(202, 18) + ReadMessages());
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  // The combo box's click; its arrow's private number posts nothing.
  const auto arrow = Messages(o.out, 3, {5});
  const auto combo = Messages(o.out, 5, {5});
  ASSERT_EQ(arrow.size(), 1u) << o.out;
  ASSERT_EQ(combo.size(), 1u) << o.out;
  EXPECT_EQ(arrow[0], std::vector<ListboxMessage>{});
  EXPECT_EQ(combo[0], (std::vector<ListboxMessage>{{5, 5, {202, 18}}}));

  // 200 x 16: a white face 184 wide, then the 16 x 16 grey arrow button with a black
  // arrow; nothing beyond.
  const testsupport::Picture frame = Shot("combo.png");
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(frame.Channel(100, 18, c), 255, 1) << c;
    EXPECT_NEAR(frame.Channel(193, 18, c), 255, 1) << c;
    EXPECT_EQ(frame.Channel(100, 27, c), frame.Channel(230, 190, c)) << c;
    EXPECT_EQ(frame.Channel(211, 18, c), frame.Channel(230, 190, c)) << c;
  }
  int32_t dark = 0, grey = 0;
  for (int32_t y = 10; y < 26; ++y) {
    for (int32_t x = 194; x < 210; ++x) {
      const int g = frame.Channel(x, y, 1);
      dark += g < 60 ? 1 : 0;
      grey += g > 100 && g < 250 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 4) << "the arrow";
  EXPECT_GT(grey, 100) << "the button";
}

}  // namespace
}  // namespace gui_listbox_runner_test
