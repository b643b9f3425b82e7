// zorna-tool flat info: a document's header, main layers and library, or exit 1;
// flat dump and render: the document played as a part's content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"

namespace flat_tool_test {
namespace {

using tooltest::Outcome;

class FlatToolTest : public testsupport::GameFolderTest {
 protected:
  static Outcome Run(std::vector<std::string> args) {
    return tooltest::RunTool(tools::Flat, std::move(args));
  }
  // Goes through a string built from the byte range, so zero bytes inside a document are written
  // like the others.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return game_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
};

TEST_F(FlatToolTest, Info) {
  tools::FlatLayer graphic;
  graphic.name = "bg";
  graphic.item = "pic/a";
  graphic.start = 5;
  // Three keys from frame 5 cover frames 5 to 7. The kind is left at its default, which info
  // prints as 3, and the count in the layer line comes from the number of keys.
  graphic.graphicKeys.resize(3);
  tools::FlatLayer sound;
  sound.name = "se";
  sound.item = "s";
  sound.kind = 4;
  // Starting at 0, 20 frames end at frame 19. That is later than the graphic layer's last frame,
  // 7, so it decides the last-frame line.
  sound.frameCount = 20;
  sound.soundFrames = {0, 12};
  // Four bytes a pixel: 2 x 2 x 4 = 16.
  const tools::ImagePixels pixels{2, 2, std::vector<uint8_t>(16, 0x40)};
  tools::FlatDocument document;
  // Info prints the first value as fps, the next two as the screen size and the last two as the
  // document size. The screen and document sizes differ here, so swapping them would show.
  document.header = {24, 800, 600, 100.0f, 800.0f, 400, 300};
  document.main = tools::FlatTimeLine();
  document.main->layers = {graphic, sound};
  document.library = std::vector<tools::FlatEntry>(3);
  (*document.library)[0].name = "s";
  (*document.library)[0].data = {1};
  (*document.library)[1].name = "pic/a";
  (*document.library)[1].type = 2;
  (*document.library)[1].data = tools::WriteQNT(pixels);
  (*document.library)[2].name = "m";
  (*document.library)[2].type = 6;
  (*document.library)[2].data = tools::FlatStopMotionData("pic/a", 2, 1);
  const Outcome info = Run({"flat", "info", Write("a.flat", tools::WriteFlat(document))});
  EXPECT_EQ(info.rc, 0) << info.err;
  EXPECT_EQ(info.err, "");
  // The entries are not listed in the order stored: the expected lines run by type, 2, 4 and 6. An
  // entry's slash is printed as a backslash, while the layer line keeps its item as written. The
  // type of s was left at its default and prints as 4.
  EXPECT_EQ(info.out,
            "fps 24\nscreen 800 600\ndocument 400 300\nlast-frame 19\n"
            "layer bg pic/a 3 5 3\nlayer se s 4 0 20\n"
            "entry pic\\a 2\nentry s 4\nentry m 6\n");

  // Timeline and library are both optional. Without them the document is still readable: info
  // prints the header only, and a last frame of -1 says there are no frames.
  document.main.reset();
  document.library.reset();
  const Outcome lone = Run({"flat", "info", Write("b.flat", tools::WriteFlat(document))});
  EXPECT_EQ(lone.rc, 0) << lone.err;
  EXPECT_EQ(lone.out, "fps 24\nscreen 800 600\ndocument 400 300\nlast-frame -1\n");
}

TEST_F(FlatToolTest, FailuresAndUsage) {
  // Even an empty document has a complete encoding, so dropping its last byte is enough to make
  // the reader refuse it.
  std::vector<uint8_t> cut = tools::WriteFlat({});
  cut.pop_back();
  const std::string cutPath = Write("cut.flat", cut);
  const std::string kUsage =
      "usage: zorna-tool flat info FILE | flat dump FILE [--frames N] | flat render FILE --out DIR "
      "[--frames N]\n";
  // Exit code 1 means the file could not be used and 2 that the command line was wrong. Rows with
  // a bad option also name the damaged file and still expect 2, so arguments have to be checked
  // before the file is read.
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string err;
  } cases[] = {
      {{"flat", "info", cutPath},
       1,
       "zorna-tool flat: " + cutPath + ": not a flat document this runtime reads\n"},
      {{"flat", "info", cutPath + ".none"},
       1,
       "zorna-tool flat: " + cutPath + ".none: no such file\n"},
      {{"flat", "info"}, 2, kUsage},
      {{"flat", "dump", cutPath, "--frames", "0"}, 2, kUsage},
      {{"flat", "render", cutPath}, 2, kUsage},
      {{"flat", "dump", cutPath, "--frames"},
       2,
       "zorna-tool flat: option '--frames' needs a value (see zorna-tool flat --help)\n"},
      {{"flat", "dump", cutPath, "--size", "1"},
       2,
       "zorna-tool flat: unknown option '--size' (see zorna-tool flat --help)\n"},
      {{"flat", "dump", cutPath},
       1,
       "zorna-tool flat: " + cutPath + ": not a flat document this runtime reads\n"},
      {{"flat", "dump", cutPath + ".none"},
       1,
       "zorna-tool flat: " + cutPath + ".none: no such file\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.rc, c.rc) << c.args.back();
    EXPECT_EQ(outcome.out, "");
    // The whole text is compared, which pins how usage errors are reported: a wrong shape prints
    // the usage line, while an option that is unknown or lacks its value prints a message naming
    // it.
    EXPECT_EQ(outcome.err, c.err);
  }
  // Bad play arguments: a usage error, nothing played.
  const std::vector<std::string> badPlays[] = {
      {"flat", "dump", cutPath, "--frames", "0"},
      {"flat", "dump", cutPath, "--frames"},
      {"flat", "render", cutPath, "--out", "x", "--frames", "2x"},
      {"flat", "render", cutPath},
      {"flat", "dump", cutPath, "--out", "x"},
      {"flat", "dump"},
      {"flat", "dump", cutPath, cutPath},
  };
  // Among these, 2x checks that a number with trailing characters is refused, and --out is given
  // to dump, which takes no folder. The message only has to come from the tool, as its exact
  // wording is pinned by the table above.
  for (const auto& args : badPlays) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.rc, 2) << args.back();
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("zorna-tool flat"), std::string::npos) << outcome.err;
  }
}

