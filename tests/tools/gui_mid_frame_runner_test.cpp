// Every GUI control kind driven through zorna-tool libcall as a script that draws a
// frame between GUIEngine.UpdateView and PartsEngine.Update (a transition's loop
// does): after each edit, typed text, move or hover, the frame drawn before the
// parts update is the frame drawn after it, and the edit shows in both.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace gui_mid_frame_runner_test {
namespace {

using tooltest::Outcome;

// 40 x 30: red above, blue below.
tools::ImagePixels TwoBands() {
  // Bytes go in as blue, green, red, alpha, row after row, since the vector starts empty and the
  // push order is the pixel order. Row 14 gets 0, 0, 200, 255 (red) and row 15 gets 200, 0, 0, 255
  // (blue), so the colours meet at half height.
  tools::ImagePixels image{40, 30, {}};
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      for (int v : {y < 15 ? 0 : 200, 0, y < 15 ? 200 : 0, 255})
        image.bgra.push_back(static_cast<uint8_t>(v));
  return image;
}

// Adds to the game folder an archive holding the one picture that the CG box case loads.
class GUIMidFrameRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Frames", 240, 180);
    // The CG box case asks for this entry as "bands", without the extension; renaming it here
    // means changing that edit too.
    const auto archive = tools::WriteUZO({{"bands.qnt", tools::WriteQNT(TwoBands())}});
    // Built from the iterator range, so zero bytes inside the archive are kept; a C string would
    // end at the first one.
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
  }
};

// The strings are pasted into one script with nothing between them, so every non-empty one has to
// end in a newline. An empty `then` adds no step.
struct MidFrameCase {
  // Only labels a failure; nothing in the script depends on it.
  const char* kind;
  // The control made and joined as number 8; lines run once before the first frame.
  std::string setUp;
  // Run after the first frame (focus, say).
  std::string then;
  // One entry per edit: the lines of the edit, before the input update.
  std::vector<std::string> edits;
};

// Where two frames differ: the count and the box around the pixels.
std::string Difference(const testsupport::Picture& a, const testsupport::Picture& b) {
  // Has to come before the loop, which reads b at a's coordinates.
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  // The box starts inside out, so the first differing pixel sets all four sides: a lone one at (5,
  // 7) gives "1 pixels in x 5..5, y 7..7".
  int32_t count = 0, left = a.width, top = a.height, right = -1, bottom = -1;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && a.Channel(x, y, c) == b.Channel(x, y, c);
      if (same) continue;
      ++count;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  // Empty stands for equal frames, and the test relies on it in both directions; a size mismatch
  // counts as a difference.
  if (count == 0) return "";
  return std::to_string(count) + " pixels in x " + std::to_string(left) + ".." +
         std::to_string(right) + ", y " + std::to_string(top) + ".." + std::to_string(bottom);
}

