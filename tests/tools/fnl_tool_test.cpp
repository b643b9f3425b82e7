// zorna-tool fnl: a bitmap font built from the IPA Gothic font file, and info
// on fonts as the runtime reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/path_resolver.h"
#include "platform/font/font_rasterizer.h"
#include "sprite/bitmap_font.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/fnl_writer.h"

namespace fnl_tool_test {
namespace {

// The font is read from its installed place, so the tests that build from it first assert that it
// exists and name the package to install.
constexpr const char* kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

using tooltest::Outcome;

class FnlToolTest : public testsupport::GameFolderTest {
 protected:
  static Outcome Run(std::vector<std::string> args) {
    return tooltest::RunTool(tools::Fnl, std::move(args));
  }
  // Takes the font as a structure, so a test can break a single field and still have the writer
  // lay out the rest.
  std::string WriteFont(const std::string& name, const tools::FnlFont& font) {
    const std::vector<uint8_t> bytes = tools::WriteFnl(font);
    return game_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
};

// The glyph of `text` as the rasteriser draws it at `pixels`, top row first.
std::vector<uint8_t> Drawn(const std::string& text, int32_t pixels, int32_t& width) {
  platform::CFontRasterizer rasterizer;
  EXPECT_TRUE(rasterizer.OpenFile(kGothic, pixels));
  // The advance decides the canvas width, and the caller gets it back because the runtime's glyph
  // must have the same width and because it is the row stride of the returned pixels.
  width = rasterizer.Advance(text);
  // One byte a pixel, cleared first, so a pixel the drawing does not touch reads as no ink.
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * pixels, 0);
  rasterizer.DrawText(text, canvas.data(), width, width, pixels);
  return canvas;
}

TEST_F(FnlToolTest, BuildFromIpaGothicThenInfo) {
  ASSERT_TRUE(std::filesystem::exists(kGothic)) << "fonts-ipafont-gothic is not installed";
  const std::string font = (game_.path() / "Font.fnl").string();
  const Outcome built = Run({"fnl", "build", "--face", kGothic, "--sizes", "16,24", "-o", font});
  EXPECT_EQ(built.rc, 0) << built.err;
  EXPECT_EQ(built.out + built.err, "");

  const Outcome info = Run({"fnl", "info", font});
  EXPECT_EQ(info.rc, 0) << info.err;
  EXPECT_EQ(info.err, "");
  // The counts depend on the font's version; their shape does not.
  int key0 = 0, size0 = 0, key1 = 0, size1 = 0, damaged0 = -1, damaged1 = -1, shownDescent = 0;
  unsigned glyphs0 = 0, glyphs1 = 0, drawn0 = 0, drawn1 = 0, blank = 0;
  // Seven numbers for each of the two entries make 14. sscanf stops at the first text that
  // differs, so a smaller result also means that the wording changed. The descent and blank
  // variables are used twice and keep only the second entry's values.
  EXPECT_EQ(std::sscanf(info.out.c_str(),
                        "groups 1\ngroup 0 entry 0: key %d (size %d) descent %d glyphs %u drawn %u "
                        "blank %u damaged %d\ngroup 0 entry 1: key %d (size %d) descent %d glyphs "
                        "%u drawn %u blank %u damaged %d\n",
                        &key0, &size0, &shownDescent, &glyphs0, &drawn0, &blank, &damaged0, &key1,
                        &size1, &shownDescent, &glyphs1, &drawn1, &blank, &damaged1),
            14)
      << info.out;
  // sscanf ignores what follows the last number, so the line count is what rules out extra output:
  // one line for the groups and two for the entries.
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 3) << info.out;
  // The key is four times the size asked for: 16 gives 64 and 24 gives 96. The glyphs are drawn at
  // the key's size, which is why the comparisons below rasterise at 64 and 96 pixels.
  EXPECT_EQ(key0, 64);
  EXPECT_EQ(size0, 16);
  EXPECT_EQ(key1, 96);
  EXPECT_EQ(size1, 24);
  // The number of glyph slots is the same for both sizes. How many are drawn depends on the face,
  // so only a lower bound is checked for that.
  EXPECT_EQ(glyphs0, 8994u);
  EXPECT_EQ(glyphs1, 8994u);
  EXPECT_GE(drawn0, 1000u);
  EXPECT_GE(drawn1, 1000u);
  EXPECT_EQ(damaged0, 0);
  EXPECT_EQ(damaged1, 0);

