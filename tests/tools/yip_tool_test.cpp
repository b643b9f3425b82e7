// zorna-tool yip wrap: what it writes unwraps to the same bytes, is what the fixture
// writer makes, and bad calls write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/yip_writer.h"

namespace yip_tool_test {
namespace {

using tooltest::RunTool;

// Bytes that differ at every offset, so a scrambled or shifted byte shows.
std::string Payload(size_t size) {
  std::string bytes;
  // Offsets 0, 1 and 2 give 3, 10 and 17. Because 7 is odd, a value comes back only after 256
  // bytes.
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

TEST(YipTool, WrapThenUnwrapGivesTheFileBack) {
  testsupport::TempFolder folder;
  // Around the 64 scrambled bytes, and nothing at all.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{300}}) {
    // The file names are reused by each size, so from the second round on the tool has to replace
    // an existing movie.yip and back.swf.
    SCOPED_TRACE(size);
    const std::string payload = Payload(size);
    const auto in = folder.Write("in.swf", payload);
    const auto wrapped = folder.path() / "movie.yip";
    const auto wrap = RunTool(tools::Yip, {"yip", "wrap", in.string(), "-o", wrapped.string()});
    // Fatal on purpose: without the wrapped file the comparisons below would only add noise.
    ASSERT_EQ(wrap.rc, 0) << wrap.err;
    EXPECT_EQ(wrap.out + wrap.err, "");
    // Built from the payload without the tool. A wrap and unwrap that agree with each other but
    // not with the fixture writer would pass the round trip and fail here.
    const std::vector<uint8_t> expected =
        tools::WriteYIP(std::vector<uint8_t>(payload.begin(), payload.end()));
    EXPECT_EQ(folder.Read("movie.yip"), std::string(expected.begin(), expected.end()));

    const auto back = folder.path() / "back.swf";
    const auto unwrap =
        RunTool(tools::Yip, {"yip", "unwrap", wrapped.string(), "-o", back.string()});
    ASSERT_EQ(unwrap.rc, 0) << unwrap.err;
    EXPECT_EQ(folder.Read("back.swf"), payload);
  }
}

// The cases share one folder that starts with in.swf alone, so a file left behind by one bad call
// also fails the cases after it.
TEST(YipTool, BadWrapCallsWriteNothing) {
  testsupport::TempFolder folder;
  const std::string in = folder.Write("in.swf", Payload(80)).string();
  const std::string out = (folder.path() / "out.yip").string();
  const std::string folderPath = folder.path().string();
  const struct {
    std::vector<std::string> args;
    int rc;
    // Only a prefix, so the rest of the usage text can change without touching this table.
    std::string err;  // what stderr starts with
  } kCases[] = {
      {{"yip", "wrap"}, tools::kUsageExitCode, "usage: zorna-tool yip "},
      {{"yip", "wrap", in}, tools::kUsageExitCode, "usage: zorna-tool yip "},
      {{"yip", "wrap", in, "-o"},
       tools::kUsageExitCode,
       "zorna-tool yip: option '-o' needs a value"},
      {{"yip", "wrap", in, "--out", out},
       tools::kUsageExitCode,
       "zorna-tool yip: unknown option '--out'"},
      {{"yip", "wrap", in, "-o", out, "more"}, tools::kUsageExitCode, "usage: zorna-tool yip "},
      {{"yip", "wrap", (folder.path() / "none.swf").string(), "-o", out},
       tools::kFailureExitCode,
       "zorna-tool yip: " + (folder.path() / "none.swf").string() + ": no such file\n"},
      {{"yip", "wrap", folderPath, "-o", out},
       tools::kFailureExitCode,
       "zorna-tool yip: " + folderPath + ": is a folder, not a file\n"},
      {{"yip", "wrap", in, "-o", folderPath},
       tools::kFailureExitCode,
       "zorna-tool yip: " + folderPath + ": is a folder, not a file\n"},
      {{"yip", "wrap", in, "-o", (folder.path() / "no" / "out.yip").string()},
       tools::kFailureExitCode,
       "zorna-tool yip: " + (folder.path() / "no" / "out.yip").string() +
           ": its folder does not exist\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto outcome = RunTool(tools::Yip, c.args);
    EXPECT_EQ(outcome.rc, c.rc);
    // substr(0, n) accepts text shorter than n, so an empty or short stderr fails the comparison
    // instead of throwing. The full text is printed on failure.
    EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    size_t entries = 0;
    // The walk sees folders as well as files, so a created "no" folder would show too. The count
    // of 1 also proves that the input was not removed.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      EXPECT_EQ(entry.path().filename(), "in.swf");
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }
}

}  // namespace
}  // namespace yip_tool_test
