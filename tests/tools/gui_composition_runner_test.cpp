// The input method's composition in a focused text box, through zorna-tool libcall's
// text-editing events as the window gets them from the input method: the frames show
// the pre-edit text where the caret stood, on its light ground with the segment being
// converted in the selection grey, and nothing of it after a cancel; a commit types it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/tools/gui_runner_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"

namespace gui_composition_runner_test {
namespace {

using guirunner::Click;
using guirunner::Frame;
using tooltest::Outcome;

class GUICompositionRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Compose", 240, 60);
  }
};

// What a frame shows of the box's inner row band (x from `left`, y 14 to 35).
struct Band {
  int32_t ground = 0;     // pixels of the composition's light ground
  int32_t segment = 0;    // pixels of the selection grey
  int32_t ink = 0;        // dark pixels: glyphs
  int32_t firstInk = -1;  // the leftmost column with ink
};

Band Look(const testsupport::Picture& p, int32_t left) {
  Band band;
  for (int32_t x = left; x < 206; ++x) {
    for (int32_t y = 14; y < 36; ++y) {
      const int b = p.Channel(x, y, 0), g = p.Channel(x, y, 1), r = p.Channel(x, y, 2);
      if (std::abs(b - 255) <= 1 && std::abs(g - 232) <= 1 && std::abs(r - 220) <= 1) ++band.ground;
      if (std::abs(b - 200) <= 1 && std::abs(g - 200) <= 1 && std::abs(r - 200) <= 1)
        ++band.segment;
      if (g < 100) {
        ++band.ink;
        if (band.firstInk == -1) band.firstInk = x;
      }
    }
  }
  return band;
}

TEST_F(GUICompositionRunnerTest, ThePreeditTextIsDrawnAtTheCaretUntilCommittedOrCancelled) {
  const Outcome o = Run(
      "PartsEngine.Init\nPartsEngine.BeginInput\nGUIEngine.SetTextBoxPos 1 10 10\n"
      "GUIEngine.Join 1\n" +
      Frame(0) + Click(100, 25) + "text \"ab\"\n" + Frame(600) + "shot typed.png\n" +
      "compose \"にほんご\"\n" + Frame(0) + "shot composing.png\n" + "compose \"日本語\" 0 2\n" +
      Frame(0) + "shot converting.png\n" + "compose \"\"\n" + Frame(0) + "shot cancelled.png\n" +
      "GUIEngine.GetTextBoxText 1 $t\n" + "compose \"かな\"\n" + Frame(0) + "text \"仮名\"\n" +
      Frame(0) + "shot committed.png\n" + "GUIEngine.GetTextBoxText 1 $t\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetTextBoxText -> void $t=\"ab\"\n"), std::string::npos)
      << "a cancel types nothing: " << o.out;
  EXPECT_NE(o.out.find("GUIEngine.GetTextBoxText -> void $t=\"ab仮名\"\n"), std::string::npos)
      << o.out;

  // Where "ab" ends: right of it the box was empty.
  const Band typed = Look(Shot("typed.png"), 13);
  ASSERT_GT(typed.ink, 0);
  int32_t end = 13;
  const testsupport::Picture typedFrame = Shot("typed.png");
  for (int32_t x = 13; x < 206; ++x)
    for (int32_t y = 14; y < 36; ++y)
      if (typedFrame.Channel(x, y, 1) < 100) end = x + 1;
  const Band afterTyped = Look(typedFrame, end + 1);
  EXPECT_EQ(afterTyped.ink, 0);
  EXPECT_EQ(afterTyped.ground, 0);

  // The composition starts right after "ab", on its ground, in ink.
  const Band composing = Look(Shot("composing.png"), end + 1);
  EXPECT_GT(composing.ground, 100);
  EXPECT_GT(composing.ink, 20);
  EXPECT_LE(composing.firstInk, end + 8) << "at the caret";
  EXPECT_EQ(composing.segment, 0);
  const Band converting = Look(Shot("converting.png"), end + 1);
  EXPECT_GT(converting.segment, 100) << "the segment being converted";
  EXPECT_GT(converting.ground, 100) << "the rest of the composition";

  // Cancelled: as before it; committed: typed, without the ground.
  const Band cancelled = Look(Shot("cancelled.png"), end + 1);
  EXPECT_EQ(cancelled.ink, afterTyped.ink);
  EXPECT_EQ(cancelled.ground, 0);
  const Band committed = Look(Shot("committed.png"), end + 1);
  EXPECT_GT(committed.ink, 20);
  EXPECT_EQ(committed.ground, 0);
}

