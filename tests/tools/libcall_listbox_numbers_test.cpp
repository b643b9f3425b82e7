// The sample's list box driven through zorna-tool libcall as a player drives it: the
// End button is GUI number 7, the list box number 4, and every click on the list's
// arrows, bar and lines posts under number 4 only, never under a number of the
// script's GUI space that the list's inner parts use among themselves (its arrows
// were 1 and 2, line n was n + 3, so the third line reached the End button's 7).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"

namespace libcall_listbox_numbers_test {
namespace {

using tooltest::Outcome;

constexpr int32_t kEnd = 7, kList = 4;
constexpr int kRead = 40;  // messages read after each click, more than one click posts

class ListBoxNumbersTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Numbers", 640, 480);
  }
};

// The sample's set-up: the End button, then the list of six fruits.
std::string SetUpLines() {
  std::string lines =
      "PartsEngine.Init\n"
      "PartsEngine.BeginInput\n"
      "GUIEngine.SetButtonPos 7 568 8\n"
      "GUIEngine.SetButtonWidth 7 64\n"
      "GUIEngine.SetButtonHeight 7 24\n"
      "GUIEngine.SetButtonText 7 \"End\"\n"
      "GUIEngine.Join 7\n"
      "GUIEngine.SetListBoxPos 4 488 292\n"
      "GUIEngine.SetListBoxWidth 4 104\n"
      "GUIEngine.SetListBoxHeight 4 68\n";
  for (const char* item : {"りんご", "みかん", "ぶどう", "もも", "メロン", "いちご"})
    lines += std::string("GUIEngine.AddListBoxItem 4 \"") + item + "\"\n";
  return lines + "GUIEngine.Join 4\nGUIEngine.UpdateView 16\n";
}

// A frame of the game: its input layers, then its views.
const char kUpdate[] = "PartsEngine.UpdateGUIController 16\nGUIEngine.UpdateView 16\n";

// One click as the script makes it, then every message read and released.
std::string ClickLines(int32_t x, int32_t y) {
  std::string lines = "mouse " + std::to_string(x) + " " + std::to_string(y) + "\n" + kUpdate +
                      "GUIEngine.ReleaseMessage\npress left\n" + kUpdate + "release left\n" +
                      kUpdate + "GUIEngine.GetMessageCount\n";
  for (int i = 0; i < kRead; ++i) {
    lines += "GUIEngine.GetMessageType " + std::to_string(i) + "\n";
    lines += "GUIEngine.GetMessageGUINumber " + std::to_string(i) + "\n";
  }
  return lines + "GUIEngine.ReleaseMessage\n";
}

// Each click's messages as (type, number) pairs, in order.
std::vector<std::vector<std::pair<int32_t, int32_t>>> Clicks(const std::string& out) {
  std::vector<std::vector<std::pair<int32_t, int32_t>>> clicks;
  std::vector<int32_t> answers;
  int32_t count = -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t arrow = line.find("-> ");
    if (arrow == std::string::npos) continue;
    const int32_t value = std::atoi(line.c_str() + arrow + 3);
    if (line.rfind("GUIEngine.GetMessageCount", 0) == 0) {
      count = value;
      answers.clear();
    } else if (line.rfind("GUIEngine.GetMessage", 0) == 0) {
      answers.push_back(value);
      if (answers.size() == 2 * kRead) {
        clicks.emplace_back();
        for (int32_t i = 0; i < count && i < kRead; ++i)
          clicks.back().emplace_back(answers[2 * i], answers[2 * i + 1]);
      }
    }
  }
  return clicks;
}

std::string Shown(const std::vector<std::pair<int32_t, int32_t>>& messages) {
  std::string line;
  for (const auto& [type, number] : messages)
    line += std::to_string(number) + ":" + std::to_string(type) + " ";
  return line;
}

TEST_F(ListBoxNumbersTest, ArrowsBarAndEveryLinePostUnderTheListOnly) {
  // The bar is the list's right 16 pixels: its up arrow 292..307, down arrow 344..359,
  // the bar itself on the track between. Four lines of 16 show from y 292.
  const struct {
    const char* what;
    int32_t x, y;
  } kClicks[] = {
      {"down arrow", 584, 352}, {"down arrow", 584, 352}, {"up arrow", 584, 300},
      {"bar", 584, 318},        {"line 0", 520, 300},     {"line 1", 520, 316},
      {"line 2", 520, 332},     {"line 3", 520, 348},     {"up arrow", 584, 300},
      {"down arrow", 584, 352}, {"down arrow", 584, 352}, {"melon, the third line", 520, 332},
  };
  std::string script = SetUpLines();
  for (const auto& click : kClicks) script += ClickLines(click.x, click.y);
  script += "GUIEngine.GetListBoxSelectIndex 4\nGUIEngine.GetListBoxItem 4 4 $item\n";
  const Outcome o = Run(script);
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const auto clicks = Clicks(o.out);
  ASSERT_EQ(clicks.size(), std::size(kClicks)) << o.out;
  for (size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(kClicks[i].what);
    const auto& messages = clicks[i];
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::pair{5, kList}), messages.end())
        << "the list box's click: " << Shown(messages);
    for (const auto& [type, number] : messages)
      EXPECT_EQ(number, kList) << "type " << type << " in " << Shown(messages);
  }
  // The last click selected メロン and posted its index; the game runs on.
  EXPECT_NE(std::find(clicks.back().begin(), clicks.back().end(), std::pair{21, kList}),
            clicks.back().end());
  EXPECT_NE(o.out.find("GUIEngine.GetListBoxSelectIndex -> 4\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetListBoxItem -> void $item=\"メロン\""), std::string::npos);
  for (const auto& messages : clicks)
    EXPECT_EQ(std::find(messages.begin(), messages.end(), std::pair{5, kEnd}), messages.end());
}

}  // namespace
}  // namespace libcall_listbox_numbers_test