// Edits add up within a case, so their order matters. The button moves to (40, 50) before the
// mouse goes to (90, 65): at 100 x 30 it then covers x 40..139 and y 50..79, while at its first
// place it ended at y 49 and the hover would miss. Each edit must also change the picture left by
// the one before, or the test fails.
const MidFrameCase kCases[] = {
    {"button",
     "GUIEngine.SetButtonPos 8 20 20\nGUIEngine.SetButtonWidth 8 100\n"
     "GUIEngine.SetButtonHeight 8 30\nGUIEngine.SetButtonText 8 \"OK\"\n"
     "GUIEngine.SetButtonR 8 100\nGUIEngine.SetButtonG 8 100\nGUIEngine.SetButtonB 8 100\n",
     "",
     {"GUIEngine.SetButtonText 8 \"Cancel\"\n", "GUIEngine.SetButtonPos 8 40 50\n",
      "mouse 90 65\nwait 16\nPartsEngine.UpdateGUIController 16\n",
      "GUIEngine.SetButtonWidth 8 60\n"}},
    {"CG box",
     "GUIEngine.SetCGBoxPos 8 20 20\nGUIEngine.SetCGBoxWidth 8 100\n"
     "GUIEngine.SetCGBoxHeight 8 50\n",
     "",
     {"GUIEngine.SetCGBoxWidth 8 60\n", "GUIEngine.SetCGBoxPos 8 50 40\n",
      "GUIEngine.SetCGBoxCGName 8 \"bands\"\n", "GUIEngine.SetCGBoxPos 8 10 100\n"}},
    {"check box",
     "GUIEngine.SetCheckBoxPos 8 20 20\nGUIEngine.SetCheckBoxText 8 \"check\"\n",
     "",
     {"GUIEngine.CheckBoxChecked 8 1\n", "GUIEngine.SetCheckBoxText 8 \"changed\"\n",
      "GUIEngine.SetCheckBoxPos 8 40 60\n"}},
    {"label",
     "GUIEngine.SetLabelPos 8 20 20\nGUIEngine.SetLabelWidth 8 100\n"
     "GUIEngine.SetLabelHeight 8 20\nGUIEngine.SetLabelText 8 \"label\"\n",
     "",
     {"GUIEngine.SetLabelText 8 \"other\"\n", "GUIEngine.SetLabelPos 8 50 60\n"}},
    {"vertical scroll bar",
     "GUIEngine.SetVScrollbarPos 8 20 10\nGUIEngine.SetVScrollbarHeight 8 150\n"
     "GUIEngine.SetVScrollbarTotalSize 8 10\nGUIEngine.SetVScrollbarViewSize 8 2\n",
     "",
     {"GUIEngine.SetVScrollbarScrollPos 8 4\n", "GUIEngine.SetVScrollbarPos 8 60 20\n",
      "GUIEngine.SetVScrollbarHeight 8 100\n"}},
    {"horizontal scroll bar",
     "GUIEngine.SetHScrollbarPos 8 10 20\nGUIEngine.SetHScrollbarWidth 8 200\n"
     "GUIEngine.SetHScrollbarTotalSize 8 10\nGUIEngine.SetHScrollbarViewSize 8 2\n",
     "",
     {"GUIEngine.SetHScrollbarScrollPos 8 4\n", "GUIEngine.SetHScrollbarPos 8 20 60\n",
      "GUIEngine.SetHScrollbarWidth 8 120\n"}},
    {"text box",
     "GUIEngine.SetTextBoxPos 8 20 20\nGUIEngine.SetTextBoxWidth 8 150\n"
     "GUIEngine.SetTextBoxHeight 8 24\nGUIEngine.SetTextBoxText 8 \"one\"\n",
     "GUIEngine.SetFocus 8\n",
     {"text \"Y\"\n", "text \"Z\"\n", "GUIEngine.SetTextBoxPos 8 30 60\n",
      "GUIEngine.SetTextBoxText 8 \"abc\"\n"}},
    {"list box",
     "GUIEngine.SetListBoxPos 8 20 20\nGUIEngine.AddListBoxItem 8 \"a\"\n"
     "GUIEngine.AddListBoxItem 8 \"b\"\nGUIEngine.AddListBoxItem 8 \"c\"\n",
     "",
     {"GUIEngine.AddListBoxItem 8 \"d\"\n", "GUIEngine.SetListBoxSelectIndex 8 1\n",
      "GUIEngine.SetListBoxPos 8 30 10\n"}},
    {"combo box",
     "GUIEngine.SetComboBoxPos 8 20 20\nGUIEngine.SetComboBoxText 8 \"combo\"\n",
     "",
     {"GUIEngine.SetComboBoxText 8 \"other\"\n", "GUIEngine.SetComboBoxPos 8 30 60\n"}},
    // The issue's own steps: typing into a multi-line box.
    {"multi-line text box",
     "GUIEngine.SetMultiTextBoxPos 8 20 20\nGUIEngine.SetMultiTextBoxWidth 8 180\n"
     "GUIEngine.SetMultiTextBoxHeight 8 64\nGUIEngine.SetMultiTextBoxText 8 \"one\"\n",
     "GUIEngine.SetFocus 8\n",
     {"text \"Y\"\n", "text \"Z\"\n", "text \"W\"\n", "GUIEngine.SetMultiTextBoxPos 8 30 80\n",
      "GUIEngine.SetMultiTextBoxText 8 \"a\\nb\\nc\\nd\\ne\\nf\"\n"}},
};

// Each case is a single run that saves all its frames under numbered names; the comparisons follow
// once the script has ended.
TEST_F(GUIMidFrameRunnerTest, AFrameBeforeThePartsUpdateShowsWhatTheFrameAfterItShows) {
  for (const MidFrameCase& c : kCases) {
    SCOPED_TRACE(c.kind);
    // after0.png is shot before `then` runs, so whatever that changes first appears in the frames
    // of edit 1.
    std::string script = "PartsEngine.Init\nPartsEngine.BeginInput\n" + c.setUp +
                         "GUIEngine.Join 8\nGUIEngine.UpdateView 16\nPartsEngine.Update 16 0 1\n" +
                         "shot after0.png\n" + c.then;
    // Counts from 1 because frame 0 is the baseline, hence edits[i - 1].
    for (size_t i = 1; i <= c.edits.size(); ++i) {
      const std::string n = std::to_string(i);
      // The order is the point of the test: the "before" shot sits between the view update and the
      // parts update, so anything the view update leaves for the parts update makes the two shots
      // differ.
      script += c.edits[i - 1] +
                "PartsEngine.UpdateGUIController 16\nGUIEngine.ReleaseMessage\n"
                "GUIEngine.UpdateView 16\nshot before" +
                n + ".png\nPartsEngine.Update 16 0 1\nshot after" + n + ".png\n";
    }
    const Outcome o = Run(script);
    // Ends the whole test, later cases included, as a failed run may not have saved the frames
    // read below.
    ASSERT_EQ(o.rc, 0) << o.err << o.out;
    testsupport::Picture previous = Shot("after0.png");
    for (size_t i = 1; i <= c.edits.size(); ++i) {
      SCOPED_TRACE(c.edits[i - 1]);
      const std::string n = std::to_string(i);
      const testsupport::Picture before = Shot(("before" + n + ".png").c_str());
      const testsupport::Picture after = Shot(("after" + n + ".png").c_str());
      EXPECT_EQ(Difference(before, after), "");
      // Keeps the check above from passing on an edit that draws nothing, where both shots would
      // match trivially.
      EXPECT_NE(Difference(previous, after), "") << "the edit shows nothing";
      // The next edit is measured against this frame, not against after0.png, so each one has to
      // show by itself.
      previous = after;
    }
  }
}

}  // namespace
}  // namespace gui_mid_frame_runner_test
