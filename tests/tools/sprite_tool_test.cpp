// zorna-tool sprite render: scenes drawn as a frame, their PNG and counters, and
// the broken lines that stop it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/host_files.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/image_writers.h"

namespace sprite_tool_test {
namespace {

using Bytes = std::vector<uint8_t>;

using tooltest::Outcome;

class SpriteToolTest : public testsupport::GameFolderTest {
 protected:
  // Each call overwrites the same scene.txt and writes to the same output path, so a picture must
  // be read before the next Render replaces it. Extra options follow the fixed arguments.
  Outcome Render(const std::string& scene, std::vector<std::string> extra = {}) {
    const std::string path = game_.Write("scene.txt", scene).string();
    std::vector<std::string> args = {"sprite", "render", path, "-o", Output()};
    args.insert(args.end(), extra.begin(), extra.end());
    return tooltest::RunTool(tools::Sprite, std::move(args));
  }

  std::string Output() const { return (game_.path() / "out.png").string(); }

  // The written PNG as blue, green, red, alpha rows; its size and alpha through the pointers.
  Bytes ReadOutput(int32_t* width, int32_t* height, bool* alpha) {
    tooltest::DecodedPng png = tooltest::ReadPng(Output());
    // When decoding fails the three outputs keep the caller's values. Callers start the sizes at
    // 0, so a later size check also catches a picture that could not be read.
    if (png.decoded) {
      *width = png.width;
      *height = png.height;
      *alpha = png.alpha;
    }
    // The move is needed because a member of a local object would otherwise be copied on return.
    return std::move(png.bgra);
  }
};

TEST_F(SpriteToolTest, RendersAScene) {
  // A 4 x 2 BMP whose pixel (x, y) holds blue 10x, green 100 + y.
  tools::ImagePixels picture{4, 2, {}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      picture.bgra.insert(picture.bgra.end(),
                          {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), 7, 255});
    }
  }
  const Bytes bmp = tools::WriteBMP(picture);
  game_.Write("pictures/p.bmp", std::string(bmp.begin(), bmp.end()));
  // The scene mixes in a comment line, a blank line, a CRLF ending and a trailing comment to show
  // that the parser accepts them. The view shifts sprites to the right by 1: the picture at x=0
  // lands on columns 1 and 2, and the fill at x=5 on columns 6 to 8. Sprite numbers are
  // deliberately not in drawing order of the lines' z values.
  const std::string scene =
      "# comment line\n"
      "\n"
      "target 12 6\r\n"
      "view 1 0\n"
      "sprite 3 image=pictures/p.bmp x=0 y=0 z=2 area=1,0,2,2   # columns 1 and 2\n"
      "sprite 1 fill=3,3,0,0,200,128 x=5 y=3\n"
      "sprite 2 fill=2,2,50,50,50,255 x=9 y=0 method=1\n"
      "sprite 4 fill=2,2,255,255,255,255 x=0 y=4 show=0\n"
      "sprite 5 fill=1,1,255,255,255,255 x=-1 y=4 mul=0,0,0 add=0,100,200,0 rate=255\n";
  const Outcome first = Render(scene);
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // Clear 72; the picture (no alpha) 4; the fills have alpha: 9 + 4 + 1.
  EXPECT_EQ(first.out, "copied=76 blended=14\n");