  // What the runtime reads is the rasteriser's drawing, stored bottom row
  // first.
  platform::Paths().SetBaseFolder(game_.path().string());
  fenno::CBitmapFont bitmapFont;
  ASSERT_TRUE(bitmapFont.Load("Font.fnl"));
  struct Case {
    std::string text;
    int32_t key;
  };
  // Covers codes of one and of two bytes in both entries, so a slip in the glyph index or in
  // choosing the entry would show as the wrong picture.
  const Case cases[] = {{"A", 64}, {"\x82\xA0", 64}, {"\x8A\xBF", 96}, {"\xB1", 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t width = 0;
    const std::vector<uint8_t> pixels = Drawn(c.text, c.key, width);
    std::vector<uint8_t> bits;
    int32_t readWidth = 0;
    ASSERT_TRUE(bitmapFont.ReadGlyph(0, c.key, fenno::CharCode(c.text), &bits, &readWidth));
    ASSERT_EQ(readWidth, width);
    // The stride is asked of the reader's own class, so the bit lookup below steps through the
    // rows as the runtime does.
    const int32_t rowBytes = fenno::CBitmapFont::RowBytes(width);
    // Counts the set bits, because two blank pictures would match each other pixel for pixel.
    int ink = 0;
    for (int32_t y = 0; y < c.key; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Rows are stored bottom first, so with key 64 the top row y = 0 is found at row 63.
        // Within a row the leftmost pixel is the highest bit: x = 10 lies in byte 1 under the mask
        // 0x20.
        const bool stored = (bits[(c.key - 1 - y) * rowBytes + x / 8] & (0x80 >> x % 8)) != 0;
        // One bit has to stand for a whole byte of the canvas: any value other than 0 counts as
        // ink.
        ASSERT_EQ(stored, pixels[y * width + x] != 0) << x << "," << y;
        ink += stored;
      }
    }
    EXPECT_GT(ink, 0);
  }
  int32_t descent = 0;
  ASSERT_TRUE(bitmapFont.GetDescent(0, 64, &descent));
  platform::CFontRasterizer rasterizer;
  ASSERT_TRUE(rasterizer.OpenFile(kGothic, 64));
  // What lies below the baseline: the full height of 64 less the distance from the top to the
  // baseline, measured on the face at the same size.
  EXPECT_EQ(descent, 64 - rasterizer.Baseline());
  // A code CP932 leaves undefined has no bitmap.
  std::vector<uint8_t> bits;
  int32_t width = 0;
  EXPECT_FALSE(bitmapFont.ReadGlyph(0, 64, 0x8540, &bits, &width));
}

// With --chars only the text's characters are drawn, each as the whole set draws
// it; every other character is a missing glyph to the runtime, as those the face
// lacks are.
TEST_F(FnlToolTest, BuildDrawsOnlyTheCharactersOfAText) {
  ASSERT_TRUE(std::filesystem::exists(kGothic)) << "fonts-ipafont-gothic is not installed";
  // A twice, a character Shift-JIS lacks (U+1F600), a line end and a tab.
  const std::string chars = game_
                                .Write("chars.txt",
                                       "A\xE3\x81\x82\xEF\xBD\xB1"
                                       "A\xF0\x9F\x98\x80\t\n")
                                .string();
  const std::string font = (game_.path() / "Font.fnl").string();
  // Only the character file is new against the full build; face and size are the same, so
  // differences in the result come from --chars.
  const Outcome built =
      Run({"fnl", "build", "--face", kGothic, "--sizes", "16", "--chars", chars, "-o", font});
  ASSERT_EQ(built.rc, 0) << built.err;
  EXPECT_EQ(built.out + built.err, "");
  platform::CFontRasterizer rasterizer;
  ASSERT_TRUE(rasterizer.OpenFile(kGothic, 64));
  // The repeated A counts once, and the character outside Shift-JIS, the tab and the line end
  // count for nothing, which leaves 3 drawn. The glyph table keeps its full 8994 slots, so 8994 -
  // 3 = 8991 are blank.
  const Outcome info = Run({"fnl", "info", font});
  EXPECT_EQ(info.out, "groups 1\ngroup 0 entry 0: key 64 (size 16) descent " +
                          std::to_string(64 - rasterizer.Baseline()) +
                          " glyphs 8994 drawn 3 blank 8991 damaged 0\n");

  platform::Paths().SetBaseFolder(game_.path().string());
  fenno::CBitmapFont bitmapFont;
  ASSERT_TRUE(bitmapFont.Load("Font.fnl"));
  // These are the three characters of the text in Shift-JIS, the encoding in which the runtime
  // looks glyphs up, while the file given to --chars is UTF-8.
  for (const std::string text : {"A", "\x82\xA0", "\xB1"}) {
    SCOPED_TRACE(text);
    int32_t width = 0;
    const std::vector<uint8_t> pixels = Drawn(text, 64, width);
    std::vector<uint8_t> bits;
    int32_t readWidth = 0;
    ASSERT_TRUE(bitmapFont.ReadGlyph(0, 64, fenno::CharCode(text), &bits, &readWidth));
    ASSERT_EQ(readWidth, width);
    const int32_t rowBytes = fenno::CBitmapFont::RowBytes(width);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // 63 - y is the same bottom-first row lookup as in the full build, with the key fixed at
        // 64.
        const bool stored = (bits[(63 - y) * rowBytes + x / 8] & (0x80 >> x % 8)) != 0;
        ASSERT_EQ(stored, pixels[y * width + x] != 0) << x << "," << y;
      }
    }
  }
  // Stored as a blank glyph of width 0: no bitmap reads.
  for (const std::string text : {"B", " ", "\x82\xA2", "\xB2"}) {
    std::vector<uint8_t> bits;
    // Starts at -1, so the final check proves that the width was written and is not just a
    // leftover 0.
    int32_t width = -1;
    EXPECT_FALSE(bitmapFont.ReadGlyph(0, 64, fenno::CharCode(text), &bits, &width)) << text;
    // The two calls differ for a blank glyph: its slot exists, so asking for the width succeeds
    // and gives 0, while reading its bitmap fails. Even the space falls under this, since the text
    // does not contain it.
    EXPECT_TRUE(bitmapFont.GetGlyphWidth(0, 64, fenno::CharCode(text), &width)) << text;
    EXPECT_EQ(width, 0) << text;
  }
}