// One 4x2 image layer moving 10 px right and 5 px down a frame.
std::vector<uint8_t> MovingDocument(int32_t frames, int32_t fps = 30) {
  tools::FlatLayer layer;
  layer.name = "mover";
  layer.item = "pic";
  for (int32_t k = 0; k < frames; ++k) {
    tools::FlatGraphicKey key;
    // Frame 0 is at (3, 2) and frame 3 at (33, 17). With its 4x2 size the image then ends at (37,
    // 19), still inside the 64x32 document.
    key.x = 3 + 10 * k;
    key.y = 2 + 5 * k;
    // Neither 0 nor 255, so a dump that ignored the key's alpha would not show the same number.
    key.alpha = 200;
    layer.graphicKeys.push_back(key);
  }
  const tools::ImagePixels pixels{4, 2, std::vector<uint8_t>(32, 0xff)};
  tools::FlatDocument document;
  document.header = {fps, 64, 32, 1000.0f, 64.0f, 64, 32};
  document.main = tools::FlatTimeLine();
  document.main->layers = {layer};
  // The layer finds its picture by name, so the entry's name has to equal the layer's item.
  document.library = std::vector<tools::FlatEntry>(1);
  (*document.library)[0].name = "pic";
  (*document.library)[0].type = 2;
  (*document.library)[0].data = tools::WriteQNT(pixels);
  return tools::WriteFlat(document);
}

// Holds one sprite line in the order it is printed: z, alpha and method, then four corners as x
// and y in turn, so even indexes are x and odd ones y.
struct DumpedSprite {
  int z = 0, alpha = 0, method = 0;
  float corners[8] = {};
};

// Each frame's sprites, checking the frame lines count from 0.
std::vector<std::vector<DumpedSprite>> ParseDump(const std::string& text) {
  std::vector<std::vector<DumpedSprite>> frames;
  std::istringstream lines(text);
  std::string word;
  // Reads word by word, so line breaks play no part: each branch has to consume exactly the
  // numbers that belong to its word, or the next word read would be a number and end the parse.
  while (lines >> word) {
    if (word == "frame") {
      size_t k = 0;
      lines >> k;
      // The number printed must equal how many frames have been collected so far, which catches a
      // skipped or repeated frame.
      EXPECT_EQ(k, frames.size());
      frames.emplace_back();
      continue;
    }
    EXPECT_EQ(word, "sprite");
    // Stops at the first word that is not understood. It also stops at a sprite that comes before
    // the first frame line, since back() on an empty vector is undefined.
    if (word != "sprite" || frames.empty()) break;
    DumpedSprite s;
    lines >> s.z >> s.alpha >> s.method;
    // If a line is cut short, the missing numbers stay 0 and the failed stream ends the outer
    // loop. The sprite is kept, so the comparisons in the test show the gap.
    for (float& c : s.corners) lines >> c;
    frames.back().push_back(s);
  }
  return frames;
}

