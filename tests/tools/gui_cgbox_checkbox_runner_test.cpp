// CG boxes and a check box driven through zorna-tool libcall on a game folder with a
// CG archive, on the virtual clock: the frames of the three view modes and of the
// check box before and after a click land where the fitting and the plain look say.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/libcall_tool.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace gui_cgbox_checkbox_runner_test {
namespace {

using tooltest::Outcome;

// Blue comes first because Quadrants pushes the members as the first bytes of a BGRA pixel, and
// ExpectPixels compares them with channels 0, 1 and 2 of a frame in the same order.
struct Bgr {
  int b, g, r;
};
// Each lit channel is 200, so a quadrant differs from kWhite and kBlack by far more than the
// tolerance of 3 in ExpectPixels.
constexpr Bgr kRed{0, 0, 200}, kGreen{0, 200, 0}, kBlue{200, 0, 0}, kYellow{0, 200, 200};
constexpr Bgr kBlack{0, 0, 0}, kWhite{255, 255, 255};
constexpr Bgr Grey(int g) {
  return {g, g, g};
}

// 100 x 50 in four quadrants: red, green above; blue, yellow below.
tools::ImagePixels Quadrants() {
  tools::ImagePixels image{100, 50, {}};
  image.bgra.reserve(100 * 50 * 4);
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      // The right and lower halves begin at x 50 and y 25: (49, 24) is still red, (50, 25) already
      // yellow.
      const Bgr& c = y < 25 ? (x < 50 ? kRed : kGreen) : (x < 50 ? kBlue : kYellow);
      // The fourth byte, 255, makes each pixel opaque. Rows go top to bottom without padding,
      // giving the 100 * 50 * 4 = 20,000 bytes reserved above.
      for (int v : {c.b, c.g, c.r, 255}) image.bgra.push_back(static_cast<uint8_t>(v));
    }
  }
  return image;
}

// Gives each test a fresh 320 x 240 game whose CG archive holds the one picture of Quadrants.
// Scripts call it "wide", the entry's name without its extension.
class GUIRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("GUI", 320, 240);
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto archive = tools::WriteUZO({{"wide.qnt", tools::WriteQNT(Quadrants(), withAlpha)}});
    // The string is built from an iterator range, so zero bytes inside the archive are kept;
    // building it from a plain char pointer would stop at the first one.
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
  }

  struct Sample {
    int32_t x, y;
    Bgr colour;
  };
  // Checks one shot that an earlier Run left in the output folder. A failed ASSERT leaves only
  // this helper, so the calling test still goes on to its next frame.
  void ExpectPixels(const char* file, const std::vector<Sample>& samples) {
    SCOPED_TRACE(file);
    testsupport::Picture frame;
    ASSERT_TRUE(testsupport::ReadPng(out_.path() / file, frame));
    // The size is settled before sampling, so coordinates chosen for a 320 x 240 view are not
    // looked up in a frame of another size.
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    for (const Sample& s : samples) {
      SCOPED_TRACE(testing::Message() << "(" << s.x << "," << s.y << ")");
      // Each 8-bit product of a blend may lose 1.
      EXPECT_NEAR(frame.Channel(s.x, s.y, 0), s.colour.b, 3);
      EXPECT_NEAR(frame.Channel(s.x, s.y, 1), s.colour.g, 3);
      EXPECT_NEAR(frame.Channel(s.x, s.y, 2), s.colour.r, 3);
    }
  }
};

