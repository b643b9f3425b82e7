// zorna-tool sprite text: one text sprite's surface as an RGBA PNG, its size printed.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sprite/bitmap_font.h"
#include "tests/support/test_support.h"
#include "tools/tool.h"
#include "tools/writers/fnl_writer.h"

namespace tools {
// Declared by hand because the tests call this function directly; the signature has to match the
// definition, or the link fails.
int SpriteText(int argc, char** argv);
}  // namespace tools

namespace sprite_text_tool_test {
namespace {

struct Rgba {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  // Pixels are stored row by row at four bytes each, so At(7, 0) starts at byte 28. Both
  // coordinates must lie inside the picture, as the index is not checked against the size.
  const uint8_t* At(int32_t x, int32_t y) const {
    return &bytes[static_cast<size_t>((y * width + x) * 4)];
  }
};

// Uses libpng's simplified reader. The version must be set before the header is read, and the
// format before PNG_IMAGE_SIZE, which depends on it: 22 x 22 in RGBA gives 1936 bytes. The final
// call converts whatever the file holds to that format.
bool ReadRgba(const std::string& path, Rgba& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) != 0;
}

class SpriteTextToolTest : public testsupport::GameFolderTest {
 protected:
  struct Result {
    int rc;
    std::string out, err;
  };
  // The arguments are taken by value because argv points into these very strings. The leading
  // "text" goes in first, since inserting after the pointers were collected could move the strings
  // and leave argv dangling. Both streams must be collected again before returning, as gtest
  // allows one capture of each at a time.
  static Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), "text");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = tools::SpriteText(static_cast<int>(argv.size()), argv.data());
    std::string err = testing::internal::GetCapturedStderr();
    return {rc, testing::internal::GetCapturedStdout(), err};
  }
  std::string Out() const { return (game_.path() / "out.png").string(); }
};