// Whatever the input method hands over stays inside the box: no pixel right of it or
// below it changes while a composition of stray bytes and of any length is shown.
// (Past 8192 pixels, a texture's widest, a line's highlight is not drawn: a
// composition of more than 300 characters keeps its glyphs but not its ground.)
TEST_F(GUICompositionRunnerTest, AnyCompositionStaysInsideTheBox) {
  const auto many = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "語";
    return text;
  };
  const Outcome o =
      Run("PartsEngine.Init\nPartsEngine.BeginInput\nGUIEngine.SetTextBoxPos 1 10 10\n"
          "GUIEngine.Join 1\n" +
          Frame(0) + Click(100, 25) + Frame(600) + "shot empty.png\n" + "compose \"" + many(200) +
          "\" 100\n" + Frame(0) + "shot long.png\n" + "compose \"" + many(3000) + "\" 1500\n" +
          Frame(0) + "shot longer.png\n" + "compose \"\xC3\x28\xFF a\xE2\x82\" 1 2\n" + Frame(0) +
          "shot stray.png\n" + "compose \"\"\n" + Frame(0) + "shot after.png\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const testsupport::Picture empty = Shot("empty.png");
  for (const char* name : {"long.png", "longer.png", "stray.png", "after.png"}) {
    SCOPED_TRACE(name);
    const testsupport::Picture frame = Shot(name);
    int32_t outside = 0;
    for (int32_t y = 0; y < frame.height; ++y)
      for (int32_t x = 0; x < frame.width; ++x)
        if ((x < 10 || x >= 210 || y < 10 || y >= 40) &&
            (frame.Channel(x, y, 0) != empty.Channel(x, y, 0) ||
             frame.Channel(x, y, 1) != empty.Channel(x, y, 1)))
          ++outside;
    EXPECT_EQ(outside, 0);
  }
  EXPECT_GT(Look(Shot("long.png"), 13).ground, 1000) << "the box is full of it";
  EXPECT_GT(Look(Shot("longer.png"), 13).ink, 200);
  EXPECT_GT(Look(Shot("stray.png"), 13).segment, 0);
  EXPECT_EQ(Look(Shot("after.png"), 13).ground, 0);
}