  int32_t w = 0;
  int32_t h = 0;
  // Starts as true so that the check for false below passes only if ReadOutput really set it.
  bool alpha = true;
  const Bytes pixels = ReadOutput(&w, &h, &alpha);
  ASSERT_EQ(w, 12);
  ASSERT_EQ(h, 6);
  EXPECT_FALSE(alpha);  // RGB
  // Returns blue, green and red in that order. The row length of 12 is fixed here, so the size
  // assertions above must come first.
  auto at = [&pixels](int32_t x, int32_t y) {
    const uint8_t* p = pixels.data() + (y * 12 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0}));
  // With area=1,0,2,2 the source starts at column 1, so the first visible pixel has blue 10 x 1 =
  // 10 and the next column has 20. Column 3 stays black because only two columns were taken.
  EXPECT_EQ(at(1, 0), (std::vector<int>{10, 100, 7}));
  EXPECT_EQ(at(2, 1), (std::vector<int>{20, 101, 7}));
  EXPECT_EQ(at(3, 0), (std::vector<int>{0, 0, 0}));
  // 200 x 128 >> 8 = 100, over black.
  EXPECT_EQ(at(6, 3), (std::vector<int>{100, 0, 0}));    // blue 200 at alpha 128
  // 50 x 255 >> 8 = 49, so even full alpha loses one step through the division by 256.
  EXPECT_EQ(at(10, 1), (std::vector<int>{49, 49, 49}));  // added to black at alpha 255
  EXPECT_EQ(at(1, 5), (std::vector<int>{0, 0, 0}));      // hidden
  // The multiply colour of 0 removes the white fill and leaves the added one: blue 200 x 254 >> 8
  // = 198 and green 100 x 254 >> 8 = 99. Its x of -1 plus the view's 1 puts it on column 0.
  EXPECT_EQ(at(0, 4), (std::vector<int>{198, 99, 0}));   // the add colour at alpha 254

  // The one-pixel routines draw the same picture.
  const Outcome scalar = Render(scene, {"--scalar"});
  ASSERT_EQ(scalar.rc, 0) << scalar.err;
  EXPECT_EQ(scalar.out, first.out);
  // Both runs write to the same path, so this reads the second picture and compares it with the
  // bytes kept from the first.
  EXPECT_EQ(ReadOutput(&w, &h, &alpha), pixels);
}