TEST_F(FnlToolTest, BuildRefusesACharacterFileThatIsNotUtf8) {
  const std::string out = (game_.path() / "out.fnl").string();
  const std::string missing = (game_.path() / "none.txt").string();
  // A missing character file is reported by its own path, the same way as a missing font.
  const Outcome none =
      Run({"fnl", "build", "--face", kGothic, "--sizes", "16", "--chars", missing, "-o", out});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.err, "zorna-tool fnl: " + missing + ": no such file\n");
  // Shift-JIS, a lone continuation byte, an overlong form, a cut character at the
  // end, a lead byte past U+10FFFF.
  for (const char* text : {"\x82\xA0", "A\x80", "\xC0\xAF", "\xE3\x81", "\xF5\x80\x80\x80"}) {
    // The same file is overwritten for each bad text. The strings contain no zero byte, so passing
    // them as C strings loses nothing.
    const std::string chars = game_.Write("bad.txt", text).string();
    const Outcome o =
        Run({"fnl", "build", "--face", kGothic, "--sizes", "16", "--chars", chars, "-o", out});
    EXPECT_EQ(o.rc, 1) << text;
    EXPECT_EQ(o.err, "zorna-tool fnl: " + chars + ": not UTF-8 text\n");
  }
  // The option stands last with nothing after it. That is a usage error, code 2, whereas an
  // unreadable character file gives 1.
  const Outcome noValue = Run({"fnl", "build", "--face", kGothic, "--sizes", "16", "--chars"});
  EXPECT_EQ(noValue.rc, 2);
  EXPECT_EQ(noValue.err,
            "zorna-tool fnl: option '--chars' needs a value (see zorna-tool fnl --help)\n");
  // Checked once after all the refusals, as each complete command above named the same output:
  // none of them may have started to write it.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(FnlToolTest, InfoCountsDrawnBlankAndDamagedGlyphs) {
  // Key 8 goes with size 2, keeping the ratio of four that built fonts have. The 34 glyphs start
  // out blank.
  tools::FnlEntry entry{8, 2, std::vector<tools::FnlGlyph>(34), {}};
  // Three glyphs get a picture of 5 x 8 = 40 pixels. Index 33 is the last one, so a count that
  // stops early would miss it.
  for (size_t i : {0u, 1u, 33u}) {
    entry.glyphs[i].width = 5;
    entry.glyphs[i].pixels.assign(40, 1);
  }
  entry.glyphs[1].offset = 0x7FFFFFF0;  // past the end
  // An entry without glyphs must still get its line, with all counts at 0.
  tools::FnlEntry other{12, 3, {}, {}};
  tools::FnlFont font;
  // The first entry appears twice under the same key. The runtime would find the earlier one, so
  // the later is reported as shadowed and its glyphs are not counted. The second group is empty:
  // it adds to the group count but prints no line.
  font.groups = {tools::FnlGroup{{entry, other, entry}, {}}, tools::FnlGroup{}};
  const std::string path = WriteFont("f.fnl", font);
  const Outcome info = Run({"fnl", "info", path});
  // Damaged glyphs are something info reports, not a failure of the command, so the exit code
  // stays 0.
  EXPECT_EQ(info.rc, 0);
  EXPECT_EQ(info.err, "");
  // Of the three glyphs with pictures, the one whose offset points past the end counts as damaged
  // and not as drawn: 2 drawn, 31 blank and 1 damaged make 34.
  EXPECT_EQ(info.out,
            "groups 2\n"
            "group 0 entry 0: key 8 (size 2) descent 2 glyphs 34 "
            "drawn 2 blank 31 damaged 1\n"
            "group 0 entry 1: key 12 (size 3) descent 3 glyphs 0 "
            "drawn 0 blank 0 damaged 0\n"
            "group 0 entry 2: key 8 (size 2) descent 2 glyphs 34 "
            "shadowed by entry 0\n");
}

