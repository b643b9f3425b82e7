// The GUI multi-line text box driven through zorna-tool libcall as a player uses it:
// clicks place the caret and drags select by character, typed text and the clipboard
// come through the window, keys through the virtual keyboard; the frames show the
// caret's blink and a box whose font size or line height of 0 lays out no text.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

namespace gui_multitextbox_runner_test {
namespace {

using guirunner::Click;
using guirunner::Frame;
using guirunner::IsGrey;
using guirunner::Press;
using guirunner::With;
using tooltest::Outcome;

class GUIMultiTextBoxRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Lines", 240, 170);
  }
};

// Box 2 at (10, 10), 200 x 100 (its text area 13..191 x 13..97), clicked into.
const std::string kFocusedBox =
    "PartsEngine.Init\n"
    "PartsEngine.BeginInput\n"
    "GUIEngine.SetMultiTextBoxPos 2 10 10\n"
    "GUIEngine.SetMultiTextBoxHeight 2 100\n"
    "GUIEngine.Join 2\n" +
    Frame(0) + Click(100, 40);

// Control bytes print as \xNN.
std::string Printed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\x0A";
    else if (c == '\r')
      out += "\\x0D";
    else
      out += c;
  }
  return out;
}
std::string Got(const std::string& text) {
  return "GUIEngine.GetMultiTextBoxText -> void $t=\"" + Printed(text) + "\"\n";
}
const char* const kGet = "GUIEngine.GetMultiTextBoxText 2 $t\n";

// Pixels of the text area (left of the bars) darker than the selection grey.
int DarkPixels(const testsupport::Picture& p) {
  int dark = 0;
  for (int32_t y = 13; y < 97; ++y)
    for (int32_t x = 14; x < 191; ++x) dark += p.Channel(x, y, 1) < 128 ? 1 : 0;
  return dark;
}

// Lines are 16 high from y 13: a click at y 38 lies on the second line, x 13 before
// its first character and x 190 past its end. Shift+Left takes one character, the
// two-byte one too, and a drag selects from the press to the release.
TEST_F(GUIMultiTextBoxRunnerTest, TypingClicksAndSelectionsCountCharacters) {
  const std::string xs(1999, 'x');
  const Outcome o = Run(
      kFocusedBox + "text \"ab\u3042\"\n" + Frame(0) + kGet + With(16, 37) + "text \"Z\"\n" +
      Frame(0) + kGet + Press(13) + "text \"cd\"\n" + Frame(0) + kGet + Click(13, 38) +
      "text \"X\"\n" + Frame(0) + kGet + "mouse 13 38\n" + Frame(0) + "press left\n" + Frame(0) +
      "mouse 190 38\n" + Frame(0) + Frame(0) + "release left\n" + Frame(0) + "text \"Y\"\n" +
      Frame(0) + kGet + "# 1999 of 2000 characters: two more are dropped whole, one fits\n" +
      "GUIEngine.SetMultiTextBoxText 2 \"" + xs + "\"\n" + Frame(0) + "text \"\u3044\u3046\"\n" +
      Frame(0) + kGet + "text \"\u3044\"\n" + Frame(0) + kGet);
  ASSERT_EQ(o.rc, 0) << o.err;
  const std::string expected[] = {"ab\u3042", "abZ", "abZ\ncd",    "abZ\nXcd",
                                  "abZ\nY",   xs,    "\u3044" + xs};
  size_t at = 0;
  for (const std::string& text : expected) {
    const size_t found = o.out.find(Got(text), at);
    ASSERT_NE(found, std::string::npos) << text.substr(0, 20) << "\n" << o.out.substr(at, 400);
    at = found + 1;
  }
}

