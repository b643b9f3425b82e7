// zorna-tool litp: the default file byte for byte, its values printed as the engine
// loads them, and files the engine refuses ending in one line.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/resource/light_param_list.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace litp_tool_test {
namespace {

using tooltest::RunTool;

// %.9g of each default: the shortest text that gives the float back.
constexpr char kDefaultDump[] =
    "0 1\n1 1\n2 0.219999999\n3 0.300000012\n4 0.100000001\n5 0.200000003\n6 0.00999999978\n"
    "7 0.300000012\n8 -1\n9 -1\n10 1\n11 1.20000005\n12 1.20000005\n13 1.20000005\n14 0.5\n"
    "15 0.5\n16 0.5\n17 0.300000012\n18 0.300000012\n19 0.300000012\n20 0.25\n21 1.25\n"
    "22 0.0500000007\n23 140\n24 -1\n25 -1\n26 1\n27 1\n28 1\n29 1\n30 0.5\n31 0.5\n32 0.5\n"
    "33 0\n34 0\n35 0\n36 0\n37 0\n38 0\n39 0\n40 0\n";

// Exercises the two actions of zorna-tool litp in a temporary folder: defaults writes a list file
// and dump prints the values of one. The written file must equal the image that a fresh
// CLightParamList saves, and its dump must equal kDefaultDump, so a change to the engine's
// defaults has to be carried into that table. The second test gives the tool damaged files, bad
// paths and wrong argument lists, and expects an exit code and a message for each. Path gives the
// full name for the command line, while folder_ itself takes names relative to the folder.
class LitpToolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) { return (folder_.path() / relative).string(); }
  testsupport::TempFolder folder_;
};

TEST_F(LitpToolTest, TheDefaultFileIsAFreshListsImageAndDumpsItsValues) {
  const auto written = RunTool(tools::Litp, {"litp", "defaults", "-o", Path("d.litp")});
  ASSERT_EQ(written.rc, 0) << written.err;
  EXPECT_EQ(written.out + written.err, "");
  const std::string file = folder_.Read("d.litp");
  // Four bytes of tag, four of version and 41 floats of four bytes: 8 + 164 = 172.
  ASSERT_EQ(file.size(), 172u);
  // The length of 12 is spelt out because the text holds zero bytes and would otherwise end after
  // the tag. The last four bytes, 00 00 80 3F, are the float 1, the value at index 0.
  EXPECT_EQ(file.substr(0, 12), std::string("LITP\0\0\0\0\0\0\x80\x3f", 12));
  // Made with new because it is given up through Release. The image holds its own bytes and can
  // still be read after that.
  auto* fresh = new harroengine::CLightParamList();
  fileimage::CFileImageMaker image;
  ASSERT_TRUE(fresh->Save(image));
  fresh->Release();
  EXPECT_EQ(file, std::string(image.bytes.begin(), image.bytes.end()));

  const auto dumped = RunTool(tools::Litp, {"litp", "dump", Path("d.litp")});
  ASSERT_EQ(dumped.rc, 0) << dumped.err;
  EXPECT_EQ(dumped.out, kDefaultDump);
  EXPECT_EQ(dumped.err, "");
}

TEST_F(LitpToolTest, FailuresAndUsageErrorsEndInOneLine) {
  // The length brings in the four zero bytes of version 0. With the 164 bytes added next, the
  // image has the full size of 172, so each variant below differs from a well-sized file in one
  // way only.
  std::string image("LITP\0\0\0\0", 8);
  image.append(164, '\x01');
  std::string version1 = image;
  version1[4] = 1;
  // 100 bytes leave 92 after the header, which is 23 floats where 41 are needed.
  folder_.Write("short.litp", image.substr(0, 100));
  folder_.Write("v1.litp", version1);
  folder_.Write("empty.litp", "");
  const int kFail = tools::kFailureExitCode;
  const int kUsage = tools::kUsageExitCode;
  tooltest::ExpectOutcomes(
      tools::Litp,
      {
          {{"litp", "dump", Path("short.litp")},
           kFail,
           "zorna-tool litp: " + Path("short.litp") +
               ": LITP: the file holds fewer than 41 values"},
          {{"litp", "dump", Path("v1.litp")},
           kFail,
           "zorna-tool litp: " + Path("v1.litp") + ": LITP: unknown version"},
          {{"litp", "dump", Path("empty.litp")},
           kFail,
           "zorna-tool litp: " + Path("empty.litp") + ": the file is empty"},
          {{"litp", "dump", Path("none.litp")},
           kFail,
           "zorna-tool litp: " + Path("none.litp") + ": no such file"},
          {{"litp", "defaults", "-o", Path("no/folder.litp")},
           kFail,
           "zorna-tool litp: " + Path("no/folder.litp") + ": its folder does not exist"},
          {{"litp"}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "dump"}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "dump", Path("v1.litp"), "more"}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "defaults"}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "defaults", "-o"}, kUsage, "zorna-tool litp: option '-o' needs a value"},
          {{"litp", "defaults", Path("x.litp")}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "defaults", "-o", Path("x.litp"), "more"}, kUsage, "usage: zorna-tool litp"},
          {{"litp", "load", Path("v1.litp")}, kUsage, "zorna-tool litp: unknown action 'load'"},
      });
  // One of the usage errors has a complete "-o x.litp" in front of a surplus word, so the
  // arguments must be checked to the end before the output is created.
  EXPECT_FALSE(std::filesystem::exists(Path("x.litp")));
}

}  // namespace
}  // namespace litp_tool_test