TEST_F(FlatToolTest, DumpFollowsTheMovingLayer) {
  const std::string path = Write("move.flat", MovingDocument(4));
  const Outcome dump = Run({"flat", "dump", path, "--frames", "4"});
  ASSERT_EQ(dump.rc, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  const auto frames = ParseDump(dump.out);
  ASSERT_EQ(frames.size(), 4u) << dump.out;
  for (size_t k = 0; k < frames.size(); ++k) {
    // Has to be an ASSERT, as the next line indexes the first sprite.
    ASSERT_EQ(frames[k].size(), 1u) << dump.out;
    const DumpedSprite& s = frames[k][0];
    EXPECT_EQ(s.alpha, 200);
    EXPECT_EQ(s.method, 0);
    // A 4x2 rectangle: corners top-left, top-right, bottom-left, bottom-right.
    EXPECT_FLOAT_EQ(s.corners[2] - s.corners[0], 4.0f);
    // Index 5 is the bottom-left y and index 1 the top-left y: 4 - 2 = 2 in frame 0.
    EXPECT_FLOAT_EQ(s.corners[5] - s.corners[1], 2.0f);
    // The first frame has nothing to compare with, and k - 1 would wrap round because k is
    // unsigned.
    if (k == 0) continue;
    const DumpedSprite& before = frames[k - 1][0];
    EXPECT_EQ(s.z, before.z);
    for (int i = 0; i < 8; ++i) {
      // All the corners have to move by the same step, x by 10 and y by 5, so the sprite neither
      // stretches nor turns on the way.
      EXPECT_FLOAT_EQ(s.corners[i] - before.corners[i], i % 2 == 0 ? 10.0f : 5.0f) << dump.out;
    }
  }
  // The layer's key placed as is, two decimals a corner.
  EXPECT_EQ(dump.out.rfind("frame 0\nsprite 0 200 0 3.00 2.00 7.00 2.00 3.00 4.00 7.00 4.00\n"
                           "frame 1\n",
                           0),
            0u)
      << dump.out;

  // The default is one frame.
  const Outcome one = Run({"flat", "dump", path});
  ASSERT_EQ(one.rc, 0) << one.err;
  // The expected text is the longer dump cut just before its second frame line, so one frame must
  // print the same as the first of four.
  EXPECT_EQ(one.out, dump.out.substr(0, dump.out.find("frame 1\n")));
  // Time moves nothing without a frame rate, yet each step still shows the next frame;
  // an odd rate must not skip or repeat one either.
  for (const int32_t fps : {0, 7, 60}) {
    const std::string other = Write("fps.flat", MovingDocument(4, fps));
    const Outcome same = Run({"flat", "dump", other, "--frames", "4"});
    EXPECT_EQ(same.rc, 0) << same.err;
    // The whole dump must equal the one made at 30 frames a second, since the rate sets timing
    // only and --frames counts frames of the document.
    EXPECT_EQ(same.out, dump.out) << fps;
  }
}

TEST_F(FlatToolTest, RenderWritesOnePicturePerFrame) {
  const std::string path = Write("move.flat", MovingDocument(3));
  // The test does not create this folder, so render has to; otherwise the directory iterator below
  // would throw.
  const std::string folder = (game_.path() / "frames").string();
  const Outcome render = Run({"flat", "render", path, "--out", folder, "--frames", "3"});
  ASSERT_EQ(render.rc, 0) << render.err;
  EXPECT_EQ(render.out, "");
  EXPECT_EQ(render.err, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
    // A PNG signature alone takes 8 bytes, so this rules out files that are empty or hold nothing
    // beyond it.
    EXPECT_GT(entry.file_size(), 8u);
  }
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  // Pictures count from 1, as swf render's do.
  EXPECT_EQ(names, (std::vector<std::string>{"frame-001.png", "frame-002.png", "frame-003.png"}));
  // The sprite moved, so no two pictures are the same.
  const auto read = [&](const std::string& name) {
    // Opened in binary mode, since the pictures are compared byte for byte.
    std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(read("frame-001.png"), read("frame-002.png"));
  EXPECT_NE(read("frame-002.png"), read("frame-003.png"));
}

}  // namespace
}  // namespace flat_tool_test
