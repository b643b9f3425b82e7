// The GUI text box driven through zorna-tool libcall as a player uses it: a click
// gives it the focus, typed text and compositions come through the window, keys
// through the virtual keyboard; the frames show its border, its caret's blink and
// its selection, and the script reads back what was typed and what the clipboard got.
#include <cstdint>
#include <cstdlib>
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

namespace gui_textbox_runner_test {
namespace {

using guirunner::Click;
using guirunner::Frame;
using guirunner::IsGrey;
using guirunner::Press;
using tooltest::Outcome;

// Runs short scripts through LibCallGameTest::Run and judges them by exit code, printed lines and
// saved frames. Lines() cuts the output down to one function's answers, so a test can compare a
// whole sequence of reads at once. The text box tests share one start, a box that is joined, given
// a frame and clicked, and then alternate input with frames before they read back. The remaining
// tests use the base fixture directly, with no text box.
class GUITextRunnerLinesTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The view holds the default 200 x 30 box at (10, 10), which ends at (209, 39), and leaves
    // background around it for the pixels checked just outside.
    WriteGame("Text", 240, 60);
  }

  // Every line the output printed for the function, in order.
  static std::vector<std::string> Lines(const std::string& out, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    for (std::string line; std::getline(in, line);)
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
};

// A suite of its own for the tests that use a text box; it adds no state to the base fixture.
class GUITextBoxRunnerTest : public GUITextRunnerLinesTest {
 protected:
  void SetUp() override { GUITextRunnerLinesTest::SetUp(); }
};

// A box of the default size at (10, 10), clicked into at (100, 25).
const std::string kFocusedBox =
    "PartsEngine.Init\n"
    "PartsEngine.BeginInput\n"
    "GUIEngine.SetTextBoxPos 1 10 10\n"
    "GUIEngine.Join 1\n" +
    Frame(0) + Click(100, 25);

TEST_F(GUITextBoxRunnerTest, BorderFontSizeAndTheCaretsBlink) {
  // Frame(0) gives the mouse move, the press and the release a frame each without advancing time,
  // so the blink counts from 0 at at0.png. The later frames add up to the names of the shots: 499,
  // 499 + 1 = 500, 500 + 499 = 999, 999 + 1 = 1000.
  const Outcome o =
      Run("PartsEngine.Init\n"
          "PartsEngine.BeginInput\n"
          "GUIEngine.SetTextBoxPos 1 10 10\n"
          "GUIEngine.SetTextBoxFontProperty 1 0 40 0 0 0 0.0 0 0 0 0.0\n"
          "GUIEngine.Join 1\n" +
          Frame(0) +
          "GUIEngine.GetTextBoxFontProperty 1 &t &s &r &g &b &w &er &eg &eb &ew\n"
          "shot plain.png\n"
          "mouse 100 25\n" +
          Frame(0) + "press left\n" + Frame(0) + "release left\n" + Frame(0) + "shot at0.png\n" +
          Frame(499) + "shot at499.png\n" + Frame(1) + "shot at500.png\n" + Frame(499) +
          "shot at999.png\n" + Frame(1) + "shot at1000.png\n");
  ASSERT_EQ(o.rc, 0) << o.err;
  // Size 40 was asked for but 24 reads back, which is the box's height of 30 less 3 pixels above
  // and below. The space after 24 keeps a longer number such as 240 from matching.
  EXPECT_NE(o.out.find("GUIEngine.GetTextBoxFontProperty -> void &t=0 &s=24 "), std::string::npos)
      << o.out;

  // White inside a 150 line inside a 100 line, the box's 200 x 30 from (10, 10).
  const testsupport::Picture plain = Shot("plain.png");
  // The box spans x 10 to 10 + 200 - 1 = 209 and y 10 to 39, and each ring lies one pixel further
  // in. (9, 9) and (210, 40) are just outside. (13, 20) is in the caret's column, still white
  // because this shot comes before the click.
  const struct {
    int32_t x, y;
    int grey;
  } kBorder[] = {{10, 10, 100},  {209, 39, 100}, {11, 11, 150}, {208, 38, 150}, {12, 12, 255},
                 {207, 37, 255}, {100, 11, 150}, {9, 9, 0},     {210, 40, 0},   {13, 20, 255}};
  for (const auto& b : kBorder) EXPECT_TRUE(IsGrey(plain, b.x, b.y, b.grey)) << b.x << "," << b.y;

  // The caret: 1 x 24 black at (13, 13), shown for 500 of every 1000 ms.
  const struct {
    const char* shot;
    bool shown;
  } kBlink[] = {{"at0.png", true},
                {"at499.png", true},
                {"at500.png", false},
                {"at999.png", false},
                {"at1000.png", true}};
  for (const auto& b : kBlink) {
    SCOPED_TRACE(b.shot);
    const testsupport::Picture p = Shot(b.shot);
    // Rows 13 and 36 are the first and last of the caret's 24 (13 + 24 - 1 = 36). The three checks
    // below bound its size: the rows above and below it and the column to its right stay white in
    // both phases.
    for (const int32_t y : {13, 36}) EXPECT_TRUE(IsGrey(p, 13, y, b.shown ? 0 : 255)) << y;
    EXPECT_TRUE(IsGrey(p, 13, 12, 255));
    EXPECT_TRUE(IsGrey(p, 13, 37, 255));
    EXPECT_TRUE(IsGrey(p, 14, 20, 255));
  }
}

TEST_F(GUITextBoxRunnerTest, TypingEditingAndTheClipboard) {
  // One short of the limit: "ab" would make 2001 and is dropped, while "a" makes exactly 2000 and
  // is taken.
  const std::string xs(1999, 'x');
  // Each step works on the text the one before it left, so the order matters: Backspace turns
  // "abc" into "ab", and "Z" typed over the selected "b" gives "aZ". selected.png has to be saved
  // before the "Z", while the selection still exists.
  const Outcome o = Run(
      kFocusedBox + "text \"abc\"\n" + Frame(16) + "GUIEngine.GetTextBoxText 1 $t\n" +
      "# Backspace at the caret after the typed text\n" + Press(8) +
      "GUIEngine.GetTextBoxText 1 $t\n"
      "# Shift held for a frame, then Left: \"b\" is selected and typing replaces it\n"
      "key 16 down\n" +
      Frame(0) + Frame(0) + Press(37) + "shot selected.png\nkey 16 up\n" + Frame(0) +
      "text \"Z\"\n" + Frame(16) + "GUIEngine.GetTextBoxText 1 $t\n" +
      "# a composition swallows keys; one Backspace removes a two-byte character\n"
      "compose on\n" +
      Frame(0) + Press(8) + "text \"\u3042\"\ncompose off\n" + Frame(0) +
      "GUIEngine.GetTextBoxText 1 $t\n" + Press(8) + Press(8) + Press(8) +
      "GUIEngine.GetTextBoxText 1 $t\n" +
      "# Ctrl+A, Ctrl+C; Ctrl+X; Ctrl+V twice\n"
      "key 17 down\n" +
      Frame(0) + Frame(0) + Press(65) + Press(67) + "clipboard\n" + Press(88) +
      "GUIEngine.GetTextBoxText 1 $t\n" + "clipboard \"<\u3044>\"\n" + Press(86) + Press(86) +
      "key 17 up\n" + Frame(0) + "GUIEngine.GetTextBoxText 1 $t\nclipboard\n" +
      "# past 2000 characters typed text is dropped whole\n"
      "GUIEngine.SetTextBoxText 1 \"" +
      xs + "\"\n" + Frame(16) + "text \"ab\"\n" + Frame(16) + "GUIEngine.GetTextBoxText 1 $t\n" +
      "text \"a\"\n" + Frame(16) + "GUIEngine.GetTextBoxText 1 $t\n");
  ASSERT_EQ(o.rc, 0) << o.err;
  const auto quoted = [](const std::string& text) {
    return "GUIEngine.GetTextBoxText -> void $t=\"" + text + "\"";
  };
  // Comparing the whole list checks the number of reads as well as their order. In the last entry
  // the "a" stands before the x's, so typing after SetTextBoxText goes in at the start.
  EXPECT_EQ(Lines(o.out, "GUIEngine.GetTextBoxText"),
            (std::vector<std::string>{quoted("abc"), quoted("ab"), quoted("aZ"), quoted("aZ\u3042"),
                                      quoted("a"), quoted(""), quoted("<\u3044><\u3044>"),
                                      quoted(xs), quoted("a" + xs)}))
      << o.out;
  // The command with an argument sets the text and prints nothing, so two lines are expected: the
  // "a" that Ctrl+C took, and the text set before the pastes, which Ctrl+V leaves in place.
  EXPECT_EQ(Lines(o.out, "clipboard"),
            (std::vector<std::string>{"clipboard: \"a\"", "clipboard: \"<\u3044>\""}));

  // The selection is drawn in its grey under the text.
  const testsupport::Picture selected = Shot("selected.png");
  // Scans inside the 3-pixel inset, x 13 to 206 and y 13 to 36. One pixel of the exact grey is
  // enough, as the count depends on the glyph's width and on how much its ink covers.
  int greys = 0;
  for (int32_t y = 13; y < 37; ++y)
    for (int32_t x = 13; x < 207; ++x) greys += IsGrey(selected, x, y, 200) ? 1 : 0;
  EXPECT_GT(greys, 0);
}

// A click at or left of the first character's left edge plus a quarter line puts the
// caret at 0, one right of the text at its end; a drag selects.
TEST_F(GUITextBoxRunnerTest, ClicksPlaceTheCaretAndADragSelects) {
  // Clicks wherever the mouse already is, so the script moves it in an earlier frame.
  const std::string click = "press left\n" + Frame(0) + "release left\n" + Frame(0);
  // "X" typed at the start gives "Xabc", and "Y" at the end "XabcY". The drag presses at x 13 and
  // moves to 205 with the button still down, selecting all five characters, so "Z" replaces them.
  const Outcome o =
      Run(kFocusedBox + "text \"abc\"\n" + Frame(0) + "mouse 19 25\n" + Frame(0) + click +
          "text \"X\"\n" + Frame(0) + "mouse 205 25\n" + Frame(0) + click + "text \"Y\"\n" +
          Frame(0) + "GUIEngine.GetTextBoxText 1 $t\n" + "mouse 13 25\n" + Frame(0) +
          "press left\n" + Frame(0) + "mouse 205 25\n" + Frame(0) + Frame(0) + "release left\n" +
          Frame(0) + "text \"Z\"\n" + Frame(0) + "GUIEngine.GetTextBoxText 1 $t\n");
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(Lines(o.out, "GUIEngine.GetTextBoxText"),
            (std::vector<std::string>{"GUIEngine.GetTextBoxText -> void $t=\"XabcY\"",
                                      "GUIEngine.GetTextBoxText -> void $t=\"Z\""}))
      << o.out;
}

TEST_F(GUITextRunnerLinesTest, CompositionsAndTheClipboard) {
  // No frame runs between the commands: both InputString answers change as soon as compose does.
  const Outcome o =
      Run("clipboard \"a\u3042\"\n"
          "clipboard\n"
          "Clipboard.GetText $c\n"
          "InputString.Inputs\n"
          "InputString.Converts\n"
          "compose on\n"
          "InputString.Inputs\n"
          "InputString.Converts\n"
          "compose off\n"
          "InputString.Inputs\n"
          "InputString.Converts\n");
  ASSERT_EQ(o.rc, 0) << o.err;
  // The full output is compared, which also shows that compose and setting the clipboard print
  // nothing.
  EXPECT_EQ(o.out,
            "clipboard: \"a\u3042\"\n"
            "Clipboard.GetText -> void $c=\"a\u3042\"\n"
            "InputString.Inputs -> 0\n"
            "InputString.Converts -> 0\n"
            "InputString.Inputs -> 1\n"
            "InputString.Converts -> 1\n"
            "InputString.Inputs -> 0\n"
            "InputString.Converts -> 0\n");
}

TEST_F(GUITextRunnerLinesTest, BadFormsStopTheScript) {
  for (const char* line : {"text abc", "text", "compose", "compose maybe", "clipboard a b"}) {
    SCOPED_TRACE(line);
    const Outcome o = Run(std::string(line) + "\n");
    EXPECT_EQ(o.rc, 1);
    EXPECT_NE(o.err.find("script.txt:1"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace gui_textbox_runner_test