// Bold 1.5 with edge 3 at size 16: 22 x 22. Colours keep their low 8 bits, as the
// script's setters store them: red 300 is 44.
TEST_F(SpriteTextToolTest, WritesTheGlyphSurface) {
  const Result r = Run({"漢", "--size", "16", "--bold", "1.5", "--edge", "3", "--color", "300,0,0",
                        "--edgecolor", "0,0,255", "-o", Out()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "22x22\n");
  EXPECT_EQ(r.err, "");
  Rgba png;
  ASSERT_TRUE(ReadRgba(Out(), png));
  ASSERT_EQ(png.width, 22);
  ASSERT_EQ(png.height, 22);
  int text = 0, edge = 0;
  for (int32_t y = 0; y < 22; ++y) {
    for (int32_t x = 0; x < 22; ++x) {
      const uint8_t* p = png.At(x, y);
      // Only fully opaque pixels are counted, so softened borders, where colours mix or fade, fall
      // out of both totals. Red 300 is 256 + 44, hence the 44 looked for in text pixels.
      if (p[3] != 255) continue;
      text += p[0] == 44 && p[1] == 0 && p[2] == 0;
      edge += p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
  }
  // A lower bound proves that both colours were drawn without tying the test to the exact shape of
  // the glyph.
  EXPECT_GT(text, 10);
  EXPECT_GT(edge, 10);

  EXPECT_EQ(Run({"A", "-o", Out()}).out, "8x16\n");
  EXPECT_EQ(Run({"ｱ", "--type", "1", "-o", Out()}).out, "8x16\n");
  // 72 is 24 + 2 x 24, where an edge of 40 taken in full on both sides would give 24 + 2 x 40 =
  // 104.
  EXPECT_EQ(Run({"あ", "--size", "24", "--edge", "40", "-o", Out()}).out, "72x72\n");
}

TEST_F(SpriteTextToolTest, BitmapFontGlyphsAndMissingCodes) {
  tools::FnlGlyph a;
  a.width = 30;
  a.pixels.assign(30 * 64, 1);
  tools::FnlEntry entry;
  entry.key = 64;
  // The table ends at the slot for 'A', so back() below is that slot and all the earlier ones stay
  // default.
  entry.glyphs.resize(static_cast<size_t>(fenno::GlyphIndex('A') + 1));
  entry.glyphs.back() = a;
  tools::FnlFont font;
  font.groups.push_back(tools::FnlGroup{{entry}, {}});
  const std::vector<uint8_t> bytes = tools::WriteFnl(font);
  const std::string path =
      game_.Write("fonts/Font.fnl", std::string(bytes.begin(), bytes.end())).string();

  Result r = Run({"A", "--type", "256", "--font", path, "-o", Out()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "8x16\n");
  Rgba png;
  ASSERT_TRUE(ReadRgba(Out(), png));
  EXPECT_EQ(png.At(0, 0)[3], 255);
  // Shrinking 64 rows to 16 makes each output pixel a block of 4 x 4. Column 7 covers source
  // columns 28 to 31, but the glyph is 30 wide, so 2 x 4 = 8 of the 16 samples are set and alpha
  // is 2040 >> 4 = 127.
  EXPECT_EQ(png.At(7, 0)[3], (8 * 255) >> 4);  // columns 28 and 29 of the last block

  // A code the font lacks: the system cell, fully transparent.
  r = Run({"Z", "--type", "256", "--font", path, "-o", Out()});
  EXPECT_EQ(r.out, "8x16\n");
  ASSERT_TRUE(ReadRgba(Out(), png));
  // Starting at 3 and stepping by 4 visits just the alpha bytes.
  for (size_t i = 3; i < png.bytes.size(); i += 4) ASSERT_EQ(png.bytes[i], 0);
}

TEST_F(SpriteTextToolTest, BadArgumentsAndTexts) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;
  };
  const std::string out = Out();
  const std::string see = " (see zorna-tool sprite --help)\n";
  // Mistakes in the command line return 2 and point to the help; well-formed requests that cannot
  // be drawn return 1 without that hint. Sizes 0 and 513 are therefore of the second kind, while
  // "16x" is of the first because trailing characters spoil the number.
  const Case cases[] = {
      {{"A"}, 2, "zorna-tool sprite: sprite text needs TEXT and -o OUT.png" + see},
      {{"-o", out}, 2, "zorna-tool sprite: sprite text needs TEXT and -o OUT.png" + see},
      {{"A", "--color", "1,2", "-o", out},
       2,
       "zorna-tool sprite: bad value '1,2' for --color" + see},
      {{"A", "--color", "1,2,3,4", "-o", out},
       2,
       "zorna-tool sprite: bad value '1,2,3,4' for --color" + see},
      {{"A", "--size", "16x", "-o", out}, 2, "zorna-tool sprite: bad value '16x' for --size" + see},
      {{"A", "--bold", "", "-o", out}, 2, "zorna-tool sprite: bad value '' for --bold" + see},
      {{"A", "--frame", "1", "-o", out}, 2, "zorna-tool sprite: unknown option '--frame'" + see},
      {{"A", "--size", "0", "-o", out},
       1,
       "zorna-tool sprite: the text renders nothing in that style\n"},
      {{"A", "--size", "513", "-o", out},
       1,
       "zorna-tool sprite: the text renders nothing in that style\n"},
      {{"\xF0\x9F\x98\x80", "-o", out},
       1,
       "zorna-tool sprite: the text holds a character Shift-JIS lacks\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
  }
  // NaN weights count as none.
  EXPECT_EQ(Run({"A", "--bold", "nan", "--edge", "-2", "-o", out}).out, "8x16\n");
  // Only the file name is looked for, which leaves the rest of the wording free to change.
  const Result missing = Run({"A", "--font", (game_.path() / "none.fnl").string(), "-o", out});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_NE(missing.err.find("none.fnl"), std::string::npos);
}

}  // namespace
}  // namespace sprite_text_tool_test