// One run takes all three shots, so box 1 keeps its position and CG while its size and mode
// change. Mode 1 scales by the smaller of 200 / 100 and 200 / 50, so by 2: the CG becomes 200 x
// 100 and leaves 50 rows above it, hence y 60 to 159. Mode 2 scales each axis by itself, 2 across
// and 4 down. The samples of both scaled frames keep about 3 pixels away from edges and seams,
// where scaling may mix neighbouring colours.
TEST_F(GUIRunnerTest, CGBoxModesCutFitAndStretch) {
  const Outcome outcome =
      Run("PartsEngine.Init\n"
          "GUIEngine.Init\n"
          "# box 1 at (10, 10): the CG cut to 60 x 30\n"
          "GUIEngine.SetCGBoxPos 1 10 10\n"
          "GUIEngine.SetCGBoxWidth 1 60\n"
          "GUIEngine.SetCGBoxHeight 1 30\n"
          "GUIEngine.SetCGBoxCGName 1 \"wide\"\n"
          "GUIEngine.Join 1\n"
          "# box 2 without a CG: white\n"
          "GUIEngine.SetCGBoxPos 2 250 10\n"
          "GUIEngine.SetCGBoxWidth 2 40\n"
          "GUIEngine.SetCGBoxHeight 2 40\n"
          "GUIEngine.Join 2\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot cut.png\n"
          "# 200 x 200, fitted: twice as large, centred\n"
          "GUIEngine.SetCGBoxWidth 1 200\n"
          "GUIEngine.SetCGBoxHeight 1 200\n"
          "GUIEngine.SetCGBoxViewMode 1 1\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot fit.png\n"
          "# stretched: 2 x 4\n"
          "GUIEngine.SetCGBoxViewMode 1 2\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot stretch.png\n"
          "GUIEngine.GetMessageCount\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err << outcome.out;
  // One message 20 per box, at its first build only.
  EXPECT_NE(outcome.out.find("GUIEngine.GetMessageCount -> 2\n"), std::string::npos) << outcome.out;

  // A 40 x 40 box at (250, 10) ends at (289, 49), so (290, 50) is the first pixel diagonally
  // outside it.
  const Sample kWhiteBox[] = {{250, 10, kWhite}, {289, 49, kWhite}, {290, 50, kBlack}};
  // The box covers x 10 to 69 and y 10 to 39. Its four corners show four different quadrants, and
  // column 70 and row 40 must already be background.
  std::vector<Sample> cut{{10, 10, kRed},    {69, 10, kGreen}, {10, 39, kBlue},
                          {69, 39, kYellow}, {70, 10, kBlack}, {10, 40, kBlack}};
  cut.insert(cut.end(), std::begin(kWhiteBox), std::end(kWhiteBox));
  ExpectPixels("cut.png", cut);
  // Drawn over (10, 60) to (209, 159); the halves meet at x 110 and y 110.
  ExpectPixels("fit.png", {{13, 63, kRed},
                           {106, 106, kRed},
                           {113, 106, kGreen},
                           {206, 63, kGreen},
                           {13, 156, kBlue},
                           {106, 113, kBlue},
                           {206, 156, kYellow},
                           {113, 113, kYellow},
                           {110, 57, kBlack},
                           {110, 162, kBlack},
                           {7, 110, kBlack}});
  // Drawn over (10, 10) to (209, 209).
  ExpectPixels("stretch.png", {{13, 13, kRed},
                               {106, 106, kRed},
                               {113, 106, kGreen},
                               {206, 13, kGreen},
                               {13, 206, kBlue},
                               {106, 113, kBlue},
                               {206, 206, kYellow},
                               {113, 113, kYellow},
                               {212, 110, kBlack},
                               {110, 212, kBlack}});
}

// The cursor is parked at (310, 10) before both shots, so neither shows the box under the cursor
// and the same frame samples fit both. ReleaseMessage stands between press and release, so the
// three messages counted are those of the release alone.
TEST_F(GUIRunnerTest, CheckBoxTogglesOnAClickAndShowsItsMark) {
  const Outcome outcome =
      Run("PartsEngine.Init\n"
          "GUIEngine.Init\n"
          "GUIEngine.SetCheckBoxPos 1 250 200\n"
          "GUIEngine.SetCheckBoxText 1 \"ab\"\n"
          "GUIEngine.Join 1\n"
          "PartsEngine.BeginInput\n"
          "mouse 310 10\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot unchecked.png\n"
          "# over the box, then a left click\n"
          "mouse 255 207\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.UpdateView 16\n"
          "press left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.UpdateView 16\n"
          "GUIEngine.ReleaseMessage\n"
          "release left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.GetMessageCount\n"
          "GUIEngine.GetMessageType 0\n"
          "GUIEngine.GetMessageType 1\n"
          "GUIEngine.GetMessageType 2\n"
          "GUIEngine.GetMessageVariableInt 2 0\n"
          "GUIEngine.GetMessageVariableInt 2 1\n"
          "GUIEngine.IsCheckBoxChecked 1\n"
          "mouse 310 10\n"
          "PartsEngine.UpdateGUIController 16\n"
          "GUIEngine.UpdateView 16\n"
          "PartsEngine.Update 16 0 1\n"
          "shot checked.png\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err << outcome.out;
  // Key up 1, toggled, click at the cursor less the model's position.
  for (const char* line :
       {"GUIEngine.GetMessageCount -> 3\n", "GUIEngine.GetMessageType -> 10\n",
        "GUIEngine.GetMessageType -> 22\n", "GUIEngine.GetMessageType -> 5\n",
        "GUIEngine.GetMessageVariableInt -> 5\n", "GUIEngine.GetMessageVariableInt -> 7\n",
        "GUIEngine.IsCheckBoxChecked -> 1\n"}) {
    // The line break ending each expected text keeps a value from matching the start of a longer
    // one, such as 5 in 50. The click's 5 and 7 are 255 - 250 and 207 - 200.
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << outcome.out;
  }
  // The script asks for types 0, 1 and 2 in turn, so the order of the printed lines is the order
  // of the messages. A missing line would give npos, larger than any offset, which is why the loop
  // above first checks that each is present.
  const size_t types = outcome.out.find("GUIEngine.GetMessageType -> 10\n");
  EXPECT_LT(types, outcome.out.find("GUIEngine.GetMessageType -> 22\n"));
  EXPECT_LT(outcome.out.find("GUIEngine.GetMessageType -> 22\n"),
            outcome.out.find("GUIEngine.GetMessageType -> 5\n"));

  // The 12 x 12 box stands at (250, 202): centred on the 16-pixel text line at y 200.
  // Its plain look: light bevel 240 on the top two rows, dark 110 on the bottom two,
  // the gradient 210 to 190 between (row i: 210 - 20 i / 12).
  const Sample kFrame[] = {{256, 202, Grey(240)}, {256, 213, Grey(110)}, {256, 207, Grey(202)},
                           {250, 207, Grey(240)}, {261, 207, Grey(110)}, {249, 207, kBlack},
                           {256, 201, kBlack}};
  // These samples hold with and without the mark. Row 207 is row 5 of the box, so its grey is 210
  // - 20 * 5 / 12 = 202 in integer arithmetic; x 249 and y 201 lie just outside.
  std::vector<Sample> unchecked(std::begin(kFrame), std::end(kFrame));
  // Where the check mark's short and long strokes start.
  unchecked.insert(unchecked.end(), {{252, 208, Grey(200)}, {254, 210, Grey(197)}});
  ExpectPixels("unchecked.png", unchecked);
  // Starts again from the frame samples, not from the unchecked list, because the two points of
  // the mark now need other values: the gradient's 200 (row 6) and 197 (row 8) give way to black.
  std::vector<Sample> checked(std::begin(kFrame), std::end(kFrame));
  checked.insert(checked.end(), {{252, 208, kBlack}, {254, 210, kBlack}});
  ExpectPixels("checked.png", checked);
}

}  // namespace
}  // namespace gui_cgbox_checkbox_runner_test