TEST_F(SpriteToolTest, TextSpritesTakeOneCharacterEach) {
  const Outcome done = Render(
      "target 40 20\n"
      "style size=16 color=300,0,0\n"
      "sprite 7 text=\"あ A\" x=2 y=1\n"
      "sprite 9 fill=1,1,0,0,0,0 x=39 y=19 rate=0\n");  // rate 0: not drawn
  ASSERT_EQ(done.rc, 0) << done.err;
  // Cells: あ 16 x 16, then sprites 8 and 9 take the blank and "A" (8 x 16 each);
  // the fill line then replaces sprite 9.
  EXPECT_EQ(done.out, "copied=800 blended=384\n");
  int32_t w = 0;
  int32_t h = 0;
  bool alpha = false;
  const Bytes pixels = ReadOutput(&w, &h, &alpha);
  // Guards the indexing below, which assumes rows of 40 pixels. The clear accounts for the 800
  // copied pixels, and the first two cells for 16 x 16 + 8 x 16 = 384 blended ones; had sprite 9
  // kept its "A", the count would be 512.
  ASSERT_EQ(pixels.size(), 40u * 20 * 4);
  int inked = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t* p = pixels.data() + (y * 40 + x) * 4;
      // The OR is zero only when blue and green are both zero.
      EXPECT_EQ(p[0] | p[1], 0);  // red 300 keeps its low byte 44, nothing else
      if (p[2] != 0) ++inked;
      // Outside the first character's cell, columns 2 to 17 and rows 1 to 16, nothing may be
      // inked. This also shows that the replaced "A" left no trace.
      if (x < 2 || x >= 18 || y < 1 || y >= 17) {
        EXPECT_EQ(p[2], 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inked, 20);
}

TEST_F(SpriteToolTest, ABrokenLineIsPrintedAndStopsTheTool) {
  struct Case {
    std::string scene;
    std::string reported;  // after "SCENE:"
  };
  const Case cases[] = {
      {"view 1 1\n", "1: the scene must start with 'target W H': view 1 1"},
      {"target 0 5\n", "1: expected 'target W H' with sides from 1 to 16384: target 0 5"},
      {"target 5 5\ntarget 5 5\n", "2: a second target: target 5 5"},
      {"target 5 5\nblit 1\n", "2: unknown command 'blit': blit 1"},
      {"target 5 5\nview 1\n", "2: expected 'view X Y': view 1"},
      {"target 5 5\nsprite x\n", "2: expected 'sprite N' and its settings: sprite x"},
      {"target 5 5\nsprite 1 x=1\n", "2: a sprite needs image=, fill= or text=: sprite 1 x=1"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 fill=1,1,0,0,0,0\n",
       "2: a sprite takes one of image=, fill= and text=: sprite 1 fill=1,1,0,0,0,0 "
       "fill=1,1,0,0,0,0"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0\n",
       "2: expected fill=W,H,R,G,B,A with sides from 1 to 16384: sprite 1 fill=1,1,0,0,0"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,256,0\n",
       "2: fill colours run from 0 to 255: sprite 1 fill=1,1,0,0,256,0"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 x=99999999999\n",
       "2: bad setting 'x=99999999999': sprite 1 fill=1,1,0,0,0,0 x=99999999999"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 show=2\n",
       "2: bad setting 'show=2': sprite 1 fill=1,1,0,0,0,0 show=2"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 mul=1,2\n",
       "2: bad setting 'mul=1,2': sprite 1 fill=1,1,0,0,0,0 mul=1,2"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 area=1,2,3,4,5\n",
       "2: bad setting 'area=1,2,3,4,5': sprite 1 fill=1,1,0,0,0,0 area=1,2,3,4,5"},
      {"target 5 5\nsprite 1 fill=1,1,0,0,0,0 blend\n",
       "2: 'blend' is not KEY=VALUE: sprite 1 fill=1,1,0,0,0,0 blend"},
      {"target 5 5\nsprite 1 text=\"a\x01\n",
       "2: a quoted value has no closing quote: sprite 1 text=\"a\\x01"},
      {"target 5 5\nsprite 1 text=\"\"\n", "2: an empty text: sprite 1 text=\"\""},
      {"target 5 5\nsprite 1 text=\"\xF0\x9F\x98\x80\"\n",
       "2: the text holds a character Shift-JIS lacks: sprite 1 text=\"\xF0\x9F\x98\x80\""},
      {"target 5 5\nstyle size=0\nsprite 1 text=\"a\"\n",
       "3: the text renders nothing in the current style: sprite 1 text=\"a\""},
      {"target 5 5\nstyle bold=x\n", "2: bad style setting 'bold=x': style bold=x"},
      {"target 5 5\nstyle weight=1\n", "2: bad style setting 'weight=1': style weight=1"},
      {"target 5 5\nfont missing.fnl\n", "2: no such font file: font missing.fnl"},
      {"target 5 5\nsprite 2147483647 text=\"ab\"\n",
       "2: the text's sprite numbers pass 2147483647: sprite 2147483647 text=\"ab\""},
  };
  // Must be the same path that Render writes, since the tool prints it before the line number.
  const std::string scene = (game_.path() / "scene.txt").string();
  for (const Case& c : cases) {
    // Clears any earlier picture so that the check at the end of the loop speaks for this run
    // alone. Removing a file that does not exist is not an error.
    std::filesystem::remove(Output());
    const Outcome o = Render(c.scene);
    EXPECT_EQ(o.rc, 1) << c.scene;
    EXPECT_EQ(o.out, "") << c.scene;
    EXPECT_EQ(o.err, "zorna-tool sprite: " + scene + ":" + c.reported + "\n");
    EXPECT_FALSE(std::filesystem::exists(Output())) << c.scene;
  }

  // An image that does not decode names the file and the reader's reason.
  game_.Write("bad.bmp", "text");
  // The scene names the image by a relative path, but the report gives its full path in the game
  // folder, placed between the line number and the echoed line.
  const Outcome o = Render("target 5 5\nsprite 1 image=bad.bmp\n");
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "zorna-tool sprite: " + scene + ":2: " + (game_.path() / "bad.bmp").string() +
                       ": not a recognised image: sprite 1 image=bad.bmp\n");
}

}  // namespace
}  // namespace sprite_tool_test
