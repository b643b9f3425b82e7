// zorna-tool cg on malformed files: one line naming the file and the reader's reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/tool.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/image_writers.h"

namespace cg_tool_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the cg command in-process on three broken image files and checks that info exits with 1,
// prints nothing on stdout and gives one stderr line with the path and the reason. Two inputs
// start as valid images from the tools' own writers and are then damaged in one place; the third
// is plain text.
class CgToolTest : public testsupport::GameFolderTest {
 protected:
  static int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return tools::Cg(static_cast<int>(argv.size()), argv.data());
  }
};

// Four bytes per pixel, each 0x80; widening the width first keeps the product out of 32-bit
// arithmetic.
tools::ImagePixels Grey(int32_t width, int32_t height) {
  return {width, height, Bytes(static_cast<size_t>(width) * height * 4, 0x80)};
}

TEST_F(CgToolTest, InfoOnAMalformedFilePrintsTheReason) {
  Bytes shortBmp = tools::WriteBMP(Grey(3, 3), {24});
  // Cutting at the end leaves the headers whole, so the reader gets as far as the pixel size
  // check.
  shortBmp.resize(shortBmp.size() - 4);
  Bytes qnt = tools::WriteQNT(Grey(2, 2));
  qnt[4] = 3;  // the version
  struct Case {
    const char* file;
    Bytes bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"short.bmp", shortBmp, "BMP: pixel data ends past the file"},
      {"v3.qnt", qnt, "QNT: version not 0, 1 or 2"},
      {"text.bmp", Bytes{'t', 'e', 'x', 't'}, "not a recognised image"},
  };
  for (const Case& c : cases) {
    const std::string path =
        game_.Write(c.file, std::string(c.bytes.begin(), c.bytes.end())).string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = Run({"cg", "info", path});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.file;
    EXPECT_EQ(rc, 1) << c.file;
    EXPECT_EQ(err, "zorna-tool cg: " + path + ": " + c.reason + "\n");
  }
}

}  // namespace
}  // namespace cg_tool_test
