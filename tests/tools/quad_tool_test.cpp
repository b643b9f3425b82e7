// zorna-tool quad draw: the pixels and the key of one quad, and the usage errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/png_writer.h"

namespace quad_tool_test {
namespace {

using tooltest::Outcome;

// Corners (2, 1), (6, 1), (2, 4), (6, 4) over the whole 4 x 3 source, z 0, w 1;
// corner 3's u, v (9, 9) count for nothing.
const std::string kCorners = "--corners=2,1,0,1,0,0,6,1,0,1,4,0,2,4,0,1,0,3,6,4,0,1,9,9";

// SetUp writes a 4 x 3 source and an 8 x 6 target, Run draws one onto the other with extra
// options, and the tests read the result from out.png or the key from stdout. The source encodes
// each texel's position in its blue and green bytes, so a shifted or flipped quad shows up in the
// pixels. The tests cover an exact copy, pictures without alpha, the key for each option set,
// agreement of the two drawing paths, and refused input. Since out.png is overwritten by each run,
// a test must read it before drawing again.
class QuadToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Source texel (x, y): B x, G y, R 200, A 7 (see-through if blended).
    std::vector<uint8_t> source, target;
    // Rows go top to bottom with x running fastest, the order the reader's y * width + x indexing
    // expects.
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) source.insert(source.end(), {uint8_t(x), uint8_t(y), 200, 7});
    }
    // A single flat colour that differs from the source in each channel, so an untouched pixel is
    // recognised by its exact four bytes.
    for (int32_t i = 0; i < 8 * 6; ++i) target.insert(target.end(), {10, 20, 30, 40});
    ASSERT_TRUE(tools::WritePngFile(Path("src.png"), 4, 3, source.data(), true));
    ASSERT_TRUE(tools::WritePngFile(Path("dst.png"), 8, 6, target.data(), true));
  }
  std::string Path(const std::string& name) const { return (folder_.path() / name).string(); }
  Outcome Run(std::vector<std::string> options) {
    std::vector<std::string> args = {"quad",          "draw", Path("src.png"),
                                     Path("dst.png"), "-o",   Path("out.png")};
    // Options come after the fixed arguments and in the caller's order, so a test can append to a
    // list that already holds corners.
    args.insert(args.end(), options.begin(), options.end());
    return tooltest::RunTool(tools::Quad, args);
  }

  testsupport::TempFolder folder_;
};

TEST_F(QuadToolTest, OpaqueCopyKeepsAllFourBytes) {
  // Filter, source alpha and sse2 are all switched off here, which gives key 0; the key test below
  // shows what each one adds.
  const Outcome o = Run({kCorners, "--filter=0", "--src-alpha=0", "--sse2=0"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.out, "key 0\n");
  const tooltest::DecodedPng png = tooltest::ReadPng(Path("out.png"));
  ASSERT_TRUE(png.decoded);
  ASSERT_EQ(png.width, 8);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t* p = &png.bgra[(static_cast<size_t>(y) * 8 + x) * 4];
      // The right and bottom edges are exclusive: corners (2, 1) and (6, 4) cover x 2 to 5 and y 1
      // to 3, 12 pixels for the 12 texels.
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      // One to one, so each texel lies within one of (x - 2, y - 1).
      if (inside) {
        EXPECT_LE(std::abs(p[0] - (x - 2)), 1) << x << "," << y;
        EXPECT_LE(std::abs(p[1] - (y - 1)), 1) << x << "," << y;
      }
      // Blue and green were already compared with their tolerance, so they are copied from the
      // pixel itself; only 200 and 7 are exact demands inside. Outside, all four target bytes must
      // survive.
      const std::vector<uint8_t> want =
          inside ? std::vector<uint8_t>{p[0], p[1], 200, 7} : std::vector<uint8_t>{10, 20, 30, 40};
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), want) << x << "," << y;
    }
  }
}