// A script that takes typed text through "InputString" alone draws no box: the
// composition stands where it put the IME's window, in the size it gave, until it is
// committed or cancelled, and is cut at the view's edge.
TEST_F(GUICompositionRunnerTest, AScriptsOwnTextInputShowsTheCompositionWhereItPutTheIme) {
  // The composition's ground and segment pixels right of `left`, the box they fill
  // and the ink (dark pixels) inside that box.
  struct Shown {
    Band band;
    int32_t left = -1, top = -1, height = 0;
  };
  const auto look = [](const testsupport::Picture& p, int32_t left) {
    Shown shown;
    int32_t right = -1, bottom = -1;
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = left; x < p.width; ++x) {
        const int b = p.Channel(x, y, 0), g = p.Channel(x, y, 1), r = p.Channel(x, y, 2);
        const bool ground =
            std::abs(b - 255) <= 1 && std::abs(g - 232) <= 1 && std::abs(r - 220) <= 1;
        const bool segment =
            std::abs(b - 200) <= 1 && std::abs(g - 200) <= 1 && std::abs(r - 200) <= 1;
        shown.band.ground += ground;
        shown.band.segment += segment;
        if (!ground && !segment) continue;
        if (shown.left == -1 || x < shown.left) shown.left = x;
        if (shown.top == -1) shown.top = y;
        right = std::max(right, x);
        bottom = y;
      }
    }
    for (int32_t y = shown.top; y >= 0 && y <= bottom; ++y)
      for (int32_t x = shown.left; x <= right; ++x) shown.band.ink += p.Channel(x, y, 1) < 100;
    shown.height = bottom - shown.top + 1;
    return shown;
  };
  // A frame presented as a game does, and the next: what the script's text input
  // shows joins the frames from the next present on.
  const auto Presented = [] { return "SystemService.UpdateView\n" + Frame(0); };
  const Outcome o =
      Run("PartsEngine.Init\nInputString.SetFont 16 \"\" 0\nInputString.SetPos 30 20\n"
          "InputString.Begin\n" +
          Presented() + "shot before.png\ncompose \"にほんご\"\n" + Presented() +
          "shot small.png\nInputString.SetFont 32 \"\" 0\n" + Presented() +
          "shot large.png\ncompose \"日本語\" 0 2\n" + Presented() +
          "shot converting.png\ncompose \"\"\n" + Presented() +
          "shot cancelled.png\ncompose \"かな\"\n" + Presented() + "text \"仮名\"\n" + Presented() +
          "shot committed.png\nInputString.SetPos 200 20\n"
          "compose \"ながいながいながいながいながい\"\n" +
          Presented() + "shot edge.png\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;

  EXPECT_EQ(look(Shot("before.png"), 0).band.ground, 0);
  const Shown small = look(Shot("small.png"), 0);
  EXPECT_GT(small.band.ground, 100);
  EXPECT_GT(small.band.ink, 20);
  EXPECT_EQ(small.left, 30) << "at the position the script gave";
  EXPECT_EQ(small.top, 20);
  const Shown large = look(Shot("large.png"), 0);
  EXPECT_GT(large.band.ground, small.band.ground * 3) << "the font follows SetFont";
  EXPECT_GT(large.height, small.height);
  EXPECT_GT(look(Shot("converting.png"), 0).band.segment, 100) << "the segment being converted";
  const testsupport::Picture blank = Shot("before.png");
  for (const char* name : {"cancelled.png", "committed.png"}) {
    const testsupport::Picture gone = Shot(name);
    int32_t changed = 0;
    for (int32_t y = 0; y < gone.height; ++y)
      for (int32_t x = 0; x < gone.width; ++x)
        changed += gone.Channel(x, y, 1) != blank.Channel(x, y, 1);
    EXPECT_EQ(changed, 0) << name;
  }
  // Cut at the right edge: only columns 200.. of the 240-wide view change.
  const testsupport::Picture edge = Shot("edge.png");
  int32_t outside = 0;
  for (int32_t y = 0; y < edge.height; ++y)
    for (int32_t x = 0; x < 200; ++x) outside += edge.Channel(x, y, 1) != blank.Channel(x, y, 1);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(look(edge, 200).band.ground, 100);
}

// A composition far wider than any texture (about 9,600 px at 32 px a character) is
// drawn as far as the view shows it, cut at its edge, with its segment mark; before,
// nothing of it was drawn.
TEST_F(GUICompositionRunnerTest, ACompositionWiderThanAnyTextureIsDrawnClipped) {
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += i % 2 == 0 ? "あ" : "い";
  const std::string presented = "SystemService.UpdateView\n" + Frame(0);
  const Outcome o =
      Run("PartsEngine.Init\nInputString.SetFont 32 \"\" 0\nInputString.SetPos 10 10\n"
          "InputString.Begin\n" +
          presented + "shot before.png\ncompose \"" + wide + "\" 2 3\n" + presented +
          "shot wide.png\n");
  ASSERT_EQ(o.rc, 0) << o.err << o.out;
  const testsupport::Picture before = Shot("before.png");
  const testsupport::Picture shown = Shot("wide.png");
  int32_t ground = 0, segment = 0, ink = 0, rightmost = -1, outside = 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      const int b = shown.Channel(x, y, 0), g = shown.Channel(x, y, 1), r = shown.Channel(x, y, 2);
      const bool changed = g != before.Channel(x, y, 1) || b != before.Channel(x, y, 0);
      if (x < 10 || y < 10) {
        outside += changed;
        continue;
      }
      if (std::abs(b - 255) <= 1 && std::abs(g - 232) <= 1 && std::abs(r - 220) <= 1) ++ground;
      if (std::abs(b - 200) <= 1 && std::abs(g - 200) <= 1 && std::abs(r - 200) <= 1) ++segment;
      if (g < 100) ++ink;
      if (changed) rightmost = std::max(rightmost, x);
    }
  }
  EXPECT_EQ(outside, 0) << "only right of and below the position given";
  EXPECT_GT(ground, 1000);
  EXPECT_GT(segment, 100) << "the segment being converted";
  EXPECT_GT(ink, 200);
  EXPECT_EQ(rightmost, shown.width - 1) << "on to the view's right edge";
}

}  // namespace
}  // namespace gui_composition_runner_test