TEST_F(GUIMultiTextBoxRunnerTest, CtrlKeysCopyWithCarriageReturnsAndPasteLineBreaks) {
  const Outcome o = Run(kFocusedBox + "text \"a\"\n" + Frame(0) + Press(13) + "text \"b\"\n" +
                        Frame(0) + "key 17 down\n" + Frame(0) + Frame(0) + Press(65) + Press(67) +
                        "clipboard\n" + Press(88) + kGet + Press(86) + Press(86) + kGet +
                        "clipboard \"x\ty\"\n" + Press(86) + "key 17 up\n" + Frame(0) + kGet);
  ASSERT_EQ(o.rc, 0) << o.err;
  size_t at = 0;
  for (const std::string& line : {"clipboard: \"" + Printed("a\r\nb") + "\"\n", Got(""),
                                  Got("a\nba\nb"), Got("a\nba\nbx y")}) {
    const size_t found = o.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << o.out;
    at = found + 1;
  }
}

// Focus moving from the multi-line box to a text box: the text box began typing when
// it got the focus, and the box that lost it leaves that alone.
TEST_F(GUIMultiTextBoxRunnerTest, FocusMovingToATextBoxKeepsTyping) {
  const Outcome o =
      Run(kFocusedBox +
          "GUIEngine.SetTextBoxPos 1 10 130\n"
          "GUIEngine.Join 1\n" +
          Frame(0) + "text \"m\"\n" + Frame(0) + Click(100, 145) + "text \"t\"\n" + Frame(0) +
          "GUIEngine.GetTextBoxText 1 $s\n" + Click(100, 40) + "text \"n\"\n" + Frame(0) + kGet);
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.out.find("GUIEngine.GetTextBoxText -> void $s=\"t\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(Got("mn")), std::string::npos) << o.out;
}

TEST_F(GUIMultiTextBoxRunnerTest, TheCaretBlinksAndAFontSizeOfZeroLaysOutNoText) {
  const Outcome o = Run(kFocusedBox + "shot at0.png\n" + Frame(499) + "shot at499.png\n" +
                        Frame(1) + "shot at500.png\n" + Frame(500) + "shot at1000.png\n" +
                        "GUIEngine.SetMultiTextBoxText 2 \"ab\"\n" + Frame(0) + "shot text.png\n" +
                        "GUIEngine.SetMultiTextBoxFontProperty 2 0 0 0 0 0 0.0 0 0 0 0.0\n" +
                        Frame(0) + "shot size0.png\n" +
                        "GUIEngine.SetMultiTextBoxFontProperty 2 0 -1 0 0 0 0.0 0 0 0 0.0\n" +
                        Frame(0) + "text \"c\"\n" + Frame(0) + "shot height0.png\n" + kGet);
  ASSERT_EQ(o.rc, 0) << o.err;
  // The caret: 1 x 16 black at (13, 13) in the empty box, 500 of every 1000 ms.
  const struct {
    const char* shot;
    bool shown;
  } kBlink[] = {{"at0.png", true}, {"at499.png", true}, {"at500.png", false}, {"at1000.png", true}};
  for (const auto& b : kBlink) {
    SCOPED_TRACE(b.shot);
    const testsupport::Picture p = Shot(b.shot);
    for (const int32_t y : {13, 28}) EXPECT_TRUE(IsGrey(p, 13, y, b.shown ? 0 : 255)) << y;
    EXPECT_TRUE(IsGrey(p, 13, 29, 255));
    EXPECT_TRUE(IsGrey(p, 14, 20, 255));
    // The border: 100 outside, 150 inside it.
    EXPECT_TRUE(IsGrey(p, 10, 10, 100));
    EXPECT_TRUE(IsGrey(p, 11, 11, 150));
  }
  EXPECT_GT(DarkPixels(Shot("text.png")), 0);
  EXPECT_EQ(DarkPixels(Shot("size0.png")), 0);
  EXPECT_EQ(DarkPixels(Shot("height0.png")), 0);
  EXPECT_NE(o.out.find(Got("cab")), std::string::npos) << "editing goes on\n" << o.out;
}

}  // namespace
}  // namespace gui_multitextbox_runner_test
