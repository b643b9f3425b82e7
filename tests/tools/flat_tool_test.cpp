// zorna-tool flat info: a document's header, main layers and library, or exit 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"

namespace {

using tooltest::Outcome;

class FlatToolTest : public testsupport::GameFolderTest {
 protected:
  static Outcome Run(std::vector<std::string> args) {
    return tooltest::RunTool(tools::Flat, std::move(args));
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return game_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
};

TEST_F(FlatToolTest, Info) {
  tools::FlatLayer graphic;
  graphic.name = "bg";
  graphic.item = "pic/a";
  graphic.start = 5;
  graphic.graphicKeys.resize(3);
  tools::FlatLayer sound;
  sound.name = "se";
  sound.item = "s";
  sound.kind = 4;
  sound.frameCount = 20;
  sound.soundFrames = {0, 12};
  const tools::ImagePixels pixels{2, 2, std::vector<uint8_t>(16, 0x40)};
  tools::FlatDocument document;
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
  EXPECT_EQ(info.out,
            "fps 24\nscreen 800 600\ndocument 400 300\nlast-frame 19\n"
            "layer bg pic/a 3 5 3\nlayer se s 4 0 20\n"
            "entry pic\\a 2\nentry s 4\nentry m 6\n");

  document.main.reset();
  document.library.reset();
  const Outcome lone = Run({"flat", "info", Write("b.flat", tools::WriteFlat(document))});
  EXPECT_EQ(lone.rc, 0) << lone.err;
  EXPECT_EQ(lone.out, "fps 24\nscreen 800 600\ndocument 400 300\nlast-frame -1\n");
}

TEST_F(FlatToolTest, FailuresAndUsage) {
  std::vector<uint8_t> cut = tools::WriteFlat({});
  cut.pop_back();
  const std::string cutPath = Write("cut.flat", cut);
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
      {{"flat", "info"}, 2, "usage: zorna-tool flat info FILE\n"},
      {{"flat", "dump", cutPath}, 2, "usage: zorna-tool flat info FILE\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.rc, c.rc) << c.args.back();
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