TEST_F(FnlToolTest, FailuresAndUsageErrors) {
  // Each of these fonts differs from a default one in a single header field, so each reaches a
  // different check of the reader: the magic, the group count, then the body size, which claims
  // more bytes than the file has.
  tools::FnlFont badMagic;
  badMagic.magic = "FNB";
  tools::FnlFont negative;
  negative.groupCount = -1;
  tools::FnlFont cut;
  cut.bodySize = 64;
  const std::string notFont = game_.Write("x.ttf", "not a font").string();
  // A readable font for the usage rows, so that they can fail only because of the command line.
  const std::string good = WriteFont("good.fnl", tools::FnlFont{});
  const std::string out = (game_.path() / "out.fnl").string();
  const std::string missing = (game_.path() / "none.fnl").string();
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;
  };
  const std::string bad = WriteFont("bad.fnl", badMagic);
  const std::string neg = WriteFont("neg.fnl", negative);
  const std::string short_ = WriteFont("cut.fnl", cut);
  const Case cases[] = {
      {{"fnl", "info", bad}, 1, "zorna-tool fnl: " + bad + ": Font.fnl: not an FNA file\n"},
      {{"fnl", "info", neg}, 1, "zorna-tool fnl: " + neg + ": Font.fnl: bad group count\n"},
      {{"fnl", "info", short_},
       1,
       "zorna-tool fnl: " + short_ + ": Font.fnl: body ends past the file\n"},
      {{"fnl", "info", missing}, 1, "zorna-tool fnl: " + missing + ": no such file\n"},
      {{"fnl", "build", "--face", notFont, "--sizes", "16", "-o", out},
       1,
       "zorna-tool fnl: " + notFont + ": not a font FreeType can open\n"},
      {{"fnl", "build", "--face", missing, "--sizes", "16", "-o", out},
       1,
       "zorna-tool fnl: " + missing + ": no such file\n"},
  };
  // These commands are well formed and fail on the file they name, hence code 1. The reader's
  // messages say Font.fnl whatever the file is called, and the tool puts the real path in front.
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.rc, c.rc) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  // The face named here cannot be opened, which alone would give code 1. Getting 2 shows that the
  // sizes are checked first. The list covers empty items at the start, middle and end, values just
  // past the limits such as 0 and 1025, and text that is no number.
  for (const char* sizes : {"", "0", "1025", "16,", ",16", "16,,24", "x", "-4", "99999"}) {
    const Outcome o = Run({"fnl", "build", "--face", notFont, "--sizes", sizes, "-o", out});
    EXPECT_EQ(o.rc, 2) << sizes;
  }
  // In turn: no subcommand, no file, one file too many, an option without its value, a build with
  // no face and an unknown subcommand.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"fnl"},
                                             {"fnl", "info"},
                                             {"fnl", "info", good, "x"},
                                             {"fnl", "build", "--face"},
                                             {"fnl", "build", "--sizes", "16", "-o", out},
                                             {"fnl", "pack", good}}) {
    EXPECT_EQ(Run(args).rc, 2) << args.size();
  }
  // Holds for the failing builds as well as the usage errors, since they all share this output
  // path.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace fnl_tool_test
