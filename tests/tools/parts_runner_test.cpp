// The parts engine driven through zorna-tool libcall on a game folder with a CG
// archive: a parent and a child, inherited alpha, add colour and origin modes land
// on the frame where their numbers say, and a bad part number reaches the dialog.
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

namespace parts_runner_test {
namespace {

using tooltest::Outcome;

// One opaque colour, blue-green-red bytes.
tools::ImagePixels Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  tools::ImagePixels image{w, h, {}};
  for (int32_t i = 0; i < w * h; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, 255});
  return image;
}

class PartsRunnerTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Parts", 200, 160);
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto archive =
        tools::WriteUZO({{"back.qnt", tools::WriteQNT(Solid(40, 30, 0, 0, 200), withAlpha)},
                         {"child.qnt", tools::WriteQNT(Solid(10, 10, 0, 200, 0), withAlpha)},
                         {"dot.qnt", tools::WriteQNT(Solid(5, 7, 200, 0, 0), withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
  }
};

TEST_F(PartsRunnerTest, PartsLandOnTheFrameWhereTheirValuesSay) {
  const Outcome outcome =
      Run("PartsEngine.Init\n"
          "# the parent: 40 x 30 red at (100, 100), half transparent\n"
          "PartsEngine.SetPartsCG 1 \"back\" 0 1\n"
          "PartsEngine.SetPos 1 100 100\n"
          "PartsEngine.SetAlpha 1 128\n"
          "# the child: 10 x 10 green at (10, 20) inside it, half transparent again\n"
          "PartsEngine.SetPartsCG 2 \"child\" 0 1\n"
          "PartsEngine.SetParentPartsNumber 2 1\n"
          "PartsEngine.SetPos 2 10 20\n"
          "PartsEngine.SetAlpha 2 128\n"
          "PartsEngine.SetZ 2 1\n"
          "# a 5 x 7 blue dot centred on (20, 20) with add colour 100 on red\n"
          "PartsEngine.SetPartsCG 3 \"dot\" 0 1\n"
          "PartsEngine.SetPartsOriginPosMode 3 5\n"
          "PartsEngine.SetPos 3 20 20\n"
          "PartsEngine.SetAddColor 3 100 0 0\n"
          "PartsEngine.GetPartsUpperLeftPosX 3 1\n"
          "PartsEngine.GetPartsUpperLeftPosY 3 1\n"
          "PartsEngine.SetPos 0 1 1\n"
          "PartsEngine.Update 16 0 1\n"
          "FennoSpriteEngine.Update\n"
          "shot frame.png\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("PartsEngine.GetPartsUpperLeftPosX -> 18\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("PartsEngine.GetPartsUpperLeftPosY -> 17\n"), std::string::npos)
      << outcome.out;
  // The bad number goes to the dialog once.
  const std::string invalid =
      "error: \u7121\u52b9\u306a\u30d1\u30fc\u30c4\u756a\u53f7\u3010 0 \u3011\u3067\u3059\n";
  ASSERT_NE(outcome.out.find(invalid), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find(invalid), outcome.out.rfind(invalid));

  testsupport::Picture frame;
  ASSERT_TRUE(testsupport::ReadPng(out_.path() / "frame.png", frame));
  ASSERT_EQ(frame.width, 200);
  ASSERT_EQ(frame.height, 160);
  // Expected bytes blue, green, red; each 8-bit product of the blend or the colour
  // modulation loses at most 1.
  const struct {
    int32_t x, y;
    int b, g, r;
  } kPixels[] = {
      {0, 0, 0, 0, 0},        // background
      {100, 100, 0, 0, 100},  // parent corner: red at 128
      {139, 129, 0, 0, 100},  // parent's last pixel
      {140, 130, 0, 0, 0},    // past it
      {110, 120, 0, 50, 75},  // child at (100+10, 100+20): green at 64 over the parent
      {119, 129, 0, 50, 75},  // child's last pixel
      {18, 17, 200, 0, 100},  // the dot's top-left after origin 5: blue plus add red
      {22, 23, 200, 0, 100},  // its bottom-right
      {23, 23, 0, 0, 0},      // past it
  };
  for (const auto& p : kPixels) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << "," << p.y << ")");
    EXPECT_NEAR(frame.Channel(p.x, p.y, 0), p.b, 3);
    EXPECT_NEAR(frame.Channel(p.x, p.y, 1), p.g, 3);
    EXPECT_NEAR(frame.Channel(p.x, p.y, 2), p.r, 3);
  }
}

}  // namespace
}  // namespace parts_runner_test