// Any picture the CG reader decodes is a source or a target: an RGB PNG (as the
// sprite renderer writes them) and a 24-bit BMP read with alpha 255.
TEST_F(QuadToolTest, PicturesWithoutAlphaAreTaken) {
  tools::ImagePixels source{4, 3, {}};
  std::vector<uint8_t> rgb;
  for (int32_t i = 0; i < 12; ++i) {
    source.bgra.insert(source.bgra.end(), {1, 2, 3, 255});
    rgb.insert(rgb.end(), {1, 2, 3});
  }
  // Replaces the fixture's source with three bytes per pixel; the last argument says there is no
  // alpha. The bytes go in blue first, despite the variable's name, and so come back as 1, 2, 3.
  ASSERT_TRUE(tools::WritePngFile(Path("src.png"), 4, 3, rgb.data(), false));
  const std::vector<uint8_t> bmp = tools::WriteBMP(source);
  folder_.Write("src.bmp", std::string(bmp.begin(), bmp.end()));
  for (const char* name : {"src.png", "src.bmp"}) {
    SCOPED_TRACE(name);
    const Outcome o =
        tooltest::RunTool(tools::Quad, {"quad", "draw", Path(name), Path("dst.png"), "-o",
                                        Path("out.png"), kCorners, "--filter=0", "--src-alpha=0"});
    ASSERT_EQ(o.rc, 0) << o.err;
    const tooltest::DecodedPng png = tooltest::ReadPng(Path("out.png"));
    ASSERT_TRUE(png.decoded);
    ASSERT_EQ(png.width, 8);
    // Pixel (3, 1) lies inside the quad, at byte (8 + 3) * 4 = 44. Its alpha must be 255, not the
    // target's 40.
    const uint8_t* inside = &png.bgra[(1 * 8 + 3) * 4];
    EXPECT_EQ(std::vector<uint8_t>(inside, inside + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
  }
}

TEST_F(QuadToolTest, OptionsChooseTheKey) {
  struct Case {
    std::vector<std::string> options;
    const char* out;
  };
  // The keys are sums of bits: the filter gives 2 and source alpha 64, hence 66 with both left at
  // their defaults. A rate of 128 adds 32 and sse2 adds 4, making 102; an add colour gives 1. A
  // rate of 255 adds nothing, nor does a multiply colour whose only other value is its fourth. The
  // last case's view and changed corners together add 8 and 16: 64 + 16 + 8 + 2 = 90.
  const Case cases[] = {
      {{"--sse2=0"}, "key 66\n"},
      {{"--src-alpha=0", "--sse2=0"}, "key 2\n"},
      {{"--rate=128", "--sse2=1"}, "key 102\n"},
      {{"--add=0,0,0,1", "--filter=0", "--sse2=0"}, "key 65\n"},
      {{"--mul=255,255,255,0", "--sse2=0"}, "key 66\n"},
      {{"--view=0,0", "--rate=255", "--sse2=0",
        "--corners=2,1,0,1,0,0,6,1,0.5,1,4,0,2,4,0,1,0,3,7,4,0,1,0,0"},
       "key 90\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {kCorners};
    // The case's options follow the common corners so that the last case can supply its own.
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Outcome o = Run(options);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.out, c.out) << c.options.front();
  }
}

// The two paths of the members with key bit 2 write the same picture; the filter's
// 7-bit fractions tell the member from its scalar twin.
TEST_F(QuadToolTest, BothPathsDrawTheSamePicture) {
  // Fractional positions, uneven sides and one corner with w 2 keep the sampling from being one to
  // one, where rounding differences could stay hidden.
  const std::string turned = "--corners=2.5,0.5,0,1,0,0,7,1.5,0,1,4,0,1.5,4,0.5,2,0,3,6,5,0,1,0,0";
  struct Case {
    std::vector<std::string> options;
    bool twinDiffers;
  };
  const Case cases[] = {
      {{turned, "--mul=200,100,255,255", "--add=3,0,9,0"}, true},
      {{turned, "--rate=100"}, false},
      {{turned, "--filter=0", "--src-alpha=0", "--add=0,0,0,40"}, false},
      {{turned, "--filter=0"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> pictures;
    // The empty entry stands for the scalar twin, run with sse2 off and no path option. The order
    // matters: pictures 0 and 1 are the two paths, picture 2 the twin.
    for (const char* path : {"--path=simd", "--path=portable", ""}) {
      std::vector<std::string> all = c.options;
      all.push_back(*path ? "--sse2=1" : "--sse2=0");
      if (*path) all.push_back(path);
      const Outcome o = Run(all);
      // Must stop the test here: after a failed run out.png would still hold the previous picture,
      // and the comparison could pass on it.
      ASSERT_EQ(o.rc, 0) << o.err;
      pictures.push_back(tooltest::ReadPng(Path("out.png")).bgra);
    }
    EXPECT_EQ(pictures[0], pictures[1]) << c.options.back();
    // Checked in both directions, so a change that makes the twin agree where it should differ
    // fails as well.
    EXPECT_EQ(pictures[0] != pictures[2], c.twinDiffers) << c.options.back();
  }
}

TEST_F(QuadToolTest, BadArgumentsAndFilesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const std::string src = Path("src.png"), dst = Path("dst.png"), out = Path("out.png");
  // Exit code 2 marks a command line that is wrong in itself, 1 a well-formed one whose picture
  // cannot be read.
  const Case cases[] = {
      {{"quad"}, 2},
      {{"quad", "paint", src, dst, "-o", out}, 2},
      {{"quad", "draw", src, "-o", out}, 2},
      {{"quad", "draw", src, dst}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--corners=1,2,3"}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--mul=1,2,3"}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--sse2=2"}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--path=sse"}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--rate"}, 2},
      {{"quad", "draw", src, dst, "-o", out, "--colour=1"}, 2},
      {{"quad", "draw", Path("none.png"), dst, "-o", out}, 1},
      {{"quad", "draw", src, Path("dst.bmp"), "-o", out}, 1},
  };
  // Starts with the BMP signature but has no valid header behind it, so it is the decoding that
  // has to fail, not the opening.
  folder_.Write("dst.bmp", "BM not a PNG at all, but long enough to look at");
  for (const Case& c : cases) {
    const Outcome o = tooltest::RunTool(tools::Quad, c.args);
    EXPECT_EQ(o.rc, c.rc) << c.args.back();
    // No key may be printed for a quad that was not drawn.
    EXPECT_TRUE(o.out.empty()) << c.args.back();
    EXPECT_FALSE(o.err.empty()) << c.args.back();
  }
}

}  // namespace
}  // namespace quad_tool_test
